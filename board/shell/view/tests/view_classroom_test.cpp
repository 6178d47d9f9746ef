// Classroom data in the board view, in one process: the teacher panel and the
// student dialog without sockets, their senders writing into recorders.
#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtGui/QTextCursor>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QUndoStack>

#include <cstring>
#include <functional>
#include <memory>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/student.h"
#include "board/classroom/classroom/tests/payload_test_util.h"
#include "board/classroom/classroom/tests/wire_test_util.h"
#include "board/objects/audio_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/shell/document/document_file.h"
#include "board/objects/video_object.h"
#include "board/shell/input/text_input.h"
#include "testing/support/small_fs.h"
#include "view_test_util.h"

using namespace classroom;
using payloadtest::objectBytes;
using payloadtest::pageBytes;
using viewtest::ViewFixture;

namespace {

const QString kTeacher = QStringLiteral("127.0.0.1");
const QString kSpeaker = QStringLiteral("127.0.0.2");

PeerOptions quietOptions(const QString& local, wiretest::Recorder& board) {
  PeerOptions o;
  o.localAddress = [local] { return local; };
  o.openSockets = false;
  o.controlSink = [](const QByteArray& d, const QHostAddress&, quint16) { return qint64(d.size()); };
  o.sendHooks = board.hooks();
  return o;
}

BaseObject* stroke(double x) {
  auto* c = static_cast<CurveObject*>(createObject(2));
  for (int i = 0; i < 5; ++i) c->addPoint(QPointF(x + i * 10, 20 + i * 5));
  return c;
}

ClassroomPacket whole(PacketKind kind, PacketAction action, int id, const QByteArray& bytes) {
  ClassroomPacket p;
  p.kind = kind;
  p.action = action;
  p.id = id;
  p.bytes = bytes;
  return p;
}

// Page records of `id` with a background colour, as another board would send them.
QByteArray pageRecord(GraphicsView* view, int id, const QColor& color) {
  PageScene page(view);
  page.setPageId(id);
  page.setPageColor(color);
  return pageBytes(&page);
}

class ViewClassroom : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    while (view->pages().size() < 3) view->newPage();  // A, B, C
  }
  QList<int> pageIds() const {
    QList<int> ids;
    for (PageScene* p : view->pages()) ids << p->pageId();
    return ids;
  }
};

// Updates of each page, and of an unknown id, with each page current: the
// new page takes the old one's place and is shown; the old one is freed.
TEST_F(ViewClassroom, AReceivedPageTakesTheOldOnesPlace) {
  for (int current = 0; current < 3; ++current) {
    for (int target = 0; target < 4; ++target) {
      SCOPED_TRACE(testing::Message() << "current " << current << " target " << target);
      view->gotoPage(current);
      const QList<int> before = pageIds();
      const int replaced = target < 3 ? target : current;  // an unknown id replaces the page shown
      const int id = target < 3 ? before.at(target) : newUniqueId();
      QPointer<PageScene> old = page(replaced);
      view->receivePacket(kTeacher, whole(PacketKind::Page, PacketAction::Update, id, pageRecord(view, id, Qt::yellow)));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_EQ(view->pages().size(), 3);
      QList<int> expected = before;
      expected[replaced] = id;
      EXPECT_EQ(pageIds(), expected);
      EXPECT_EQ(view->currentIndex(), replaced);
      EXPECT_EQ(view->currentPage(), page(replaced));
      EXPECT_EQ(view->scene(), view->currentPage());
      EXPECT_EQ(view->currentPage()->pageColor(), QColor(Qt::yellow));
      EXPECT_TRUE(old.isNull()) << "the old page is freed";
    }
  }
}

// In one process every id is in use (building a record registers it), so
// new items are always taken as this board's own: the peer program's test
// applies them between processes.
TEST_F(ViewClassroom, NewItemsWhoseIdIsInUseChangeNothing) {
  const QList<int> before = pageIds();
  view->receivePacket(kTeacher, whole(PacketKind::Page, PacketAction::Send, before.at(2),
                                      pageRecord(view, before.at(2), Qt::red)));
  BaseObject* o = stroke(50);
  const QByteArray bytes = objectBytes(o);
  const int id = o->objectId();
  deleteObjectTree(o);
  view->receivePacket(kTeacher, whole(PacketKind::Object, PacketAction::Send, id, bytes));
  EXPECT_EQ(pageIds(), before);
  EXPECT_TRUE(view->currentPage()->objectList().isEmpty());
}

