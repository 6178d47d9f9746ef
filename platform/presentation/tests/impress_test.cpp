// The LibreOffice backend against the real suite on an X display: a
// presentation made from a flat text fixture by the suite itself, its show
// started, stepped and quit, and nothing of the suite left running, whether
// it was quit with the show open, destroyed, or its board was killed.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "platform/office/libreoffice.h"
#include "platform/presentation/impress_presentation.h"
#include "platform/presentation/tests/suite_traces.h"
#include "platform/starter/program_runner.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"

namespace {

using platform::ImpressPresentation;

// The suite's first start on a crowded machine (a fresh profile) can take
// longer than the minute a user is given; the test waits until it is up.
std::unique_ptr<ImpressPresentation> startSuite() {
  return ImpressPresentation::start(QString(), QString(), testsupport::Scaled(180000));
}
using suite_traces::lockFileOf;
using suite_traces::ends;
using suite_traces::noneLeft;
using suite_traces::pythonHasUno;
using suite_traces::running;

// What the real suite's tests need and do not have, or empty.
QString missingPart() {
  if (platform::findOfficeProgram().isEmpty()) return QStringLiteral("the office suite");
  if (!pythonHasUno()) return QStringLiteral("python3's UNO module");
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("an X display for the slide show");
  return QString();
}

// The suite is required where CI=true: a missing one fails there.
#define REQUIRE_SUITE()                               \
  const QString missing = missingPart();              \
  NORVASH_NEEDS_INSTALLED(missing.isEmpty(), missing.toStdString())


// The fixture turned into a PowerPoint file by the suite, in `folder`.
QString convertFixture(const QString& folder) {
  const QString fixture = QStringLiteral(PRESENTATION_FIXTURE_DIR "/three_slides.fodp");
  QDir().mkpath(folder + "/profile");
  QDir().mkpath(folder + "/tmp");
  platform::RunRequest convert;
  convert.program = platform::findOfficeProgram();
  convert.arguments = platform::officeArguments(folder + "/profile")
                      << QStringLiteral("--convert-to") << QStringLiteral("pptx:Impress MS PowerPoint 2007 XML")
                      << QStringLiteral("--outdir") << folder << fixture;
  convert.environment = platform::officeEnvironment(folder + "/tmp");
  convert.timeoutMs = testsupport::Scaled(180000);
  const platform::RunResult converted = platform::runProgram(convert);
  EXPECT_EQ(converted.outcome, platform::RunResult::Finished) << converted.output.toStdString();
  QDir(folder + "/profile").removeRecursively();
  QDir(folder + "/tmp").removeRecursively();
  const QString pptx = folder + "/three_slides.pptx";
  return QFileInfo(pptx).isFile() ? pptx : QString();
}

// A copy in `folder` of the converted fixture, converted once per run.
QString makePptx(const QString& folder) {
  static QTemporaryDir converted;
  static const QString made = converted.isValid() ? convertFixture(converted.path()) : QString();
  const QString copy = folder + "/three_slides.pptx";
  return !made.isEmpty() && QFile::copy(made, copy) ? copy : QString();
}

// A suite install whose registration folder lacks the presentation program;
// its start script runs the real suite (which is never reached here).
QString suiteWithout(const QString& folder, const char* missing) {
  QDir().mkpath(folder + "/program");
  QDir().mkpath(folder + "/share/registry");
  for (const char* component : {"main", "writer", "impress"}) {
    if (qstrcmp(component, missing) == 0) continue;
    QFile xcd(folder + "/share/registry/" + component + ".xcd");
    if (!xcd.open(QIODevice::WriteOnly)) return QString();
  }
  const QString program = folder + "/program/soffice";
  QFile script(program);
  if (!script.open(QIODevice::WriteOnly)) return QString();
  script.write("#!/bin/sh\nexec " + QFile::encodeName(platform::findOfficeProgram()) + " \"$@\"\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return program;
}

TEST(ImpressShow, NoSuiteOrNoPresentationProgramMeansNoApplication) {
  EXPECT_EQ(ImpressPresentation::start(QStringLiteral("/nonexistent/soffice")), nullptr);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = suiteWithout(dir.filePath("suite"), "impress");
  ASSERT_FALSE(program.isEmpty());
  EXPECT_EQ(ImpressPresentation::start(program), nullptr);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("suite/program/profile")));
}

