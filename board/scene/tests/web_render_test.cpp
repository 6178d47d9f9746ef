// A web object drawn away from any view (the page list's thumbnail, an
// export, a page sent to the class) under the board's style sheets: a page
// with text fields draws, and as a view on the page shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/tests/form_pages.h"
#include "board/objects/url_object.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/scene_test_util.h"
#include "testing/support/timing.h"

namespace {

bool waitFor(const std::function<bool()>& done) {
  return testsupport::PollUntil(done, testsupport::Scaled(60000),
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

using formpages::countNear;

const QColor kBody = formpages::background();

class WebObjectDrawing : public ::testing::TestWithParam<const char*> {
 public:
  void SetUp() override {
    initBoardResources();
    QFile skin(QString::fromLatin1(GetParam()));
    ASSERT_TRUE(skin.open(QIODevice::ReadOnly)) << GetParam();
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
  }
  void TearDown() override { qApp->setStyleSheet(QString()); }

  DesktopSizeOverride desktop{1920, 1080};
  FakeView view;
};

TEST_P(WebObjectDrawing, FormPagesDrawInThumbnailsAsTheViewShowsThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QRect object(200, 100, 600, 400);
  const QRect web(object.x(), object.y() + 28, object.width(), object.height() - 28);
  for (const formpages::Page& row : formpages::kPages) {
    SCOPED_TRACE(row.name);
    const QString file = dir.filePath(QString::fromLatin1(row.name) + QStringLiteral(".html"));
    ASSERT_TRUE(formpages::write(file, row));
    PageScene page(&view);
    page.setSceneRect(0, 0, 1920, 1080);
    auto* url = new UrlObject;
    url->setRect(object);
    QSignalSpy loaded(url->webView(), &QGraphicsWebView::loadFinished);
    page.addObject(url);
    url->setUrl(QUrl::fromLocalFile(file).toString());
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }));
    ASSERT_TRUE(loaded.first().value(0).toBool());

    // The page list's thumbnail of a page no view shows (a document just
    // opened): the page's colour fills the object below its bar.
    const QImage thumb = page.renderToPixmap(480, 270).toImage();
    const QRect thumbWeb(web.x() / 4 + 2, web.y() / 4 + 2, web.width() / 4 - 4, web.height() / 4 - 4);
    EXPECT_GE(countNear(thumb, thumbWeb, kBody, 24), thumbWeb.width() * thumbWeb.height() * 3 / 4);

    // At full size, what a view on the page shows, pixel for pixel.
    const QImage drawn = page.renderToPixmap(1920, 1080).toImage().copy(web);
    QGraphicsView shown(&page);
    shown.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown.setSceneRect(web);
    shown.resize(web.size() + QSize(40, 40));
    shown.show();
    ASSERT_TRUE(waitFor([&] { return shown.viewport()->width() >= web.width(); }));
    const QImage onView = shown.viewport()->grab(QRect(shown.mapFromScene(web.topLeft()), web.size())).toImage();
    ASSERT_EQ(onView.size(), drawn.size());
    int differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) differ += drawn.pixel(x, y) != onView.pixel(x, y);
    EXPECT_LE(differ, drawn.width() * drawn.height() / 200) << "pixels unlike the view's";
    // The controls themselves drew: the page's colour does not fill their band.
    const QRect band(0, 36, 300, 60);
    EXPECT_GE(band.width() * band.height() - countNear(drawn, band, kBody, 24), 100);
    if (!qEnvironmentVariableIsEmpty("ZEV_SCREENSHOT_DIR")) {
      const QString name = QString::fromLatin1(row.name) + QLatin1Char('_') + QString::fromLatin1(GetParam()).mid(5);
      thumb.save(QString::fromLocal8Bit(qgetenv("ZEV_SCREENSHOT_DIR")) + QStringLiteral("/web_thumb_") + name + ".png");
      drawn.save(QString::fromLocal8Bit(qgetenv("ZEV_SCREENSHOT_DIR")) + QStringLiteral("/web_drawn_") + name + ".png");
      onView.save(QString::fromLocal8Bit(qgetenv("ZEV_SCREENSHOT_DIR")) + QStringLiteral("/web_view_") + name + ".png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BoardSkins, WebObjectDrawing,
                         ::testing::Values(":/UI/custom_blue.qss", ":/UI/custom_golden.qss"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return QString::fromLatin1(info.param).mid(5).section('.', 0, 0).toStdString();
                         });

}  // namespace
