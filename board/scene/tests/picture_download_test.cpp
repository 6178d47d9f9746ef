// The download of a dropped web picture against a small HTTP server on the
// loopback: where the file goes, where the picture goes in, and every way a
// download ends early.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/image_object.h"
#include "board/objects/object_types.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/scene_test_util.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/timing.h"

namespace {

QByteArray pngBytes(QSize size, QColor color) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(color);
  // Noise, so the file is about as large as the picture.
  quint32 seed = 12345;
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // Each pixel comes from a fixed-seed linear congruential sequence, so the same size gives
      // the same bytes, and the noise makes the PNG compress poorly.
      seed = seed * 1103515245u + 12345u;
      // Alpha is forced opaque, and the top 24 bits of the seed give the RGB.
      image.setPixel(x, y, 0xff000000u | (seed >> 8));
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Answers each path with a canned response; `hold` keeps the connection
// open after the bytes given, as a stalled server would.
class LoopbackServer : public QObject {
 public:
  struct Answer {
    QByteArray head;  // status line and headers, without the blank line
    QByteArray body;
    bool hold = false;
    // With this false no Content-Length is sent, so the client learns the size only from the bytes
    // it reads.
    bool withLength = true;
  };

  // Listens on a free loopback port; each accepted socket is parented to the server, so it is
  // deleted along with it.
  LoopbackServer() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // Counts every disconnection, whichever side closed, so tests can wait until all
        // connections are over.
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed; });
      }
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
  }
  void answer(const QByteArray& path, const Answer& a) { answers[path] = a; }
  void picture(const QByteArray& path, const QByteArray& body) {
    answer(path, {"HTTP/1.1 200 OK\r\nContent-Type: image/png", body});
  }
  void redirect(const QByteArray& path, const QByteArray& target) {
    answer(path, {"HTTP/1.1 302 Found\r\nLocation: " + target, "moved"});
  }
  QList<QByteArray> asked;
  int closed = 0;  // connections over, by either side

 private:
  void serve(QTcpSocket* socket) {
    // Request bytes build up per socket until the blank line ending the headers arrives.
    QByteArray& buffer = pending[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    // The path is the second space-separated token of the request line: "GET /pic.png HTTP/1.1"
    // gives "/pic.png".
    const QByteArray path = buffer.split(' ').value(1);
    asked.append(path);
    // Any path without an answer gets a 404.
    const Answer a = answers.value(path, {"HTTP/1.1 404 Not Found", "missing"});
    QByteArray out = a.head;
    // With hold, the declared length is 100000 bytes more than is sent, so the client keeps
    // waiting for the rest.
    if (a.withLength) out += "\r\nContent-Length: " + QByteArray::number(a.body.size() + (a.hold ? 100000 : 0));
    out += "\r\nConnection: close\r\n\r\n" + a.body;
    socket->write(out);
    // Without hold, the server closes as soon as the answer is written.
    if (!a.hold) socket->disconnectFromHost();
  }
  QTcpServer server;
  QHash<QByteArray, Answer> answers;
  QHash<QTcpSocket*, QByteArray> pending;
};

