// Boards in separate processes (the peer program), each on its own 127.0.0.x
// inside a private network namespace the test makes: only lo, multicast
// routed on it, nothing reaches any other network.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <algorithm>
#include <memory>

#include "testing/support/private_network.h"
#include "testing/support/timing.h"

namespace {

// A minute: what a peer's start, answer or delivery may take on a crowded
// machine (widened by the timing scale).
constexpr int kDeadlineMs = 60000;


class PeerProcess {
 public:
  explicit PeerProcess(const QString& address) {
    process_.setProgram(QStringLiteral(CLASSROOM_PEER_PROGRAM));
    process_.setArguments({address});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
  }
  ~PeerProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    send("quit");
    if (!process_.waitForFinished(testsupport::Scaled(kDeadlineMs))) {
      process_.kill();
      process_.waitForFinished(-1);
    }
  }
  bool ready() { return !until("ready").isEmpty(); }
  void send(const QString& command) {
    process_.write((command + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten(testsupport::Scaled(kDeadlineMs));
  }
  // Lines up to and with the first that starts with `prefix`; empty on
  // timeout (widened by the timing scale).
  QStringList until(const QString& prefix, int timeoutMs = kDeadlineMs) {
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < testsupport::Scaled(timeoutMs)) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        lines << line;
        if (line.startsWith(prefix)) return lines;
      }
      if (!process_.waitForReadyRead(200) && process_.state() == QProcess::NotRunning) break;
    }
    return {};
  }
  // Runs a command and returns its answer lines (without the "ok" line).
  QStringList ask(const QString& command) {
    send(command);
    QStringList lines = until(QStringLiteral("ok ") + command.section(QLatin1Char(' '), 0, 0));
    if (!lines.isEmpty()) lines.removeLast();
    return lines;
  }
  void run(const QString& command) { ask(command); }
  // Asks until the first answer line is `expected` or the time is up.
  bool waitFor(const QString& command, const QString& expected, int timeoutMs = kDeadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < testsupport::Scaled(timeoutMs)) {
      const QStringList lines = ask(command);
      if (!lines.isEmpty() && lines.first() == expected) return true;
      ask(QStringLiteral("wait 100"));
      until(QStringLiteral("waited"));
    }
    return false;
  }
  QStringList snapshot() { return ask(QStringLiteral("snapshot")); }
  // The first number of a one-line answer ("received 12 queued 0" gives 12).
  qint64 number(const QString& command, int field = 1) {
    return ask(command).value(0).section(QLatin1Char(' '), field, field).toLongLong();
  }
  // Asks for snapshots until they equal `expected` or the time is up.
  bool reaches(const QStringList& expected, int timeoutMs = kDeadlineMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < testsupport::Scaled(timeoutMs)) {
      if (snapshot() == expected) return true;
      ask(QStringLiteral("wait 200"));
      until(QStringLiteral("waited"));
    }
    return false;
  }

 private:
  QProcess process_;
};

// The class: a teacher on 127.0.0.1 and students from 127.0.0.2 on, each
// joined, the teacher's page shown to all.
struct Class {
  std::unique_ptr<PeerProcess> teacher;
  std::vector<std::unique_ptr<PeerProcess>> students;
};

TEST(ClassroomPeers, AStudentWhoOpenedTheDialogFirstFindsJoinsAndFollowsTheTeacher) {
  NORVASH_IN_PRIVATE_NETWORK(180000);
  PeerProcess teacher("127.0.0.1");
  PeerProcess student("127.0.0.2");
  ASSERT_TRUE(teacher.ready());
  ASSERT_TRUE(student.ready());
  student.run("open");
  EXPECT_EQ(student.ask("classrooms"), QStringList{"classrooms 0"});
  teacher.run("create Maths");
  student.run("open");  // shown again: asks again
  ASSERT_TRUE(student.waitFor("classrooms", "classrooms 1"));
  EXPECT_EQ(student.ask("classrooms").value(1), QString("classroom Maths (127.0.0.1)"));
  student.run("join 0 Ann");
  ASSERT_TRUE(teacher.waitFor("students", "students 1"));
  teacher.run("gotopage 0");  // the page shown goes to the class
  teacher.run("stroke 10");
  teacher.run("text 50");
  teacher.run("picturepage 300");  // sent in parts
  const QStringList expected = teacher.snapshot();
  ASSERT_EQ(expected.size(), 3);
  EXPECT_TRUE(student.reaches(expected)) << qPrintable(expected.join("\n")) << "\n--- student:\n"
                                         << qPrintable(student.snapshot().join("\n"));
}

