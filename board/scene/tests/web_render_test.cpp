// A web object drawn away from any view (the page list's thumbnail, an
// export, a page sent to the class) under the board's style sheets: a page
// with text fields draws, and as a view on the page shows it. A formula
// holding form controls draws there as its preview in the formula panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/math_object.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/mathml_renderer.h"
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

// The formula panel's preview: the document painted on a widget, over the
// page's colour.
class Preview : public QWidget {
 public:
  Preview(const QString& markup, const QSize& size) {
    document_.setBaseFontPointSize(26);
    document_.setContent(markup);
    resize(size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kBody);
    document_.paint(&p, QPointF(0, 0));
  }

 private:
  MathmlDocument document_;
};

TEST_P(WebObjectDrawing, FormulasWithFormControlsDrawAsTheirPreview) {
  const QPoint at(200, 100);
  for (const char* control : {"<input value='answer'/>", "<textarea>answer</textarea>",
                              "<select><option>answer</option></select>", "<button>answer</button>"}) {
    SCOPED_TRACE(control);
    const QString markup = QStringLiteral("<math><mi>x</mi><mo>=</mo><mtext>%1</mtext></math>").arg(control);
    PageScene page(&view);
    page.setSceneRect(0, 0, 1920, 1080);
    page.setPageColor(kBody);
    auto* math = new MathObject;
    ASSERT_TRUE(math->setMathML(markup));
    math->setFontSize(26);
    math->setRect(QRectF(at, QSizeF(200, 100)));
    page.addObject(math);
    const QSize size = math->rect().size().toSize();
    ASSERT_GE(size.width(), 100);

    // The page list's thumbnail and the page at full size, as an export
    // draws it: the formula where it lies, as its preview shows it.
    const QImage thumb = page.renderToPixmap(480, 270).toImage();
    const QRect thumbFormula(at / 4, size / 4);
    EXPECT_GE(thumbFormula.width() * thumbFormula.height() - countNear(thumb, thumbFormula, kBody, 24), 20);
    const QImage drawn = page.renderToPixmap(1920, 1080).toImage().copy(QRect(at, size));
    Preview preview(markup, size);
    const QImage shown = preview.grab().toImage().convertToFormat(drawn.format());
    ASSERT_EQ(shown.size(), drawn.size());
    // Text drawn over transparency first blends a shade apart at its edges;
    // a control drawn by other rules (no box) differs over its whole box.
    int differ = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QColor a = drawn.pixelColor(x, y), b = shown.pixelColor(x, y);
        differ += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
      }
    EXPECT_LE(differ, drawn.width() * drawn.height() / 30) << "pixels unlike the preview's";
    // The control drew: its box is not the page's colour.
    EXPECT_GE(size.width() * size.height() - countNear(drawn, QRect(QPoint(), size), kBody, 24), 600);
    if (!qEnvironmentVariableIsEmpty("ZEV_SCREENSHOT_DIR")) {
      const QString dir = QString::fromLocal8Bit(qgetenv("ZEV_SCREENSHOT_DIR"));
      const QString tag = QString::fromLatin1(control).section(QLatin1Char(' '), 0, 0).section(QLatin1Char('>'), 0, 0);
      const QString name = tag.mid(1) + QLatin1Char('_') + QString::fromLatin1(GetParam()).mid(5).section('.', 0, 0);
      drawn.save(dir + QStringLiteral("/formula_drawn_") + name + ".png");
      shown.save(dir + QStringLiteral("/formula_preview_") + name + ".png");
      thumb.copy(thumbFormula.adjusted(-10, -10, 10, 10)).save(dir + QStringLiteral("/formula_thumb_") + name + ".png");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BoardSkins, WebObjectDrawing,
                         ::testing::Values(":/UI/custom_blue.qss", ":/UI/custom_golden.qss"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return QString::fromLatin1(info.param).mid(5).section('.', 0, 0).toStdString();
                         });

}  // namespace