class Download : public ::testing::Test {
 public:
  // A folder of its own: other runs of this user share the private root.
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The previous temp directory is kept, so TearDown can put it back.
    previousTemp = tempDir();
    setTempDir(folder.path() + QStringLiteral("/board/"));
    page = std::make_unique<PageScene>(&view);
    page->setMode(2);
    // Limits are reset before each test, because rows of EndsWithoutAPicture change them.
    PageScene::setDownloadLimits(0, 0);
    // A file left over from an earlier test would make the file checks meaningless.
    QFile::remove(downloaded());
  }
  void TearDown() override {
    // Any download still running is stopped before its page goes.
    PageScene::abortDownload();
    PageScene::setDownloadLimits(0, 0);
    page.reset();
    // Objects deleted later through deleteLater are flushed before the temp directory is switched
    // back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    setTempDir(previousTemp);
  }

  static QString downloaded() { return tempDir() + QStringLiteral("download.png"); }
  void drop(PageScene* target, const QString& address, QPointF at) {
    QMimeData data;
    // The dropped data is HTML whose img src is the address, as a browser drag gives it.
    data.setHtml(QStringLiteral("<p>http: <img src=\"%1\"></p>").arg(address));
    ASSERT_TRUE(target->insertMimeData(&data, at));
  }
  // Returns false if the download is still running after the scaled 60 s.
  static bool finish() { return QTest::qWaitFor([] { return !PageScene::downloadRunning(); }, testsupport::Scaled(60000)); }

  QTemporaryDir folder;
  QString previousTemp;
  FakeView view;
  std::unique_ptr<PageScene> page;
  LoopbackServer server;
  FakePrompts fake;
};

TEST_F(Download, PictureGoesInAtItsDropPointFromThePrivateFolder) {
  server.picture("/pic.png", pngBytes(QSize(12, 7), Qt::blue));
  drop(page.get(), server.url(QStringLiteral("/pic.png")), QPointF(10, 20));
  EXPECT_TRUE(PageScene::downloadRunning());
  EXPECT_EQ(page->mode(), 2);
  // The picture must still go to the drop point, not to this later press.
  page->pressPos = QPointF(400, 300);  // the user presses elsewhere meanwhile
  ASSERT_TRUE(finish());
  ASSERT_EQ(page->objectList().size(), 1);
  auto* image = dynamic_cast<ImageObject*>(page->objectList().first());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->rect(), QRectF(10, 20, 12, 7));
  // Inserting the picture switches the page to mode 20 and adds exactly one undo entry.
  EXPECT_EQ(page->mode(), 20);
  EXPECT_EQ(page->undoStack()->count(), 1);
  EXPECT_TRUE(QFile::exists(downloaded()));
  EXPECT_EQ(QFileInfo(downloaded()).absolutePath() + QLatin1Char('/'), tempDir());
  EXPECT_EQ(fake.count(FakePrompts::Kind::Information), 0);
}

TEST_F(Download, FollowsRedirectsOnTheWeb) {
  server.redirect("/a.png", server.url(QStringLiteral("/b.png")).toLatin1());
  // The relative Location must be resolved against the server that sent it.
  server.redirect("/b.png", "/c.png");  // relative
  server.picture("/c.png", pngBytes(QSize(5, 5), Qt::green));
  drop(page.get(), server.url(QStringLiteral("/a.png")), QPointF(1, 2));
  ASSERT_TRUE(finish());
  ASSERT_EQ(page->objectList().size(), 1);
  EXPECT_EQ(page->objectList().first()->rect(), QRectF(1, 2, 5, 5));
}

