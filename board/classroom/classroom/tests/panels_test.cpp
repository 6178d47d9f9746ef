// The teacher panel and the student dialog through their datagram handlers
// (no sockets): who may do what, the caps, the answers and the notices.
#include <gtest/gtest.h>

#include <QtCore/QDataStream>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <memory>
#include <vector>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/classroom_peer.h"
#include "board/classroom/classroom/fuzz/peers_run.h"
#include "board/classroom/classroom/student.h"
#include "board/classroom/classroom/tests/wire_test_util.h"
#include "board/objects/common/language.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/private_network.h"
#include "testing/support/qt_warning_log.h"
#include "testing/support/timing.h"

using namespace classroom;

namespace {

// Loopback addresses that the tests hand to the handlers as datagram sources. kRogue is never
// announced, joined or granted, so anything it sends must change nothing.
const QHostAddress kTeacher(QStringLiteral("127.0.0.1"));
const QHostAddress kStudentA(QStringLiteral("127.0.0.2"));
const QHostAddress kStudentB(QStringLiteral("127.0.0.3"));
const QHostAddress kRogue(QStringLiteral("127.0.0.66"));

// One control datagram the peer tried to send. The target is kept as text so tests can compare it
// with string literals.
struct Sent {
  QByteArray datagram;
  QString target;
  quint16 port;
};

// Options for a peer without sockets: its control datagrams recorded, its
// board-data sender writing nowhere, its clock in the test's hands.
struct Harness {
  std::vector<Sent> sent;
  // The peers' clock, in the unit the discovery window uses. Tests move it by adding to this
  // field, for example 999 and then 1 to step across the one-second answer window.
  qint64 now = 100000;
  wiretest::Recorder board;
  // A peer built from these options reports the given local address and opens no sockets. It
  // appends every control datagram to sent, hands board data to the recorder and reads the time
  // from now.
  PeerOptions options(const QString& local) {
    PeerOptions o;
    o.localAddress = [local] { return local; };
    o.openSockets = false;
    o.controlSink = [this](const QByteArray& d, const QHostAddress& target, quint16 port) {
      sent.push_back({d, target.toString(), port});
      // Reporting the whole size as written makes every control send look successful to the peer.
      return qint64(d.size());
    };
    o.sendHooks = board.hooks();
    o.clock = [this] { return now; };
    return o;
  }
  // Decodes each recorded datagram and counts those with one code. kTeacher is only the source
  // passed to decoding, because the sink keeps no source.
  int count(ClassroomCode code) const {
    int n = 0;
    for (const Sent& s : sent) n += decodeDatagram(s.datagram, kTeacher).code == code;
    return n;
  }
};

// One object packet with id 5 and a one-byte body. The handlers see it as board data, but it is
// not a real object record.
QByteArray boardData(int id = 5) {
  ClassroomPacket p;
  p.kind = PacketKind::Object;
  p.id = id;
  p.bytes = "x";
  return writePacket(p);
}

// A bare 32-bit code in the wire's stream version with nothing after it. Tests use it for codes
// that need more fields, or that are unknown.
QByteArray rawCode(qint32 code) {
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s.setVersion(QDataStream::Qt_5_3);
  s << code;
  return out;
}

// A join or announcement whose name is longer than the wire allows.
QByteArray withName(qint32 code, const QString& name, const QString& group = QString()) {
  // Writes the code and the name directly, so none of the regular writers' length limits apply. A
  // group is appended only for code 6.
  QByteArray out;
  QDataStream s(&out, QIODevice::WriteOnly);
  s.setVersion(QDataStream::Qt_5_3);
  s << code << name;
  if (code == 6) s << group;
  return out;
}

class Teacher : public ::testing::Test {
 protected:
  void SetUp() override {
    panel = std::make_unique<ClassroomLib>("Maths", nullptr, h.options("127.0.0.1"));
    // Every board-data datagram that passes the panel's checks is emitted as receiveStudent.
    // Recording its source shows exactly which student got through.
    QObject::connect(panel.get(), &ClassroomLib::receiveStudent, [this](QDataStream& s) {
      QString source;
      QByteArray datagram;
      if (boardDataOf(s, &datagram, &source)) received << source;
    });
  }
  // Declared before the panel, so the language destroys it after the panel.
  FakePrompts prompts;
  Harness h;
  std::unique_ptr<ClassroomLib> panel;
  QStringList received;
};

TEST_F(Teacher, ListsStudentsByAddressAndTakesBoardDataOnlyFromAGrantedOne) {
  EXPECT_EQ(panel->groupAddress(), QString("238.0.0.1"));
  panel->handleDatagram(writeJoin("Ann"), kStudentA);
  panel->handleDatagram(writeJoin("Bob"), kStudentB);
  // A second join from a listed address replaces that entry and moves it to the end instead of
  // adding a third. Index 1 now holds "Ann again" and Bob sits at index 0.
  panel->handleDatagram(writeJoin("Ann again"), kStudentA);
  ASSERT_EQ(panel->students().size(), 2);
  EXPECT_EQ(panel->students().at(1).name, QString("Ann again"));
  EXPECT_EQ(panel->studentList()->item(1)->text(), QString("Ann again"));

  // Listed but not granted, so nothing is emitted.
  panel->handleDatagram(boardData(), kStudentA);
  EXPECT_TRUE(received.isEmpty()) << "not granted yet";

  // Selecting row 1 puts that student's name in the panel's line edit. The grant then goes to that
  // student's address on kStudentPort.
  panel->studentList()->setCurrentRow(1);
  EXPECT_EQ(panel->findChild<QLineEdit*>()->text(), QString("Ann again"));
  panel->slotEnableSpeak();
  ASSERT_FALSE(h.sent.empty());
  EXPECT_EQ(h.sent.back().target, QString("127.0.0.2"));
  EXPECT_EQ(h.sent.back().port, kStudentPort);
  panel->handleDatagram(boardData(), kStudentA);
  panel->handleDatagram(boardData(), kStudentB);  // listed, never granted
  EXPECT_EQ(received, QStringList{"127.0.0.2"});

  // Revoking the grant stops board data from that address again.
  panel->slotDisableSpeak();
  panel->handleDatagram(boardData(), kStudentA);
  EXPECT_EQ(received.size(), 1) << "revoked";

  panel->slotEnableSpeak();
  // The selection is still on row 1, so the grant goes to Ann. A fresh join from her address then
  // resets her entry without the grant.
  panel->handleDatagram(writeJoin("Ann"), kStudentA);  // joined again: the grant is gone
  panel->handleDatagram(boardData(), kStudentA);
  EXPECT_EQ(received.size(), 1);

  panel->studentList()->setCurrentRow(1);
  panel->slotEnableSpeak();
  // A leave from a granted student removes the entry and the grant together, which leaves only
  // Bob.
  panel->handleDatagram(writeLeave(), kStudentA);
  panel->handleDatagram(boardData(), kStudentA);
  EXPECT_EQ(received.size(), 1) << "left";
  EXPECT_EQ(panel->students().size(), 1);
  panel->handleDatagram(writeLeave(), kRogue);  // not listed: nothing
  EXPECT_EQ(panel->students().size(), 1);
}

TEST_F(Teacher, SpeakButtonsWithoutASelectionSendNothing) {
  // A student is listed, but no row is selected, so neither slot sends anything.
  panel->handleDatagram(writeJoin("Ann"), kStudentA);
  panel->slotEnableSpeak();
  panel->slotDisableSpeak();
  EXPECT_TRUE(h.sent.empty());
}

TEST_F(Teacher, AnswersDiscoveryAtMostOnceASecondPerSource) {
  // Answers are limited per source address against the harness clock. A's second request at the
  // same instant is dropped, while B gets its own first answer, which makes two.
  panel->handleDatagram(writeDiscover(), kStudentA);
  panel->handleDatagram(writeDiscover(), kStudentA);
  panel->handleDatagram(writeDiscover(), kStudentB);
  ASSERT_EQ(h.count(ClassroomCode::Announcement), 2);
  const ClassroomDatagram answer = decodeDatagram(h.sent.front().datagram, kTeacher);
  EXPECT_EQ(answer.name, QString("Maths"));
  EXPECT_EQ(answer.group, QString("238.0.0.1"));
  EXPECT_EQ(h.sent.front().target, QString("127.0.0.2"));
  EXPECT_EQ(h.sent.front().port, kStudentPort);
  // At 999 ms after the first answer, A is still held back. At exactly 1000 ms it is answered, so
  // the window ends inclusively at one second.
  h.now += 999;
  panel->handleDatagram(writeDiscover(), kStudentA);
  EXPECT_EQ(h.count(ClassroomCode::Announcement), 2);
  h.now += 1;
  panel->handleDatagram(writeDiscover(), kStudentA);
  EXPECT_EQ(h.count(ClassroomCode::Announcement), 3);
}

// Rotating sources: the lists and the answers stay within their caps.
TEST_F(Teacher, ManyJoinsAndDiscoveriesFromRotatingSourcesStayWithinTheCaps) {
  // Ten thousand distinct sources, each joining once and asking once, all while the clock stands
  // still, which is far more than either cap.
  for (int i = 0; i < 10000; ++i) {
    const QHostAddress from(quint32(0x7f000000u + 2 + quint32(i)));
    panel->handleDatagram(writeJoin(QString("s%1").arg(i)), from);
    panel->handleDatagram(writeDiscover(), from);
  }
  // The student list and its widget both stop at kMaxStudents. Only kMaxDiscoverySources sources
  // were answered within the same instant.
  EXPECT_EQ(panel->students().size(), kMaxStudents);
  EXPECT_EQ(panel->studentList()->count(), kMaxStudents);
  EXPECT_EQ(h.count(ClassroomCode::Announcement), kMaxDiscoverySources);
  // A listed student still joins again; a second later new sources are answered again.
  panel->handleDatagram(writeJoin("again"), QHostAddress(quint32(0x7f000002u)));
  EXPECT_EQ(panel->students().last().name, QString("again"));
  // After kDiscoveryAnswerMs, a source that was never answered gets an answer, so reaching the
  // source cap is not permanent.
  h.now += kDiscoveryAnswerMs;
  panel->handleDatagram(writeDiscover(), QHostAddress(quint32(0x7f100000u)));
  EXPECT_EQ(h.count(ClassroomCode::Announcement), kMaxDiscoverySources + 1);
}

TEST_F(Teacher, RogueDatagramsChangeNothing) {
  const QString html = QStringLiteral("<a href='x'>join</a>");
  const QByteArray rogue[] = {
      writeLeave(), writeMaySpeak(), writeMayNotSpeak(), boardData(), rawCode(5), rawCode(-1), rawCode(99),
      withName(1, QString(1000, QChar('n'))), writeAnnouncement("x", "238.0.0.9"), QByteArray("\x00\x00", 2),
  };
  // From an unlisted source, none of these may add a student, emit board data or send a reply. The
  // list covers leave, speak control, board data, unknown and truncated codes, an over-long join
  // name and an announcement.
  for (const QByteArray& d : rogue) panel->handleDatagram(d, kRogue);
  EXPECT_TRUE(panel->students().isEmpty());
  EXPECT_TRUE(received.isEmpty());
  EXPECT_TRUE(h.sent.empty());
  // A well-formed join is still taken from any source. Its name is stored and shown character for
  // character, markup included.
  panel->handleDatagram(writeJoin(html), kRogue);
  ASSERT_EQ(panel->students().size(), 1);
  EXPECT_EQ(panel->studentList()->item(0)->text(), html) << "a list item shows text as it is";
}

TEST(TeacherWithoutAddress, SaysSoAndAnnouncesNoGroup) {
  FakePrompts prompts;
  Harness h;
  // With an empty local address the panel has no group and raises exactly one notice. It then
  // leaves discovery unanswered.
  ClassroomLib panel("Maths", nullptr, h.options(QString()));
  EXPECT_TRUE(panel.groupAddress().isEmpty());
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Notice), 1);
  panel.handleDatagram(writeDiscover(), kStudentA);
  EXPECT_TRUE(h.sent.empty());
}

