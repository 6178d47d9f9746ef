// Page switch, page updates, command enabling, the playback toolbar of a
// page's recorded history and the view's small queries.
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QLayout>
#include <QtWidgets/QProgressBar>

#include "board/objects/base_object.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/object_types.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/in_place_edit.h"
#include "board/shell/view/view_host.h"

void GraphicsView::pageSwitch(PageScene* oldPage, PageScene* newPage) {
  // Leaving a page for itself, or any switch while the view is closing, does nothing: the old page
  // is not deactivated and the list and attributes are not touched.
  if (oldPage == newPage || closing_) return;
  // An edit in place of an object of the page left ends with the page, so
  // the class takes the text while it shows that page too.
  edits_->pageLeft(oldPage);
  // The old page is deactivated before the new one takes the view's pen settings.
  if (oldPage) oldPage->deactivate();
  if (newPage) takeViewSettings(newPage);
  modified = true;
  if (newPage) host()->selectPageInList(newPage);
  // Enabling is judged on currentPage_, not on newPage, so it matches the new page only if
  // currentPage_ already points to it.
  resetActionEnable();
  if (newPage) host()->showPageAttributes(newPage);
}

// The settings only: switching pages restyles nothing and records nothing.
void GraphicsView::takeViewSettings(PageScene* page) {
  page->storePenColor(penColor_);
  page->setMode(drawMode_);
  page->storePenWidth(penWidth_);
  page->storeLineStyle(lineStyle_);
  page->storeTransparence(transparency_);
  page->setPenTexture(penPicture_, penHeld_);
}

void GraphicsView::updatePageList(PageScene* page) {
  if (closing_) return;
  modified = true;
  // A null page still marks the view modified but refreshes no list entry.
  if (page) host()->refreshPageInList(page);
}

void GraphicsView::resetActionEnable() {
  PageScene* page = currentPage_;
  if (!page) return;
  // Only unlocked objects among the selected ones count, and their number n decides most of the
  // commands below.
  const QList<BaseObject*> unlocked = page->unlockedObjects(page->selectedItems());
  const int n = unlocked.size();
  // With three pages at index 0, first is false and last is true. With a single page, both are
  // false.
  const bool first = currentIndex_ > 0;
  const bool last = currentIndex_ < pages_.size() - 1;
  emit enableAction(53, page->hasHiddenObjects());
  emit enableAction(21, page->canUndo());
  emit enableAction(22, page->canRedo());
  for (int id : {72, 71}) emit enableAction(id, first);
  for (int id : {73, 74}) emit enableAction(id, last);
  for (int id : {23, 24, 26, 28, 29, 46, 52}) emit enableAction(id, n > 0);
  for (int id : {35, 55}) emit enableAction(id, n == 1);
  emit enableAction(47, n >= 2);
  // The && reads unlocked.first() only when the list holds exactly one object.
  emit enableAction(48, n == 1 && unlocked.first()->objectType() == CombineObjectType);
  for (int id : {30, 31, 32, 33, 34}) emit enableAction(id, n >= 2);
}

// --- Playback toolbar --------------------------------------------------------------------

void GraphicsView::buildPlayToolbar() {
  playToolbar_ = new ToolbarEx(this, 240);
  // Every button of this bar is routed to actionClicked with its action id.
  connect(playToolbar_, &QToolBar::actionTriggered, this, &GraphicsView::actionClicked);
  playToolbar_->setIconSize(QSize(24, 24));
  playToolbar_->layout()->setSpacing(5);
  // All three buttons read text 242.
  const QString text = translateText(242, QStringLiteral("play"));
  // Ids 242, 243 and 244 go with the play, pause and stop icons.
  playToolbar_->addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_play.png")), text, 242);
  playToolbar_->addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_pause.png")), text, 243);
  playToolbar_->addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_stop.png")), text, 244);
  playProgressBar_ = new QProgressBar;
  playToolbar_->addWidget(playProgressBar_);
  // The bar stays hidden until playStateChange receives state 0.
  playToolbar_->hide();
}

// A bar 30 px high, 100 px in from each side, 20 px above the bottom edge.
void GraphicsView::placePlayToolbar() {
  const int w = width();
  const int h = height();
  // The corners are inclusive. In a 1024 x 620 view this gives (100, 570) to (923, 599), a bar 824
  // wide and 30 high.
  playToolbar_->setGeometry(QRect(QPoint(100, h - 50), QPoint(w - 101, h - 21)));
}

void GraphicsView::playStateChange(int state) {
  PageScene* page = currentPage_;
  if (!page || closing_) return;
  // The bar is built lazily on the first state change, so the bar and the progress bar may be null
  // before then.
  if (!playToolbar_) buildPlayToolbar();
  // States 0 and 1 re-place the bar, state 0 also resets the progress and shows the bar, and state
  // 2 hides it.
  if (state == 0 || state == 1) {
    placePlayToolbar();
    if (state == 0) {
      playProgressBar_->setValue(0);
      playToolbar_->show();
    }
    const bool playing = page->isPlaybackRunning();
    emit enableAction(242, !playing);
    playToolbar_->enableAction(242, !playing);
    playToolbar_->enableAction(243, playing);
    // Stop is enabled unless playback is stopped and not paused.
    playToolbar_->enableAction(244, !page->isPlaybackStopped() || page->isPlaybackPaused());
  } else if (state == 2) {
    playToolbar_->hide();
    emit enableAction(242, !page->isPlaybackRunning());
    modified = true;
    host()->refreshPageInList(page);
  }
}

void GraphicsView::playProgress(int progress, int maximum) {
  // Progress reported before the bar exists is dropped.
  if (!playProgressBar_) return;
  // The maximum is set first because QProgressBar ignores a value outside its current range.
  playProgressBar_->setMaximum(maximum);
  playProgressBar_->setValue(progress);
}

// --- Queries -----------------------------------------------------------------------------

PageScene* GraphicsView::findPage(int pageId) const {
  // The first page with that id wins. If none matches, the result is nullptr.
  for (PageScene* page : pages_)
    if (page->pageId() == pageId) return page;
  return nullptr;
}

QString GraphicsView::pageNumberText() const {
  // The index is 1-based for display, so index 2 of five pages reads "3 / 5".
  return QStringLiteral("%1 / %2").arg(currentIndex_ + 1).arg(pages_.size());
}
