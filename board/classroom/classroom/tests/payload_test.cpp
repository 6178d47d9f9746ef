// Received payloads into objects and pages, the sender's page and object
// operations, and the committed fuzz seeds.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <functional>
#include <memory>

#include "board/classroom/classroom/classroom_payload.h"
#include "board/classroom/classroom/fuzz/datagram_run.h"
#include "board/classroom/classroom/send_thread.h"
#include "board/classroom/classroom/tests/payload_test_util.h"
#include "board/classroom/classroom/tests/wire_test_util.h"
#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/image_object.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/url_object.h"
#include "board/objects/tests/big_png.h"
#include "board/objects/tests/form_pages.h"
#include "board/objects/object_factory.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "testing/support/memory.h"
#include "testing/support/timing.h"

using namespace classroom;
using payloadtest::objectBytes;
using payloadtest::pageBytes;

namespace {

const QString kSeeds = QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds");

QByteArray readFile(const QString& path) {
  QFile f(path);
  // A missing or unreadable file gives an empty array, which the callers treat as failure.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A real object record from the object seeds, and its id.
QByteArray objectRecord(const char* seed, int* id) {
  // The seed's bytes are returned only when they read as exactly one object, leave the stream in
  // good state and end exactly there. Otherwise the result is empty, and *id is 0 when no object
  // was read.
  const QByteArray bytes = readFile(kSeeds + "/object_record/" + seed);
  BoardDataStream in(bytes);
  std::unique_ptr<BaseObject, void (*)(BaseObject*)> object(readObject(in), deleteObjectTree);
  *id = object ? object->objectId() : 0;
  return object && ok(in) && in.atEnd() ? bytes : QByteArray();
}

// The page ids on a view's children: what a refused page would leave behind.
int pagesUnder(QGraphicsView& view) { return view.findChildren<PageScene*>(QString(), Qt::FindDirectChildrenOnly).size(); }

class Payloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each seed must be a clean single record, or the test fails before any case runs.
    for (const char* seed : {"stroke_2", "text", "table"}) {
      int id = 0;
      const QByteArray bytes = objectRecord(seed, &id);
      ASSERT_FALSE(bytes.isEmpty()) << seed;
      objects.append({seed, id, bytes});
    }
    // Page 424242 is built under the view from fresh reads of the records. Its serialised bytes
    // become the reference page record.
    page = std::make_unique<PageScene>(&view);
    page->setPageId(424242);
    for (const auto& o : objects) {
      BoardDataStream in(o.bytes);
      page->addObject(readObject(in));
    }
    pageRecord = pageBytes(page.get());
  }

  struct Object {
    const char* seed;
    int id;
    QByteArray bytes;
  };
  QVector<Object> objects;
  QGraphicsView view;
  std::unique_ptr<PageScene> page;
  QByteArray pageRecord;
};

// Replaces the 32-bit type id in front of an object record.
QByteArray withType(QByteArray record, qint32 type) {
  // Writes the type most significant byte first over the first four bytes. For example, 999
  // becomes 00 00 03 E7.
  for (int i = 0; i < 4; ++i) record[i] = char((type >> (24 - 8 * i)) & 0xff);
  return record;
}

TEST_F(Payloads, AnObjectIsTakenOnlyWholeWithThePacketsId) {
  // Each seed record is tried whole and in seven altered forms. Only the exact record under its
  // own packet id gives an object, and that object keeps the id and serialises back to the same
  // bytes.
  for (const Object& o : objects) {
    SCOPED_TRACE(o.seed);
    struct Case {
      const char* what;
      QByteArray bytes;
      int id;
      bool taken;
    };
    const Case cases[] = {
        {"the record", o.bytes, o.id, true},
        {"truncated by a byte", o.bytes.left(o.bytes.size() - 1), o.id, false},
        {"cut in half", o.bytes.left(o.bytes.size() / 2), o.id, false},
        {"with a trailing byte", o.bytes + QByteArray(1, '\0'), o.id, false},
        {"followed by a second record", o.bytes + o.bytes, o.id, false},
        {"under another packet id", o.bytes, o.id + 1, false},
        {"of an unknown type", withType(o.bytes, 999), o.id, false},
        {"empty", QByteArray(), o.id, false},
    };
    for (const Case& c : cases) {
      std::unique_ptr<BaseObject, void (*)(BaseObject*)> object(objectFromPayload(c.bytes, c.id), deleteObjectTree);
      EXPECT_EQ(object != nullptr, c.taken) << c.what;
      if (object) {
        EXPECT_EQ(object->objectId(), o.id);
        EXPECT_EQ(objectBytes(object.get()), o.bytes);
      }
    }
  }
}

