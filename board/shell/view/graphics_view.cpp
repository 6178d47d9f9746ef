// The board view: construction, configuration, the command dispatcher, keys,
// mouse, undo and redo enabling, the shared drawing settings and the objects
// of the pop-up menus. Pages: view_pages.cpp; page switch, enabling and the
// playback bar: view_switch.cpp.
#include "board/shell/view/graphics_view.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/handed_text_edit.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/text_fields.h"
#include "board/objects/figure_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/resources/board_resources.h"
#include "board/scene/animate_manager.h"
#include "board/scene/page_scene.h"
#include "board/shell/input/formula_input.h"
#include "board/shell/view/board_config.h"
#include "board/classroom/classroom/reassembler.h"
#include "board/shell/view/view_edits.h"
#include "board/shell/view/view_host.h"
#include "platform/msgbus/msgbus.h"
#include "platform/prompts/prompts.h"

namespace {

// Without a main window's hook: the view's own top-level window.
class WindowOfView final : public ViewHost {
 public:
  // Used by host() whenever no host was set.
  explicit WindowOfView(QWidget* view) : view_(view) {}
  // A view without a parent is its own window, and then there is no separate main window to give.
  QWidget* mainWindow() override {
    QWidget* w = view_->window();
    return w == view_ ? nullptr : w;
  }

 private:
  QWidget* view_;
};

// Maps a command id to an opaque colour.
struct ColorRow {
  int id;
  QRgb rgb;
};

// Pen colours 291..299 and fill colours 312..319, opaque.
constexpr ColorRow kPenColors[] = {
    {291, qRgb(255, 255, 255)}, {292, qRgb(0, 0, 0)},     {293, qRgb(0, 0, 255)},
    {294, qRgb(0, 255, 0)},     {295, qRgb(0, 226, 218)}, {296, qRgb(226, 128, 0)},
    {297, qRgb(255, 0, 0)},     {298, qRgb(226, 0, 218)}, {299, qRgb(255, 255, 0)},
};
// Fill ids 311 (transparent) and 320 (colour chooser) are handled in dispatchAction's switch
// instead.
constexpr ColorRow kFillColors[] = {
    {312, qRgb(0, 0, 0)},     {313, qRgb(0, 0, 255)},   {314, qRgb(0, 255, 0)},   {315, qRgb(0, 226, 218)},
    {316, qRgb(226, 128, 0)}, {317, qRgb(255, 0, 0)},   {318, qRgb(226, 0, 218)}, {319, qRgb(255, 255, 0)},
};

// Maps a command id to the kind number handed to the pages.
struct KindRow {
  int id;
  int kind;
};

// Several ids share a kind (210 and 214 both give 0); dispatchAction stops at the first match.
constexpr KindRow kFigureKinds[] = {
    {210, 0},  {214, 0},  {213, 1},  {215, 2},  {216, 3},  {211, 4},  {218, 6},  {217, 7},
    {228, 8},  {223, 13}, {225, 14}, {224, 15}, {226, 16}, {227, 17},
};
// 250 and 251 both give line kind 0.
constexpr KindRow kLineKinds[] = {{250, 0}, {251, 0}, {252, 1}, {253, 2}, {254, 3}, {255, 4}, {256, 5}};
// Plain modes, without the pen picture chooser.
constexpr KindRow kModes[] = {
    {49, 20},  {50, 26},  {104, 17}, {105, 18}, {190, 2},  {191, 2},  {192, 5},  {193, 6},  {195, 4},
    {196, 8},  {199, 9},  {201, 32}, {230, 21}, {231, 21}, {232, 23}, {233, 24}, {235, 25},
};
// Indexed by id minus 261: 265 gives kPenWidths[4], a width of 7.
constexpr double kPenWidths[] = {1, 2, 3, 5, 7, 9, 15, 20, 30};  // 261..269
// The even ids from 332 to 340 plus 341 have entries; any other id in that span matches no table
// and falls to the switch's default.
constexpr struct {
  int id;
  double value;
} kTransparencies[] = {{332, 0.1}, {334, 0.3}, {336, 0.5}, {338, 0.7}, {340, 0.9}, {341, 1.0}};

}  // namespace

