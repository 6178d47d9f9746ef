/*
 * Unit tests of the overlay on the shared fixture's fake desktop, prompts, input region and slide
 * show. They cover the toolbar's buttons, widths, menus, placement, collapsing and dragging; one
 * page per slide with settings carried across; failed starts; every way of closing; the shared
 * colour dialog; drawing; and the still picture used without compositing. Each test builds a
 * PPT_View and opens a presentation or a screen annotation. It drives the view through `run`,
 * which hands actionClicked a QAction carrying an id, or through synthetic mouse events, then
 * reads what the fakes recorded.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtGui/QPainter>
#include <QtWidgets/QUndoStack>

#include "board/classroom/overlay/ppt_graphics_view.h"
#include "board/classroom/overlay/ppt_toolbar.h"
#include "board/classroom/overlay/ppt_view.h"
#include "board/classroom/overlay/tests/overlay_test_util.h"
#include "board/objects/common/language.h"
#include "board/objects/common/tests/stroke_shapes.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/pen_curves.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/placed_view_check.h"
#include "platform/screen/screen_grab.h"
#include "testing/support/timing.h"

namespace {

using overlaytest::OverlayFixture;
using overlaytest::run;

// Ids in the bar's order, duplicates kept, so a comparison checks order and repeats as well as
// membership.
QList<int> actionIds(const PPT_Toolbar& toolbar) {
  QList<int> ids;
  for (QAction* a : toolbar.bar()->actions()) ids << a->data().toInt();
  return ids;
}

class Toolbar : public OverlayFixture {};

TEST_F(Toolbar, ButtonsWidthsAndPlaceBySelectionModeAndCatalogue) {
  // Well-formed XML with another root element: its one entry must give no button.
  const QString otherRoot = dir.path() + QStringLiteral("/other.xml");
  {
    QFile f(otherRoot);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<menus><action id=\"191\" icon=\"pen_pencil.png\" caption=\"x\"/></menus>");
  }
  const QString twenty = QStringLiteral("191,192,193,195,196,231,233,150,251,211,213,214,215,216,49,50,21,22,23,25");
  // parts counts every comma-separated entry, empty or unknown ones included, and the width is
  // built from it. "191,,191" has 3 parts but 2 buttons, "999" has 1 part and none, and the empty
  // string still counts as 1 part.
  struct Selection {
    QString ids;
    int parts;
    QList<int> buttons;
  } selections[] = {
      {QStringLiteral("191,193,50,231,233"), 5, {191, 193, 50, 231, 233}},
      {QString(), 1, {}},
      {QStringLiteral("191,,191"), 3, {191, 191}},
      {QStringLiteral("999"), 1, {}},
      {twenty, 20, {191, 192, 193, 195, 196, 231, 233, 150, 251, 211, 213, 214, 215, 216, 49, 50, 21, 22, 23, 25}},
  };
  // An unusable catalogue leaves the bar with no actions at all, not even the fixed tail, and the
  // width falls back to the desktop extra of 210 in either mode.
  struct Catalogue {
    const char* name;
    QString path;
    bool usable;
  } catalogues[] = {
      {"present", QString::fromLatin1(PPT_Toolbar::kDefaultCatalogue), true},
      {"missing", dir.path() + QStringLiteral("/none.xml"), false},
      {"other root", otherRoot, false},
  };
  for (const Selection& s : selections) {
    selectIds(s.ids);
    for (bool presentationMode : {false, true}) {
      for (const Catalogue& c : catalogues) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(s.ids).arg(presentationMode).arg(QLatin1String(c.name)).toStdString());
        PPT_Toolbar toolbar(presentationMode, nullptr, c.path);
        QList<int> expected;
        if (c.usable) {
          expected = s.buttons;
          // Presentation mode puts 72 and 73 after the chosen buttons; the colour menu, width menu
          // and close command (290, 260, 10) always end the bar.
          if (presentationMode) expected << 72 << 73;
          expected << 290 << 260 << 10;
        }
        EXPECT_EQ(actionIds(toolbar), expected);
        // For the first selection, 5 * 40 + 210 = 410 in desktop mode and 5 * 40 + 270 = 470 with
        // slides. For the empty one, 1 * 40 + 210 = 250.
        const int extra = presentationMode && c.usable ? 270 : 210;
        EXPECT_EQ(toolbar.width(), s.parts * 40 + extra);
        // While expanded, fullWidth() and width() agree; fullWidth() is what an expand restores.
        EXPECT_EQ(toolbar.fullWidth(), toolbar.width());
        EXPECT_EQ(toolbar.height(), 42);
      }
    }
  }
}

TEST_F(Toolbar, MenusHoldTheColoursAndWidthsInOrder) {
  PPT_Toolbar toolbar(false, nullptr);
  QAction* colour = toolbar.bar()->findAction(290);
  QAction* width = toolbar.bar()->findAction(260);
  ASSERT_TRUE(colour && colour->menu() && width && width->menu());
  QList<int> colours, widths;
  for (QAction* a : colour->menu()->actions()) colours << a->data().toInt();
  for (QAction* a : width->menu()->actions()) widths << a->data().toInt();
  EXPECT_EQ(colours, (QList<int>{291, 292, 293, 294, 295, 296, 297, 298, 299, 300}));
  EXPECT_EQ(widths, (QList<int>{261, 262, 263, 264, 265, 266, 267, 268, 269}));
  // A menu entry reaches the view as the entry itself.
  qRegisterMetaType<QAction*>();
  QSignalSpy clicked(&toolbar, &PPT_Toolbar::actionClicked);
  // Opening the menu wires its entries to actionClicked; triggering the second entry must emit
  // exactly once with that entry.
  toolbar.slotActionClicked(colour);
  colour->menu()->actions()[1]->trigger();
  ASSERT_EQ(clicked.size(), 1);
  EXPECT_EQ(clicked[0][0].value<QAction*>()->data().toInt(), 292);
  colour->menu()->hide();
  // Opening the menu again leaves one connection.
  toolbar.slotActionClicked(colour);
  colour->menu()->actions()[0]->trigger();
  EXPECT_EQ(clicked.size(), 2);
  colour->menu()->hide();
}

TEST_F(Toolbar, PlacedCentredAtTheTopOrOnTheBottomEdge) {
  PPT_View desk;
  desk.openScreenAnnotation();
  PPT_Toolbar* t = desk.graphicsView()->toolbar();
  // Desktop mode centres the bar 200 px from the top: (1920 - 410) / 2 = 755.
  EXPECT_EQ(t->pos(), QPoint((1920 - 5 * 40 - 210) / 2, 200));

  PPT_View host;
  ASSERT_TRUE(host.openPresentation(presentation));
  t = host.graphicsView()->toolbar();
  EXPECT_EQ(t->width(), 5 * 40 + 270);
  // Presentation mode centres it on the bottom edge: x = (1920 - 470) / 2 = 725, y = 1080 - 42 =
  // 1038.
  EXPECT_EQ(t->pos(), QPoint((1920 - 5 * 40 - 270) / 2, 1080 - 42));
}

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
  // Sent straight to the widget, so no window system is involved. The left button is held for
  // press and move and released for release, and the global position is derived from the widget's.
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(Toolbar, LogoClickTogglesAndADragMoves) {
  PPT_View host;
  host.openScreenAnnotation();
  PPT_GraphicsView* view = host.graphicsView();
  PPT_Toolbar* t = view->toolbar();
  const int full = t->width();
  QSignalSpy icon(t, &PPT_Toolbar::iconClicked);
  const QPoint start = t->pos();

  // Under 10 px apart: a click.
  mouse(t, QEvent::MouseButtonPress, {20, 20});
  mouse(t, QEvent::MouseButtonRelease, {26, 26});
  // Collapsing narrows the bar to 46 px; iconClicked carries true for collapse and false for
  // expand.
  EXPECT_EQ(t->width(), 46);
  ASSERT_EQ(icon.size(), 1);
  EXPECT_TRUE(icon[0][0].toBool());
  mouse(t, QEvent::MouseButtonPress, {20, 20});
  mouse(t, QEvent::MouseButtonRelease, {20, 29});
  EXPECT_EQ(t->width(), full);
  ASSERT_EQ(icon.size(), 2);
  EXPECT_FALSE(icon[1][0].toBool());
  EXPECT_EQ(t->pos(), start);

  // 10 px or more: the toolbar follows the pointer and keeps its width.
  mouse(t, QEvent::MouseButtonPress, {20, 20});
  mouse(t, QEvent::MouseMove, {30, 20});
  // The bar moves by the pointer's 10 px offset.
  EXPECT_EQ(t->pos(), start + QPoint(10, 0));
  // The pointer is still over the logo, 10 px from where it was pressed.
  mouse(t, QEvent::MouseButtonRelease, {20, 20});
  EXPECT_EQ(t->width(), full);
  EXPECT_EQ(icon.size(), 2);
}

TEST_F(Toolbar, CollapsingTheDesktopOverlayLetsInputThroughOutsideTheToolbar) {
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  PPT_GraphicsView* view = host.graphicsView();
  PPT_Toolbar* t = view->toolbar();
  mouse(t, QEvent::MouseButtonPress, {20, 20});
  mouse(t, QEvent::MouseButtonRelease, {20, 20});
  QRegion r;
  // Collapsed in desktop mode, the host takes input only inside the bar's 46 x 42 rectangle, and
  // the page turns fully transparent (alpha 0).
  ASSERT_TRUE(region.isRestricted(&host, &r));
  EXPECT_EQ(r, QRegion(QRect(t->pos(), QSize(46, 42))));
  EXPECT_EQ(view->currentPage()->pageColor(), QColor(255, 255, 255, 0));
  // Dragged elsewhere, the region goes along.
  t->move(300, 400);
  ASSERT_TRUE(region.isRestricted(&host, &r));
  EXPECT_EQ(r, QRegion(QRect(300, 400, 46, 42)));
  mouse(t, QEvent::MouseButtonPress, {20, 20});
  mouse(t, QEvent::MouseButtonRelease, {20, 20});
  // Expanding lifts the restriction and the page returns to alpha 1.
  EXPECT_FALSE(region.isRestricted(&host));
  EXPECT_EQ(view->currentPage()->pageColor(), QColor(255, 255, 255, 1));

  // In presentation mode collapsing only narrows the toolbar.
  PPT_View shown;
  ASSERT_TRUE(shown.openPresentation(presentation));
  PPT_Toolbar* pt = shown.graphicsView()->toolbar();
  mouse(pt, QEvent::MouseButtonPress, {20, 20});
  mouse(pt, QEvent::MouseButtonRelease, {20, 20});
  EXPECT_EQ(pt->width(), 46);
  EXPECT_FALSE(region.isRestricted(&shown));
  EXPECT_EQ(shown.graphicsView()->currentPage()->pageColor(), QColor(255, 255, 255, 1));
}

class Slides : public OverlayFixture {};

TEST_F(Slides, EachSlideKeepsItsPageAndTheSettingsCarryOver) {
  // The fake show's second slide has one animation step, so the second "next" on it changes the
  // position but not the slide.
  show().effects = {0, 1, 0};
  PPT_View host;
  ASSERT_TRUE(host.openPresentation(presentation));
  PPT_GraphicsView* view = host.graphicsView();
  EXPECT_EQ(show().openedPath, presentation);
  EXPECT_TRUE(show().calls.contains(QStringLiteral("run")));
  ASSERT_EQ(view->pages().size(), 1);
  PageScene* first = view->currentPage();
  EXPECT_EQ(first->pageId(), 1);
  EXPECT_EQ(view->scene(), first);
  // A fresh presentation page starts in mode 2 with a red pen.
  EXPECT_EQ(first->drawMode, 2);
  EXPECT_EQ(first->penColor, QColor(255, 0, 0));

  // A stroke kept on the first page proves that returning to it finds the same page, not a new
  // one.
  auto* stroke = new CurveObject;
  stroke->addPoint({10, 10});
  stroke->addPoint({50, 60});
  stroke->finishStroke();
  first->pushAddObject(stroke, true);
  run(view, 293);  // blue
  run(view, 265);  // width 7
  run(view, 193);  // highlighter
  run(view, 215);  // an ellipse figure, on this page only
  EXPECT_EQ(first->drawMode, 11);

  run(view, 73);
  ASSERT_EQ(view->pages().size(), 2);
  PageScene* second = view->currentPage();
  EXPECT_EQ(second->pageId(), 2);
  EXPECT_EQ(second->penColor, QColor(0, 0, 255));
  EXPECT_EQ(second->penWidth, 7);
  // Colour, width and pen kind carry to the new page; the figure mode 11 stays behind on the
  // first.
  EXPECT_EQ(second->drawMode, 6);
  EXPECT_TRUE(second->objectList().isEmpty());

  // The second slide's animation step: the slide and its page stay.
  run(view, 73);
  EXPECT_EQ(show().position, 2);
  EXPECT_EQ(view->currentPage(), second);
  EXPECT_EQ(view->pages().size(), 2);

  run(view, 73);
  EXPECT_EQ(view->currentPage()->pageId(), 3);
  run(view, 72);
  run(view, 72);
  EXPECT_EQ(view->currentPage(), second);
  run(view, 72);
  EXPECT_EQ(view->currentPage(), first);
  EXPECT_EQ(view->scene(), first);
  EXPECT_EQ(first->objectList().size(), 1);
  // Revisiting slides reuses their pages, so three slides give three pages.
  EXPECT_EQ(view->pages().size(), 3);

  // A show that no longer answers reads as slide 0.
  show().answering = false;
  run(view, 73);
  EXPECT_EQ(view->currentPage()->pageId(), 0);
  EXPECT_EQ(view->shownSlide(), 0);
}

TEST_F(Slides, AColourChosenOnOneSlideLeavesAnotherSlidesSelectionAlone) {
  PPT_View host;
  ASSERT_TRUE(host.openPresentation(presentation));
  PPT_GraphicsView* view = host.graphicsView();
  PageScene* first = view->currentPage();
  auto* stroke = new CurveObject;
  stroke->setColor(Qt::green);
  stroke->addPoint({10, 10});
  stroke->addPoint({50, 60});
  stroke->finishStroke();
  first->pushAddObject(stroke, true);
  stroke->setSelected(true);
  const int steps = first->undoStack()->count();

  run(view, 73);
  PageScene* second = view->currentPage();
  ASSERT_NE(second, first);
  // Chosen while the second page is shown: the first page's selected green stroke keeps its colour
  // and gains no undo step. Yet the pen setting still lands there, as (226, 0, 218) and width 30.
  run(view, 298);
  run(view, 269);
  EXPECT_EQ(stroke->color(), QColor(Qt::green));
  EXPECT_EQ(first->undoStack()->count(), steps);
  // The setting itself reached every page.
  EXPECT_EQ(first->penColor, QColor(226, 0, 218));
  EXPECT_EQ(first->penWidth, 30);

  // On the page shown, the selection takes it.
  run(view, 72);
  // On the page in view, the colour applies to the selection as one undoable step.
  run(view, 292);
  EXPECT_EQ(stroke->color(), QColor(0, 0, 0));
  EXPECT_EQ(first->undoStack()->count(), steps + 1);
}

TEST_F(Slides, ARecognisedEllipseBecomesOneFreePathFigureOnTheSlidePage) {
  PPT_View host;
  ASSERT_TRUE(host.openPresentation(presentation));
  PPT_GraphicsView* view = host.graphicsView();
  run(view, 73);
  PageScene* page = view->currentPage();
  IntelligenceCurve curve;
  for (const QPointF& p : ellipseStroke({600, 400}, 200, 120, 0, 80)) curve.addPoint(p);
  // Recognition replaces the free stroke with one FigureObject of kind 21, added as a single undo
  // step on the shown slide's page only.
  view->figureRecognize(&curve);
  ASSERT_EQ(page->objectList().size(), 1);
  EXPECT_EQ(page->undoStack()->count(), 1);
  auto* figure = qobject_cast<FigureObject*>(page->objectList().first());
  ASSERT_TRUE(figure);
  EXPECT_EQ(figure->figureKind(), 21);
  EXPECT_TRUE(view->pages().first()->objectList().isEmpty());
}

TEST_F(Slides, AFailedStartShowsTheErrorAndOpensNothing) {
  struct Case {
    const char* name;
    bool creatable;
    bool opens;
    const char* text;
  } cases[] = {
      {"no application", false, true, "Open Powerpoint Application Fail"},
      {"refused", true, false, "Open(QString, long, long, long) Fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show().creatable = c.creatable;
    show().opens = c.opens;
    show().calls.clear();
    prompts.requests.clear();
    PPT_View host;
    EXPECT_FALSE(host.openPresentation(presentation));
    // The failed view was deleted, so the host has no child view.
    EXPECT_EQ(host.graphicsView(), nullptr);
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail, QString::fromLatin1(c.text));
    // An application started for a refused file is not left running.
    EXPECT_FALSE(show().applicationRunning && !show().alreadyRunning && c.creatable);
  }
  // A missing file: nothing at all.
  prompts.requests.clear();
  const int created = show().created;
  PPT_View host;
  // The file check comes before any view is made: no prompt, and no application is created.
  EXPECT_FALSE(host.openPresentation(dir.path() + QStringLiteral("/gone.pptx")));
  EXPECT_TRUE(prompts.requests.isEmpty());
  EXPECT_EQ(show().created, created);
}

TEST_F(Slides, HoweverTheHostClosesTheShowEndsAsTheCloseCommandEndsIt) {
  // Escape and a window-manager close reach QDialog::done through reject, the same path as the
  // close command.
  enum How { Command, Escape, WindowManager };
  for (How how : {Command, Escape, WindowManager}) {
    for (bool alreadyRunning : {false, true}) {
      // Encodes the case as how * 10 + alreadyRunning, e.g. Escape with a running application
      // gives 11.
      SCOPED_TRACE(int(how) * 10 + alreadyRunning);
      show().alreadyRunning = alreadyRunning;
      show().calls.clear();
      auto* host = new PPT_View;
      host->setAttribute(Qt::WA_DeleteOnClose);
      QPointer<PPT_View> alive(host);
      ASSERT_TRUE(host->openPresentation(presentation));
      host->show();
      switch (how) {
        case Command: run(host->graphicsView(), 10); break;
        case Escape: QTest::keyClick(host, Qt::Key_Escape); break;
        case WindowManager: host->close(); break;
      }
      EXPECT_FALSE(host->isVisible());
      // An application this show started is quit; one that was already running only has the
      // presentation closed and is left running.
      EXPECT_EQ(show().calls.count(QStringLiteral("quit")), alreadyRunning ? 0 : 1);
      EXPECT_EQ(show().calls.count(QStringLiteral("close")), alreadyRunning ? 1 : 0);
      EXPECT_EQ(show().applicationRunning, alreadyRunning);
      // Flushes the DeferredDelete posted by WA_DeleteOnClose, so the destructor runs here.
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(alive.isNull());
      // Nothing more on the way out.
      EXPECT_EQ(show().calls.count(QStringLiteral("quit")) + show().calls.count(QStringLiteral("close")), 1);
      show().applicationRunning = false;
    }
  }
}

class Colour : public OverlayFixture {};

TEST_F(Colour, TheSharedDialogsChoiceGoesToTheLatestOverlay) {
  auto* first = new PPT_View;
  first->openScreenAnnotation();
  run(first->graphicsView(), 300);
  // The first overlay is gone before the choice is made; the dialog must not send the colour to
  // it.
  delete first;
  PPT_View second;
  second.openScreenAnnotation();
  run(second.graphicsView(), 300);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::SharedColor), 2);
  ASSERT_TRUE(prompts.chooseSharedColor(QColor(10, 20, 30)));
  // The choice sets both the view's pen and its current page's pen.
  EXPECT_EQ(second.graphicsView()->penColor(), QColor(10, 20, 30));
  EXPECT_EQ(second.graphicsView()->currentPage()->penColor, QColor(10, 20, 30));
}

TEST(ColourDialog, OneDialogForTheWholeRun) {
  // A plain TEST, so it builds its own desktop and input region instead of the fixture.
  DesktopSizeOverride desktop(1920, 1080);
  FakeInputRegion region;
  QColorDialog* dialog = nullptr;
  {
    PPT_View first;
    first.openScreenAnnotation();
    run(first.graphicsView(), 300);
    dialog = sharedColorDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // Parentless, so the dialog outlives each host and the second run reuses the same object.
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
  }
  PPT_View second;
  second.openScreenAnnotation();
  run(second.graphicsView(), 300);
  EXPECT_EQ(sharedColorDialog(), dialog);
  dialog->setCurrentColor(QColor(1, 2, 3));
  dialog->accept();
  EXPECT_EQ(second.graphicsView()->penColor(), QColor(1, 2, 3));
}

}  // namespace
namespace {

TEST_F(Toolbar, StrokesOnTheOverlayPageAreDrawn) {
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  PPT_GraphicsView* view = host.graphicsView();
  auto* stroke = new CurveObject;
  stroke->setColor(QColor(255, 0, 0));
  stroke->setPenWidth(6);
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  // Segments are painted into a scratch image as during live drawing; only the finished stroke
  // added to the page matters.
  for (int i = 0; i <= 60; ++i) {
    stroke->addPoint(QPointF(400 + i * 18, 500));
    stroke->drawNewSegments(&painter);
  }
  painter.end();
  stroke->finishStroke();
  view->currentPage()->pushAddObject(stroke, true);
  const QImage shown = view->grab().toImage();
  int red = 0;
  // The stroke runs from x = 400 to 400 + 60 * 18 = 1480 along y = 500. More than 1000 of those
  // 1080 pixels must be strongly red and opaque.
  for (int x = 400; x < 1480; ++x) {
    const QRgb p = shown.pixel(x, 500);
    if (qRed(p) > 200 && qGreen(p) < 50 && qAlpha(p) > 200) ++red;
  }
  EXPECT_GT(red, 1000);
}

}  // namespace
namespace {

// The overlay's view placed inside a window away from its corner draws
// every object where it lies after small repaints, as the board's view does.
TEST_F(Toolbar, EveryObjectOnTheOverlayPageIsDrawnWhereItLiesWhereverTheViewSits) {
  for (const QPoint offset : {QPoint(0, 0), QPoint(306, 178)}) {
    SCOPED_TRACE(offset.x());
    QWidget window;
    auto* view = new PPT_GraphicsView(QString(), &window);
    // Hidden so the bar cannot cover any placed object.
    view->toolbar()->hide();
    view->move(offset);
    // The window is sized so the view, moved by the offset, fits inside it.
    window.resize(offset.x() + view->width(), offset.y() + view->height());
    PageScene* page = view->currentPage();
    page->setPageColor(placedview::kPage);
    const std::vector<placedview::Placed> placed = placedview::fillPage(page);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(placedview::expectEachDrawnInPlace(&window, view, page, placed), int(placed.size()));
    EXPECT_TRUE(page->hasObjectLayer());
  }
}

}  // namespace

// The colour and width menus look as the board's own menus do: the view's
// see-through style stays on the view.
TEST_F(Toolbar, MenusLookAsTheBoardsOwn) {
  QFile skin(QStringLiteral(":/UI/custom_blue.qss"));
  ASSERT_TRUE(skin.open(QIODevice::ReadOnly));
  qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
  {
    PPT_View host;
    host.openScreenAnnotation();
    PPT_GraphicsView* view = host.graphicsView();
    ASSERT_TRUE(view && view->toolbar());
    QWidget plain;
    PPT_Toolbar board(false, &plain);
    for (int id : {290, 260}) {
      QMenu* overlayMenu = view->toolbar()->bar()->findAction(id)->menu();
      QMenu* boardMenu = board.bar()->findAction(id)->menu();
      ASSERT_TRUE(overlayMenu && boardMenu);
      overlayMenu->ensurePolished();
      boardMenu->ensurePolished();
      const QImage seen = overlayMenu->grab().toImage();
      const QImage own = boardMenu->grab().toImage();
      ASSERT_FALSE(seen.isNull());
      // The board's menu, parented to a plain widget, is the reference; the overlay's translucent
      // attributes must not reach its menus.
      EXPECT_EQ(seen, own) << "menu " << id;
      // Not a see-through box: the entries' background is opaque.
      EXPECT_EQ(seen.pixelColor(seen.width() - 3, seen.height() / 2).alpha(), 255) << "menu " << id;
    }
  }
  // Clears the application-wide style sheet so later tests start unstyled.
  qApp->setStyleSheet(QString());
}

// Without a compositing manager the see-through overlay would show black:
// the desktop mode shows a picture of the desktop under the ink while it is
// expanded, and only its toolbar while it is collapsed.
TEST_F(Toolbar, WithoutACompositingManagerTheDesktopIsPicturedUnderTheInk) {
  region.compositingManager = false;
  FakeScreenGrab grab;
  QPixmap desktop(1920, 1080);
  desktop.fill(QColor(20, 90, 150));
  grab.picture = desktop;
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  PPT_GraphicsView* view = host.graphicsView();
  ASSERT_TRUE(view);
  // The overlay steps aside while the desktop is pictured.
  QRegion shown;
  // Before the picture is taken, the host shows nothing, so the grab sees the real desktop, not
  // the overlay.
  ASSERT_TRUE(region.isShownRestricted(&host, &shown));
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(grab.grabs(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return grab.grabs() == 1; }, testsupport::Scaled(60000)));
  EXPECT_FALSE(region.isShownRestricted(&host));
  ASSERT_FALSE(view->still().isNull());
  // The picture lies under the page: the viewport shows it.
  const QImage seen = view->viewport()->grab().toImage();
  // (The page's nearly clear white lies over it.)
  for (const QPoint& p : {QPoint(300, 900), QPoint(5, 5), QPoint(1500, 500)}) {
    const QColor c = seen.pixelColor(p);
    // A summed channel difference of at most 3 allows for the page's nearly clear white over the
    // picture.
    EXPECT_LE(std::abs(c.red() - 20) + std::abs(c.green() - 90) + std::abs(c.blue() - 150), 3) << qPrintable(c.name());
  }

  // Collapsed: no picture, and only the logo is shown at all.
  PPT_Toolbar* bar = view->toolbar();
  // Resized by hand because calling the view's slot directly skips the toolbar's own resize.
  bar->resize(PPT_Toolbar::kCollapsedWidth, PPT_Toolbar::kHeight);
  view->iconClicked(true);
  EXPECT_TRUE(view->still().isNull());
  // The shown region must be non-empty, lie inside the logo's rectangle in host coordinates, and
  // cover the logo's centre.
  const auto logoOnly = [&](const QRegion& r) {
    const QRect logo(bar->logo()->mapTo(&host, QPoint(0, 0)), bar->logo()->size());
    return !r.isEmpty() && logo.contains(r.boundingRect()) && r.contains(logo.center());
  };
  ASSERT_TRUE(region.isShownRestricted(&host, &shown));
  EXPECT_TRUE(logoOnly(shown));
  // Dragged, the shown part follows it.
  bar->move(bar->pos() + QPoint(100, 50));
  ASSERT_TRUE(region.isShownRestricted(&host, &shown));
  EXPECT_TRUE(logoOnly(shown));

  // Expanded again: a fresh picture of the desktop as it is now.
  desktop.fill(QColor(150, 60, 20));
  grab.picture = desktop;
  bar->resize(bar->fullWidth(), PPT_Toolbar::kHeight);
  view->iconClicked(false);
  ASSERT_TRUE(region.isShownRestricted(&host, &shown));
  EXPECT_TRUE(shown.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return grab.grabs() == 2; }, testsupport::Scaled(60000)));
  EXPECT_FALSE(region.isShownRestricted(&host));
  EXPECT_EQ(view->still().toImage().pixelColor(10, 10).rgb(), QColor(150, 60, 20).rgb());
  host.close();
}

TEST_F(Toolbar, WithACompositingManagerTheDesktopShowsThrough) {
  FakeScreenGrab grab;
  PPT_View host;
  host.openScreenAnnotation();
  host.show();
  // Waits past the still delay with 200 ms spare; with compositing, no grab happens and nothing is
  // hidden.
  QTest::qWait(PPT_GraphicsView::kStillDelayMs + 200);
  EXPECT_EQ(grab.grabs(), 0);
  EXPECT_TRUE(host.graphicsView()->still().isNull());
  EXPECT_FALSE(region.isShownRestricted(&host));
  host.close();
}

// The message comes in the interface's language, from the shipped files.
TEST_F(Slides, WithoutACompositingManagerTheMessageIsInTheInterfacesLanguage) {
  region.compositingManager = false;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Copies the shipped language files into a temporary folder, and the scope guard restores the
  // table after the test.
  for (const QString& name : QDir(QStringLiteral(ZEV_LANGUAGE_DIR)).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEV_LANGUAGE_DIR "/") + name, folder.filePath(name)));
  loadLanguage(folder.path());
  const auto restore = qScopeGuard([] { resetLanguageTable(); });
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  for (const QString& language : {QStringLiteral("English"), ZEV_CHINESE_LANGUAGE}) {
    SCOPED_TRACE(language.toStdString());
    setLanguage(language);
    PPT_View host;
    EXPECT_FALSE(host.openPresentation(presentation));
    ASSERT_TRUE(prompts.last(FakePrompts::Kind::Information));
    const QString text = prompts.last(FakePrompts::Kind::Information)->detail;
    if (language == ZEV_CHINESE_LANGUAGE) {
      EXPECT_TRUE(text.contains(han)) << text.toStdString();
      // The Chinese text must use Han characters and must not fall back to the English word.
      EXPECT_FALSE(text.contains(QLatin1String("compositing"))) << text.toStdString();
    } else {
      EXPECT_EQ(text, QStringLiteral("Annotating a presentation needs a compositing manager, which this desktop does "
                                     "not run."));
    }
  }
}

TEST_F(Slides, WithoutACompositingManagerThePresentationSaysItNeedsOne) {
  region.compositingManager = false;
  PPT_View host;
  EXPECT_FALSE(host.openPresentation(presentation));
  // One message, and the suite is not even started.
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 1);
  EXPECT_TRUE(prompts.last(FakePrompts::Kind::Information)->detail.contains(QStringLiteral("compositing manager")));
  // The refusal comes before any application is created.
  EXPECT_EQ(show().created, 0);
}