TEST_F(Payloads, APageIsTakenOnlyWholeWithThePacketsIdAndNothingIsLeftBehind) {
  // A copy of the page record that names page 777 inside instead of 424242.
  QByteArray otherId = pageRecord;
  {
    // The page id follows the version, the colour and the (null) picture.
    PageScene other(nullptr);
    other.setPageId(777);
    QByteArray a = pageBytes(&other);
    other.setPageId(424242);
    QByteArray b = pageBytes(&other);
    ASSERT_EQ(a.size(), b.size());
    int at = 0;
    while (at < a.size() && a[at] == b[at]) ++at;
    otherId.replace(at, 4, a.mid(at, 4));
  }
  struct Case {
    const char* what;
    QByteArray bytes;
    int id;
    bool taken;
  };
  const Case cases[] = {
      {"the record", pageRecord, 424242, true},
      {"truncated by a byte", pageRecord.left(pageRecord.size() - 1), 424242, false},
      {"cut in its objects", pageRecord.left(pageRecord.size() / 2), 424242, false},
      {"with trailing bytes", pageRecord + QByteArray(4, '\0'), 424242, false},
      {"under another packet id", pageRecord, 424243, false},
      {"naming another page inside", otherId, 424242, false},
      {"an object record", objects[0].bytes, 424242, false},
      {"empty", QByteArray(), 424242, false},
  };
  // Counted before the cases, so each refusal can be checked for adding no scene to the view.
  const int before = pagesUnder(view);
  for (const Case& c : cases) {
    // Each payload is built as a child of the view, and any page that is taken is freed by the
    // pointer.
    std::unique_ptr<PageScene> received(pageFromPayload(c.bytes, c.id, &view));
    EXPECT_EQ(received != nullptr, c.taken) << c.what;
    if (received) {
      EXPECT_EQ(received->pageId(), 424242);
      EXPECT_EQ(received->objectList().size(), objects.size());
      EXPECT_EQ(pageBytes(received.get()), pageRecord);
    } else {
      EXPECT_EQ(pagesUnder(view), before) << c.what;
    }
  }
}

TEST_F(Payloads, TheSenderSerialisesPagesAndObjectsWhenQueued) {
  wiretest::Recorder rec;
  SendThread sender(nullptr, rec.hooks());
  // hold keeps anything from going out until release, so the object and page can be destroyed in
  // between.
  sender.hold();
  BoardDataStream in(objects[1].bytes);
  std::unique_ptr<BaseObject, void (*)(BaseObject*)> object(readObject(in), deleteObjectTree);
  ASSERT_TRUE(object);
  ASSERT_TRUE(sender.sendObject(object.get()));
  ASSERT_TRUE(sender.updateObject(object.get()));
  ASSERT_TRUE(sender.sendPage(page.get()));
  ASSERT_TRUE(sender.updatePage(page.get()));
  // Null pages and objects are refused at the call and queue nothing.
  EXPECT_FALSE(sender.sendPage(nullptr));
  EXPECT_FALSE(sender.updateObject(nullptr));
  // Changes after queueing do not reach the queued bytes.
  object.reset();
  page.reset();
  sender.release();
  ASSERT_TRUE(sender.waitIdle(10000));
  // The recorded bytes equal the originals after both sources were destroyed, so serialisation
  // happened when each call was queued.
  const auto packets = rec.packets();
  ASSERT_EQ(packets.size(), 4);
  const struct {
    PacketAction action;
    PacketKind kind;
    int id;
    QByteArray bytes;
  } want[] = {{PacketAction::Send, PacketKind::Object, objects[1].id, objects[1].bytes},
              {PacketAction::Update, PacketKind::Object, objects[1].id, objects[1].bytes},
              {PacketAction::Send, PacketKind::Page, 424242, pageRecord},
              {PacketAction::Update, PacketKind::Page, 424242, pageRecord}};
  for (int i = 0; i < 4; ++i) {
    // Each of the four packets is whole, in call order, with its call's action, kind and id.
    EXPECT_EQ(packets[i].part, PacketPart::Whole) << i;
    EXPECT_EQ(packets[i].action, want[i].action) << i;
    EXPECT_EQ(packets[i].kind, want[i].kind) << i;
    EXPECT_EQ(packets[i].id, want[i].id) << i;
    EXPECT_EQ(packets[i].bytes, want[i].bytes) << i;
  }
}