// Resources come first because the bars made later need their icons.
GraphicsView::GraphicsView(QWidget* parent) : QGraphicsView(parent) {
  initBoardResources();  // the bars' icons
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  setSceneRect(0, 0, desktopWidth() - 2, desktopHeight() - 2);
  setCacheMode(QGraphicsView::CacheBackground);
  // Pages paint their finished objects from one cached picture (PageScene::drawItems).
  setOptimizationFlag(QGraphicsView::IndirectPainting);
  // The page's label looks for a view of this name.
  setObjectName(QStringLiteral("GraphicsView"));
  setAcceptDrops(true);

  version = fileVersion();
  // host() falls back on this while no host is set.
  defaultHost_ = std::make_unique<WindowOfView>(this);
  installCaptureTools();

  // One hidden editor serves table cells; a mouse press on the view commits it.
  cellEditor_ = new HandedTextEdit<QTextEdit>(this);
  // Pasted HTML may name local files or carry huge pictures.
  cellEditor_->setDocument(new SafeTextDocument(cellEditor_));
  cellEditor_->hide();
  QFont font = cellEditor_->font();
  font.setPixelSize(TableObject::kCellTextPixels);
  cellEditor_->setFont(font);
  cellEditor_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  makeEditors();

  // The configuration is read before the first page is made and before a document named on the
  // command line is opened.
  loadConfig();
  newPage();
  announceFormulaInput();
  fillInputPeers();
  const QString document = documentArgument(QCoreApplication::arguments());
  if (!document.isEmpty()) openDocument(document);

  // Applied last, so pages created by the document open get this mode too.
  drawMode_ = 2;
  for (PageScene* page : pages_) page->setMode(drawMode_);
}

// The pages go here, while the view they report to is whole; as children of
// a half-destroyed widget they would call into it (and into its host).
GraphicsView::~GraphicsView() {
  // Set first, so the undo and redo slots stop emitting while pages are deleted.
  closing_ = true;
  // No recogniser answer arrives once the view starts going.
  scrivletEndpoint_.reset();
  delete scrivletTimer;
  // The scene is detached and the page list emptied before deleting the pages, so anything called
  // back during deletion finds no current page.
  setScene(nullptr);
  const QList<PageScene*> pages = pages_;
  pages_.clear();
  currentPage_ = nullptr;
  currentIndex_ = -1;
  qDeleteAll(pages);
  // The student window has no parent: it goes with the view that made it.
  delete student_.data();
}

// Passing null returns to the default host.
void GraphicsView::setHost(ViewHost* host) { host_ = host; }

ViewHost* GraphicsView::host() const { return host_ ? host_ : defaultHost_.get(); }

// Only pen width, pen colour and the background layout come from the file; every other drawing
// setting keeps its initial value.
void GraphicsView::loadConfig() {
  QSettings settings(boardConfigFile(), QSettings::IniFormat);
  penWidth_ = configPenWidth(settings.value(QStringLiteral("BaseConfig/PenWidth")));
  penColor_ = configPenColor(settings.value(QStringLiteral("BaseConfig/PenColor")));
  backgroundLayout_ = configFillType(settings.value(QStringLiteral("BaseConfig/FillType")));
}

// --- Commands ----------------------------------------------------------------------------

void GraphicsView::actionClicked(QAction* action) {
  // The action's data holds the command id; a null action does nothing.
  if (action) dispatchAction(action->data().toInt());
}