// A received update of an object on the page is one undo step: undo brings
// back the old object where it stood, redo the new one.
TEST_F(ViewClassroom, AReceivedObjectUpdateIsOneUndoStep) {
  PageScene* p = view->currentPage();
  BaseObject* first = stroke(10);
  BaseObject* old = stroke(100);
  BaseObject* last = stroke(200);
  for (BaseObject* o : {first, old, last}) p->pushAddObject(o, true);
  const int steps = p->undoStack()->count();
  old->setColor(Qt::red);
  const QByteArray update = objectBytes(old);
  old->setColor(Qt::black);
  view->receivePacket(kTeacher, whole(PacketKind::Object, PacketAction::Update, old->objectId(), update));
  ASSERT_EQ(p->undoStack()->count(), steps + 1);
  BaseObject* fresh = p->findObjectById(old->objectId());
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh, old);
  EXPECT_EQ(fresh->color(), QColor(Qt::red));
  EXPECT_EQ(p->objectList(), (QList<BaseObject*>{first, fresh, last})) << "in the old object's place";
  p->undoStack()->undo();
  EXPECT_EQ(p->objectList(), (QList<BaseObject*>{first, old, last}));
  p->undoStack()->redo();
  EXPECT_EQ(p->objectList(), (QList<BaseObject*>{first, fresh, last}));
}

// A student's board receiving a video and a sound in a class where its
// temporary folder is full: it says which files could not be restored and
// why, without stopping the class for an answer, and the lesson it then
// saves holds both files whole.
TEST_F(ViewClassroom, ReceivedMediaThatCannotBeRestoredIsSaidAndSavedWhole) {
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());
  const QByteArray clip = QByteArray("video ") + QByteArray(40 * 1024, 'v');
  const QByteArray sound = QByteArray("sound ") + QByteArray(10 * 1024, 's');
  const auto write = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(write(files.filePath("clip.mp4"), clip) && write(files.filePath("sound.wav"), sound));
  auto* video = new VideoObject;
  video->setFile(files.filePath("clip.mp4"));
  auto* audio = new AudioObject;
  audio->setClipPath(files.filePath("sound.wav"));
  QList<ClassroomPacket> packets;
  for (BaseObject* o : {static_cast<BaseObject*>(video), static_cast<BaseObject*>(audio)}) {
    packets << whole(PacketKind::Object, PacketAction::Update, o->objectId(), objectBytes(o));
    deleteObjectTree(o);
  }

  testsupport::SmallFs fs(256 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString full = QString::fromStdString(fs.path()) + "/board";
  ASSERT_TRUE(QDir().mkpath(full));
  ASSERT_TRUE(fs.fill()) << fs.error();
  setTempDir(full);
  const auto roomyAgain = qScopeGuard([] { setTempDir(QString()); });
  const QStringList names{"clip.mp4", "sound.wav"};
  for (int i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    prompts.requests.clear();
    view->receivePacket(kTeacher, packets[i]);
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Notice), 1);
    const QString said = prompts.last(FakePrompts::Kind::Notice)->detail;
    EXPECT_TRUE(said.contains(names[i] + ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)))) << said.toStdString();
  }
  ASSERT_EQ(view->currentPage()->objectList().size(), 2);
  setTempDir(QString());

  const QString lesson = files.filePath("class.lmz");
  ASSERT_TRUE(docfile::saveDocumentFile(lesson, QSizeF(1920, 1080), view->pages()));
  QFile f(lesson);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const docfile::ReadResult read = docfile::readDocument(&f, nullptr);
  const auto freeRead = qScopeGuard([&] { qDeleteAll(read.pages); });
  ASSERT_EQ(read.status, docfile::ReadStatus::Ok);
  QMap<QString, QByteArray> held;
  for (PageScene* page : read.pages)
    for (BaseObject* o : page->objectList()) {
      const QString file = dynamic_cast<VideoObject*>(o)   ? static_cast<VideoObject*>(o)->filePath()
                           : dynamic_cast<AudioObject*>(o) ? static_cast<AudioObject*>(o)->clipPath()
                                                           : QString();
      QFile restored(file);
      held.insert(QFileInfo(file).fileName(), restored.open(QIODevice::ReadOnly) ? restored.readAll() : QByteArray());
    }
  EXPECT_EQ(held, (QMap<QString, QByteArray>{{"clip.mp4", clip}, {"sound.wav", sound}}));
}