// The seeds of fuzz_classroom_datagram: real object and page payloads cut as
// the sender cuts them, from two sources. Written again with
// ZEV_WRITE_CLASSROOM_SEEDS=1; every committed seed must apply its payloads.
TEST_F(Payloads, TheFuzzSeedsCarryRealPayloadsThatApply) {
  const QString dir = QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/classroom_datagram");
  // With ZEV_WRITE_CLASSROOM_SEEDS set, the seeds are rewritten first. Each object comes from
  // source 0, the reference page from source 1 and a page in parts from source 2, each cut by
  // wiretest::cut with one frame per packet.
  if (qEnvironmentVariableIsSet("ZEV_WRITE_CLASSROOM_SEEDS")) {
    QDir().mkpath(dir);
    auto write = [&](const QString& name, const QVector<ClassroomPacket>& packets, quint8 source) {
      QByteArray input;
      for (const ClassroomPacket& p : packets) input += classroomfuzz::frame(source, writePacket(p));
      QFile f(dir + "/" + name);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(input);
    };
    for (const Object& o : objects)
      write(o.seed, wiretest::cut(o.bytes, o.id, PacketKind::Object, PacketAction::Send), 0);
    write("page", wiretest::cut(pageRecord, 424242, PacketKind::Page, PacketAction::Update), 1);
    // A page big enough to go in parts: a stroke repeated.
    PageScene big(nullptr);
    big.setPageId(515151);
    // Twenty-five copies of the stroke, each with new ids. That makes the record larger than
    // kWholeLimit, so it is cut into parts.
    for (int i = 0; i < 25; ++i) {
      BoardDataStream in(objects[0].bytes);
      BaseObject* copy = readObject(in);
      renewIds(copy);
      big.addObject(copy);
    }
    const QByteArray bigRecord = pageBytes(&big);
    EXPECT_GT(bigRecord.size(), kWholeLimit);
    write("page_parts", wiretest::cut(bigRecord, 515151, PacketKind::Page, PacketAction::Send), 2);
  }
  const QStringList seeds = QDir(dir).entryList(QDir::Files);
  // The rewriting writes five seeds, and files starting with "peers_" are counted here too.
  ASSERT_GE(seeds.size(), 5);
  for (const QString& name : seeds) {
    // These start with the peers' setup byte and drive the panels' handlers.
    if (name.startsWith(QLatin1String("peers_"))) continue;
    const QByteArray input = readFile(dir + "/" + name);
    // Every datagram in a seed must decode, and together they must make exactly one payload, which
    // must apply.
    const auto r = classroomfuzz::runDatagrams(reinterpret_cast<const uint8_t*>(input.constData()),
                                               size_t(input.size()), &view);
    EXPECT_EQ(r.decoded, r.datagrams) << qPrintable(name);
    EXPECT_EQ(r.payloads, 1) << qPrintable(name);
    EXPECT_EQ(r.applied, 1) << qPrintable(name);
  }
}

// A page of six pictures of 6144 x 6144 (144 MiB each decoded, a few hundred
// KB each sent) costs the student who receives it a few MiB, shown, and
// goes on as the same record.
TEST_F(Payloads, APageOfLargePicturesCostsTheStudentLittle) {
  bigpng::Picture picture;
  // A 6144-square picture of one colour, with a light square of half its side in the centre.
  picture.width = picture.height = 6144;
  picture.ground = QColor(200, 60, 40);
  picture.blocks.append({QRect(1536, 1536, 3072, 3072), QColor(250, 250, 250)});
  const QByteArray png = bigpng::encode(picture, false);
  PageScene sent(&view);
  sent.setSceneRect(0, 0, 1920, 1080);
  sent.setPageId(5150);
  for (int i = 0; i < 6; ++i) {
    auto* image = new ImageObject;
    // Each image gets bigpng::standInPicture(). replacePictures then swaps those bytes in the page
    // record for the large PNG, and it must find all six.
    image->setPixmap(QPixmap::fromImage(bigpng::standInPicture()));
    image->setRect(QRectF(50 + i * 300, 100, 250, 250));
    sent.addObject(image);
  }
  QByteArray bytes = pageBytes(&sent);
  ASSERT_EQ(bigpng::replacePictures(bytes, bigpng::standInPng(), QList<QByteArray>() << png << png << png << png << png << png), 6);

#ifndef ZEV_UNDER_SANITIZER
  // Resets the peak mark and reads the resident size, so both limits below measure growth from
  // this point.
  ASSERT_TRUE(testsupport::ResetPeak());
  const double before = testsupport::StatusMiB("VmRSS");
#endif
  std::unique_ptr<PageScene> received(pageFromPayload(bytes, 5150, &view));
  ASSERT_TRUE(received);
  ASSERT_EQ(received->objectList().size(), 6);
  // Renders the whole 1920x1080 scene, so every picture is actually drawn.
  QImage shown(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  shown.fill(Qt::white);
  {
    QPainter painter(&shown);
    received->render(&painter, QRectF(shown.rect()), QRectF(0, 0, 1920, 1080));
  }
#ifndef ZEV_UNDER_SANITIZER
  const double held = testsupport::StatusMiB("VmRSS") - before, peak = testsupport::StatusMiB("VmHWM") - before;
  EXPECT_LT(held, 60) << "MiB kept after receiving and showing the page";
  EXPECT_LT(peak, 100) << "MiB at the peak";
#endif
  // Image i covers x 50+300i to 300+300i and y 100 to 350. So (60+300i, 110) lies 10 px inside its
  // corner in the ground colour, and (175+300i, 225) is its centre in the light square.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(QColor(shown.pixel(60 + i * 300, 110)), picture.ground) << i;
    EXPECT_EQ(QColor(shown.pixel(175 + i * 300, 225)), QColor(250, 250, 250)) << i;
  }
  // The received page serialises to exactly the bytes it came from, the large pictures included.
  EXPECT_EQ(pageBytes(received.get()), bytes);
}

