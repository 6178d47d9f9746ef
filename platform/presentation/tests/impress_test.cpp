// The LibreOffice backend against the real suite on an X display: a
// presentation made from a flat text fixture by the suite itself, its show
// started, stepped and quit, and nothing of the suite left running.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include "platform/office/libreoffice.h"
#include "platform/presentation/impress_presentation.h"
#include "platform/starter/program_runner.h"

namespace {

using platform::ImpressPresentation;

// The ids of the processes whose group is `group`, or whose command line
// names `text`.
QList<qint64> processesOf(qint64 group, const QByteArray& text) {
  QList<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const qint64 pid = entry.toLongLong(&ok);
    if (!ok) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray s = stat.readAll();
    // After the command name in parentheses: state, parent, group.
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // A killed process whose parent is gone waits for the system to reap it.
    if (!fields.isEmpty() && fields[0] == "Z") continue;
    const bool inGroup = group > 0 && fields.size() > 2 && fields[2].toLongLong() == group;
    const bool named = !text.isEmpty() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text);
    if (inGroup || named) found << pid;
  }
  return found;
}

// Nothing of the group or the folder left, allowing a moment for a kill to land.
bool noneLeft(qint64 group, const QByteArray& text) {
  for (int i = 0; i < 30; ++i) {
    if (processesOf(group, text).isEmpty()) return true;
    QThread::msleep(100);
  }
  return false;
}

bool pythonHasUno() {
  platform::RunRequest r;
  r.program = platform::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
  r.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("import uno")};
  r.timeoutMs = 30000;
  const platform::RunResult done = platform::runProgram(r);
  return done.outcome == platform::RunResult::Finished && done.exitCode == 0;
}

QString skipReason() {
  if (platform::findOfficeProgram().isEmpty()) return QStringLiteral("no office suite installed");
  if (!pythonHasUno()) return QStringLiteral("python3's UNO module is missing");
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("no X display for the slide show");
  return QString();
}

TEST(ImpressShow, NoSuiteMeansNoApplication) {
  EXPECT_EQ(ImpressPresentation::start(QStringLiteral("/nonexistent/soffice")), nullptr);
}

TEST(ImpressShow, AShowStartedSteppedReadAndQuitLeavesNothingRunning) {
  const QString skip = skipReason();
  if (!skip.isEmpty()) GTEST_SKIP() << skip.toStdString();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString fixture = QStringLiteral(PRESENTATION_FIXTURE_DIR "/three_slides.fodp");
  QDir().mkpath(dir.filePath("profile"));
  QDir().mkpath(dir.filePath("tmp"));
  platform::RunRequest convert;
  convert.program = platform::findOfficeProgram();
  convert.arguments = platform::officeArguments(dir.filePath("profile"))
                      << QStringLiteral("--convert-to") << QStringLiteral("pptx:Impress MS PowerPoint 2007 XML")
                      << QStringLiteral("--outdir") << dir.path() << fixture;
  convert.environment = platform::officeEnvironment(dir.filePath("tmp"));
  convert.timeoutMs = 180000;
  const platform::RunResult converted = platform::runProgram(convert);
  ASSERT_EQ(converted.outcome, platform::RunResult::Finished) << converted.output.toStdString();
  const QString pptx = dir.filePath("three_slides.pptx");
  ASSERT_TRUE(QFileInfo(pptx).isFile()) << converted.output.toStdString();
  const QString notes = dir.filePath("notes.txt");
  {
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a presentation\n");
  }

  std::unique_ptr<ImpressPresentation> app = ImpressPresentation::start();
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
  app->closePresentation();
  EXPECT_EQ(app->currentPosition(), 0);
  app->quit();
  EXPECT_EQ(app->officeProcessId(), 0);
  EXPECT_TRUE(noneLeft(group, QByteArray()));
  app.reset();
  EXPECT_TRUE(noneLeft(0, QDir(dir.path()).canonicalPath().toUtf8()));
}

TEST(ImpressShow, DestroyedWithoutQuitEndsTheSuite) {
  const QString skip = skipReason();
  if (!skip.isEmpty()) GTEST_SKIP() << skip.toStdString();
  std::unique_ptr<ImpressPresentation> app = ImpressPresentation::start();
  ASSERT_TRUE(app);
  const qint64 group = app->officeProcessId();
  app.reset();
  EXPECT_TRUE(noneLeft(group, QByteArray()));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
