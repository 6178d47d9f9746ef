// The picture browser and the resource library over a temporary folder.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <functional>

// Warnings are turned off only around the deprecated include.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QtWidgets/QDirModel>
QT_WARNING_POP

#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/tests/png_kinds.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/resources_lib.h"
#include "board/shell/panels/tests/panels_test_util.h"
#include "platform/opener/fake_desktop_opener.h"

namespace {

using panelstest::PanelFixture;

QStringList texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Makes a temporary folder holding three PNGs under different names, three small files and one
// empty subfolder.
class FilePanelTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    ASSERT_TRUE(files.isValid());
    folder = QDir(files.path()).path();
    QImage picture(120, 60, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Every name gets PNG content, whatever its suffix.
    for (const char* name : {"a.JPG", "b.png", "photo.png.txt"}) ASSERT_TRUE(picture.save(path(name), "PNG"));
    for (const char* name : {"c.WMF", "B.doc", "d.txt"}) write(name, "x");
    QDir(folder).mkdir("sub");
  }
  QString path(const char* name) const { return folder + "/" + QString::fromUtf8(name); }
  void write(const char* name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir files;
  QString folder;
};

TEST_F(FilePanelTest, BrowserListsPicturesByCaseSensitiveSuffix) {
  ImageBrowse browse;
  EXPECT_EQ(browse.size(), QSize(580, 450));
  EXPECT_EQ(browse.okButton()->text(), "OK");
  EXPECT_EQ(browse.cancelButton()->text(), "Cancel");
  browse.showFolder(folder);
  // a.JPG is left out although it holds a PNG, and photo.png.txt is listed.
  EXPECT_EQ(texts(browse.grid()), (QStringList{"b.png", "photo.png.txt"}));
  for (int i = 0; i < browse.grid()->count(); ++i) {
    const QListWidgetItem* item = browse.grid()->item(i);
    EXPECT_EQ(item->data(Qt::UserRole).toString(), folder + "/" + item->text());
    // Read at icon size: 64 x 32 for a 120 x 60 picture.
    const QList<QSize> sizes = item->icon().availableSizes();
    ASSERT_EQ(sizes.size(), 1);
    // A 120 x 60 picture in a 64 x 64 box scales by 64/120, giving 64 x 32.
    EXPECT_EQ(sizes.first(), QSize(64, 32));
  }
  EXPECT_TRUE(browse.grid()->dragEnabled());
  // The tree holds folders only.
  QDirModel* model = browse.folderModel();
  const QModelIndex at = model->index(folder);
  ASSERT_TRUE(at.isValid());
  QStringList children;
  for (int i = 0; i < model->rowCount(at); ++i) children << model->index(i, 0, at).data().toString();
  // The files in the folder do not show in the tree.
  EXPECT_EQ(children, QStringList{"sub"});
  // Activating a folder shows it.
  browse.showFolder(folder + "/sub");
  EXPECT_EQ(browse.grid()->count(), 0);
  // Activating the folder's index lists its two pictures again.
  emit browse.folderTree()->activated(at);
  EXPECT_EQ(browse.grid()->count(), 2);
}

TEST_F(FilePanelTest, BrowserOkHandsOnExactlyOneSelectedPicture) {
  ImageBrowse browse;
  browse.showFolder(folder);
  QSignalSpy chosen(&browse, &ImageBrowse::insertImage);
  struct Case {
    QList<int> selected;
    QStringList emitted;
  };
  // No selection and two selections hand on nothing; row 1 alone hands on its path.
  const Case cases[] = {
      {{}, {}},
      {{1}, {path("photo.png.txt")}},
      {{0, 1}, {}},
  };
  for (const Case& c : cases) {
    browse.show();
    browse.grid()->clearSelection();
    for (int row : c.selected) browse.grid()->item(row)->setSelected(true);
    chosen.clear();
    browse.okButton()->click();
    // The dialog hides in every case, whatever was emitted.
    EXPECT_FALSE(browse.isVisible());
    QStringList got;
    for (const QList<QVariant>& args : chosen) got << args.at(0).toString();
    EXPECT_EQ(got, c.emitted) << c.selected.size();
  }
  browse.show();
  browse.grid()->item(0)->setSelected(true);
  chosen.clear();
  // Cancel hides the dialog without emitting anything.
  browse.cancelButton()->click();
  EXPECT_FALSE(browse.isVisible());
  EXPECT_EQ(chosen.size(), 0);
}

// The browser's icon of a PNG is what the page shows once it is inserted:
// both read by the board's own reader, the icon straight at its size, so
// that a 16-bit picture with a colour key, one whose closing chunk's CRC is
// wrong, a palette and an interlaced one each show the pixels written, in
// the grid and in the picture an OK inserts.
TEST_F(FilePanelTest, BrowserIconsAndInsertedPicturesAreThePixelsWritten) {
  using pngkinds::Kind;
  // Each PNG kind, with flags for interlacing and for a wrong CRC on the closing chunk.
  struct Row {
    const char* name;
    Kind kind;
    bool interlaced, badEnd;
  } rows[] = {
      {"keyed16.png", Kind::Rgb16TransparentColour, false, false},
      {"crc.png", Kind::Rgba, false, true},
      {"palette.png", Kind::PaletteAlpha, false, false},
      {"interlaced.png", Kind::Rgba16, true, false},
  };
  QDir(folder).mkdir("kinds");
  const QString kinds = folder + "/kinds";
  for (const Row& row : rows) {
    QByteArray png = pngkinds::encode(pngkinds::pattern(row.kind, 128, 96), row.kind, row.interlaced);
    if (row.badEnd) png = pngkinds::withBadEndCrc(png);
    QFile f(kinds + "/" + row.name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(png), png.size());
  }
  using pngkinds::farthest;
  using pngkinds::halved;
  ImageBrowse browse;
  browse.showFolder(kinds);
  ASSERT_EQ(browse.grid()->count(), int(std::size(rows)));
  for (int i = 0; i < browse.grid()->count(); ++i) {
    const QListWidgetItem* item = browse.grid()->item(i);
    const Row* row = nullptr;
    // The grid's order is its own, so each item's row is found by name.
    for (const Row& r : rows)
      if (item->text() == r.name) row = &r;
    ASSERT_TRUE(row) << item->text().toStdString();
    SCOPED_TRACE(row->name);
    const QImage truth = pngkinds::written(pngkinds::pattern(row->kind, 128, 96), row->kind);
    // The icon at 64 x 48, half of 128 x 96, may be off by 1; the inserted picture must match
    // exactly.
    EXPECT_LE(farthest(item->icon().pixmap(QSize(64, 48)).toImage(), halved(truth)), 1) << "icon";
    EXPECT_LE(farthest(loadPictureFile(item->data(Qt::UserRole).toString()), truth), 0) << "inserted";
  }
}

// Enter (either key) on a folder of the tree shows that folder; the
// dialog stays and hands on nothing, whatever the grid had selected and
// whichever button is the default.
TEST_F(FilePanelTest, BrowserEnterOnAFolderShowsItAndStays) {
  ImageBrowse browse;
  QSignalSpy chosen(&browse, &ImageBrowse::insertImage);
  // Each row is a key, whether a picture is selected, and whether OK is the default button.
  const struct {
    const char* name;
    Qt::Key key;
    bool pictureSelected;
    bool okDefault;
  } rows[] = {
      {"return, nothing selected", Qt::Key_Return, false, false},
      {"return, a picture selected", Qt::Key_Return, true, false},
      {"enter, a picture selected, OK the default", Qt::Key_Enter, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    browse.show();
    // Showing the folder each time brings back its two pictures.
    browse.showFolder(folder);
    ASSERT_EQ(browse.grid()->count(), 2);
    if (row.pictureSelected) browse.grid()->item(0)->setSelected(true);
    if (row.okDefault) browse.okButton()->setDefault(true);
    browse.folderTree()->setCurrentIndex(browse.folderModel()->index(folder + "/sub"));
    chosen.clear();
    QTest::keyClick(browse.folderTree(), row.key);
    EXPECT_TRUE(browse.isVisible());
    // The grid comes out empty because sub has no files.
    EXPECT_EQ(browse.grid()->count(), 0) << "the empty folder is not shown";
    EXPECT_EQ(chosen.size(), 0);
  }
}

class LibraryTest : public FilePanelTest {
 protected:
  void SetUp() override {
    FilePanelTest::SetUp();
    makeDock();
    window->show();
    // Triggering tab 142 makes the library.
    dock->tabBar()->findAction(142)->trigger();
    lib = dock->resourcesLib();
    ASSERT_TRUE(lib);
  }
  ResourcesLib* lib = nullptr;
};

TEST_F(LibraryTest, RootsComeFromTheLanguageAndTheHomeFolder) {
  const QString base = appDirPath() + "/Resourse/English/";
  // Tests run in English; the empty last root stands for the whole file system.
  EXPECT_EQ(lib->roots(), (QStringList{base + "Images", base + "Media", base + "Tools", QDir::homePath(), ""}));
  QStringList combo;
  for (int i = 0; i < lib->rootCombo()->count(); ++i) combo << lib->rootCombo()->itemText(i);
  EXPECT_EQ(combo, (QStringList{"Image", "Media File", "Tool", "My Docment", "My Computer"}));
  // The list stays empty until a folder is activated.
  EXPECT_EQ(lib->iconList()->count(), 0);
}

// The material shipped beside the program: each of the three program roots
// lists folders in its tree (it shows folders only), and each folder lists
// files of its kind, in both languages' material.
TEST_F(LibraryTest, EachProgramRootShowsItsShippedMaterial) {
  struct Root {
    const char* folder;
    std::function<bool(const QString&)> kind;
  } roots[] = {
      {"Images", [](const QString& path) { return isImageFile(path); }},
      {"Media", [](const QString& path) { return path.endsWith(".wav"); }},
      {"Tools", [](const QString& path) { return path.endsWith(".html"); }},
  };
  for (const char* language : {"English", "Chinese"}) {
    for (const Root& root : roots) {
      const QString path = appDirPath() + "/Resourse/" + language + "/" + root.folder;
      SCOPED_TRACE(path.toStdString());
      // Each root must ship at least one folder.
      const QStringList folders = QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
      ASSERT_FALSE(folders.isEmpty());
      for (const QString& folder : folders) {
        lib->listFiles(path + "/" + folder);
        ASSERT_GT(lib->iconList()->count(), 0) << folder.toStdString();
        for (int i = 0; i < lib->iconList()->count(); ++i) {
          const QString file = lib->iconList()->item(i)->data(Qt::UserRole).toString();
          EXPECT_TRUE(root.kind(file)) << file.toStdString();
          EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
        }
      }
    }
  }
  // Through the panel: each of its first three entries roots the tree at a
  // folder whose subfolders show.
  for (int index = 0; index < 3; ++index) {
    lib->comboxChange(index);
    const QModelIndex top = lib->folderTree()->rootIndex();
    // An invalid root index would mean the shipped folder is missing.
    ASSERT_TRUE(top.isValid()) << index;
    EXPECT_GT(lib->folderModel()->rowCount(top), 0) << index;
  }
}

TEST_F(LibraryTest, ListsEveryFileButWindowsMetafiles) {
  lib->listFiles(folder);
  // Sorted case-insensitively, with c.WMF dropped; item 2 is b.png.
  EXPECT_EQ(texts(lib->iconList()), (QStringList{"a.JPG", "B.doc", "b.png", "d.txt", "photo.png.txt"}));
  for (int i = 0; i < lib->iconList()->count(); ++i) {
    const QListWidgetItem* item = lib->iconList()->item(i);
    EXPECT_EQ(item->data(Qt::UserRole).toString(), folder + "/" + item->text());
    EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
  }
  // The picture's own icon, at icon size.
  EXPECT_EQ(lib->iconList()->item(2)->icon().availableSizes(), QList<QSize>{QSize(64, 32)});
  // Another root leaves the list as it was.
  lib->comboxChange(3);
  // Choosing another root keeps the five items.
  EXPECT_EQ(lib->iconList()->count(), 5);
  EXPECT_EQ(lib->folderTree()->rootIndex(), lib->folderModel()->index(QDir::homePath()));
}

TEST_F(LibraryTest, DoubleClickOpensThroughTheViewsLinkedFileRoad) {
  write("notes.ppt.txt", "x");
  write("LESSON.PPT", "x");
  write("gone.txt", "x");
  write("run.sh", "#!/bin/sh\necho hi\n");
  lib->listFiles(folder);
  platform::FakeDesktopOpener opener;
  QStringList presentations;
  // The hook records paths instead of opening them.
  view->peers().openPresentation = [&](const QString& p) { presentations << p; };
  const auto doubleClick = [&](const char* name) {
    const QList<QListWidgetItem*> found = lib->iconList()->findItems(QString::fromUtf8(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name;
    emit lib->iconList()->itemDoubleClicked(found.first());
  };
  doubleClick("notes.ppt.txt");
  // notes.ppt.txt goes to the presentation hook and not to the desktop opener.
  EXPECT_EQ(presentations, QStringList{path("notes.ppt.txt")});
  EXPECT_TRUE(opener.opened.isEmpty());

  doubleClick("LESSON.PPT");
  EXPECT_EQ(presentations.size(), 1);
  // LESSON.PPT goes to the desktop opener as a file URL.
  EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path("LESSON.PPT"))});

  ASSERT_TRUE(QFile::remove(path("gone.txt")));
  // The file is removed after the list was made: nothing opens and no message shows.
  doubleClick("gone.txt");
  EXPECT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0);