class TeacherView : public ViewClassroom {
 protected:
  void SetUp() override {
    ViewClassroom::SetUp();
    view->peers().createClassroom = [this](const QString& name) {
      panel = new ClassroomLib(name, window.get(), quietOptions(kTeacher, board));
      return panel;
    };
    prompts.texts = {QString("Maths")};
    view->dispatchAction(391);
    ASSERT_EQ(view->classroomPanel(), panel);
    panel->handleDatagram(writeJoin("Ann"), QHostAddress(kSpeaker));
    panel->handleDatagram(writeJoin("Bob"), QHostAddress("127.0.0.3"));
  }
  void grant(int row, bool speak) {
    panel->studentList()->setCurrentRow(row);
    if (speak) panel->slotEnableSpeak();
    else panel->slotDisableSpeak();
  }
  // The board data the teacher's sender has put out so far.
  QVector<ClassroomPacket> sent() {
    panel->sendThread()->waitIdle(10000);
    return board.packets();
  }
  wiretest::Recorder board;
  ClassroomLib* panel = nullptr;
};

TEST_F(TeacherView, TeacherSendsEditsToTheClassAndRelaysWhatASpeakerGaveOnce) {
  PageScene* p = view->currentPage();
  BaseObject* own = stroke(10);
  p->pushAddObject(own, true);
  QVector<ClassroomPacket> out = sent();
  ASSERT_FALSE(out.isEmpty());
  EXPECT_EQ(out.last().kind, PacketKind::Object);
  EXPECT_EQ(out.last().action, PacketAction::Send);
  EXPECT_EQ(out.last().id, own->objectId());
  const int before = out.size();

  grant(0, true);
  own->setColor(Qt::blue);
  const QByteArray update = objectBytes(own);
  own->setColor(Qt::black);
  panel->handleDatagram(writePacket(whole(PacketKind::Object, PacketAction::Update, own->objectId(), update)),
                        QHostAddress(kSpeaker));
  out = sent();
  ASSERT_EQ(out.size(), before + 1) << "relayed once";
  EXPECT_EQ(out.last().action, PacketAction::Update);
  EXPECT_EQ(out.last().id, own->objectId());
  EXPECT_TRUE(out.last().bytes == update);
  EXPECT_EQ(p->findObjectById(own->objectId())->color(), QColor(Qt::blue));

  // Payloads that give no page or object are relayed nowhere; a page update
  // goes on as an update of that page.
  const int steps = p->undoStack()->count();
  for (PacketKind kind : {PacketKind::Object, PacketKind::Page})
    for (PacketAction action : {PacketAction::Send, PacketAction::Update})
      for (const QByteArray& junk : {QByteArray("junk"), update + QByteArray("x"), update.left(update.size() / 2)})
        panel->handleDatagram(writePacket(whole(kind, action, 1999999000 + int(kind) * 2 + int(action), junk)),
                              QHostAddress(kSpeaker));
  EXPECT_EQ(sent().size(), before + 1);
  EXPECT_EQ(p->undoStack()->count(), steps);
  const int pageId = page(1)->pageId();
  panel->handleDatagram(
      writePacket(whole(PacketKind::Page, PacketAction::Update, pageId, pageRecord(view, pageId, Qt::yellow))),
      QHostAddress(kSpeaker));
  out = sent();
  ASSERT_EQ(out.size(), before + 2);
  EXPECT_EQ(out.last().kind, PacketKind::Page);
  EXPECT_EQ(out.last().action, PacketAction::Update);
  EXPECT_EQ(out.last().id, pageId);
  EXPECT_EQ(page(1)->pageColor(), QColor(Qt::yellow));
  p = view->currentPage();
  const int relayed = sent().size();

  // From a student never granted, and after the grant is withdrawn: nothing.
  grant(0, false);
  const int objects = p->objectList().size();
  BaseObject* other = stroke(300);
  const QByteArray otherBytes = objectBytes(other);
  const int otherId = other->objectId();
  deleteObjectTree(other);
  for (const QString& from : {kSpeaker, QString("127.0.0.3")})
    panel->handleDatagram(writePacket(whole(PacketKind::Object, PacketAction::Update, otherId, otherBytes)),
                          QHostAddress(from));
  EXPECT_EQ(p->objectList().size(), objects);
  EXPECT_EQ(sent().size(), relayed);
}

