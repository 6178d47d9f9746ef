// Pages of the board view: new pages, adding, going to and deleting a page,
// background and screenshot pages, and the object animations' play button.
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialog>
#include <QtWidgets/QUndoStack>

#include "board/objects/base_object.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/scene/animate_config.h"
#include "board/scene/animate_manager.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"
#include "board/shell/document/document_file.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/in_place_edit.h"
#include "board/shell/view/view_host.h"
#include "platform/prompts/prompts.h"
#include "platform/screen/screen_grab.h"

#include <utility>

namespace {

// The background picture dialog's folder, for the whole program.
QString& backgroundFolder() {
  static QString folder = appDirPath() + QStringLiteral("/Media/background");
  return folder;
}

}  // namespace

PageScene* GraphicsView::buildPage() {
  auto* page = new PageScene(this);
  page->setBackgroundLayout(backgroundLayout_);
  page->storeFillColor(fillColor_);
  if (drawMode_ == 11) page->setFigureMode(shapeKind_);
  else if (drawMode_ == 12) page->setLineMode(shapeKind_);
  return page;
}

bool GraphicsView::roomForPage() {
  // A page past the limit would make a lesson its reader refuses.
  if (pages_.size() < docfile::kMaxPages) return true;
  const QString text =
      translateText(690, QStringLiteral("The lesson has %1 pages, the most a lesson can hold: no page was added."));
  prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")), text.arg(pages_.size()));
  return false;
}

PageScene* GraphicsView::newPage() { return newPage(QColor(Qt::white)); }

PageScene* GraphicsView::newPage(const QColor& color) {
  if (!roomForPage()) return nullptr;
  PageScene* page = buildPage();
  page->setPageColor(color);
  addPage(page);
  return page;
}

PageScene* GraphicsView::newPage(const QPixmap& background) {
  if (!roomForPage()) return nullptr;
  PageScene* page = buildPage();
  page->setBackgroundImage(background);
  addPage(page);
  return page;
}

void GraphicsView::attachPage(PageScene* page) {
  if (page->parent() != this) {
    // Built elsewhere: the page's own constructor could not find the view.
    page->setParent(this);
    connect(page->undoStack(), &QUndoStack::canUndoChanged, this, &GraphicsView::canUndoChanged);
    connect(page->undoStack(), &QUndoStack::canRedoChanged, this, &GraphicsView::canRedoChanged);
    connect(page->recorder(), &Recorder::playState, this, &GraphicsView::playStateChange);
    connect(page->recorder(), &Recorder::playProgress, this, &GraphicsView::playProgress);
  }
  connect(page, &PageScene::openLinker, this, &GraphicsView::openLinker, Qt::UniqueConnection);
  connect(page, &PageScene::updatePage, this, &GraphicsView::updatePageList, Qt::UniqueConnection);
  connect(page, &PageScene::popMenu, this, &GraphicsView::popMenu, Qt::UniqueConnection);
  connect(page, &PageScene::resetActionEnable, this, &GraphicsView::resetActionEnable, Qt::UniqueConnection);
  connect(page, &PageScene::sendObject, this, &GraphicsView::slotSendObject, Qt::UniqueConnection);
  connect(page, &PageScene::sendUpdateObject, this, &GraphicsView::slotUpdateObject, Qt::UniqueConnection);
  connect(page, &PageScene::sendUpdatePage, this, &GraphicsView::slotUpdatePage, Qt::UniqueConnection);
  connect(page, &PageScene::objectPlaced, this, &GraphicsView::objectPlaced, Qt::UniqueConnection);
  connect(page->animateManager(), &AnimateManager::animateStateChange, this, &GraphicsView::animateStateChange,
          Qt::UniqueConnection);
  page->setSceneRect(0, 0, desktopWidth(), desktopHeight());
}

void GraphicsView::addPage(PageScene* page) {
  if (!page || pages_.contains(page)) return;
  attachPage(page);
  PageScene* old = currentPage_;
  currentPage_ = page;
  if (pages_.size() == currentIndex_ + 1) {
    pages_.append(page);
    currentIndex_ = pages_.size() - 1;
  } else {
    pages_.insert(currentIndex_ + 1, page);
    ++currentIndex_;
  }
  setScene(page);
  pageSwitch(old, page);
  slotSendPage(page);
  // The play button belongs to the page shown: a page built elsewhere may bring animations.
  if (animateToolbar_ || !page->animateManager()->isFinished())
    animateStateChange(page->animateManager()->isFinished() ? 0 : 1);
}

void GraphicsView::replaceAllPages(QList<PageScene*> fresh, int shown) {
  // No document is without a page.
  if (fresh.isEmpty()) fresh.append(buildPage());
  // The pages going take their editors with them, unsent, before the switch
  // below could end those edits as a page left.
  for (PageScene* page : pages_) edits_->pageGoing(page);
  for (PageScene* page : fresh) {
    attachPage(page);
    takeViewSettings(page);
  }
  PageScene* old = currentPage_;
  const QList<PageScene*> gone = std::exchange(pages_, fresh);
  currentIndex_ = qBound(0, shown, pages_.size() - 1);
  currentPage_ = pages_.at(currentIndex_);
  setScene(currentPage_);
  // One switch for all of them, while the old page is still whole: the page
  // list is filled once, and no page but the one shown is drawn.
  pageSwitch(old, currentPage_);
  for (PageScene* page : pages_) slotSendPage(page);
  animateStateChange(currentPage_->animateManager()->isFinished() ? 0 : 1);
  qDeleteAll(gone);
}

