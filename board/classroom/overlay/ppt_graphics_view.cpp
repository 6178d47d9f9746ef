/*
 * Builds the transparent board overlay in one of two modes chosen by the constructor. With a path
 * it drives the presentation application's slide show and lazily makes one PageScene per slide
 * visited. Without one it keeps a single PageScene over the desktop whose toolbar can collapse to
 * its logo, shrinking the input region to it. Toolbar actions arrive as integer ids in
 * actionClicked and are routed through the lookup functions below to every page or to the page
 * shown. On a screen without a compositing manager, the desktop mode paints a delayed screen grab
 * as its background, guarded by a request counter.
 */
#include "board/classroom/overlay/ppt_graphics_view.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QBitmap>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QAction>

#include "board/classroom/overlay/ppt_toolbar.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/pen_curves.h"
#include "board/scene/page_scene.h"
#include "board/scene/recognized_shape.h"
#include "board/objects/common/language.h"
#include "platform/input_region/input_region.h"
#include "platform/prompts/prompts.h"
#include "platform/screen/screen_grab.h"

namespace {

// Alpha 1 keeps the page almost invisible yet not fully clear, while kClearPage's alpha 0 is fully
// clear and is used while the desktop toolbar is collapsed.
const QColor kPageColor(255, 255, 255, 1);
const QColor kClearPage(255, 255, 255, 0);

// Maps a toolbar action id to a draw mode for setDrawMode; -1 means the id is not a mode, and
// actionClicked then tries the next table.
int modeOf(int id) {
  switch (id) {
    case 49: return 20;
    case 50: return 26;
    case 190:
    case 191: return 2;
    case 192: return 5;
    case 193: return 6;
    case 195: return 4;
    case 196: return 8;
    case 230:
    case 231: return 21;
    case 233: return 24;
    default: return -1;
  }
}

// Same pattern for figure kinds, which go only to the page shown; -1 when the id is not a figure.
int figureKindOf(int id) {
  switch (id) {
    case 214: return 0;
    case 213: return 1;
    case 215: return 2;
    case 216: return 3;
    case 211: return 4;
    case 218: return 6;
    case 217: return 7;
    case 228: return 8;
    case 223: return 13;
    case 225: return 14;
    case 224: return 15;
    case 226: return 16;
    case 227: return 17;
    default: return -1;
  }
}

// Ids 250 and 251 both give kind 0; 251 to 256 count up from there, so 253 gives 2. Any other id
// gives -1.
int lineKindOf(int id) {
  if (id == 250) return 0;
  if (id >= 251 && id <= 256) return id - 251;
  return -1;
}

// Indexed by id minus 261 in actionClicked, so id 263 picks width 3; must stay in step with the
// toolbar's width menu entries 261 to 269.
constexpr double kWidths[] = {1, 2, 3, 5, 7, 9, 15, 20, 30};
// Indexed by id minus 291, so id 297 picks QColor(255, 0, 0); the order must match the toolbar's
// colour menu entries 291 to 299.
const QColor kColours[] = {QColor(255, 255, 255), QColor(0, 0, 0),     QColor(0, 0, 255),
                           QColor(0, 255, 0),     QColor(0, 226, 218), QColor(226, 128, 0),
                           QColor(255, 0, 0),     QColor(226, 0, 218), QColor(255, 255, 0)};

}  // namespace