class StudentView : public ViewClassroom {
 protected:
  void SetUp() override {
    ViewClassroom::SetUp();
    view->peers().makeStudent = [this] {
      student = new Student(nullptr, quietOptions(kSpeaker, board));
      return student;
    };
    view->dispatchAction(392);
    ASSERT_EQ(view->student(), student);
    student->handleDatagram(writeAnnouncement("Maths", "238.0.0.1"), QHostAddress(kTeacher));
    student->slotJoinClassroom();
    student->handleDatagram(writeMaySpeak(), QHostAddress(kTeacher));
    ASSERT_TRUE(student->canSpeak());
  }
  void fromTeacher(const ClassroomPacket& p) { student->handleDatagram(writePacket(p), QHostAddress(kTeacher)); }
  wiretest::Recorder board;
  Student* student = nullptr;
};

// The speaker skips the teacher's copy of its own update once and applies
// the next one; the marks are ids, sound after the page they name is gone.
TEST_F(StudentView, SpeakerIgnoresItsEchoOnceEvenAfterThePageIsGone) {
  PageScene* b = page(1);
  const int id = b->pageId();
  view->gotoPage(1);  // a page switch sends the page shown
  EXPECT_EQ(view->sentPageId(), id);
  view->gotoPage(0);
  view->slotUpdatePage(b);  // an edit of B, not shown, as its signal reports it
  EXPECT_EQ(view->sentPageId(), id);
  student->sendThread()->waitIdle(10000);
  ASSERT_FALSE(board.packets().isEmpty());
  EXPECT_EQ(board.packets().last().action, PacketAction::Update);
  view->deletePage(b);
  ASSERT_EQ(view->pages().size(), 2);
  const QList<int> before = pageIds();

  fromTeacher(whole(PacketKind::Page, PacketAction::Update, id, pageRecord(view, id, Qt::cyan)));
  EXPECT_EQ(pageIds(), before) << "own echo skipped";
  EXPECT_EQ(view->sentPageId(), -1);
  fromTeacher(whole(PacketKind::Page, PacketAction::Update, id, pageRecord(view, id, Qt::cyan)));
  EXPECT_TRUE(pageIds().contains(id)) << "the teacher's next update is applied";
  EXPECT_EQ(view->pages().size(), 2);
}

TEST_F(StudentView, AppliedDataIsNotSentBack) {
  student->sendThread()->waitIdle(10000);
  const int before = board.packets().size();
  BaseObject* own = stroke(50);
  view->currentPage()->pushAddObject(own, true);
  student->sendThread()->waitIdle(10000);
  const int afterOwn = board.packets().size();
  EXPECT_GT(afterOwn, before);
  own->setColor(Qt::green);
  const QByteArray bytes = objectBytes(own);
  own->setColor(Qt::black);
  fromTeacher(whole(PacketKind::Object, PacketAction::Update, own->objectId(), bytes));
  EXPECT_EQ(view->currentPage()->findObjectById(own->objectId())->color(), QColor(Qt::green));
  const int page = newUniqueId();
  fromTeacher(whole(PacketKind::Page, PacketAction::Update, page, pageRecord(view, page, Qt::gray)));
  EXPECT_EQ(view->currentPage()->pageId(), page);
  student->sendThread()->waitIdle(10000);
  EXPECT_EQ(board.packets().size(), afterOwn);
  // The student's own next edit goes to the teacher.
  view->currentPage()->pushAddObject(stroke(5), true);
  student->sendThread()->waitIdle(10000);
  EXPECT_GT(board.packets().size(), afterOwn);
}

}  // namespace