  // A script is no teaching material: refused with a message.
  doubleClick("run.sh");
  EXPECT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 1);

  // Before the overlay is there, a presentation opens nothing.
  view->peers().openPresentation = nullptr;
  // With no hook, the presentation opens nothing.
  doubleClick("notes.ppt.txt");
  EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(LibraryTest, AddAndDeleteRoots) {
  QDir(folder).mkpath("Lessons/Week1");
  // The answers are a folder, a cancel and the file system root.
  prompts.folders = {folder + "/Lessons/Week1", std::nullopt, QString("/")};
  lib->addDir();
  ASSERT_EQ(lib->roots().size(), 6);
  EXPECT_EQ(lib->roots().last(), folder + "/Lessons/Week1");
  EXPECT_EQ(lib->rootCombo()->itemText(5), "Week1");
  EXPECT_EQ(lib->rootCombo()->currentIndex(), 5);
  EXPECT_EQ(lib->folderTree()->rootIndex(), lib->folderModel()->index(folder + "/Lessons/Week1"));
  lib->addDir();  // cancelled
  EXPECT_EQ(lib->roots().size(), 6);
  lib->addDir();  // the file system root has no name
  // "/" has no last segment, so its entry is empty.
  EXPECT_EQ(lib->rootCombo()->itemText(6), "");
  EXPECT_EQ(lib->rootCombo()->count(), 7);

  lib->listFiles(folder);
  ASSERT_GT(lib->iconList()->count(), 0);
  // With current index 0, each delete removes the front entry, and the combo moves to the next
  // one.
  lib->rootCombo()->setCurrentIndex(0);
  for (int left = 6; left >= 1; --left) {
    lib->deleteDir();
    EXPECT_EQ(lib->roots().size(), left);
    EXPECT_EQ(lib->rootCombo()->count(), left);
    EXPECT_GT(lib->iconList()->count(), 0);  // the list keeps what it shows
  }
  // Removed from the front: the file system root is the last one left.
  EXPECT_EQ(lib->roots(), QStringList{"/"});
  lib->deleteDir();
  EXPECT_TRUE(lib->roots().isEmpty());
  EXPECT_EQ(lib->iconList()->count(), 0);
  // With no roots left, deleteDir returns at once and comboxChange(0) is out of range.
  lib->deleteDir();
  lib->comboxChange(0);
  EXPECT_TRUE(lib->roots().isEmpty());
  EXPECT_EQ(lib->rootCombo()->count(), 0);
}

TEST(ResourceRootsTest, ChineseLanguagePicksTheChineseMaterial) {
  QTemporaryDir dir;
  const QString languages = dir.filePath("Language");
  QDir().mkpath(languages);
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, languages + "/" + name);
  // The language table loads from copies in a temporary folder.
  loadLanguage(languages);
  setLanguage(ZEV_CHINESE_LANGUAGE);
  ASSERT_EQ(currentLanguage(), ZEV_CHINESE_LANGUAGE);
  const QStringList roots = ResourcesLib::builtInRoots();
  // Reset before the check, so a failing check still leaves later tests with the default table.
  resetLanguageTable();
  EXPECT_EQ(roots.mid(0, 3), (QStringList{appDirPath() + "/Resourse/Chinese/Images",
                                          appDirPath() + "/Resourse/Chinese/Media",
                                          appDirPath() + "/Resourse/Chinese/Tools"}));
}

}  // namespace
