#include "board/shell/panels/page_list.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/scene/page_scene.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/panel_util.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/prompts.h"

namespace {
constexpr int kThumbWidth = 200;
constexpr int kCloseArea = 30;
}  // namespace

PageList::PageList(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  list_ = new ListWidgetEx(this);
  list_->setDragEnabled(false);
  list_->setViewMode(QListView::IconMode);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  list_->setIconSize(QSize(kThumbWidth, thumbHeight()));
  list_->setSpacing(10);
  layout->addWidget(list_);
  connect(list_, &QListWidget::itemSelectionChanged, this, &PageList::itemSelectionChanged);
  connect(list_, &ListWidgetEx::mousePress, this, &PageList::mousePress);
}

PageList::~PageList() = default;

int PageList::thumbHeight() { return desktopHeight() * kThumbWidth / std::max(1, desktopWidth()); }

QPixmap PageList::thumbnail(PageScene* page) {
  const int h = thumbHeight();
  QPixmap picture = page ? page->renderToPixmap(kThumbWidth, h) : QPixmap();
  if (picture.size() != QSize(kThumbWidth, h)) {
    QPixmap sized(kThumbWidth, std::max(1, h));
    sized.fill(Qt::white);
    if (!picture.isNull()) {
      QPainter p(&sized);
      p.drawPixmap(0, 0, picture);
    }
    picture = sized;
  }
  QPainter p(&picture);
  p.drawRect(0, 0, kThumbWidth - 2, h - 2);
  p.drawPixmap(QRect(170, h - 30, 24, 24), QPixmap(QStringLiteral(":/UI/editIcon/close.png")));
  return picture;
}

GraphicsView* PageList::view() const { return boardViewOf(this); }

void PageList::rebuild(GraphicsView* view) {
  if (!view) view = this->view();
  updating_ = true;
  thumbs_.clear();
  list_->clear();
  if (view) {
    for (PageScene* page : view->pages()) {
      PageListThumb thumb;
      thumb.item = new QListWidgetItem;
      thumb.item->setIcon(QIcon(thumbnail(page)));
      thumb.page = page;
      thumbs_.append(thumb);
      list_->addItem(thumb.item);
      if (page == view->currentPage()) {
        list_->setCurrentItem(thumb.item);
        thumb.item->setSelected(true);
      }
    }
  }
  updating_ = false;
}

void PageList::selectPage(PageScene* page) {
  if (page) {
    for (const PageListThumb& thumb : thumbs_) {
      if (thumb.page != page) continue;
      updating_ = true;
      thumb.item->setIcon(QIcon(thumbnail(page)));
      list_->setCurrentItem(thumb.item);
      thumb.item->setSelected(true);
      updating_ = false;
      return;
    }
  }
  rebuild();
}

void PageList::itemSelectionChanged() {
  if (updating_) return;
  GraphicsView* view = this->view();
  if (!view) return;
  QListWidgetItem* current = list_->currentItem();
  for (int i = 0; i < thumbs_.size(); ++i)
    if (thumbs_[i].item == current) view->gotoPage(i);
}

void PageList::mousePress(QPointF pos) {
  QListWidgetItem* current = list_->currentItem();
  if (!current) return;
  const QRect r = list_->visualItemRect(current);
  const QPoint p = pos.toPoint();
  if (!r.contains(p)) return;
  const QRect close(QPoint(r.right() - kCloseArea, r.bottom() - kCloseArea), QPoint(r.right() - 1, r.bottom() - 1));
  if (!close.contains(p)) return;
  if (!prompts().question(this, QStringLiteral("ZEVBoard"),
                          translateText(542, QStringLiteral("Are you delete current page?"))))
    return;
  GraphicsView* view = this->view();
  if (!view) return;
  view->deletePage(view->currentPage());
  rebuild(view);
}

void PageList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  rebuild();
}