// A classroom on a machine without a network address says so in the
// interface's language, from the shipped language files.
TEST(TeacherWithoutAnAddress, SaysSoInTheInterfacesLanguage) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Every file in the shipped language folder is copied into the temporary folder, and any failed
  // copy stops the test before loading.
  const QString shipped = QStringLiteral(ZEV_SOURCE_DIR "/board/resources/Language");
  for (const QString& name : QDir(shipped).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(shipped + "/" + name, folder.filePath(name)));
  loadLanguage(folder.path());
  // resetLanguageTable runs when the test leaves this scope, even after a failed assertion.
  const auto restore = qScopeGuard([] { resetLanguageTable(); });
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  // For the Chinese setting the notice must contain Han characters and not the English word. For
  // English the exact sentence is checked.
  for (const QString& language : {QStringLiteral("English"), ZEV_CHINESE_LANGUAGE}) {
    SCOPED_TRACE(language.toStdString());
    setLanguage(language);
    FakePrompts prompts;
    Harness h;
    ClassroomLib panel("Maths", nullptr, h.options(QString()));
    ASSERT_TRUE(prompts.openNotice);
    const QString text = prompts.openNotice->detail;
    if (language == ZEV_CHINESE_LANGUAGE) {
      EXPECT_TRUE(text.contains(han)) << text.toStdString();
      EXPECT_FALSE(text.contains(QLatin1String("network"))) << text.toStdString();
    } else {
      EXPECT_EQ(text, QStringLiteral("No network address: students cannot find this classroom."));
    }
  }
}

