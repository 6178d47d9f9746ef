// The overlay on a real X server (Xvfb) with a plain window beneath: where
// synthetic clicks land in desktop mode, expanded and collapsed, and in
// presentation mode; screenshots with a compositing manager running.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include "board/classroom/overlay/ppt_graphics_view.h"
#include "board/classroom/overlay/ppt_toolbar.h"
#include "board/classroom/overlay/ppt_view.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/tests/screen_test_util.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/input_region/input_region.h"
#include "board/objects/curve_object.h"
#include "board/scene/page_scene.h"
#include "platform/office/libreoffice.h"
#include "platform/pointer/pointer_input.h"
#include "platform/presentation/fake_presentation.h"
#include "platform/presentation/impress_presentation.h"
#include "platform/presentation/tests/suite_traces.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/installed.h"
#include "platform/starter/program_runner.h"

using namespace screen_test;

namespace {

// Counts the presses that reach a widget.
class PressCounter : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) ++presses;
    return false;
  }
};

// A plain window over the whole screen, something to look at under the overlay.
class Beneath : public QLabel {
 public:
  Beneath() {
    QPixmap p(1920, 1080);
    QPainter painter(&p);
    QLinearGradient g(0, 0, 1920, 1080);
    g.setColorAt(0, QColor(30, 80, 160));
    g.setColorAt(1, QColor(20, 140, 90));
    painter.fillRect(p.rect(), g);
    painter.setPen(Qt::white);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 48));
    painter.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("The desktop beneath"));
    painter.end();
    setPixmap(p);
    setGeometry(0, 0, 1920, 1080);
  }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

void click(int x, int y) {
  const int ax = int((x + 0.5) * 65536 / 1920);
  const int ay = int((y + 0.5) * 65536 / 1080);
  pointerInput().send(ax, ay, PointerButton::NoChange);
  settle(100);
  pointerInput().send(ax, ay, PointerButton::LeftDown);
  pointerInput().send(ax, ay, PointerButton::LeftUp);
  settle(300);
}

void toggle(PPT_Toolbar* t) {
  const QPoint at = t->mapToGlobal(QPoint(20, 20));
  click(at.x(), at.y());
}

void addStrokes(PageScene* page) {
  for (int k = 0; k < 3; ++k) {
    auto* stroke = new CurveObject;
    stroke->setColor(k == 1 ? QColor(255, 220, 0) : QColor(255, 0, 0));
    stroke->setPenWidth(6);
    QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&ink);
    for (int i = 0; i <= 60; ++i) {
      stroke->addPoint(QPointF(400 + i * 18, 500 + k * 90 + 60 * std::sin(i / 6.0)));
      stroke->drawNewSegments(&painter);
    }
    painter.end();
    stroke->finishStroke();
    page->pushAddObject(stroke, true);
  }
}

class Compositor {
 public:
  Compositor() {
    if (!QFile::exists(QStringLiteral("/usr/bin/xcompmgr"))) return;
    process_.start(QStringLiteral("/usr/bin/xcompmgr"), QStringList());
    process_.waitForStarted(3000);
    settle(500);
  }
  ~Compositor() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(3000);
  }

 private:
  QProcess process_;
};

class OverlayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(dir.isValid());
    setConfigPath(dir.filePath(QStringLiteral("config.ini")));
    beneath.show();
    settle();
  }
  QTemporaryDir dir;
  FakePrompts prompts;
  Beneath beneath;
};

TEST_F(OverlayX11, DesktopModeTakesClicksExpandedAndLetsThemThroughCollapsed) {
  Compositor compositor;
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  settle(500);
  PPT_GraphicsView* view = host.graphicsView();
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  addStrokes(view->currentPage());
  settle();
  screenshot(QStringLiteral("desktop_expanded"));

  click(300, 900);
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);

  toggle(view->toolbar());
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  counter.presses = 0;
  click(300, 900);
  EXPECT_EQ(counter.presses, 0);
  EXPECT_EQ(beneath.presses, 1);
  screenshot(QStringLiteral("desktop_collapsed"));

  // The collapsed toolbar still takes its own click and expands.
  toggle(view->toolbar());
  EXPECT_FALSE(view->toolbar()->isCollapsed());
  click(300, 900);
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 1);
  host.close();
}

