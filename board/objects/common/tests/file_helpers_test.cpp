/*
 * Checks the path, file-listing, icon, removal, timing, network and desktop helpers. The checks
 * run against a fixed table of paths, real files, links and trees in a QTemporaryDir, and the
 * pixels of a drawn icon. The formula-input switch and the desktop size are process-wide, so the
 * tests that change them put them back before they end.
 */
#include "board/objects/common/file_helpers.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>
#include <gtest/gtest.h>

namespace {

// A failed open is fatal only inside this helper. The calling test keeps running, and its next
// check on the file fails instead.
void touch(const QString& path, const QByteArray& content = "x") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(content);
}

TEST(FileHelpers, NamesAndSuffixes) {
  // Only the last dot starts the suffix (".gz" of "archive.tar.gz"). Either slash kind ends the
  // folder part. A name with no dot is expected to come back as the whole input.
  const struct {
    const char* path;
    const char* name;
    const char* suffix;
  } cases[] = {
      {"C:\\media\\clip.mp4", "clip.mp4", ".mp4"},
      {"clip.mp4", "clip.mp4", ".mp4"},
      {"/home/t/archive.tar.gz", "archive.tar.gz", ".gz"},
      {"/home/t/README", "README", "/home/t/README"},
      {"mixed\\folder/and.name", "and.name", ".name"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fileNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name));
    EXPECT_EQ(suffixOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.suffix));
  }
}

TEST(FileHelpers, Rectangles) {
  // The corners may come in any order: x runs 4 to 10 and y 20 to 30, giving 6 by 10. QRect counts
  // its bottom-right corner inside, so corners 2..11 and 3..7 give a width of 10 and a height of
  // 5.
  EXPECT_EQ(rectFromPoints({10, 20}, {4, 30}), QRectF(4, 20, 6, 10));
  EXPECT_EQ(rectFFromRect(QRect(QPoint(2, 3), QPoint(11, 7))), QRectF(2, 3, 10, 5));
}

TEST(FileHelpers, FilesWithSuffixListsMatchingFilesOnly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path();
  touch(d + "/b.dll");
  // The file name is matched against the suffix without case. notes.dll.txt, .hidden.dll and the
  // folder folder.dll must each be left out.
  touch(d + "/A.DLL");
  touch(d + "/notes.dll.txt");
  touch(d + "/.hidden.dll");
  touch(d + "/c.Dll");
  ASSERT_TRUE(QDir(d).mkdir("folder.dll"));
  const QStringList got = filesWithSuffix(d, ".dll");
  // Joined with "/" so the paths open here; sorted by name without case.
  EXPECT_EQ(got, (QStringList{d + "/A.DLL", d + "/b.dll", d + "/c.Dll"}));
  // A trailing slash gives the same list, and a missing folder gives an empty one.
  EXPECT_EQ(filesWithSuffix(d + "/", ".dll"), got);
  EXPECT_TRUE(filesWithSuffix(d + "/missing", ".dll").isEmpty());
  EXPECT_TRUE(filesWithSuffix(d, ".DLL").isEmpty());  // the caller passes lower case
}

TEST(FileHelpers, IsImageFileLooksAtThePathText) {
  QTemporaryDir dir;
  const QString d = dir.path();
  for (const char* n : {"/photo.jpeg", "/photo.png.txt", "/photo.PNG", "/photo.gif"}) touch(d + n);
  // Only lower-case ".png" and ".gif" pass, and the png check holds with more after it
  // (photo.png.txt). A missing file is refused even with a .png name.
  EXPECT_FALSE(isImageFile(d + "/photo.jpeg"));
  EXPECT_TRUE(isImageFile(d + "/photo.png.txt"));
  EXPECT_FALSE(isImageFile(d + "/photo.PNG"));
  EXPECT_TRUE(isImageFile(d + "/photo.gif"));
  EXPECT_FALSE(isImageFile(d + "/a.png"));  // missing
}

TEST(FileHelpers, ColorIconHasABlackFrame) {
  // At 16 by 12, both opposite corners are black and the middle pixel keeps the fill exactly.
  const QImage img = colorIcon(QColor(0, 200, 0), 16, 12).pixmap(16, 12).toImage();
  ASSERT_EQ(img.size(), QSize(16, 12));
  EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(15, 11)), QColor(Qt::black));
  EXPECT_EQ(QColor(img.pixel(8, 6)), QColor(0, 200, 0));
  EXPECT_FALSE(fileIcon(QDir::tempPath()).isNull());
}

class RemovePathTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const QString& rel) const { return dir_.path() + "/" + rel; }
  QTemporaryDir dir_;
};