class StudentSide : public ::testing::Test {
 protected:
  void SetUp() override {
    student = std::make_unique<Student>(nullptr, h.options("127.0.0.2"));
    // Counts each receiveClassroom emission, that is, board data that passed the student's checks.
    QObject::connect(student.get(), &Student::receiveClassroom, [this](QDataStream&) { ++dataSeen; });
  }
  void announce(const QString& name, const QHostAddress& teacher, const QString& group) {
    student->handleDatagram(writeAnnouncement(name, group), teacher);
  }
  // Drives the dialog the way a user would: the name field, then the combo's selected index, then
  // the join slot.
  void join(int index, const QString& name = "Ann") {
    student->nameEdit()->setText(name);
    student->classroomBox()->setCurrentIndex(index);
    student->slotJoinClassroom();
  }
  FakePrompts prompts;
  Harness h;
  std::unique_ptr<Student> student;
  int dataSeen = 0;
};

TEST_F(StudentSide, DiscoversEachTimeItIsShown) {
  // Building the dialog sends no discovery. Each show sends one to kDiscoveryGroup on
  // kTeacherPort, so two shows make two.
  EXPECT_EQ(h.count(ClassroomCode::Discover), 0);
  student->show();
  student->hide();
  student->show();
  ASSERT_EQ(h.count(ClassroomCode::Discover), 2);
  EXPECT_EQ(h.sent.back().target, QString(kDiscoveryGroup));
  EXPECT_EQ(h.sent.back().port, kTeacherPort);
}