TEST_F(OverlayX11, PresentationModeCollapsingOnlyNarrowsTheToolbar) {
  // Presentation mode needs one to show the slides through.
  NORVASH_NEEDS_INSTALLED(QFile::exists(QStringLiteral("/usr/bin/xcompmgr")), "xcompmgr");
  Compositor compositor;
  platform::FakePresentationFactory apps;
  const QString path = dir.filePath(QStringLiteral("talk.pptx"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK");
  }
  PPT_View host;
  ASSERT_TRUE(host.openPresentation(path));
  host.show();
  settle(500);
  PPT_GraphicsView* view = host.graphicsView();
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  toggle(view->toolbar());
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  click(300, 900);
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);
  host.close();
}

// The colour and width menus over the desktop overlay look as the board's
// own menus do (the board's skin), not as black boxes.
TEST_F(OverlayX11, ColourAndWidthMenusLookAsTheBoards) {
  Compositor compositor;
  QFile skin(QStringLiteral(":/UI/custom_blue.qss"));
  ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
  {
    PPT_View host;
    host.openScreenAnnotation();
    host.show();
    settle(500);
    PPT_Toolbar* bar = host.graphicsView()->toolbar();
    for (int id : {290, 260}) {
      QAction* action = bar->bar()->findAction(id);
      ASSERT_TRUE(action && action->menu());
      bar->slotActionClicked(action);
      settle(500);
      QMenu* menu = action->menu();
      ASSERT_TRUE(menu->isVisible());
      screenshot(id == 290 ? QStringLiteral("overlay_colour_menu") : QStringLiteral("overlay_width_menu"));
      const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      const QRect at(menu->mapToGlobal(QPoint(0, 0)), menu->size());
      // The menu's own background where no entry draws (its right margin),
      // and its entries' labels darker than it.
      const QColor background = shot.pixelColor(at.right() - 6, at.center().y());
      EXPECT_GT(background.lightness(), 150) << qPrintable(background.name());
      const QRect first = menu->actionGeometry(menu->actions().first()).translated(at.topLeft());
      int dark = 0;
      for (int y = first.top() + 2; y < first.bottom() - 2; ++y)
        for (int x = first.left() + 30; x < first.right() - 10; ++x)
          if (shot.pixelColor(x, y).lightness() < 100) ++dark;
      EXPECT_GT(dark, 2) << "no label drawn in menu " << id;
      menu->hide();
      settle();
    }
    host.close();
  }
  qApp->setStyleSheet(QString());
}

// Without a compositing manager: a picture of the desktop under the ink
// while expanded, the live desktop while collapsed.
TEST_F(OverlayX11, WithoutACompositingManagerTheDesktopIsPicturedUnderTheInk) {
  ASSERT_TRUE(inputRegion().compositing() == false) << "a compositing manager runs";
  const QImage desk = beneath.pixmap()->toImage();
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  settle(PPT_GraphicsView::kStillDelayMs + 700);
  PPT_GraphicsView* view = host.graphicsView();
  ASSERT_FALSE(view->still().isNull());
  addStrokes(view->currentPage());
  settle();
  screenshot(QStringLiteral("desktop_no_compositor_expanded"));
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  const auto close = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
  };
  // The desktop, not black, around the ink; the ink drawn over it.
  for (const QPoint& p : {QPoint(100, 900), QPoint(1800, 100), QPoint(1500, 1000)})
    EXPECT_TRUE(close(shot.pixelColor(p), desk.pixelColor(p))) << p.x() << "," << p.y() << " " << qPrintable(shot.pixelColor(p).name());
  int red = 0;
  for (int y = 420; y < 600; ++y)
    if (shot.pixelColor(400, y) == QColor(255, 0, 0)) ++red;
  EXPECT_GT(red, 0);
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  click(100, 900);
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);

  // Collapsed: the desktop as it is now, and clicks reach it.
  toggle(view->toolbar());
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  QPixmap changed(1920, 1080);
  changed.fill(QColor(200, 120, 40));
  beneath.setPixmap(changed);
  settle(500);
  screenshot(QStringLiteral("desktop_no_compositor_collapsed"));
  shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  for (const QPoint& p : {QPoint(100, 900), QPoint(400, 500), QPoint(1500, 1000)})
    EXPECT_EQ(shot.pixelColor(p), QColor(200, 120, 40)) << p.x() << "," << p.y();
  click(100, 900);
  EXPECT_EQ(beneath.presses, 1);

  // Expanded again: a fresh picture, of the changed desktop.
  toggle(view->toolbar());
  ASSERT_FALSE(view->toolbar()->isCollapsed());
  settle(PPT_GraphicsView::kStillDelayMs + 700);
  shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  // (The first click left a dot of ink at (100, 900).)
  EXPECT_TRUE(close(shot.pixelColor(1700, 900), QColor(200, 120, 40))) << qPrintable(shot.pixelColor(1700, 900).name());
  // The ink is still there.
  red = 0;
  for (int y = 420; y < 600; ++y)
    if (shot.pixelColor(400, y) == QColor(255, 0, 0)) ++red;
  EXPECT_GT(red, 0);
  screenshot(QStringLiteral("desktop_no_compositor_expanded_again"));
  host.close();
}