PPT_GraphicsView::PPT_GraphicsView(const QString& path, QWidget* parent) : QGraphicsView(parent) {
  resize(desktopWidth(), desktopHeight());
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Because the background is cached, setStill must call resetCachedContent or the old picture
  // would keep showing.
  setCacheMode(QGraphicsView::CacheBackground);
  // Pages paint their finished objects from one cached picture (PageScene::drawItems).
  setOptimizationFlag(QGraphicsView::IndirectPainting);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  // For the view alone: a bare rule would reach every child, the toolbar's
  // colour and width menus too, which then draw as black boxes.
  setStyleSheet(QStringLiteral("PPT_GraphicsView{background: transparent;border:0px}"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Either start may fail and return early, leaving started() false for the caller to check after
  // construction.
  if (path.isEmpty()) startDesktop();
  else startPresentation(path);
}

PPT_GraphicsView::~PPT_GraphicsView() { endShow(); }

// Called from the constructor paths: the view still exists after a failure, only without an
// application.
void PPT_GraphicsView::fail(const QString& text) {
  started_ = false;
  application_.reset();
  prompts().information(nullptr, fixedText(QStringLiteral("Error")), text);
}

void PPT_GraphicsView::startPresentation(const QString& path) {
  // Without a compositing manager the overlay's see-through window shows
  // black over the slides: the suite is not even started.
  if (!inputRegion().compositing())
    return fail(translateText(
        671, QStringLiteral("Annotating a presentation needs a compositing manager, which this desktop does not run.")));
  application_ = platform::createPresentationApp();
  if (!application_) return fail(fixedText(QStringLiteral("Open Powerpoint Application Fail")));
  if (!application_->open(path)) {
    // Nothing of ours stays open: an application we started goes again.
    if (application_->startedByUs()) application_->quit();
    return fail(fixedText(QStringLiteral("Open(QString, long, long, long) Fail")));
  }
  application_->runShow();
  application_->bringShowToFront();
  presentation_ = true;
  // shownSlide_ starts at -1, so this first call never hits the early return and always creates
  // the first page.
  showSlide(currentSlide());
  // In presentation mode the toolbar sits on the bottom edge, and iconClicked is never connected,
  // so it cannot collapse the page.
  makeToolbar(desktopHeight() - PPT_Toolbar::kHeight);
}

void PPT_GraphicsView::startDesktop() {
  presentation_ = false;
  opaqueScreen_ = !inputRegion().compositing();
  auto* page = new PageScene(this);
  page->setSceneRect(0, 0, desktopWidth(), desktopHeight());
  page->setPageColor(kPageColor);
  page->storePenColor(penColor_);
  page->setMode(drawMode_);
  page->storePenWidth(penWidth_);
  pages_.append(page);
  currentPage_ = page;
  setScene(page);
  // Only the desktop mode wires iconClicked; the collapsed and expanded handling exists only here.
  makeToolbar(200);
  connect(toolbar_, &PPT_Toolbar::iconClicked, this, &PPT_GraphicsView::iconClicked);
}

void PPT_GraphicsView::makeToolbar(int y) {
  toolbar_ = new PPT_Toolbar(presentation_, this);
  connect(toolbar_, &PPT_Toolbar::actionClicked, this, &PPT_GraphicsView::actionClicked);
  toolbar_->move((desktopWidth() - toolbar_->width()) / 2, y);
  // Lets eventFilter see the toolbar's Move events, so a dragged collapsed toolbar keeps its input
  // region.
  toolbar_->installEventFilter(this);
  toolbar_->show();
}

PageScene* PPT_GraphicsView::newPage() {
  auto* page = new PageScene(this);
  page->setSceneRect(0, 0, desktopWidth(), desktopHeight());
  page->setPageColor(kPageColor);
  page->storePenColor(penColor_);
  // Relies on showSlide having set shownSlide_ first; the page id is how showSlide finds this page
  // again.
  page->setPageId(shownSlide_);
  page->setMode(drawMode_);
  page->storePenWidth(penWidth_);
  pages_.append(page);
  return page;
}

void PPT_GraphicsView::showSlide(int slide) {
  // Pages are never dropped, so returning to a slide reuses its page and the ink drawn on it.
  if (slide == shownSlide_) return;
  shownSlide_ = slide;
  PageScene* found = nullptr;
  for (PageScene* page : pages_)
    if (page->pageId() == slide) {
      found = page;
      break;
    }
  // Example: slides 1 then 2 then 1 create two pages, and the third call finds the first page.
  currentPage_ = found ? found : newPage();
  setScene(currentPage_);
}

int PPT_GraphicsView::currentSlide() { return application_ ? application_->currentPosition() : 0; }

void PPT_GraphicsView::setDrawMode(int mode) {
  drawMode_ = mode;
  for (PageScene* page : pages_) page->setMode(mode);
}

// A selection left on a page not shown keeps its look: only the page shown
// applies a new colour or width to what is selected on it.
void PPT_GraphicsView::setPenColor(const QColor& color) {
  penColor_ = color;
  for (PageScene* page : pages_) {
    if (page == currentPage_) page->setPenColor(color);
    else page->storePenColor(color);
  }
}

void PPT_GraphicsView::setPenWidth(double width) {
  penWidth_ = width;
  for (PageScene* page : pages_) {
    if (page == currentPage_) page->setPenWidth(width);
    else page->storePenWidth(width);
  }
}

void PPT_GraphicsView::moreColorSelected(const QColor& color) { setPenColor(color); }

void PPT_GraphicsView::endShow() {
  if (!application_) return;
  // The application lives on after us only when the user had it running.
  std::unique_ptr<platform::PresentationApp> app = std::move(application_);
  if (app->startedByUs()) app->quit();
  else app->closePresentation();
}

void PPT_GraphicsView::closeOverlay() {
  endShow();
  QWidget* host = parentWidget();
  close();
  // The overlay sits in a host window; closing only the view would leave that window open.
  if (host) host->close();
}

void PPT_GraphicsView::actionClicked(QAction* action) {
  if (!action) return;
  const int id = action->data().toInt();
  PageScene* page = currentPage_;
  // The dispatch order matters because the lookups return -1 for foreign ids: modes, figures,
  // lines, widths, colours, then commands needing no page, then commands on the page shown.
  if (const int mode = modeOf(id); mode >= 0) return setDrawMode(mode);
  if (const int kind = figureKindOf(id); kind >= 0) {
    if (page) page->setFigureMode(kind);
    return;
  }
  if (const int kind = lineKindOf(id); kind >= 0) {
    if (page) page->setLineMode(kind);
    return;
  }
  if (id >= 261 && id <= 269) return setPenWidth(kWidths[id - 261]);
  if (id >= 291 && id <= 299) return setPenColor(kColours[id - 291]);
  switch (id) {
    case 10: return closeOverlay();
    case 300:
      // The chosen colour comes back through the callback and takes the same path as a menu
      // colour, via setPenColor.
      prompts().sharedColor(this, penColor_, [this](const QColor& c) { moreColorSelected(c); });
      return;
    case 72:
    case 73:
      if (!application_) return;
      if (id == 72) application_->previous();
      else application_->next();
      // The show moved on, so the shown page follows the slide; without an application
      // currentSlide gives 0.
      showSlide(currentSlide());
      return;
    default: break;
  }
  // Every remaining command acts on the shown page, so nothing happens if there is none.
  if (!page) return;
  switch (id) {
    case 21: page->undo(); break;
    case 22: page->redo(); break;
    case 23: page->copySelected(); break;
    case 25: page->paste(); break;
    case 47: page->combineSelected(); break;
    case 78: page->zoomIn(); break;
    case 79: page->zoomOut(); break;
    case 150: page->clearPage(); break;
    default: break;
  }
}

void PPT_GraphicsView::iconClicked(bool collapsed) {
  if (presentation_ || !currentPage_) return;
  currentPage_->setPageColor(collapsed ? kClearPage : kPageColor);
  currentPage_->update();
  viewport()->update();
  // Collapsed, the teacher works on the live desktop; expanded, a fresh
  // picture of it lies under the ink.
  if (opaqueScreen_) {
    // Collapsed, the live desktop shows through, so the still is dropped; expanding grabs a fresh
    // one, because the desktop may have changed meanwhile.
    if (collapsed) setStill(QPixmap());
    else takeStill();
  }
  updateInputRegion();
}

void PPT_GraphicsView::updateInputRegion() {
  QWidget* host = window();
  if (presentation_ || !toolbar_ || !toolbar_->isCollapsed()) {
    inputRegion().reset(host);
    // While a grab is pending, takeStill has hidden the whole overlay, and its timer restores the
    // shown region itself.
    if (opaqueScreen_ && !stillRequest_) inputRegion().resetShown(host);
    return;
  }
  // The toolbar's rectangle in the host window's coordinates is the only part that keeps taking
  // input while collapsed.
  const QRegion bar(QRect(toolbar_->mapTo(host, QPoint(0, 0)), toolbar_->size()));
  inputRegion().restrict(host, bar);
  // A see-through part would show black: only the logo's own pixels are shown.
  if (opaqueScreen_) inputRegion().restrictShown(host, logoRegion(host));
}

QRegion PPT_GraphicsView::logoRegion(QWidget* host) const {
  const QRegion bar(QRect(toolbar_->mapTo(host, QPoint(0, 0)), toolbar_->size()));
  QLabel* logo = toolbar_->logo();
  const QPixmap picture = logo ? logo->pixmap(Qt::ReturnByValue) : QPixmap();
  // Falls back to the whole bar rectangle when there is no picture, no alpha channel, or (below) a
  // mask with no pixels.
  if (picture.isNull() || !picture.hasAlphaChannel()) return bar;
  // The label scales its contents, so the mask is taken at the label's size to line up with what
  // is drawn.
  const QBitmap mask = picture.scaled(logo->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation).mask();
  const QRegion shown = QRegion(mask).translated(logo->mapTo(host, QPoint(0, 0)));
  return shown.isEmpty() ? bar : shown;
}

void PPT_GraphicsView::showEvent(QShowEvent* event) {
  QGraphicsView::showEvent(event);
  // The first grab happens on the first show only; later grabs come from expanding the toolbar.
  if (opaqueScreen_ && !stillTaken_) {
    stillTaken_ = true;
    takeStill();
  }
}

void PPT_GraphicsView::takeStill() {
  QWidget* host = window();
  // Nothing of the overlay shows while the desktop (and the board's window,
  // just hidden) repaints; then the picture is taken and the overlay is back.
  inputRegion().restrictShown(host, QRegion());
  // Each call gets a new number, so only the latest timer acts: after two quick calls, the first
  // timer sees 1 against 2 and returns.
  const int request = ++stillRequest_;
  QPointer<PPT_GraphicsView> self(this);
  QTimer::singleShot(kStillDelayMs, this, [self, request] {
    if (!self || request != self->stillRequest_) return;
    // Back to 0, so updateInputRegion may restore the shown region again.
    self->stillRequest_ = 0;
    // If the toolbar collapsed during the delay, no picture is wanted; only the region is brought
    // back.
    if (self->toolbar_ && self->toolbar_->isCollapsed()) {
      self->updateInputRegion();
      return;
    }
    self->setStill(screenGrab().grabDesktop());
    self->updateInputRegion();
  });
}

void PPT_GraphicsView::setStill(const QPixmap& still) {
  still_ = still;
  resetCachedContent();
  viewport()->update();
}

void PPT_GraphicsView::drawBackground(QPainter* painter, const QRectF& rect) {
  if (!still_.isNull()) {
    // In the viewport's own pixels, one for one with the desktop's.
    painter->save();
    // Without the reset, the page's zoom would scale and shift the still against the real desktop.
    painter->resetTransform();
    painter->drawPixmap(0, 0, still_);
    painter->restore();
  }
  QGraphicsView::drawBackground(painter, rect);
}

bool PPT_GraphicsView::eventFilter(QObject* watched, QEvent* event) {
  // A collapsed toolbar dragged elsewhere takes its input region along.
  if (watched == toolbar_ && event->type() == QEvent::Move && !presentation_ && toolbar_->isCollapsed())
    updateInputRegion();
  return QGraphicsView::eventFilter(watched, event);
}

// Hands the curve, along with the shape recognizeStroke finds in it, to addRecognizedShape on the
// page shown, then repaints.
void PPT_GraphicsView::figureRecognize(IntelligenceCurve* curve) {
  PageScene* page = currentPage_;
  if (!curve || !page) return;
  addRecognizedShape(page, recognizeStroke(*curve), curve);
  page->update();
}
