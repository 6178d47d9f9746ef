#include "board/shell/window/startup.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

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

}  // namespace