TEST_F(RemovePathTest, RemovesFilesAndTrees) {
  touch(path("file.txt"));
  removePath(QFileInfo(path("file.txt")));
  EXPECT_FALSE(QFile::exists(path("file.txt")));

  ASSERT_TRUE(QDir().mkpath(path("tree/a/b")));
  touch(path("tree/a/b/deep.bin"));
  touch(path("tree/top.txt"));
  removePath(QFileInfo(path("tree/")));  // a trailing "/" still names the folder
  EXPECT_FALSE(QFileInfo::exists(path("tree")));

  ASSERT_TRUE(QDir().mkpath(path("empty")));
  removePath(QFileInfo(path("empty")));
  EXPECT_FALSE(QFileInfo::exists(path("empty")));

  removePath(QFileInfo(path("nothing-here")));  // no error, nothing happens
}

TEST_F(RemovePathTest, HiddenEntriesStayWithTheirFolder) {
  ASSERT_TRUE(QDir().mkpath(path("keep")));
  touch(path("keep/.hidden"));
  touch(path("keep/visible"));
  // The hidden file is skipped, so the folder is expected to stay behind holding it alone.
  removePath(QFileInfo(path("keep")));
  EXPECT_TRUE(QFile::exists(path("keep/.hidden")));
  EXPECT_FALSE(QFile::exists(path("keep/visible")));
}

TEST_F(RemovePathTest, LinksAreRemovedNeverFollowed) {
  ASSERT_TRUE(QDir().mkpath(path("outside/sub")));
  touch(path("outside/precious"));
  touch(path("outside/sub/precious2"));
  ASSERT_TRUE(QDir().mkpath(path("tree")));
  // Covers a link to a folder with a subfolder, a link to a file and a link to nothing. Removing
  // the tree must delete the links themselves and leave everything under outside as it was.
  ASSERT_TRUE(QFile::link(path("outside"), path("tree/link-to-folder")));
  ASSERT_TRUE(QFile::link(path("outside/precious"), path("tree/link-to-file")));
  ASSERT_TRUE(QFile::link(path("gone"), path("tree/dangling")));
  removePath(QFileInfo(path("tree")));
  EXPECT_FALSE(QFileInfo::exists(path("tree")));
  EXPECT_TRUE(QFile::exists(path("outside/precious")));
  EXPECT_TRUE(QFile::exists(path("outside/sub/precious2")));

  // The path itself a link to a folder: the link goes, the folder stays whole.
  ASSERT_TRUE(QFile::link(path("outside"), path("top-link")));
  removePath(QFileInfo(path("top-link")));
  // QFileInfo::exists follows a link and would report the target folder, so the link itself is
  // checked with isSymLink.
  EXPECT_FALSE(QFileInfo(path("top-link")).isSymLink());
  EXPECT_TRUE(QFile::exists(path("outside/sub/precious2")));
}

TEST(FileHelpers, BusyWaitWaitsAtLeastTheTime) {
  QElapsedTimer t;
  t.start();
  busyWait(30);
  EXPECT_GE(t.elapsed(), 30);
}

TEST(FileHelpers, LocalAddressIsAnIPv4OtherThanLoopback) {
  const QString a = localIPv4Address();
  // An empty string means no address was found; the test then skips instead of failing.
  if (a.isEmpty()) GTEST_SKIP() << "no network interface is up";
  QHostAddress addr;
  ASSERT_TRUE(addr.setAddress(a));
  EXPECT_EQ(addr.protocol(), QAbstractSocket::IPv4Protocol);
  EXPECT_FALSE(addr.isLoopback());
}

TEST(FileHelpers, FormulaInputIsACapability) {
  EXPECT_FALSE(formulaInputAvailable());
  setFormulaInputAvailable(true);
  EXPECT_TRUE(formulaInputAvailable());
  // Put back to the default so later tests in the run see false.
  setFormulaInputAvailable(false);
}

TEST(FileHelpers, AppFolderAndDesktop) {
  EXPECT_FALSE(appDirPath().isEmpty());
  EXPECT_FALSE(appDirPath().endsWith('/'));
  EXPECT_GT(desktopWidth(), 0);
  EXPECT_GT(desktopHeight(), 0);
}

TEST(FileHelpers, DesktopSizeOverrideNestsAndRestores) {
  const int realW = desktopWidth(), realH = desktopHeight();
  {
    DesktopSizeOverride wide(1920, 1080);
    EXPECT_EQ(desktopWidth(), 1920);
    EXPECT_EQ(desktopHeight(), 1080);
    {
      DesktopSizeOverride laptop(1366, 768);
      EXPECT_EQ(desktopWidth(), 1366);
      EXPECT_EQ(desktopHeight(), 768);
    }
    EXPECT_EQ(desktopWidth(), 1920);
    // A zero width clears the override outright: the real size returns while `wide` is still in
    // scope, and stays after it ends.
    setDesktopSizeForTest(0, 500);  // half a size is no size
    EXPECT_EQ(desktopWidth(), realW);
    EXPECT_EQ(desktopHeight(), realH);
  }
  EXPECT_EQ(desktopWidth(), realW);
  EXPECT_EQ(desktopHeight(), realH);
}

}  // namespace
