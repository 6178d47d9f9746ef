// Classroom data in the board view, in one process: the teacher panel and the
// student dialog without sockets, their senders writing into recorders.
#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QUndoStack>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/student.h"
#include "board/classroom/classroom/tests/payload_test_util.h"
#include "board/classroom/classroom/tests/wire_test_util.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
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