TEST_F(StudentSide, ListsEachTeacherOnceUnderItsLastName) {
  announce("Maths", kTeacher, "238.0.0.1");
  announce("Art", QHostAddress("127.0.0.9"), "238.0.0.9");
  // A second announcement from the same teacher replaces the first and moves to the end. It is
  // shown as the name followed by the teacher address in parentheses, so Art stays at index 0.
  announce("Algebra", kTeacher, "238.0.0.1");
  ASSERT_EQ(student->classrooms().size(), 2);
  EXPECT_EQ(student->classroomBox()->itemText(1), QString("Algebra (127.0.0.1)"));
  EXPECT_EQ(student->nameEdit()->maxLength(), kMaxNameChars);
}

TEST_F(StudentSide, BeforeJoiningOnlyAnnouncementsCount) {
  // Without a join, control and board data are ignored even from a teacher's address, and no
  // notice opens.
  for (const QByteArray& d : {writeLeave(), writeMaySpeak(), writeMayNotSpeak(), boardData()})
    student->handleDatagram(d, kTeacher);
  EXPECT_FALSE(student->canSpeak());
  EXPECT_FALSE(student->classOver());
  EXPECT_EQ(dataSeen, 0);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Notice), 0);
}

TEST_F(StudentSide, AfterJoiningOnlyItsTeacherIsObeyed) {
  announce("Maths", kTeacher, "238.0.0.1");
  join(0);
  // The join aims the send thread at the teacher's address and kTeacherPort from the student's own
  // address. It also sends exactly one join carrying the typed name.
  EXPECT_EQ(student->teacherAddress(), QString("127.0.0.1"));
  EXPECT_EQ(student->sendThread()->address(), QString("127.0.0.1"));
  EXPECT_EQ(student->sendThread()->port(), kTeacherPort);
  EXPECT_EQ(student->sendThread()->localAddress(), QString("127.0.0.2"));
  ASSERT_EQ(h.count(ClassroomCode::Join), 1);
  EXPECT_EQ(decodeDatagram(h.sent.back().datagram, kStudentA).name, QString("Ann"));

  // After the join, the same datagrams from kRogue change nothing.
  for (const QByteArray& d : {writeLeave(), writeMaySpeak(), boardData()}) student->handleDatagram(d, kRogue);
  EXPECT_FALSE(student->canSpeak());
  EXPECT_FALSE(student->classOver());
  EXPECT_EQ(dataSeen, 0);

  // Only the joined teacher changes the speak state. Each change opens a notice, and board data
  // from that teacher is then emitted.
  student->handleDatagram(writeMaySpeak(), kTeacher);
  EXPECT_TRUE(student->canSpeak());
  ASSERT_TRUE(prompts.openNotice.has_value());
  EXPECT_EQ(prompts.openNotice->detail, QString("You can speak now."));
  student->handleDatagram(boardData(), kTeacher);
  EXPECT_EQ(dataSeen, 1);
  student->handleDatagram(writeMayNotSpeak(), kRogue);
  EXPECT_TRUE(student->canSpeak());
  student->handleDatagram(writeMayNotSpeak(), kTeacher);
  EXPECT_FALSE(student->canSpeak());
  EXPECT_EQ(prompts.openNotice->detail, QString("You can't speak now.")) << "the newer notice replaces the older";

  // Class over from the joined teacher sets classOver and stops all listening, so even a new
  // announcement is not listed.
  student->handleDatagram(writeLeave(), kTeacher);
  EXPECT_TRUE(student->classOver());
  EXPECT_EQ(prompts.openNotice->detail, QString("The class was over."));
  announce("Later", QHostAddress("127.0.0.9"), "238.0.0.9");
  EXPECT_EQ(student->classrooms().size(), 1) << "nothing is heard after class over";
}