// Folders of boards that no longer run go at the next start; a running
// board's folder, one being made, a link and other names stay.
TEST(ImpressShow, StaleFoldersGoAtTheNextStart) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(temp.path()));
  const auto folder = [&](const QString& name, bool withLock) {
    QDir().mkpath(temp.filePath(name + "/profile/user"));
    QFile(temp.filePath(name + "/profile/user/registrymodifications.xcu")).open(QIODevice::WriteOnly);
    if (withLock) QFile(temp.filePath(name + "/lock")).open(QIODevice::WriteOnly);
  };
  folder("zev-show-dead01", true);
  folder("zev-show-alive1", true);
  folder("zev-show-young1", false);
  folder("other-show-dead", true);
  QDir().mkpath(temp.filePath("target"));
  folder("target/zev-show-kept", true);
  ASSERT_TRUE(QFile::link(temp.filePath("target"), temp.filePath("zev-show-link01")));
  const int held = ::open(QFile::encodeName(temp.filePath("zev-show-alive1/lock")).constData(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(ImpressPresentation::removeStaleFolders(), 1);
  ::close(held);
  qputenv("TMPDIR", oldTmp);
  if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
  QStringList left = QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
  left.sort();
  EXPECT_EQ(left, (QStringList{"other-show-dead", "target", "zev-show-alive1", "zev-show-link01", "zev-show-young1"}));
  EXPECT_TRUE(QFileInfo::exists(temp.filePath("target/zev-show-kept/lock")));
}

TEST(ImpressShow, AShowStartedSteppedReadAndQuitLeavesNothingRunning) {
  REQUIRE_SUITE();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pptx = makePptx(dir.path());
  ASSERT_FALSE(pptx.isEmpty());
  const QString notes = dir.filePath("notes.txt");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a presentation\n");
  }

  std::unique_ptr<ImpressPresentation> app = startSuite();
  ASSERT_TRUE(app);
  const qint64 group = app->officeProcessId();
  ASSERT_GT(group, 0);
  EXPECT_TRUE(app->startedByUs());
  EXPECT_FALSE(app->open(notes));
  EXPECT_FALSE(app->open(dir.filePath("two\nlines.pptx")));
  ASSERT_TRUE(app->open(pptx));
  app->runShow();
  app->bringShowToFront();
  EXPECT_EQ(app->currentPosition(), 1);
  app->next();
  EXPECT_EQ(app->currentPosition(), 2);
  app->next();
  EXPECT_EQ(app->currentPosition(), 3);
  app->previous();
  EXPECT_EQ(app->currentPosition(), 2);
  EXPECT_TRUE(QFileInfo::exists(lockFileOf(pptx)));
  app->closePresentation();
  EXPECT_EQ(app->currentPosition(), 0);
  EXPECT_FALSE(QFileInfo::exists(lockFileOf(pptx)));

  // Lock files of other suites: the one an earlier suite of this user left
  // (on another profile) and another user's. Each brings the suite's
  // question, refused at once: the open fails without holding the board,
  // and the suite answers the next request.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const struct {
    const char* name;
    QByteArray lock;
  } locks[] = {
      {"mine.pptx", QByteArray(",") + QByteArray(user->pw_name) + "," + QByteArray(host) + ",14.12.2026 09:00,file:///gone/profile;"},
      {"theirs.pptx", ",someone,elsewhere,14.12.2026 09:00,file:///home/someone/.config/suite;"},
  };
  for (const auto& l : locks) {
    SCOPED_TRACE(l.name);
    const QString locked = dir.filePath(l.name);
    ASSERT_TRUE(QFile::copy(pptx, locked));
    {
      QFile lock(lockFileOf(locked));
      ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
      lock.write(l.lock);
    }
    EXPECT_FALSE(app->open(locked));
    EXPECT_TRUE(QFileInfo::exists(lockFileOf(locked)));  // not ours to remove
  }
  ASSERT_TRUE(app->open(pptx));
  app->runShow();
  EXPECT_EQ(app->currentPosition(), 1);
  app->quit();
  EXPECT_EQ(app->officeProcessId(), 0);
  EXPECT_TRUE(noneLeft(group, QByteArray()));
  app.reset();
  EXPECT_TRUE(noneLeft(0, QDir(dir.path()).canonicalPath().toUtf8()));
}

