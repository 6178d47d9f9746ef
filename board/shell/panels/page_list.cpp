#include "board/shell/panels/page_list.h"

#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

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

// A thumbnail's picture: the page below its label and live ink (kept by the
// page until it changes), then its label ("i / n"), outline and close mark.
// A thumbnail the list has not painted yet holds no picture: the first paint
// shows a blank one and asks the list to draw the page after it, as a page
// is never drawn inside another widget's paint. A lesson of thousands of
// pages so draws only the few the list shows.
class ThumbEngine final : public QIconEngine {
 public:
  // Drawn now.
  explicit ThumbEngine(PageScene* page) : page_(page) {
    if (page) {
      picture_ = page->renderBelowForeground(kThumbWidth, PageList::thumbHeight());
      page->paintForeground(picture_);
    }
    PageList::markThumbnail(picture_);
  }
  // Drawn by the list once first painted.
  ThumbEngine(PageScene* page, PageList* list) : page_(page), list_(list) {}

  // As an icon made from the picture gives it: scaled down to fit, and in
  // another mode (selected, disabled) as the style makes it.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    QPixmap pm = picture();
    QSize fit = pm.size();
    if (fit.width() > size.width() || fit.height() > size.height()) fit.scale(size, Qt::KeepAspectRatio);
    if (fit != pm.size()) pm = pm.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal) {
      QStyleOption option(0);
      option.palette = QGuiApplication::palette();
      const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pm, &option);
      if (!generated.isNull()) pm = generated;
    }
    return pm;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
    QSize whole(kThumbWidth, std::max(1, PageList::thumbHeight()));
    if (whole.width() > size.width() || whole.height() > size.height()) whole.scale(size, Qt::KeepAspectRatio);
    return whole;
  }
  QIconEngine* clone() const override {
    auto* copy = new ThumbEngine(nullptr, nullptr);
    copy->page_ = page_;
    copy->list_ = list_;
    copy->picture_ = picture_;
    return copy;
  }

 private:
  QPixmap picture() {
    if (!picture_.isNull()) return picture_;
    if (list_ && page_) list_->drawLater(page_);
    QPixmap blank;
    PageList::markThumbnail(blank);
    return blank;
  }
  QPointer<PageScene> page_;
  QPointer<PageList> list_;
  QPixmap picture_;
};

// The page's thumbnail drawn now.
QIcon drawnIcon(PageScene* page) { return QIcon(new ThumbEngine(page)); }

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
  // A playing video tells of new content about once a second: a few
  // drawings a second at most, whatever comes.
  arrivedTimer_.setSingleShot(true);
  arrivedTimer_.setInterval(300);
  connect(&arrivedTimer_, &QTimer::timeout, this, &PageList::redrawArrived);
  drawTimer_.setSingleShot(true);
  drawTimer_.setInterval(0);
  connect(&drawTimer_, &QTimer::timeout, this, &PageList::drawWanted);
}

PageList::~PageList() = default;

int PageList::thumbHeight() { return desktopHeight() * kThumbWidth / std::max(1, desktopWidth()); }

QPixmap PageList::thumbnail(PageScene* page) {
  QPixmap picture = page ? page->renderToPixmap(kThumbWidth, thumbHeight()) : QPixmap();
  markThumbnail(picture);
  return picture;
}

void PageList::markThumbnail(QPixmap& picture) {
  const int h = thumbHeight();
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
}

GraphicsView* PageList::view() const { return boardViewOf(this); }

PageListThumb PageList::makeThumb(PageScene* page) {
  PageListThumb thumb;
  thumb.item = new QListWidgetItem;
  thumb.item->setIcon(QIcon(new ThumbEngine(page, this)));
  thumb.page = page;
  connect(page, &PageScene::contentArrived, this, &PageList::pageContentArrived, Qt::UniqueConnection);
  return thumb;
}

