// The overlay on a real X server (Xvfb) with a plain window beneath: where
// synthetic clicks land in desktop mode, expanded and collapsed, and in
// presentation mode; screenshots with a compositing manager running. Every
// judgement waits until the X server shows what it looks for.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QCursor>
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
#include "board/objects/common/tests/compositing_manager.h"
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

// A left click at (x, y) through the X server, once the pointer is there;
// true once `landed` holds (the click reached what takes it).
bool click(int x, int y, const std::function<bool()>& landed) {
  const int ax = int((x + 0.5) * 65536 / 1920);
  const int ay = int((y + 0.5) * 65536 / 1080);
  pointerInput().send(ax, ay, PointerButton::NoChange);
  if (!settleUntil([&] { return (QCursor::pos() - QPoint(x, y)).manhattanLength() <= 1; })) return false;
  pointerInput().send(ax, ay, PointerButton::LeftDown);
  pointerInput().send(ax, ay, PointerButton::LeftUp);
  return settleUntil(landed);
}

// Collapses or expands the toolbar by a click on it; true once it did.
bool toggle(PPT_Toolbar* t) {
  const bool was = t->isCollapsed();
  const QPoint at = t->mapToGlobal(QPoint(20, 20));
  return click(at.x(), at.y(), [t, was] { return t->isCollapsed() != was; });
}

// Colours within `tolerance` in each channel summed.
bool near(const QColor& a, const QColor& b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the first (red) stroke of addStrokes() on the screen.
int redInk(const QImage& shot) {
  int red = 0;
  for (int y = 420; y < 600; ++y)
    if (near(shot.pixelColor(400, y), QColor(255, 0, 0))) ++red;
  return red;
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

// A compositing manager for the test's life: where CI=true a missing
// xcompmgr fails, and one that does not take the compositing selection fails
// everywhere.
#define START_COMPOSITING_MANAGER(name)                                               \
  NORVASH_NEEDS_INSTALLED(CompositingManager::installed(), "xcompmgr");              \
  CompositingManager name;                                                            \
  ASSERT_TRUE(name.running()) << "xcompmgr started but no compositing manager owns the selection"

class OverlayX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onX11()) GTEST_SKIP() << "needs an X server";
    ASSERT_TRUE(dir.isValid());
    setConfigPath(dir.filePath(QStringLiteral("config.ini")));
    beneath.show();
    const QImage desk = beneath.pixmap(Qt::ReturnByValue).toImage();
    ASSERT_TRUE(screenShows([&](const QImage& shot) {
      return near(shot.pixelColor(100, 900), desk.pixelColor(100, 900)) &&
             near(shot.pixelColor(1800, 100), desk.pixelColor(1800, 100));
    })) << "the window beneath never showed";
  }
  QTemporaryDir dir;
  FakePrompts prompts;
  Beneath beneath;
};

TEST_F(OverlayX11, DesktopModeTakesClicksExpandedAndLetsThemThroughCollapsed) {
  START_COMPOSITING_MANAGER(compositor);
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  PPT_GraphicsView* view = host.graphicsView();
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  const auto presses = [&] { return counter.presses + beneath.presses; };
  addStrokes(view->currentPage());
  ASSERT_TRUE(exposed(&host));
  ASSERT_TRUE(screenShows([](const QImage& shot) { return redInk(shot) > 0; })) << "the ink never showed";
  screenshot(QStringLiteral("desktop_expanded"));

  ASSERT_TRUE(click(300, 900, [&] { return presses() == 1; }));
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);

  ASSERT_TRUE(toggle(view->toolbar()));
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  counter.presses = 0;
  ASSERT_TRUE(click(300, 900, [&] { return presses() == 1; }));
  EXPECT_EQ(counter.presses, 0);
  EXPECT_EQ(beneath.presses, 1);
  screenshot(QStringLiteral("desktop_collapsed"));

  // The collapsed toolbar still takes its own click and expands.
  ASSERT_TRUE(toggle(view->toolbar()));
  EXPECT_FALSE(view->toolbar()->isCollapsed());
  ASSERT_TRUE(click(300, 900, [&] { return presses() == 2; }));
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 1);
  host.close();
}