// The overlay's own way out: quit with the show running. The show ends, the
// document closes (its lock file with it) and the suite ends; the same file
// then opens again at its first slide.
TEST(ImpressShow, QuitWithTheShowOpenLeavesNothingAndTheFileOpensAgain) {
  REQUIRE_SUITE();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pptx = makePptx(dir.path());
  ASSERT_FALSE(pptx.isEmpty());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<ImpressPresentation> app = startSuite();
    ASSERT_TRUE(app);
    const qint64 group = app->officeProcessId();
    const qint64 bridge = app->bridgeProcessId();
    const QString work = app->workFolder();
    ASSERT_TRUE(app->open(pptx));
    app->runShow();
    EXPECT_EQ(app->currentPosition(), 1);
    app->next();
    EXPECT_EQ(app->currentPosition(), 2);
    EXPECT_TRUE(QFileInfo::exists(lockFileOf(pptx)));
    app->quit();
    EXPECT_FALSE(QFileInfo::exists(lockFileOf(pptx)));
    EXPECT_TRUE(noneLeft(group, QByteArray()));
    EXPECT_TRUE(ends(bridge));
    app.reset();
    EXPECT_FALSE(QFileInfo::exists(work));
  }
}

// The board killed outright during a show: the bridge, told by its death
// signal, ends the suite (the document closed, no lock file) and removes the
// private folder.
TEST(ImpressShow, KilledBoardLeavesNoSuiteRunning) {
  REQUIRE_SUITE();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pptx = makePptx(dir.path());
  ASSERT_FALSE(pptx.isEmpty());
  QProcess board;
  board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  board.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show-then-wait"), pptx});
  ASSERT_TRUE(board.waitForStarted(testsupport::Scaled(60000)));
  // The suite's start and the show: up to a minute each on a crowded machine.
  QByteArray line;
  while (!line.endsWith('\n') && board.waitForReadyRead(testsupport::Scaled(120000))) line += board.readAll();
  const QList<QByteArray> fields = line.trimmed().split(' ');
  ASSERT_EQ(fields.size(), 3) << line.constData();
  const qint64 group = fields[0].toLongLong();
  const qint64 bridge = fields[1].toLongLong();
  const QString work = QString::fromUtf8(fields[2]);
  ASSERT_GT(group, 0);
  ASSERT_TRUE(running(bridge));
  ASSERT_TRUE(QFileInfo::exists(lockFileOf(pptx)));
  ::kill(pid_t(board.processId()), SIGKILL);
  board.waitForFinished(testsupport::Scaled(60000));
  EXPECT_TRUE(noneLeft(group, QByteArray()));
  EXPECT_TRUE(ends(bridge));
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_FALSE(QFileInfo::exists(lockFileOf(pptx)));
  if (running(bridge)) ::kill(pid_t(bridge), SIGKILL);
  ::kill(-pid_t(group), SIGKILL);
}

// The bridge's death signal, sent by hand while the board stands: the same
// ending.
TEST(ImpressShow, TerminatedBridgeEndsTheSuite) {
  REQUIRE_SUITE();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pptx = makePptx(dir.path());
  ASSERT_FALSE(pptx.isEmpty());
  std::unique_ptr<ImpressPresentation> app = startSuite();
  ASSERT_TRUE(app);
  const qint64 group = app->officeProcessId();
  const qint64 bridge = app->bridgeProcessId();
  const QString work = app->workFolder();
  ASSERT_TRUE(app->open(pptx));
  app->runShow();
  ASSERT_TRUE(QFileInfo::exists(lockFileOf(pptx)));
  ::kill(pid_t(bridge), SIGTERM);
  EXPECT_TRUE(noneLeft(group, QByteArray()));
  EXPECT_TRUE(ends(bridge));
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_FALSE(QFileInfo::exists(lockFileOf(pptx)));
}