// Ids outside 2..421 are ignored. The tables are tried first, then the numeric ranges, then the
// switch: 265 matches no table and sets pen width 7, while 194 falls through to the switch.
void GraphicsView::dispatchAction(int id) {
  if (id < 2 || id > 421) return;
  for (const KindRow& r : kModes)
    if (r.id == id) return setPlainMode(r.kind);
  for (const KindRow& r : kFigureKinds)
    if (r.id == id) return setFigureKind(r.kind);
  for (const KindRow& r : kLineKinds)
    if (r.id == id) return setLineKind(r.kind);
  for (const ColorRow& r : kPenColors)
    if (r.id == id) return setPenColor(QColor::fromRgb(r.rgb));
  for (const ColorRow& r : kFillColors)
    if (r.id == id) return setFillColor(QColor::fromRgb(r.rgb));
  for (const auto& r : kTransparencies)
    if (r.id == id) return setTransparency(r.value);
  if (id >= 261 && id <= 269) return setPenWidth(kPenWidths[id - 261]);
  if (id >= 281 && id <= 285) return setLineStyle(id - 281);
  // Table commands go through tableCommand, which acts only on the menu's table when it is still
  // on the page shown.
  if (id >= 380 && id <= 386) return tableCommand(id);

  // The page shown at dispatch time takes every page command below.
  PageScene* page = currentPage_;
  switch (id) {
    case 2: return newDocument();
    case 3: return openDocumentDialog();
    case 4: saveDocument(); return;
    case 5: return exportDocument();
    case 6: return importFile();
    case 7: return exportPage();
    case 8: return printPage();
    case 21: return page->undo();
    case 22: return page->redo();
    case 23: return page->copySelected();
    case 24: return page->cutSelected();
    case 25: return page->paste();
    case 26: return page->cloneSelected();
    case 28: return page->lockSelected();
    case 29: return page->deleteSelected();
    case 31:
    case 32:
    case 33:
    case 34: return page->alignSelected(id);
    case 36: return page->moveToTop();
    case 37: return page->moveToBottom();
    case 38: return page->moveUp();
    case 39: return page->moveDown();
    case 47: return page->combineSelected();
    case 48: return page->uncombineSelected();
    case 51: return page->resetRoam();
    case 52: return page->hideSelected();
    case 53: return page->showAll();
    case 55: return showLinkSettings();
    case 56: return showAnimateConfig();
    case 71: return gotoPage(0);
    case 72: return gotoPage(currentIndex_ - 1);
    case 73: return gotoPage(currentIndex_ + 1);
    case 74: return gotoPage(pages_.size() - 1);
    case 78: return page->zoomIn();
    case 79: return page->zoomOut();
    case 91:
    // Each id pair in this switch runs one command.
    case 181: newPage(); return;
    case 94:
    case 185: return newBackgroundPage();
    case 95:
    case 184: return newScreenPage();
    case 101: return showTextInput();
    case 103: return page->promptUrl();
    case 106: return page->openImageWindow();
    case 107: return page->openFlash();
    case 108: return page->openVideo();
    case 109: return page->insertAudio();
    case 111: return page->insertSearchLight();
    case 112: return page->insertCurtain();
    case 113: return showMagnifier();
    case 114: return page->insertRuler();
    case 115: return page->insertProtractor();
    case 116: return page->insertCompasses();
    case 117: return page->insertTriangles();
    case 119: return showCamera();
    case 121: return requestHandwriting();
    case 122: return showFormulaInput();
    case 150: return page->clearPage();
    case 194: return setDrawMode(3);
    case 197: return setDrawMode(7);
    case 242: return page->startPlayback();
    case 243: return page->pausePlayback();
    case 244: return page->stopPlayback();
    case 300: {
      // A cancelled dialog changes nothing.
      if (const auto c = prompts().color(nullptr, QColor(Qt::white), QString())) setPenColor(*c);
      return;
    }
    // Alpha 0 gives a transparent fill.
    case 311: return setFillColor(QColor(0, 0, 0, 0));
    case 320: {
      if (const auto c = prompts().color(nullptr, QColor(Qt::white), QString())) setFillColor(*c);
      return;
    }
    case 354: return captureBoard();
    case 355: return captureScreen();
    case 391: return createClassroom();
    case 392: return joinClassroom();
    case 402: return page->animateManager()->playNext();
    case 418: return speakMenuText();
    case 419: return pinyinMenuText();
    case 420: return addTriangleCircle(true);
    case 421: return addTriangleCircle(false);
    default: return;
  }
}