TEST_F(OverlayX11, PresentationModeCollapsingOnlyNarrowsTheToolbar) {
  // Presentation mode needs one to show the slides through.
  START_COMPOSITING_MANAGER(compositor);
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
  PPT_GraphicsView* view = host.graphicsView();
  ASSERT_TRUE(exposed(&host));
  ASSERT_TRUE(exposed(view->toolbar()));
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  ASSERT_TRUE(toggle(view->toolbar()));
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  ASSERT_TRUE(click(300, 900, [&] { return counter.presses + beneath.presses == 1; }));
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);
  host.close();
}

// The colour and width menus over the desktop overlay look as the board's
// own menus do (the board's skin), not as black boxes.
TEST_F(OverlayX11, ColourAndWidthMenusLookAsTheBoards) {
  START_COMPOSITING_MANAGER(compositor);
  QFile skin(QStringLiteral(":/UI/custom_blue.qss"));
  ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
  {
    PPT_View host;
    host.openScreenAnnotation();
    host.show();
    ASSERT_TRUE(exposed(&host));
    PPT_Toolbar* bar = host.graphicsView()->toolbar();
    for (int id : {290, 260}) {
      QAction* action = bar->bar()->findAction(id);
      ASSERT_TRUE(action && action->menu());
      bar->slotActionClicked(action);
      QMenu* menu = action->menu();
      ASSERT_TRUE(exposed(menu));
      // The menu's own background where no entry draws (its right margin),
      // and its entries' labels darker than it.
      QColor background;
      int dark = 0;
      const auto look = [&](const QImage& shot) {
        const QRect at(menu->mapToGlobal(QPoint(0, 0)), menu->size());
        background = shot.pixelColor(at.right() - 6, at.center().y());
        const QRect first = menu->actionGeometry(menu->actions().first()).translated(at.topLeft());
        dark = 0;
        for (int y = first.top() + 2; y < first.bottom() - 2; ++y)
          for (int x = first.left() + 30; x < first.right() - 10; ++x)
            if (shot.pixelColor(x, y).lightness() < 100) ++dark;
        return background.lightness() > 150 && dark > 2;
      };
      screenShows(look);
      screenshot(id == 290 ? QStringLiteral("overlay_colour_menu") : QStringLiteral("overlay_width_menu"));
      EXPECT_GT(background.lightness(), 150) << qPrintable(background.name());
      EXPECT_GT(dark, 2) << "no label drawn in menu " << id;
      menu->hide();
      ASSERT_TRUE(settleUntil([menu] { return !menu->isVisible(); }));
    }
    host.close();
  }
  qApp->setStyleSheet(QString());
}