TEST(ClassroomPeers, TheGrantedStudentSpeaksToTheTeacherAndTheOtherStudentOnce) {
  NORVASH_IN_PRIVATE_NETWORK(240000);
  PeerProcess teacher("127.0.0.1");
  PeerProcess speaker("127.0.0.2");
  PeerProcess other("127.0.0.3");
  for (PeerProcess* p : {&teacher, &speaker, &other}) ASSERT_TRUE(p->ready());
  teacher.run("create Maths");
  int joined = 0;
  for (PeerProcess* s : {&speaker, &other}) {
    s->run("open");
    ASSERT_TRUE(s->waitFor("classrooms", "classrooms 1"));
    s->run("join 0 Student");
    ASSERT_TRUE(teacher.waitFor("students", QString("students %1").arg(++joined)));
  }
  teacher.run("gotopage 0");
  QStringList expected = teacher.snapshot();
  ASSERT_TRUE(speaker.reaches(expected));
  ASSERT_TRUE(other.reaches(expected));

  teacher.run("grant 0");
  ASSERT_TRUE(speaker.waitFor("canspeak", "canspeak 1"));
  speaker.run("stroke 30");
  speaker.run("recolor");  // a page edit
  const QStringList spoken = speaker.snapshot();
  ASSERT_EQ(spoken.size(), 2);
  EXPECT_TRUE(teacher.reaches(spoken)) << "in place, no second page\n" << qPrintable(spoken.join("\n"))
                                       << "\n--- teacher:\n" << qPrintable(teacher.snapshot().join("\n"));
  EXPECT_TRUE(other.reaches(spoken));
  // The echo came back and was skipped; the teacher's next update is applied.
  teacher.run("wait 1500");
  teacher.until("waited");
  EXPECT_EQ(speaker.snapshot(), spoken);
  teacher.run("stroke 70");
  teacher.run("recolor");
  expected = teacher.snapshot();
  EXPECT_TRUE(speaker.reaches(expected));
  EXPECT_TRUE(other.reaches(expected));

  // With the may-speak notice still open, a page in parts still arrives.
  EXPECT_EQ(speaker.ask("notices"), QStringList{"notices 1 open You can speak now."});
  teacher.run("picturepage 300");
  expected = teacher.snapshot();
  EXPECT_TRUE(speaker.reaches(expected));

  teacher.run("revoke 0");
  ASSERT_TRUE(speaker.waitFor("canspeak", "canspeak 0"));
  speaker.run("stroke 90");
  speaker.run("idle");
  teacher.run("wait 1000");
  teacher.until("waited");
  EXPECT_EQ(teacher.snapshot(), expected) << "after code 4 the speaker's edits change nothing";
}

// A granted speaker sends payloads the teacher refuses, as fast as the
// teacher takes them in: the teacher passes none of them on, keeps no copy,
// and its own next edit reaches the class at once.
TEST(ClassroomPeers, TheTeacherPassesOnNothingOfAFloodItRefused) {
  NORVASH_IN_PRIVATE_NETWORK(300000);
  PeerProcess teacher("127.0.0.1");
  PeerProcess speaker("127.0.0.2");
  PeerProcess other("127.0.0.3");
  for (PeerProcess* p : {&teacher, &speaker, &other}) ASSERT_TRUE(p->ready());
  teacher.run("create Maths");
  int joined = 0;
  for (PeerProcess* s : {&speaker, &other}) {
    s->run("open");
    ASSERT_TRUE(s->waitFor("classrooms", "classrooms 1"));
    s->run("join 0 Student");
    ASSERT_TRUE(teacher.waitFor("students", QString("students %1").arg(++joined)));
  }
  teacher.run("gotopage 0");
  teacher.run("stroke 10");
  QStringList expected = teacher.snapshot();
  ASSERT_TRUE(other.reaches(expected));
  teacher.run("grant 0");
  ASSERT_TRUE(speaker.waitFor("canspeak", "canspeak 1"));
  teacher.run("idle");
  other.run("wait 500");
  other.until("waited");
  const qint64 otherBefore = other.number("received");
  const qint64 memoryBefore = teacher.number("memory");
  ASSERT_GT(memoryBefore, 0);

  // A few datagrams at a time, so none is lost in the teacher's socket and
  // every one is taken in and refused; one not taken in within two seconds
  // is taken as lost and sent again.
  constexpr int kFlood = 3000;
  const qint64 takenBefore = teacher.number("received");
  qint64 taken = 0;
  QElapsedTimer flooding;
  flooding.start();
  while (taken < kFlood && flooding.elapsed() < testsupport::Scaled(200000)) {
    const int batch = int(std::min<qint64>(8, kFlood - taken));
    speaker.run(QString("flood 127.0.0.1 %1 48000").arg(batch));
    QElapsedTimer batchTimer;
    batchTimer.start();
    qint64 now = taken;
    while (batchTimer.elapsed() < 2000 && (now = teacher.number("received") - takenBefore) < taken + batch) {
    }
    taken = now;
  }
  ASSERT_GE(taken, kFlood);
  EXPECT_EQ(teacher.snapshot().join("\n"), expected.join("\n")) << "every payload refused";
  EXPECT_EQ(teacher.number("received", 3), 0) << "nothing queued for the class";
  EXPECT_LE(teacher.number("memory") - memoryBefore, 20 * 1024) << "kilobytes";
  other.run("wait 1000");
  other.until("waited");
  EXPECT_EQ(other.number("received"), otherBefore) << "nothing relayed";

  // Nothing of the flood stands before the teacher's next stroke (nothing
  // queued, above): it reaches the class.
  teacher.run("stroke 70");
  expected = teacher.snapshot();
  EXPECT_TRUE(other.reaches(expected));
  EXPECT_EQ(other.snapshot().join("\n"), expected.join("\n"));
}

}  // namespace