namespace {

// The text window over a teacher's board: what the page, the file and a
// student's board hold once the window closes, whatever came in between.
// The student is a second view fed the teacher's datagrams in order; in one
// process every id is in use, so the ids are set aside while it takes them.
class TextWindowInClass : public ViewClassroom {
 protected:
  void SetUp() override {
    ViewClassroom::SetUp();
    view->gotoPage(0);
    studentView = new GraphicsView(window.get());
    studentView->resize(1024, 768);
    board = std::make_unique<wiretest::Recorder>();
    panel = nullptr;
    fed = 0;
    view->peers().createClassroom = [this](const QString& name) {
      panel = new ClassroomLib(name, window.get(), quietOptions(kTeacher, *board));
      return panel;
    };
  }
  // A class with one student, who is shown the page shown.
  void startClass() {
    prompts.texts = {QString("Maths")};
    view->dispatchAction(391);
    ASSERT_TRUE(panel);
    panel->handleDatagram(writeJoin("Ann"), QHostAddress(kSpeaker));
    view->gotoPage(view->currentIndex());
  }
  // The student takes what the teacher sent since the last call.
  void studentCatchesUp() {
    if (!panel) return;
    panel->sendThread()->waitIdle(10000);
    const QVector<ClassroomPacket> packets = board->packets();
    for (; fed < packets.size(); ++fed) {
      const QSet<int> kept = idsInUse();
      forgetIds();
      studentView->receivePacket(kTeacher, packets.at(fed));
      for (int id : kept) registerId(id);
    }
  }
  TextInput* textWindow() const { return qobject_cast<TextInput*>(view->textInputWindow()); }
  void type(const QString& words) {
    TextInput* w = textWindow();
    ASSERT_TRUE(w && w->isVisible());
    w->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w->editor(), words);
  }
  // The page's objects: "stroke" or the text, in stacking order.
  static QStringList shown(PageScene* page) {
    QStringList out;
    if (!page) return out;
    for (BaseObject* o : page->objectList()) {
      if (auto* t = qobject_cast<TextObjectBase*>(o)) out << t->document()->toPlainText();
      else out << QStringLiteral("stroke");
    }
    return out;
  }
  // The texts and strokes of a document file.
  static QStringList written(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("no file")};
    const docfile::ReadResult read = docfile::readDocument(&f, nullptr);
    QStringList all;
    for (PageScene* p : read.pages) all << shown(p);
    qDeleteAll(read.pages);
    return all;
  }

  std::unique_ptr<wiretest::Recorder> board;
  ClassroomLib* panel = nullptr;
  GraphicsView* studentView = nullptr;
  int fed = 0;
};

// Pencil stroke, Insert > Text, words typed, a write with the window up, a
// command, words typed on, the window closed: each write leaves the history
// as it was, so the command acts as it would without the write, and the page,
// the file and the student's board hold the whole text once.
TEST_F(TextWindowInClass, WhatTheWindowShowsIsWhatThePageFileAndClassHoldAtItsClose) {
  const QString opened = configDir.filePath("other.lmz");
  {
    PageScene other(view);
    other.setPageColor(Qt::cyan);
    ASSERT_TRUE(docfile::saveDocumentFile(opened, QSizeF(1024, 768), {&other}));
  }
  const struct {
    const char* name;
    int command;
    QString file;
  } writes[] = {{"save", 4, "saved.lmz"}, {"export pdf", 7, "page.pdf"}, {"print", 8, QString()}};
  const QString whole = QStringLiteral("typed then saved and more");
  const struct {
    const char* name;
    std::function<void(BaseObject* stroke)> command;
    QStringList page;  // the page shown at the end
    QStringList file;  // every page's objects saved at the end
  } commands[] = {
      {"undo", [&](BaseObject*) { view->dispatchAction(21); }, {whole}, {whole}},
      {"redo", [&](BaseObject*) { view->dispatchAction(22); }, {"stroke", whole}, {"stroke", whole}},
      {"clear page", [&](BaseObject*) { view->dispatchAction(150); }, {whole}, {whole}},
      {"delete",
       [&](BaseObject* stroke) {
         stroke->setSelected(true);
         view->dispatchAction(29);
       },
       {whole}, {whole}},
      {"page change", [&](BaseObject*) { view->dispatchAction(73); }, {whole}, {"stroke", whole}},
      {"new", [&](BaseObject*) { view->dispatchAction(2); }, {whole}, {whole}},
      {"open",
       [&](BaseObject*) {
         prompts.files = {opened};
         view->dispatchAction(3);
       },
       {whole}, {whole}},
      {"class joined", [&](BaseObject*) { startClass(); }, {"stroke", whole}, {"stroke", whole}},
  };
  int run = 0;
  for (const auto& write : writes) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(write.name) + ", then " + command.name);
      TearDown();
      SetUp();
      const bool later = std::string(command.name) == "class joined";
      if (!later) {
        ASSERT_NO_FATAL_FAILURE(startClass());
      }
      BaseObject* line = stroke(400);
      view->currentPage()->pushAddObject(line, true);
      if (std::string(command.name) == "redo") view->dispatchAction(21);
      view->dispatchAction(101);
      ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("typed then saved")));
      const int steps = view->currentPage()->undoStack()->count();
      const int at = view->currentPage()->undoStack()->index();
      if (write.command == 8) prompts.printChoices = {true};
      else prompts.saves = {SaveChoice{configDir.filePath(QString::number(++run) + write.file), QString()}};
      view->dispatchAction(write.command);
      EXPECT_EQ(view->currentPage()->undoStack()->count(), steps) << "the write made an undo step";
      EXPECT_EQ(view->currentPage()->undoStack()->index(), at);
      if (write.command == 4) {
        EXPECT_EQ(written(configDir.filePath(QString::number(run) + write.file)).join('|'),
                  std::string(command.name) == "redo" ? QStringLiteral("typed then saved")
                                                      : QStringLiteral("stroke|typed then saved"));
      }

      command.command(line);
      ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" and more")));
      textWindow()->close();
      EXPECT_EQ(shown(view->currentPage()), command.page) << "the teacher's page";
      prompts.saves = {SaveChoice{configDir.filePath("end.lmz"), QString()}};
      view->dispatchAction(5);
      EXPECT_EQ(written(configDir.filePath("end.lmz")), command.file) << "the file saved after the close";
      studentCatchesUp();
      EXPECT_EQ(shown(studentView->currentPage()), command.page) << "the student's page";
    }
  }
}

