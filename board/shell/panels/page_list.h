// The page tab of the side dock: one thumbnail per page of the board view,
// the current page selected, and a close mark on each thumbnail that deletes
// the page after a question.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QPointF>
#include <QtCore/QTimer>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class GraphicsView;
class ListWidgetEx;
class PageScene;
class QListWidgetItem;

struct PageListThumb {
  QListWidgetItem* item = nullptr;  // owned by the list widget
  QPointer<PageScene> page;
};

class PageList : public QWidget {
  Q_OBJECT
 public:
  explicit PageList(QWidget* parent = nullptr);
  ~PageList() override;

  // Thumbnail height for a 200-pixel width on this desktop.
  static int thumbHeight();
  // The page at 200 x thumbHeight() with its outline and close mark.
  static QPixmap thumbnail(PageScene* page);
  // The outline and close mark on a page's picture (made that size first).
  static void markThumbnail(QPixmap& picture);

  // Refreshes and selects the page's thumbnail, the list first brought in
  // step with the view's pages; rebuilds for null.
  void selectPage(PageScene* page);
  // Refills the list from the view's pages; null: the board view around the panel.
  void rebuild(GraphicsView* view = nullptr);

  ListWidgetEx* listWidget() const { return list_; }
  const QList<PageListThumb>& thumbs() const { return thumbs_; }

 public slots:
  void itemSelectionChanged();
  void mousePress(QPointF pos);
  // A page's objects showed content that came later: its thumbnail is drawn
  // again a moment after, once for any number of arrivals.
  void pageContentArrived();
  // A thumbnail painted before its page was drawn: the page is drawn a
  // moment later, outside the paint, and its thumbnail shows it.
  void drawLater(PageScene* page);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  GraphicsView* view() const;
  void redrawArrived();
  PageListThumb makeThumb(PageScene* page);
  void drawWanted();
  // Brings the list in step with the view's pages where they differ by one
  // page added or taken out; false when they differ otherwise.
  bool follow(GraphicsView* view);

  ListWidgetEx* list_ = nullptr;
  QList<PageListThumb> thumbs_;
  bool updating_ = false;
  QList<QPointer<PageScene>> arrived_;
  QTimer arrivedTimer_;
  QList<QPointer<PageScene>> wanted_;
  QTimer drawTimer_;
};
