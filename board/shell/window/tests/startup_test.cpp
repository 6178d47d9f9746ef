#include "board/shell/window/startup.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include "testing/support/timing.h"

namespace {

TEST(PluginPaths, ProgramFolderFirstOnlyExistingFolders) {
  QTemporaryDir program, cwd;
  ASSERT_TRUE(program.isValid() && cwd.isValid());
  const QString dir = program.path();
  QDir(dir).mkpath("plugins/platforms");
  QDir(dir).mkpath("plugins/imageformats");
  QDir(cwd.path()).mkpath("plugins/platforms");  // planted under the current folder
  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(cwd.path());

  struct Case {
    const char* what;
    QString programDir;
    QStringList toolkit;
    QStringList want;
  } cases[] = {
      {"all present",
       dir,
       {"/usr/lib/qt5/plugins"},
       {dir + "/plugins/platforms", dir, dir + "/plugins/imageformats", dir + "/plugins", "/usr/lib/qt5/plugins"}},
      {"a relative program folder (argv[0] \"./Zev\") adds nothing", ".", {"/usr/lib/qt5/plugins"}, {"/usr/lib/qt5/plugins"}},
      {"no program folder", QString(), {"/q"}, {"/q"}},
      {"duplicates kept once", dir, {dir}, {dir + "/plugins/platforms", dir, dir + "/plugins/imageformats", dir + "/plugins"}},
  };
  for (const Case& c : cases) EXPECT_EQ(pluginSearchPaths(c.programDir, c.toolkit), c.want) << c.what;

  QDir(dir).rmpath("plugins/imageformats");
  QDir(dir + "/plugins").removeRecursively();
  EXPECT_EQ(pluginSearchPaths(dir, {}), QStringList{dir}) << "missing folders dropped";
  QDir::setCurrent(oldCwd);
}

// A signal while a dialog, a message box over it and a menu over both run
// their own loops, beside a dialog opened without a loop of its own: each is
// cancelled, and those with loops return, innermost first; a box a caller
// opens in answer returns at once; the program's loop returns 0, and only
// then is the dialogs' parent deleted, as the end deletes the record toolbar.
TEST(EndSignal, CancelsEveryOpenDialogAndMenuThenLeavesEveryLoop) {
  QPointer<QWidget> parent = new QWidget;
  parent->show();
  QDialog aside(parent);
  int asideResult = -1;
  QObject::connect(&aside, &QDialog::finished, [&](int r) { asideResult = r; });
  aside.setWindowModality(Qt::WindowModal);
  aside.open();
  QStringList returned;
  int outerResult = -1, innerResult = -1, answerResult = -1;
  QAction* chosen = nullptr;
  QTimer::singleShot(0, [&] {
    QDialog outer(parent);
    QTimer::singleShot(0, [&] {
      QMessageBox inner(QMessageBox::Question, "Zev", "Save?", QMessageBox::Ok | QMessageBox::Cancel, &outer);
      QTimer::singleShot(0, [&] {
        QMenu menu(&inner);
        menu.addAction("Record");
        QTimer::singleShot(0, [&] {
          ASSERT_TRUE(QApplication::activePopupWidget());
          ASSERT_EQ(QApplication::activeModalWidget(), &inner);
          leaveAllEventLoops();
        });
        chosen = menu.exec(QPoint(10, 10));
        returned << "menu";
      });
      innerResult = inner.exec();
      returned << "inner";
      QDialog answer(parent);
      answerResult = answer.exec();
      returned << "answer";
    });
    outerResult = outer.exec();
    returned << "outer";
  });
  // Only when the loops stay: everything is hidden and left, and the test fails.
  bool rescued = false;
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    rescued = true;
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    QCoreApplication::exit(1);
  });
  rescue.start(testsupport::Scaled(30000));

  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(rescued);
  EXPECT_EQ(returned, (QStringList{"menu", "inner", "answer", "outer"}));
  EXPECT_EQ(chosen, nullptr);
  EXPECT_NE(innerResult, int(QMessageBox::Ok));
  EXPECT_EQ(answerResult, int(QDialog::Rejected));
  EXPECT_EQ(outerResult, int(QDialog::Rejected));
  EXPECT_EQ(asideResult, int(QDialog::Rejected));
  EXPECT_FALSE(aside.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_TRUE(parent);
  aside.setParent(nullptr);
  delete parent;
  // The next loop runs as usual.
  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    QCoreApplication::exit(0);
  });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(ran);
}

}  // namespace