// Without a compositing manager: a picture of the desktop under the ink
// while expanded, the live desktop while collapsed.
TEST_F(OverlayX11, WithoutACompositingManagerTheDesktopIsPicturedUnderTheInk) {
  ASSERT_TRUE(inputRegion().compositing() == false) << "a compositing manager runs";
  const QImage desk = beneath.pixmap(Qt::ReturnByValue).toImage();
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  PPT_GraphicsView* view = host.graphicsView();
  ASSERT_TRUE(settleUntil([view] { return !view->still().isNull(); })) << "no picture of the desktop taken";
  addStrokes(view->currentPage());
  // The desktop, not black, around the ink; the ink drawn over it.
  const QList<QPoint> around{QPoint(100, 900), QPoint(1800, 100), QPoint(1500, 1000)};
  QImage shot;
  screenShows([&](const QImage& s) {
    for (const QPoint& p : around)
      if (!near(s.pixelColor(p), desk.pixelColor(p))) return false;
    return redInk(s) > 0;
  }, &shot);
  screenshot(QStringLiteral("desktop_no_compositor_expanded"));
  for (const QPoint& p : around)
    EXPECT_TRUE(near(shot.pixelColor(p), desk.pixelColor(p))) << p.x() << "," << p.y() << " " << qPrintable(shot.pixelColor(p).name());
  EXPECT_GT(redInk(shot), 0);
  PressCounter counter;
  view->viewport()->installEventFilter(&counter);
  ASSERT_TRUE(click(100, 900, [&] { return counter.presses + beneath.presses == 1; }));
  EXPECT_EQ(counter.presses, 1);
  EXPECT_EQ(beneath.presses, 0);

  // Collapsed: the desktop as it is now, and clicks reach it.
  ASSERT_TRUE(toggle(view->toolbar()));
  ASSERT_TRUE(view->toolbar()->isCollapsed());
  QPixmap changed(1920, 1080);
  changed.fill(QColor(200, 120, 40));
  beneath.setPixmap(changed);
  const QList<QPoint> live{QPoint(100, 900), QPoint(400, 500), QPoint(1500, 1000)};
  screenShows([&](const QImage& s) {
    for (const QPoint& p : live)
      if (s.pixelColor(p) != QColor(200, 120, 40)) return false;
    return true;
  }, &shot);
  screenshot(QStringLiteral("desktop_no_compositor_collapsed"));
  for (const QPoint& p : live) EXPECT_EQ(shot.pixelColor(p), QColor(200, 120, 40)) << p.x() << "," << p.y();
  ASSERT_TRUE(click(100, 900, [&] { return counter.presses + beneath.presses == 2; }));
  EXPECT_EQ(beneath.presses, 1);

  // Expanded again: a fresh picture, of the changed desktop, with the ink
  // still over it. (The first click left a dot of ink at (100, 900).)
  ASSERT_TRUE(toggle(view->toolbar()));
  ASSERT_FALSE(view->toolbar()->isCollapsed());
  screenShows([](const QImage& s) { return near(s.pixelColor(1700, 900), QColor(200, 120, 40)) && redInk(s) > 0; },
              &shot);
  EXPECT_TRUE(near(shot.pixelColor(1700, 900), QColor(200, 120, 40))) << qPrintable(shot.pixelColor(1700, 900).name());
  EXPECT_GT(redInk(shot), 0);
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
    return testsupport::PollUntil(
        [this] {
          return suite_traces::processesOf(group, {}).isEmpty() && !suite_traces::running(bridge) &&
                 !QFileInfo::exists(folder);
        },
        testsupport::Scaled(suite_traces::kEndMs), [] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          QThread::msleep(50);
        });
  }
};

// The toolbar over a real slide show when the suite is here (it must be
// where CI=true). The overlay's own way out, its close command with the
// show running, ends the suite and leaves nothing; the same file then opens
// again at its first slide without any question.
TEST_F(OverlayX11, PresentationOverARunningShowClosesCleanAndReopens) {
  START_COMPOSITING_MANAGER(compositor);
  const QString office = platform::findOfficeProgram();
  NORVASH_NEEDS_INSTALLED(!office.isEmpty(), "the office suite");
  // The one part the suite's presence does not vouch for.
  NORVASH_NEEDS_INSTALLED(suite_traces::pythonHasUno(), "python3's UNO module");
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
    std::unique_ptr<platform::ImpressPresentation> app = platform::ImpressPresentation::start(
        QString(), QString(), testsupport::Scaled(180000));  // a crowded first start may pass the user's minute
    if (app) trace = SuiteTrace{app->officeProcessId(), app->bridgeProcessId(), app->workFolder()};
    return app;
  });
  struct Restore {
    ~Restore() { platform::setPresentationFactory(nullptr); }
  } restore;

  {
    PPT_View host;
    ASSERT_TRUE(host.openPresentation(pptx));
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
    host.show();
    ASSERT_TRUE(exposed(&host));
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
    EXPECT_TRUE(screenShows([](const QImage& shot) { return redInk(shot) > 0; })) << "the ink never showed";
    screenshot(QStringLiteral("presentation_toolbar"));
    EXPECT_TRUE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));
    QAction close;
    close.setData(10);
    view->actionClicked(&close);
  }
  EXPECT_TRUE(trace.gone());
  EXPECT_FALSE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));

  const SuiteTrace first = trace;
  PPT_View again;
  ASSERT_TRUE(again.openPresentation(pptx));
  EXPECT_NE(trace.group, first.group);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
  again.show();
  ASSERT_TRUE(exposed(&again));
  ASSERT_TRUE(exposed(again.graphicsView()->toolbar()));
  EXPECT_EQ(again.graphicsView()->currentPage()->pageId(), 1);
  screenshot(QStringLiteral("presentation_reopened"));
  QAction close;
  close.setData(10);
  again.graphicsView()->actionClicked(&close);
  EXPECT_TRUE(trace.gone());
  EXPECT_FALSE(QFileInfo::exists(suite_traces::lockFileOf(pptx)));
}

}  // namespace
