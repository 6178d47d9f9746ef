// The dialogs as a person sees them, on a real X server (Xvfb): each in
// English and Chinese, under the start-up skin and under the golden skin
// (whose class list leaves out the function chooser and the download
// dialog). With ZEV_SCREENSHOT_DIR set the pictures are saved there.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/figure_object.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/shell/dialogs/base_config.h"
#include "board/shell/dialogs/info_dialogs.h"
#include "board/shell/dialogs/linker_setting.h"
#include "board/shell/dialogs/qup_config.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/timing.h"

#include <gtest/gtest.h>

namespace {

class DialogShots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    initBoardResources();
    ASSERT_TRUE(dir.isValid());
    setConfigPath(dir.filePath("config.ini"));
    const QString folder = dir.filePath("Language");
    QDir().mkpath(folder);
    for (const QString& file : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + file, folder + "/" + file);
    loadLanguage(folder);
    window = std::make_unique<QWidget>();
    window->resize(1024, 700);
    view = new GraphicsView(window.get());
    view->resize(1024, 700);
    PageScene* first = view->currentPage();
    first->pushAddObject(first->createFigure(0, QRectF(100, 100, 300, 200)), true);
    PageScene* second = view->newPage(QColor(230, 240, 255));
    second->pushAddObject(second->createFigure(2, QRectF(300, 150, 250, 250)), true);
    view->newPage();
  }
  void TearDown() override {
    window.reset();
    qApp->setStyleSheet(QString());
    resetLanguageTable();
    setConfigPath(QString());
  }
  static void useSkin(const QString& sheet) {
    QFile f(sheet);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(sheet);
    qApp->setStyleSheet(QString::fromUtf8(f.readAll()));
  }
  // Shows the dialog, saves its picture and checks that it was drawn.
  static void shoot(QDialog* dialog, const QString& name) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, testsupport::Scaled(60000)));
    // The widget's own rendering: nothing to wait for once it is shown.
    const QImage image = dialog->grab().toImage();
    const QString out = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
      QDir().mkpath(out);
      image.save(QDir(out).filePath(name + ".png"));
    }
    // Nothing squeezed below what its contents need.
    const QSize hint = dialog->minimumSizeHint();
    EXPECT_GE(dialog->width(), hint.width()) << qPrintable(name);
    // Drawn: more than one colour in the picture.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << qPrintable(name);
    dialog->close();
  }

  QTemporaryDir dir;
  FakePrompts prompts;
  std::unique_ptr<QWidget> window;
  GraphicsView* view = nullptr;
};

TEST_F(DialogShots, EveryDialogInBothLanguagesUnderBothSkins) {
  struct Skin {
    const char* name;
    const char* sheet;
  } skins[] = {{"blue", ":/UI/custom_blue.qss"}, {"golden", ":/UI/custom.qss"}};
  struct Language {
    const char* tag;
    QString name;
  } languages[] = {{"en", "English"}, {"zh", ZEV_CHINESE_LANGUAGE}};
  for (const Skin& skin : skins) {
    useSkin(QString::fromLatin1(skin.sheet));
    for (const Language& language : languages) {
      setLanguage(language.name);
      QCoreApplication::processEvents();
      const QString suffix = QStringLiteral("-%1-%2").arg(language.tag, skin.name);
      {
        BaseConfig settings(window.get());
        shoot(&settings, "base-config" + suffix);
      }
      {
        LinkerSetting link(view);
        link.setLinkerSetting(3, QString::number(view->pages().at(1)->pageId()), 0);
        shoot(&link, "linker-setting-page" + suffix);
      }
      {
        LinkerSetting link(view);
        link.setLinkerSetting(1, "https://example.com/lesson", 1);
        shoot(&link, "linker-setting-web" + suffix);
      }
      {
        QupConfig chooser(window.get());
        shoot(&chooser, "qup-config" + suffix);
      }
      {
        AboutDlg about;
        shoot(&about, "about" + suffix);
      }
      {
        AppDownloadDlg download(1);
        shoot(&download, "app-download" + suffix);
      }
    }
  }
}

}  // namespace