TEST_F(OverlayX11, WithoutACompositingManagerAPresentationIsRefusedWithAMessage) {
  platform::FakePresentationFactory apps;
  const QString path = dir.filePath(QStringLiteral("talk.pptx"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK");
  }
  PPT_View host;
  EXPECT_FALSE(host.openPresentation(path));
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_EQ(apps.show->created, 0);
}

// What the real suite's start left: its processes and its private folder.
struct SuiteTrace {
  qint64 group = 0;
  qint64 bridge = 0;
  QString folder;
  bool gone() const {
    for (int i = 0; i < 30; ++i) {
      if (suite_traces::processesOf(group, {}).isEmpty() && !suite_traces::running(bridge) &&
          !QFileInfo::exists(folder))
        return true;
      QThread::msleep(100);
    }
    return false;
  }
};

// The toolbar over a real slide show when the suite is here (it must be
// where CI=true). The overlay's own way out, its close command with the
// show running, ends the suite and leaves nothing; the same file then opens
// again at its first slide without any question.
TEST_F(OverlayX11, PresentationOverARunningShowClosesCleanAndReopens) {
  // Started first: the compositing manager is settled by the time the overlay shows.
  Compositor compositor;
  const QString office = platform::findOfficeProgram();
  NORVASH_NEEDS_INSTALLED(!office.isEmpty(), "the office suite");
  QDir().mkpath(dir.filePath(QStringLiteral("profile")));
  QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
  platform::RunRequest convert;
  convert.program = office;
  convert.arguments = platform::officeArguments(dir.filePath(QStringLiteral("profile")))
                      << QStringLiteral("--convert-to") << QStringLiteral("pptx:Impress MS PowerPoint 2007 XML")
                      << QStringLiteral("--outdir") << dir.path()
                      << QStringLiteral(PRESENTATION_FIXTURE_DIR "/three_slides.fodp");
  convert.environment = platform::officeEnvironment(dir.filePath(QStringLiteral("tmp")));
  convert.timeoutMs = 180000;
  platform::runProgram(convert);
  const QString pptx = dir.filePath(QStringLiteral("three_slides.pptx"));
  ASSERT_TRUE(QFileInfo(pptx).isFile());

  // The real backend, watched: its processes and folder are noted at start.
  SuiteTrace trace;
  platform::setPresentationFactory([&trace]() -> std::unique_ptr<platform::PresentationApp> {
    std::unique_ptr<platform::ImpressPresentation> app = platform::ImpressPresentation::start();
    if (app) trace = SuiteTrace{app->officeProcessId(), app->bridgeProcessId(), app->workFolder()};
    return app;
  });
  struct Restore {
    ~Restore() { platform::setPresentationFactory(nullptr); }
  } restore;

  {
    PPT_View host;
    // python3's UNO module is the one part the suite's presence does not vouch for.
    NORVASH_NEEDS_INSTALLED(host.openPresentation(pptx), "a slide show (python3's UNO module?)");
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
    host.show();
    settle(1500);
    PPT_GraphicsView* view = host.graphicsView();
    EXPECT_EQ(view->currentPage()->pageId(), 1);
    addStrokes(view->currentPage());
    QAction next;
    next.setData(73);
    view->actionClicked(&next);
    EXPECT_EQ(view->currentPage()->pageId(), 2);
    QAction previous;
    previous.setData(72);
    view->actionClicked(&previous);
    EXPECT_EQ(view->currentPage()->pageId(), 1);
    settle(1000);
    screenshot(QStringLiteral("presentation_toolbar"));
    EXPECT_TRUE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));
    QAction close;
    close.setData(10);
    view->actionClicked(&close);
    settle();
  }
  EXPECT_TRUE(trace.gone());
  EXPECT_FALSE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));

  const SuiteTrace first = trace;
  PPT_View again;
  ASSERT_TRUE(again.openPresentation(pptx));
  EXPECT_NE(trace.group, first.group);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
  again.show();
  settle(1500);
  EXPECT_EQ(again.graphicsView()->currentPage()->pageId(), 1);
  screenshot(QStringLiteral("presentation_reopened"));
  QAction close;
  close.setData(10);
  again.graphicsView()->actionClicked(&close);
  settle();
  EXPECT_TRUE(trace.gone());
  EXPECT_FALSE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));
}

}  // namespace