// Nothing happens when the table has been deleted or is not on the page shown; an unknown id
// returns before the repaint.
void GraphicsView::tableCommand(int id) {
  TableObject* table = menuTable();
  if (!table) return;
  switch (id) {
    case 380: table->mergeCells(); break;
    case 381: table->breakRow(); break;
    case 382: table->breakColumn(); break;
    case 383: table->insertRow(); break;
    case 384: table->insertColumn(); break;
    case 385: table->deleteRow(); break;
    case 386: table->deleteColumn(); break;
    default: return;
  }
  table->update();
}

// --- Keys and mouse ----------------------------------------------------------------------

void GraphicsView::keyPressEvent(QKeyEvent* event) {
  // The base runs first so a focused item gets the key; when keyMeantForField holds, the board
  // shortcuts are skipped.
  QGraphicsView::keyPressEvent(event);
  if (keyMeantForField(this)) return;
  PageScene* page = currentPage_;
  // The keypad flag is masked off, so numeric keypad keys count as plain ones; a Ctrl combination
  // other than V or C does nothing.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods == Qt::ControlModifier) {
    if (event->key() == Qt::Key_V) page->paste();
    else if (event->key() == Qt::Key_C) page->copySelected();
    return;
  }
  if (mods == Qt::ShiftModifier) {
    switch (event->key()) {
      case Qt::Key_W: page->setMode(20); break;  // this page only
      case Qt::Key_X: page->insertCurtain(); break;
      case Qt::Key_Y: page->undo(); break;
      default: break;
    }
    return;
  }
  switch (event->key()) {
    case Qt::Key_Delete: page->deleteSelected(); break;
    case Qt::Key_Left:
    // Left and Down go to the next page, Up and Right to the previous one.
    case Qt::Key_Down: gotoPage(currentIndex_ + 1); break;
    case Qt::Key_Up:
    case Qt::Key_Right: gotoPage(currentIndex_ - 1); break;
    default: break;
  }
}

void GraphicsView::showEvent(QShowEvent* event) {
  // The base centres the view on the page, laid out at whatever size the
  // window has before a window manager (or anyone) gives it its final size;
  // a later resize keeps the scroll values, so the start would stay there.
  QGraphicsView::showEvent(event);
  // Only the first show scrolls to the top-left; later shows keep where the user scrolled.
  if (shownOnce_) return;
  shownOnce_ = true;
  showPageFromTopLeft();
}