TEST_F(StudentSide, JoiningASecondClassroomLeavesTheFirst) {
  const QHostAddress second("127.0.0.9");
  announce("Maths", kTeacher, "238.0.0.1");
  announce("Art", second, "238.0.0.9");
  // Joining the second classroom sends one leave to the first teacher and clears the speak grant.
  // It also switches the teacher and group, so the first teacher's board data is then ignored.
  join(0);
  student->handleDatagram(writeMaySpeak(), kTeacher);
  ASSERT_TRUE(student->canSpeak());
  join(1);
  EXPECT_FALSE(student->canSpeak()) << "may speak is cleared at each join";
  ASSERT_EQ(h.count(ClassroomCode::Leave), 1);
  bool leftFirst = false;
  for (const Sent& s : h.sent)
    leftFirst |= decodeDatagram(s.datagram, kStudentA).code == ClassroomCode::Leave && s.target == "127.0.0.1";
  EXPECT_TRUE(leftFirst);
  EXPECT_EQ(student->teacherAddress(), QString("127.0.0.9"));
  EXPECT_EQ(student->groupAddress(), QString("238.0.0.9"));
  student->handleDatagram(boardData(), kTeacher);
  EXPECT_EQ(dataSeen, 0) << "the first classroom's data is no longer applied";
  // A leave goes to the current teacher on kTeacherPort.
  student->leaveClassroom();
  EXPECT_EQ(h.sent.back().target, QString("127.0.0.9"));
  EXPECT_EQ(h.sent.back().port, kTeacherPort);
}

TEST_F(StudentSide, LongNamesAndManyTeachersStayWithinTheCaps) {
  // An announcement name longer than the wire allows is refused. So are groups that are not a
  // dotted multicast address: a unicast one, an incomplete one and one wrapped in markup.
  student->handleDatagram(withName(6, QString(1000, QChar('c')), "238.0.0.1"), kTeacher);
  for (const char* group : {"10.0.0.1", "238", "<b>238.0.0.1</b>"}) announce("Bad", kTeacher, group);
  EXPECT_TRUE(student->classrooms().isEmpty());
  // Ten thousand distinct teachers. The list and the combo both stop at kMaxClassrooms, and new
  // teachers beyond that are ignored.
  for (int i = 0; i < 10000; ++i) announce("c", QHostAddress(quint32(0x7f000010u + quint32(i))), "238.0.0.1");
  EXPECT_EQ(student->classrooms().size(), kMaxClassrooms);
  EXPECT_EQ(student->classroomBox()->count(), kMaxClassrooms);
  // A name field longer than the wire allows cannot join.
  student->nameEdit()->setMaxLength(2000);
  // With the edit's own limit raised, a 1000-character name reaches the join slot. The slot
  // refuses it: no join is sent and no teacher is set.
  join(0, QString(1000, QChar('n')));
  EXPECT_EQ(h.count(ClassroomCode::Join), 0);
  EXPECT_TRUE(student->teacherAddress().isEmpty());
}

