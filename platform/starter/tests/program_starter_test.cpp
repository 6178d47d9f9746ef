/*
 * Tests startProgram through a FakeProgramLauncher, which records each start instead of running
 * anything, and checks that constructing fakes installs them and that destroying them restores the
 * previous launcher in nested scopes.
 */
#include "platform/starter/fake_program_starter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void makeFile(const QString& path, bool executable) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#!/bin/sh\nexit 0\n");
  f.close();
  QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
  if (executable) p |= QFile::ExeOwner;
  f.setPermissions(p);
}

TEST(ProgramStarter, StartsOnlyExecutablesInTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  makeFile(dir.filePath("Tabulon"), true);
  makeFile(dir.filePath("notes.txt"), false);
  QDir(dir.path()).mkdir("sub");
  makeFile(dir.filePath("sub/Helper"), true);

  platform::FakeProgramLauncher fake;
  struct Case {
    const char* name;
    bool started;
  } cases[] = {
      {"Tabulon", true},   {"Tabulon.exe", false}, {"GlyphTrace", false}, {"notes.txt", false},
      {"sub/Helper", false}, {"../Tabulon", false}, {"sub", false},         {"", false},
      {"..", false},
  };
  for (const Case& c : cases) {
    fake.starts.clear();
    EXPECT_EQ(platform::startProgram(dir.path(), QString::fromUtf8(c.name), {QStringLiteral("a b")}), c.started)
        << c.name;
    ASSERT_EQ(fake.starts.size(), c.started ? 1 : 0) << c.name;
    if (c.started) {
      EXPECT_EQ(fake.starts[0].path, QDir(dir.path()).absoluteFilePath(QString::fromUtf8(c.name)));
      EXPECT_EQ(fake.starts[0].arguments, QStringList{QStringLiteral("a b")});
      EXPECT_EQ(fake.starts[0].folder, QDir(dir.path()).absolutePath());
    }
  }
}

// The inner fake must hand back to the outer one, and the outer one to the real launcher.
TEST(ProgramStarter, FakeGoesAwayWithItsScope) {
  platform::ProgramLauncher* real = &platform::programLauncher();
  {
    platform::FakeProgramLauncher fake;
    EXPECT_EQ(&platform::programLauncher(), &fake);
    {
      platform::FakeProgramLauncher inner;
      EXPECT_EQ(&platform::programLauncher(), &inner);
    }
    EXPECT_EQ(&platform::programLauncher(), &fake);
  }
  EXPECT_EQ(&platform::programLauncher(), real);
}

}  // namespace