// The window edits a text object in place: a command that takes the object
// off its page takes the window with it, and the step that puts it back
// brings the window back on it; the text typed then reaches the student at
// the close. A page change ends the edit, the student taking it first.
TEST_F(TextWindowInClass, TheWindowGoesAndComesBackWithTheObjectItEdits) {
  const struct {
    const char* name;
    std::function<void(TextObjectBase*)> remove;
    int putBack;       // the command that puts the object back
    QStringList left;  // the page without it
  } rows[] = {
      {"undo", [&](TextObjectBase*) { view->dispatchAction(21); }, 22, {"stroke"}},
      {"delete",
       [&](TextObjectBase* text) {
         text->setSelected(true);
         view->dispatchAction(29);
       },
       21, {"stroke"}},
      {"clear page", [&](TextObjectBase*) { view->dispatchAction(150); }, 21, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_NO_FATAL_FAILURE(startClass());
    view->currentPage()->pushAddObject(stroke(400), true);
    view->dispatchAction(101);
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("first")));
    textWindow()->close();
    ASSERT_EQ(shown(view->currentPage()), QStringList({"stroke", "first"}));
    auto* text = qobject_cast<TextObjectBase*>(view->currentPage()->objectList().last());
    ASSERT_TRUE(text);
    view->changeText(text->document());  // as its double click asks
    ASSERT_TRUE(textWindow()->editingObject());
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" second")));

    row.remove(text);
    EXPECT_FALSE(textWindow()->isVisible()) << "the window stayed without its object";
    EXPECT_FALSE(textWindow()->editingObject());
    EXPECT_EQ(shown(view->currentPage()), row.left);
    studentCatchesUp();
    EXPECT_EQ(shown(studentView->currentPage()), row.left);

    view->dispatchAction(row.putBack);
    EXPECT_EQ(shown(view->currentPage()), QStringList({"stroke", "first second"}));
    ASSERT_TRUE(textWindow()->isVisible()) << "the object came back without the window";
    EXPECT_TRUE(textWindow()->editingObject());
    EXPECT_EQ(textWindow()->editor()->document(), text->document());
    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" third")));
    textWindow()->close();
    EXPECT_EQ(shown(view->currentPage()), QStringList({"stroke", "first second third"}));
    studentCatchesUp();
    EXPECT_EQ(shown(studentView->currentPage()), QStringList({"stroke", "first second third"}));
  }

  SCOPED_TRACE("page change");
  TearDown();
  SetUp();
  ASSERT_NO_FATAL_FAILURE(startClass());
  view->currentPage()->insertText(QStringLiteral("first"), QPointF(50, 50));
  auto* text = qobject_cast<TextObjectBase*>(view->currentPage()->objectList().last());
  ASSERT_TRUE(text);
  view->changeText(text->document());
  ASSERT_NO_FATAL_FAILURE(type(QStringLiteral(" second")));
  studentCatchesUp();
  EXPECT_EQ(shown(studentView->currentPage()), QStringList{"first"});
  view->dispatchAction(73);
  EXPECT_FALSE(textWindow()->isVisible()) << "the window went on editing an object of a page not shown";
  // Fed one by one: the student's page shown, when the teacher's next page
  // comes, holds the whole text.
  panel->sendThread()->waitIdle(10000);
  const QVector<ClassroomPacket> packets = board->packets();
  QStringList before;
  for (; fed < packets.size(); ++fed) {
    if (packets.at(fed).kind == PacketKind::Page) before = shown(studentView->currentPage());
    const QSet<int> kept = idsInUse();
    forgetIds();
    studentView->receivePacket(kTeacher, packets.at(fed));
    for (int id : kept) registerId(id);
  }
  EXPECT_EQ(before, QStringList{"first second"});
  view->dispatchAction(72);
  EXPECT_EQ(shown(view->currentPage()), QStringList{"first second"});
}

}  // namespace