// Each ends with nothing on the page and no file; only a failure says so.
TEST_F(Download, EndsWithoutAPicture) {
  struct Row {
    const char* name;
    std::function<void(LoopbackServer&)> serve;
    qint64 maxBytes;
    int stallMsecs;
    bool message;
  };
  // The 300 x 300 noisy PNG is far larger than the 100-byte limit the oversize rows set.
  const QByteArray big = pngBytes(QSize(300, 300), Qt::red);
  const QList<Row> rows = {
      {"not found", [](LoopbackServer&) {}, 0, 0, true},
      {"declared oversize", [&](LoopbackServer& s) { s.picture("/p.png", big); }, 100, 0, false},
      {"oversize without a length",
       [&](LoopbackServer& s) { s.answer("/p.png", {"HTTP/1.1 200 OK", big, false, false}); }, 100, 0, false},
      {"stalled", [&](LoopbackServer& s) { s.answer("/p.png", {"HTTP/1.1 200 OK", big.left(50), true}); }, 0, 200,
       false},
      {"not a picture", [](LoopbackServer& s) { s.picture("/p.png", "just some text"); }, 0, 0, false},
      {"redirect to file", [](LoopbackServer& s) { s.redirect("/p.png", "file:///etc/passwd"); }, 0, 0, true},
      {"redirect to ftp", [](LoopbackServer& s) { s.redirect("/p.png", "ftp://127.0.0.1/p.png"); }, 0, 0, true},
      {"redirect loop", [](LoopbackServer& s) { s.redirect("/p.png", "/p.png"); }, 0, 0, true},
  };
  // Only "not found" and the three refused redirects expect a message; the others end silently.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row reruns TearDown and SetUp for a fresh page, folder and limits; its own server and
    // prompts start with no requests and no messages.
    TearDown();
    SetUp();
    LoopbackServer local;
    FakePrompts prompts;
    row.serve(local);
    PageScene::setDownloadLimits(row.maxBytes, row.stallMsecs);
    drop(page.get(), local.url(QStringLiteral("/p.png")), QPointF(3, 3));
    ASSERT_TRUE(finish());
    // Deferred deletions are flushed, so a partial file removed on cleanup is gone before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->objectList().isEmpty());
    EXPECT_EQ(page->undoStack()->count(), 0);
    EXPECT_EQ(page->mode(), 2);
    EXPECT_FALSE(QFile::exists(downloaded())) << row.name;
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), row.message ? 1 : 0);
    if (row.message) {
      EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, QStringLiteral("ZEVBoard"));
      EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail,
                QStringLiteral("This link does not support download"));
    }
  }
}

TEST_F(Download, ASecondDropTakesOverWithoutCrossWriting) {
  const QByteArray first = pngBytes(QSize(40, 40), Qt::red);
  // The first answer sends half its bytes and then holds the connection open, so that download is
  // still in progress when the second drop comes.
  server.answer("/first.png", {"HTTP/1.1 200 OK", first.left(first.size() / 2), true});
  server.picture("/second.png", pngBytes(QSize(9, 4), Qt::black));
  PageScene other(&view);
  drop(page.get(), server.url(QStringLiteral("/first.png")), QPointF(1, 1));
  // The wait until the server has the first request, plus 100 ms, makes sure the first download
  // has really started.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.asked.size() == 1; }, testsupport::Scaled(60000)));
  QTest::qWait(100);
  drop(&other, server.url(QStringLiteral("/second.png")), QPointF(50, 60));
  ASSERT_TRUE(finish());
  // Both connections over: no byte of the first can arrive after this.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.closed == 2; }, testsupport::Scaled(60000)));
  // Any events still posted from the first connection are delivered before its page is checked.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(page->objectList().isEmpty());
  ASSERT_EQ(other.objectList().size(), 1);
  EXPECT_EQ(other.objectList().first()->rect(), QRectF(50, 60, 9, 4));
  // The file on disk has the second picture's 9 x 4 size, so no bytes of the first were written
  // into it.
  QImage onDisk(downloaded());
  EXPECT_EQ(onDisk.size(), QSize(9, 4));
  EXPECT_EQ(fake.count(FakePrompts::Kind::Information), 0);
}

TEST_F(Download, APageDestroyedMidDownloadAbortsIt) {
  const QByteArray bytes = pngBytes(QSize(40, 40), Qt::red);
  server.answer("/slow.png", {"HTTP/1.1 200 OK", bytes.left(30), true});
  drop(page.get(), server.url(QStringLiteral("/slow.png")), QPointF(1, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.asked.size() == 1; }, testsupport::Scaled(60000)));
  QTest::qWait(100);
  page.reset();
  // Destroying the page stops the download at once, not at the next event.
  EXPECT_FALSE(PageScene::downloadRunning());
  QTest::qWait(50);
  // After a short wait, deferred deletions are flushed before checking that no file and no message
  // were left.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(QFile::exists(downloaded()));
  EXPECT_EQ(fake.count(FakePrompts::Kind::Information), 0);
}

}  // namespace