// The suite dies under its show without closing the document (its display
// went, it crashed, it was killed): its lock file would stay beside the
// person's file, and the next open of that file would be refused. Whatever
// ends the show then, a quit, the object destroyed or the board killed, the
// lock file goes with the suite, the bridge and the private folder.
TEST(ImpressShow, ASuiteThatDiesUnderItsShowLeavesNoLockFile) {
  REQUIRE_SUITE();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString pptx = makePptx(dir.path());
  ASSERT_FALSE(pptx.isEmpty());
  for (const char* end : {"quit", "destroyed", "board_killed"}) {
    SCOPED_TRACE(end);
    const bool killBoard = qstrcmp(end, "board_killed") == 0;
    QProcess board;
    std::unique_ptr<ImpressPresentation> app;
    qint64 group = 0, bridge = 0;
    QString work;
    if (killBoard) {
      board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      board.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--show-then-wait"), pptx});
      ASSERT_TRUE(board.waitForStarted(testsupport::Scaled(60000)));
      QByteArray line;
      while (!line.endsWith('\n') && board.waitForReadyRead(testsupport::Scaled(120000))) line += board.readAll();
      const QList<QByteArray> fields = line.trimmed().split(' ');
      ASSERT_EQ(fields.size(), 3) << line.constData();
      group = fields[0].toLongLong();
      bridge = fields[1].toLongLong();
      work = QString::fromUtf8(fields[2]);
    } else {
      app = startSuite();
      ASSERT_TRUE(app);
      group = app->officeProcessId();
      bridge = app->bridgeProcessId();
      work = app->workFolder();
      ASSERT_TRUE(app->open(pptx));
      app->runShow();
      ASSERT_EQ(app->currentPosition(), 1);
    }
    ASSERT_GT(group, 0);
    ASSERT_TRUE(QFileInfo::exists(lockFileOf(pptx)));
    ::kill(-pid_t(group), SIGKILL);
    ASSERT_TRUE(noneLeft(group, QByteArray()));
    ASSERT_TRUE(QFileInfo::exists(lockFileOf(pptx))) << "the suite closed the document after all";
    if (killBoard) {
      ::kill(pid_t(board.processId()), SIGKILL);
      board.waitForFinished(testsupport::Scaled(60000));
    } else if (qstrcmp(end, "quit") == 0) {
      app->quit();
      app.reset();
    } else {
      app.reset();
    }
    EXPECT_TRUE(ends(bridge));
    EXPECT_TRUE(testsupport::PollUntil([&] { return !QFileInfo::exists(lockFileOf(pptx)); },
                                       testsupport::Scaled(suite_traces::kEndMs), [] { QThread::msleep(50); }))
        << "the lock file stayed beside the presentation";
    EXPECT_FALSE(QFileInfo::exists(work));
    if (running(bridge)) ::kill(pid_t(bridge), SIGKILL);
  }
}

TEST(ImpressShow, DestroyedWithoutQuitEndsTheSuite) {
  REQUIRE_SUITE();
  std::unique_ptr<ImpressPresentation> app = startSuite();
  ASSERT_TRUE(app);
  const qint64 group = app->officeProcessId();
  app.reset();
  EXPECT_TRUE(noneLeft(group, QByteArray()));
}

}  // namespace

// The stand-in board of the kill test: a show of the file in argv[2], then
// the suite's and the bridge's process ids and the private folder on one
// line, then waiting to be killed.
int showThenWait(const char* path) {
  std::unique_ptr<ImpressPresentation> app = startSuite();
  if (!app || !app->open(QString::fromLocal8Bit(path))) return 1;
  app->runShow();
  if (app->currentPosition() != 1) return 1;
  std::printf("%lld %lld %s\n", static_cast<long long>(app->officeProcessId()),
              static_cast<long long>(app->bridgeProcessId()), app->workFolder().toLocal8Bit().constData());
  std::fflush(stdout);
  QThread::sleep(120);
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && qstrcmp(argv[1], "--show-then-wait") == 0) return showThenWait(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