namespace {

// The cell editor over a teacher's table: the text window's twin, on the same
// lifecycle of an edit in place.
class CellEditorInClass : public TextWindowInClass {
 protected:
  // The page's objects: "stroke", a text's text, or "table:" and the texts
  // of the table's cells that have one.
  static QStringList described(PageScene* page) {
    QStringList out;
    if (!page) return out;
    for (BaseObject* o : page->objectList()) {
      if (auto* table = qobject_cast<TableObject*>(o)) {
        QStringList cells;
        for (int i = 0; i < table->cellCount(); ++i)
          if (!table->cell(i).text.isEmpty()) cells << table->cell(i).text;
        out << QStringLiteral("table:") + cells.join(',');
      } else if (auto* t = qobject_cast<TextObjectBase*>(o)) {
        out << t->document()->toPlainText();
      } else {
        out << QStringLiteral("stroke");
      }
    }
    return out;
  }
  static QStringList writtenPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("no file")};
    const docfile::ReadResult read = docfile::readDocument(&f, nullptr);
    QStringList all;
    for (PageScene* p : read.pages) all << described(p);
    qDeleteAll(read.pages);
    return all;
  }
  // A table on the page shown, by its own step.
  TableObject* addTable() {
    TableObject* table = view->currentPage()->createTable(QRectF(20, 100, 240, 120));
    view->currentPage()->pushAddObject(table, true);
    return table;
  }
  // Its first cell opened, as a double click in cell mode opens it.
  void openCell(TableObject* table) {
    ASSERT_TRUE(table->setCurrentCellAt(table->cellRects().first().center()));
    view->tableText(table);
  }
  QTextEdit* editor() const { return view->cellEditor(); }
  void typeInCell(const QString& words) {
    ASSERT_TRUE(editor()->isVisible()) << "the cell editor is not up";
    editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor(), words);
  }
  // A press on the page away from every object, as the next press a
  // teacher makes.
  void pressOnPage() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(900, 700), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(900, 700), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
  }
};