void PageList::rebuild(GraphicsView* view) {
  if (!view) view = this->view();
  updating_ = true;
  thumbs_.clear();
  list_->clear();
  if (view) {
    for (PageScene* page : view->pages()) {
      const PageListThumb thumb = makeThumb(page);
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

bool PageList::follow(GraphicsView* view) {
  const QList<PageScene*>& pages = view->pages();
  const int n = std::min(int(thumbs_.size()), int(pages.size()));
  int at = 0;
  while (at < n && thumbs_.at(at).page == pages.at(at)) ++at;
  if (at == thumbs_.size() && at == pages.size()) return true;
  // The rest still in step past one page added or one taken out: a page at a
  // time (a class joined, slides imported) costs one thumbnail, not a list.
  const auto inStep = [&](int thumbFrom, int pageFrom) {
    if (thumbs_.size() - thumbFrom != pages.size() - pageFrom) return false;
    for (int t = thumbFrom, p = pageFrom; t < thumbs_.size(); ++t, ++p)
      if (thumbs_.at(t).page != pages.at(p)) return false;
    return true;
  };
  if (inStep(at, at + 1)) {
    const PageListThumb thumb = makeThumb(pages.at(at));
    thumbs_.insert(at, thumb);
    updating_ = true;
    list_->insertItem(at, thumb.item);
    updating_ = false;
    return true;
  }
  if (inStep(at + 1, at)) {
    updating_ = true;
    delete list_->takeItem(at);
    updating_ = false;
    thumbs_.removeAt(at);
    return true;
  }
  return false;
}

void PageList::selectPage(PageScene* page) {
  GraphicsView* view = this->view();
  if (page && view && follow(view)) {
    const int at = view->pages().indexOf(page);
    if (at >= 0) {
      const PageListThumb& thumb = thumbs_.at(at);
      updating_ = true;
      thumb.item->setIcon(drawnIcon(page));
      list_->setCurrentItem(thumb.item);
      thumb.item->setSelected(true);
      updating_ = false;
      return;
    }
  }
  rebuild(view);
}

void PageList::itemSelectionChanged() {
  if (updating_) return;
  GraphicsView* view = this->view();
  if (!view) return;
  QListWidgetItem* current = list_->currentItem();
  for (int i = 0; i < thumbs_.size(); ++i)
    if (thumbs_[i].item == current) view->gotoPage(i);
}

void PageList::pageContentArrived() {
  auto* page = qobject_cast<PageScene*>(sender());
  if (!page || arrived_.contains(page)) return;
  arrived_.append(page);
  if (!arrivedTimer_.isActive()) arrivedTimer_.start();
}

void PageList::redrawArrived() {
  const QList<QPointer<PageScene>> pages = std::exchange(arrived_, {});
  // Hidden, the list is filled again when it shows.
  if (!isVisible()) return;
  for (const PageListThumb& thumb : thumbs_)
    if (thumb.page && pages.contains(thumb.page)) thumb.item->setIcon(drawnIcon(thumb.page));
}

void PageList::drawLater(PageScene* page) {
  if (!page || wanted_.contains(page)) return;
  wanted_.append(page);
  drawTimer_.start();
}

void PageList::drawWanted() {
  const QList<QPointer<PageScene>> pages = std::exchange(wanted_, {});
  GraphicsView* view = this->view();
  for (const QPointer<PageScene>& page : pages) {
    if (!page) continue;
    int at = view ? view->pages().indexOf(page) : -1;
    if (at < 0 || at >= thumbs_.size() || thumbs_.at(at).page != page) {
      at = -1;
      for (int i = 0; i < thumbs_.size() && at < 0; ++i)
        if (thumbs_.at(i).page == page) at = i;
    }
    if (at < 0) continue;
    updating_ = true;
    thumbs_.at(at).item->setIcon(drawnIcon(page));
    updating_ = false;
  }
}

void PageList::mousePress(QPointF pos) {
  QListWidgetItem* current = list_->currentItem();
  if (!current) return;
  const QRect r = list_->visualItemRect(current);
  const QPoint p = pos.toPoint();
  if (!r.contains(p)) return;
  const QRect close(QPoint(r.right() - kCloseArea, r.bottom() - kCloseArea), QPoint(r.right() - 1, r.bottom() - 1));
  if (!close.contains(p)) return;
  if (!prompts().question(this, fixedText(QStringLiteral("ZEVBoard")),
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