// A page holding a web page with text fields, sent to the class under the
// board's style sheet: the student's page draws it, as its thumbnail does.
TEST_F(Payloads, AWebPageWithFormControlsSentShowsOnTheStudentsPage) {
  // Loads the board's resources and applies its style sheet to the whole application. The guard
  // clears the style sheet when the test ends.
  initBoardResources();
  QFile skin(QStringLiteral(":/UI/custom_blue.qss"));
  ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
  const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QColor kForm = formpages::background();
  // Polls until the condition holds or a scaled limit passes, processing events in between so that
  // web loads can finish.
  const auto wait = [](const std::function<bool()>& done) {
    return testsupport::PollUntil(done, testsupport::Scaled(60000),
                                  [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
  };
  const auto formColoured = [&](const QImage& image, const QRect& area) {
    return formpages::countNear(image, area, kForm, 30);
  };
  // For each form page: write it to a file, load it into a UrlObject on a page, send the page,
  // then rebuild it on the student's side and load it again.
  for (const formpages::Page& row : formpages::kPages) {
    SCOPED_TRACE(row.name);
    const QString file = dir.filePath(QString::fromLatin1(row.name) + QStringLiteral(".html"));
    ASSERT_TRUE(formpages::write(file, row));
    PageScene sent(&view);
    sent.setSceneRect(0, 0, 1920, 1080);
    sent.setPageId(6060);
    auto* url = new UrlObject;
    url->setRect(QRectF(200, 100, 600, 400));
    bool loaded = false;
    QObject::connect(url->webView(), &QGraphicsWebView::loadFinished, [&](bool ok) { loaded = ok; });
    sent.addObject(url);
    url->setUrl(QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(wait([&] { return loaded; }));
    // The teacher's own thumbnail of the page, then the page sent.
    EXPECT_FALSE(sent.renderToPixmap(200, 112).isNull());
    wiretest::Recorder rec;
    SendThread sender(nullptr, rec.hooks());
    ASSERT_TRUE(sender.sendPage(&sent));
    ASSERT_TRUE(sender.waitIdle(10000));
    const auto packets = rec.packets();
    // The page fits in a single packet.
    ASSERT_EQ(packets.size(), 1);

    std::unique_ptr<PageScene> received(pageFromPayload(packets[0].bytes, 6060, &view));
    ASSERT_TRUE(received);
    ASSERT_EQ(received->objectList().size(), 1);
    // The received object must again be a UrlObject, and its web view must finish loading the file
    // itself.
    auto* shown = qobject_cast<UrlObject*>(received->objectList().first());
    ASSERT_TRUE(shown);
    bool shownLoaded = false;
    QObject::connect(shown->webView(), &QGraphicsWebView::loadFinished, [&](bool ok) { shownLoaded = ok; });
    ASSERT_TRUE(wait([&] { return shownLoaded; }));
    const QImage thumb = received->renderToPixmap(480, 270).toImage();
    // The object's page beside its controls, at a quarter of its size.
    const QRect area(131, 76, 63, 43);
    // At least nine tenths of the 63 by 43 area must be within a tolerance of 30 of the form's
    // background colour.
    EXPECT_GE(formColoured(thumb, area), area.width() * area.height() * 9 / 10);
    // With ZEV_SCREENSHOT_DIR set, each thumbnail is saved there under its page's name.
    if (const QByteArray out = qgetenv("ZEV_SCREENSHOT_DIR"); !out.isEmpty()) {
      QDir().mkpath(out);
      thumb.save(QDir(out).filePath(QStringLiteral("classroom_form_%1.png").arg(row.name)));
    }
  }
}

}  // namespace