// A cell opened and typed into, a write, a command, then (where the editor
// is up) words typed on and the editor closed: the write leaves the editor
// and the history alone; a command that takes the table away takes the
// editor with it and the step that puts the table back brings it back with
// what was typed; the page, the file and the student's board hold what the
// editor showed when it closed.
TEST_F(CellEditorInClass, WhatTheCellShowsIsWhatThePageFileAndClassHoldAtItsClose) {
  const QString opened = configDir.filePath("other.lmz");
  {
    PageScene other(view);
    other.setPageColor(Qt::cyan);
    ASSERT_TRUE(docfile::saveDocumentFile(opened, QSizeF(1024, 768), {&other}));
  }
  const struct {
    const char* name;
    int command;
    QString file;
  } writes[] = {{"save", 4, "saved.lmz"}, {"export pdf", 7, "page.pdf"}, {"print", 8, QString()}};
  const QString typed = QStringLiteral("CELLTEXT"), whole = QStringLiteral("table:CELLTEXT more");
  const QString first = QStringLiteral("table:CELLTEXT");
  const struct {
    const char* name;
    std::function<void(TableObject*)> command;
    int putBack;       // the command that brings the table back, or 0: the editor stays or goes for good
    bool editorStays;  // through the command
    QStringList page;  // the page shown at the end, the teacher's and the student's
    QStringList file;  // every page's objects saved at the end
  } commands[] = {
      {"undo", [&](TableObject*) { view->dispatchAction(21); }, 22, false, {"stroke", whole}, {"stroke", whole}},
      {"redo", [&](TableObject*) { view->dispatchAction(22); }, 0, true, {"stroke", whole, "stroke"},
       {"stroke", whole, "stroke"}},
      {"clear page", [&](TableObject*) { view->dispatchAction(150); }, 21, false, {"stroke", whole}, {"stroke", whole}},
      {"delete",
       [&](TableObject* table) {
         table->setSelected(true);
         view->dispatchAction(29);
       },
       21, false, {"stroke", whole}, {"stroke", whole}},
      {"page change", [&](TableObject*) { view->dispatchAction(73); }, 0, false, {}, {"stroke", first}},
      {"new", [&](TableObject*) { view->dispatchAction(2); }, 0, false, {}, {}},
      {"open",
       [&](TableObject*) {
         prompts.files = {opened};
         view->dispatchAction(3);
       },
       0, false, {}, {}},
      {"class joined", [&](TableObject*) { startClass(); }, 0, true, {"stroke", whole}, {"stroke", whole}},
  };
  int run = 0;
  for (const auto& write : writes) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(write.name) + ", then " + command.name);
      TearDown();
      SetUp();
      window->show();
      view->dispatchAction(49);  // select, as the cell was opened with
      const std::string name = command.name;
      if (name != "class joined") ASSERT_NO_FATAL_FAILURE(startClass());
      if (name == "page change") {
        view->newPage();
        view->gotoPage(0);
      }
      view->currentPage()->pushAddObject(stroke(400), true);
      TableObject* table = addTable();
      if (name == "redo") {
        // A step after the table's to put back, not the table's own.
        view->currentPage()->pushAddObject(stroke(600), true);
        view->dispatchAction(21);
      }
      ASSERT_NO_FATAL_FAILURE(openCell(table));
      ASSERT_NO_FATAL_FAILURE(typeInCell(typed));
      const int steps = view->currentPage()->undoStack()->count();
      const int at = view->currentPage()->undoStack()->index();
      if (write.command == 8) prompts.printChoices = {true};
      else prompts.saves = {SaveChoice{configDir.filePath(QString::number(++run) + write.file), QString()}};
      view->dispatchAction(write.command);
      EXPECT_EQ(view->currentPage()->undoStack()->count(), steps) << "the write made an undo step";
      EXPECT_EQ(view->currentPage()->undoStack()->index(), at);
      EXPECT_TRUE(editor()->isVisible()) << "the write closed the cell editor";
      EXPECT_EQ(editor()->toPlainText(), typed);
      if (write.command == 4) {
        EXPECT_EQ(writtenPages(configDir.filePath(QString::number(run) + write.file)), QStringList({"stroke", first}));
      }

      command.command(table);
      EXPECT_EQ(editor()->isVisible(), command.editorStays) << "the cell editor through the command";
      if (command.putBack) {
        EXPECT_FALSE(described(view->currentPage()).join('|').contains("table")) << "the table stayed";
        pressOnPage();
        view->dispatchAction(command.putBack);
        ASSERT_TRUE(editor()->isVisible()) << "the table came back without its editor";
        EXPECT_EQ(editor()->toPlainText(), typed) << "the editor came back without what was typed";
      }
      if (editor()->isVisible()) {
        ASSERT_NO_FATAL_FAILURE(typeInCell(QStringLiteral(" more")));
        pressOnPage();
      }
      EXPECT_FALSE(editor()->isVisible());
      EXPECT_EQ(described(view->currentPage()), command.page) << "the teacher's page";
      prompts.saves = {SaveChoice{configDir.filePath("end.lmz"), QString()}};
      view->dispatchAction(5);
      EXPECT_EQ(writtenPages(configDir.filePath("end.lmz")), command.file) << "the file saved after the close";
      studentCatchesUp();
      EXPECT_EQ(described(studentView->currentPage()), command.page) << "the student's page";
    }
  }
}

// The board's close ends every edit as its editor's close does: the student
// takes the cell's text before the board goes.
TEST_F(CellEditorInClass, TheBoardsCloseSendsTheCellToTheClass) {
  window->show();
  view->dispatchAction(49);
  ASSERT_NO_FATAL_FAILURE(startClass());
  TableObject* table = addTable();
  ASSERT_NO_FATAL_FAILURE(openCell(table));
  ASSERT_NO_FATAL_FAILURE(typeInCell(QStringLiteral("CELLTEXT")));
  studentCatchesUp();
  ASSERT_EQ(described(studentView->currentPage()), QStringList{"table:"});
  view->closeEditors();
  EXPECT_FALSE(editor()->isVisible());
  studentCatchesUp();
  EXPECT_EQ(described(studentView->currentPage()), QStringList{"table:CELLTEXT"});
}

}  // namespace