// The minimum of each bar is the left and top edge of the scene.
void GraphicsView::showPageFromTopLeft() {
  horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
  verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

// The base handles the press first, then the cell editor's text is committed.
void GraphicsView::mousePressEvent(QMouseEvent* event) {
  QGraphicsView::mousePressEvent(event);
  commitCellEditor();
}

// --- Undo and redo enabling --------------------------------------------------------------

void GraphicsView::canUndoChanged(bool) {
  // Ids 21 and 22 are the undo and redo commands of dispatchAction; with no current page both are
  // disabled.
  if (closing_) return;
  emit enableAction(21, currentPage_ && currentPage_->canUndo());
}

void GraphicsView::canRedoChanged(bool) {
  if (closing_) return;
  emit enableAction(22, currentPage_ && currentPage_->canRedo());
}

// --- Shared drawing settings -------------------------------------------------------------

void GraphicsView::setPlainMode(int mode) {
  // Every page gets the mode, and drawMode_ keeps it for pages made later.
  drawMode_ = mode;
  for (PageScene* page : pages_) page->setMode(mode);
}

// Modes 3 and 7 need a pen picture; a cancelled or refused choice falls back to mode 20, which
// then goes to every page.
void GraphicsView::setDrawMode(int mode) {
  drawMode_ = mode;
  if ((mode == 3 || mode == 7) && !choosePenPicture(mode)) drawMode_ = 20;
  for (PageScene* page : pages_) page->setMode(drawMode_);
}

// Figure and line choices share shapeKind_, so the one chosen last wins.
void GraphicsView::setFigureKind(int kind) {
  drawMode_ = 11;
  shapeKind_ = kind;
  for (PageScene* page : pages_) page->setFigureMode(kind);
}

void GraphicsView::setLineKind(int kind) {
  drawMode_ = 12;
  shapeKind_ = kind;
  for (PageScene* page : pages_) page->setLineMode(kind);
}

// Each setting reaches every page; only the page shown restyles its selection.
void GraphicsView::setPenColor(const QColor& color) {
  // An invalid colour changes nothing.
  if (!color.isValid()) return;
  penColor_ = color;
  for (PageScene* page : pages_)
    page == currentPage_ ? page->setPenColor(color) : page->storePenColor(color);
}

void GraphicsView::setFillColor(const QColor& color) {
  if (!color.isValid()) return;
  fillColor_ = color;
  for (PageScene* page : pages_)
    page == currentPage_ ? page->setFillColor(color) : page->storeFillColor(color);
}

void GraphicsView::setPenWidth(double width) {
  // NaN or infinity leaves the width as it was.
  if (!std::isfinite(width)) return;
  penWidth_ = width;
  for (PageScene* page : pages_)
    page == currentPage_ ? page->setPenWidth(width) : page->storePenWidth(width);
}

// Ids 281..285 give styles 0 to 4; no range check is done here.
void GraphicsView::setLineStyle(int style) {
  lineStyle_ = style;
  for (PageScene* page : pages_)
    page == currentPage_ ? page->setLineStyle(style) : page->storeLineStyle(style);
}

void GraphicsView::setTransparency(double value) {
  if (!std::isfinite(value)) return;
  transparency_ = value;
  for (PageScene* page : pages_)
    page == currentPage_ ? page->setTransparence(value) : page->storeTransparence(value);
}

// Only modes 3 and 7 have a picture folder; any other mode returns false at once.
bool GraphicsView::choosePenPicture(int mode) {
  QString folder;
  if (mode == 3) folder = appDirPath() + QStringLiteral("/Media/texturePen");
  else if (mode == 7) folder = appDirPath() + QStringLiteral("/Media/objectPen");
  else return false;
  const auto file = prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")), folder,
                                       QStringLiteral("images(*.jpg;*.png;*.bmp;*.gif;*.wmf)"));
  // A cancelled file dialog keeps the previous pen picture.
  if (!file) return false;
  // Judged as every picked picture is, and held as a record writes it: one
  // that would not be read back (over the limits), a pipe or a folder is
  // refused as a missing file is.
  const QImage loaded = loadPictureFile(*file);
  const HeldPicture held = HeldPicture::fromImage(loaded);
  // A picture that cannot be held leaves the previous one in place and reports failure.
  if (held.isNull()) return false;
  penPicture_ = QPixmap::fromImage(loaded);
  penHeld_ = held;
  // The pixmap and the held form come from the same loaded image and go to every page together.
  for (PageScene* page : pages_) page->setPenTexture(penPicture_, penHeld_);
  return true;
}

// --- Objects of the pop-up menus ---------------------------------------------------------

void GraphicsView::setMenuTable(TableObject* table) { menuTable_ = table; }
// The menu's object is remembered; menuFigure reads it back only while it is alive and on the page
// shown.
void GraphicsView::setMenuFigure(FigureObject* figure) { menuFigure_ = figure; }
void GraphicsView::setMenuText(TextObject* text) { menuText_ = text; }

namespace {

// Alive (the pointer is guarded) and on the page shown.
template <typename T>
T* onPage(const QPointer<T>& object, PageScene* page) {
  // A menu opened on a figure, then a page switch: the figure is no longer on the current page, so
  // null comes back and menu commands do nothing.
  T* o = object.data();
  return o && page && page->holdsObject(o) ? o : nullptr;
}

}  // namespace

// tableCommand reads this, so a deleted or off-page table is never touched.
TableObject* GraphicsView::menuTable() const { return onPage(menuTable_, currentPage_); }
FigureObject* GraphicsView::menuFigure() const { return onPage(menuFigure_, currentPage_); }
TextObject* GraphicsView::menuText() const { return onPage(menuText_, currentPage_); }

// Table cells and the text window's edits in place: view_edits.cpp.