TEST_F(StudentSide, LeavingWithoutAJoinSendsNothing) {
  student->leaveClassroom();
  EXPECT_EQ(h.count(ClassroomCode::Leave), 0);
}

// Class over arriving on the student's real socket, in a private network: the
// socket is closed once its read loop has returned, so Qt logs nothing about
// a socket asked for datagrams after it was closed, and nothing more is heard.
TEST(StudentSockets, ClassOverClosesTheSocketsAfterTheirReadLoop) {
  NORVASH_IN_PRIVATE_NETWORK(60000);
  // Collects Qt warnings so the test can require none from the socket classes.
  testsupport::WarningLog log;
  FakePrompts prompts;
  Harness h;
  PeerOptions options = h.options("127.0.0.2");
  // Real sockets this time, so datagrams arrive through the student's read loop instead of direct
  // handler calls.
  options.openSockets = true;
  Student student(nullptr, options);
  student.handleDatagram(writeAnnouncement("Maths", "238.0.0.1"), kTeacher);
  student.nameEdit()->setText("Ann");
  student.classroomBox()->setCurrentIndex(0);
  student.slotJoinClassroom();
  ASSERT_EQ(student.teacherAddress(), QString("127.0.0.1"));

  QUdpSocket teacher;
  // Port 0 lets the system choose any free port. Only the source address matters to the student.
  ASSERT_TRUE(teacher.bind(kTeacher, 0));
  // Class over with more behind it in the same burst: the loop goes on after it.
  for (const QByteArray& d : {writeMaySpeak(), writeLeave(), writeMaySpeak(), writeMayNotSpeak()})
    ASSERT_EQ(teacher.writeDatagram(d, kStudentA, kStudentPort), d.size());
  QElapsedTimer clock;
  clock.start();
  // Processes events until class over is seen, up to a scaled limit.
  while (!student.classOver() && clock.elapsed() < testsupport::Scaled(60000))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(student.classOver());
  // The may-speak and may-not-speak that follow the leave in the same burst leave speaking off, so
  // nothing after class over is obeyed.
  EXPECT_FALSE(student.canSpeak());
  // Delivers any pending deferred deletions before the next datagram is written.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Heard no more: a may-speak now changes nothing.
  ASSERT_EQ(teacher.writeDatagram(writeMaySpeak(), kStudentA, kStudentPort), writeMaySpeak().size());
  clock.restart();
  while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(student.canSpeak());
  // Any message logged by QUdpSocket or QAbstractSocket fails the test here and shows its text.
  EXPECT_EQ(log.lines("QUdpSocket").join("\n").toStdString(), "");
  EXPECT_EQ(log.lines("QAbstractSocket").join("\n").toStdString(), "");
}

// The fuzz target's seeds for the handlers: a teacher takes its granted
// student's stroke and nothing once that student has left; a joined student
// takes its teacher's stroke and ignores a class-over from another host.
TEST(PeersSeeds, ReachTheHandlersAsTheirSetupAllows) {
  FakePrompts fake;
  // The fake is installed for runPeers and removed once the cases have run.
  setPrompts(&fake);
  struct Case {
    const char* name;
    int toTeacher;
    int toStudent;
    int boardDataIn;
  };
  // Each case names a committed seed and the counts runPeers must return in toTeacher, toStudent
  // and boardDataIn.
  const Case cases[] = {
      {"peers_teacher_granted", 4, 0, 1},
      {"peers_student_joined", 0, 4, 1},
  };
  for (const Case& c : cases) {
    QFile file(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/classroom_datagram/") + QLatin1String(c.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
    const QByteArray input = file.readAll();
    const auto r = classroomfuzz::runPeers(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
    EXPECT_EQ(r.toTeacher, c.toTeacher) << c.name;
    EXPECT_EQ(r.toStudent, c.toStudent) << c.name;
    EXPECT_EQ(r.boardDataIn, c.boardDataIn) << c.name;
  }
  setPrompts(nullptr);
}

}  // namespace