void GraphicsView::replacePage(PageScene* old, PageScene* fresh) {
  const int at = pages_.indexOf(old);
  if (!fresh || at < 0 || pages_.contains(fresh)) return;
  edits_->pageGoing(old);
  attachPage(fresh);
  pages_[at] = fresh;
  PageScene* shown = currentPage_;
  currentPage_ = fresh;
  currentIndex_ = at;
  setScene(fresh);
  // The old page is still whole here: the switch may deactivate it.
  pageSwitch(shown, fresh);
  if (animateToolbar_ || !fresh->animateManager()->isFinished())
    animateStateChange(fresh->animateManager()->isFinished() ? 0 : 1);
  delete old;
}

void GraphicsView::gotoPage(int index) {
  if (pages_.isEmpty()) return;
  currentIndex_ = qBound(0, index, pages_.size() - 1);
  PageScene* old = currentPage_;
  currentPage_ = pages_.at(currentIndex_);
  if (scene() != currentPage_) setScene(currentPage_);
  pageSwitch(old, currentPage_);
  slotUpdatePage(currentPage_);
  animateStateChange(currentPage_->animateManager()->isFinished() ? 0 : 1);
}

void GraphicsView::deletePage(PageScene* page) {
  const int at = pages_.indexOf(page);
  if (at < 0) return;  // not a page of this document
  edits_->pageGoing(page);
  pages_.removeAt(at);
  if (page == currentPage_) {
    // The page goes before anything else can reach it through the view.
    currentPage_ = nullptr;
    setScene(nullptr);
    if (pages_.isEmpty()) {
      currentIndex_ = -1;
      newPage();
      gotoPage(0);
    } else {
      gotoPage(currentIndex_);
    }
  } else if (at < currentIndex_) {
    --currentIndex_;  // the index follows the page shown
  }
  delete page;
}

void GraphicsView::newBackgroundPage() {
  // At the page limit there is nothing to pick a picture for.
  if (!roomForPage()) return;
  const auto file = prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")),
                                       backgroundFolder(), QStringLiteral("images(*.jpg;*.png;*.bmp;)"));
  if (!file || !QFileInfo(*file).isFile()) return;
  newPage(QPixmap::fromImage(loadPictureFile(*file)));
  backgroundFolder() = file->left(file->lastIndexOf(QLatin1Char('/')));
}

void GraphicsView::newScreenPage() {
  // Said before the board leaves the screen for the shot.
  if (!roomForPage()) return;
  QWidget* window = host()->mainWindow();
  const bool fullScreen = window && window->isFullScreen();
  QWidget* floating = fullScreen ? host()->floatingToolbar() : nullptr;
  if (window) window->hide();
  // The window manager needs the time to take the windows off the screen.
  busyWait(300);
  if (floating) {
    floating->hide();
    busyWait(100);
  }
  const QPixmap desktop = screenGrab().grabDesktop();
  showMainWindowAgain(host());
  newPage(desktop);
}

void GraphicsView::showAnimateConfig() {
  AnimateConfig dialog(this);
  if (prompts().exec(&dialog) != QDialog::Accepted) return;
  const int type = dialog.animateType();
  float p1 = 0;
  float p2 = 0;
  if (type == AnimateNode::ZoomIn) {
    p1 = 2.0f;
    p2 = 0.1f;
  } else if (type == AnimateNode::Rotate) {
    p1 = 360.0f;
    p2 = 10.0f;
  }
  currentPage_->animateManager()->addAnimate(dialog.animateName(), type, p1, p2);
}

void GraphicsView::placeAnimateToolbar() {
  animateToolbar_->setGeometry(width() - 100, height() - 100, 50, 50);
}

void GraphicsView::animateStateChange(int state) {
  if (closing_) return;
  if (!animateToolbar_) {
    animateToolbar_ = new ToolbarEx(this, 402);
    animateToolbar_->setIconSize(QSize(48, 48));
    animateToolbar_->addAction(QIcon(QStringLiteral(":/UI/Icon/recorder_play.png")),
                               translateText(402, QStringLiteral("play")), 402);
    connect(animateToolbar_, &QToolBar::actionTriggered, this, &GraphicsView::actionClicked);
    animateToolbar_->hide();
  }
  if (state == 1) {
    placeAnimateToolbar();
    animateToolbar_->show();
  } else {
    animateToolbar_->hide();
  }
}

void GraphicsView::mobileNextPage() { gotoPage(currentIndex_ + 1); }

void GraphicsView::mobileLastPage() { gotoPage(currentIndex_ - 1); }
