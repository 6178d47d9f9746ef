#include "board/objects/media/graphics_web_view.h"

#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWebFrame>
#include <QWebPage>

namespace {

// A view of no scene, never shown, whose viewport the page paints on. A
// board view's viewport is what the page has on the screen: the style sheet
// finds the same rules for its controls here as there, so they look alike.
class Stage : public QGraphicsView {
 public:
  explicit Stage(QGraphicsWebView* web) : m_web(web) {
    setAttribute(Qt::WA_DontShowOnScreen);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Where the page has no background of its own, what lies under the item shows.
    viewport()->setAutoFillBackground(false);
  }

  void fit(const QSize& size) {
    // Hidden, the view lays out nothing: its viewport is placed by hand.
    if (this->size() != size) resize(size);
    if (viewport()->geometry() != QRect(QPoint(), size)) viewport()->setGeometry(QRect(QPoint(), size));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(viewport());
    m_web->page()->mainFrame()->render(&painter, QWebFrame::AllLayers, event->region());
  }

 private:
  QGraphicsWebView* m_web;
};

}  // namespace

GraphicsWebView::GraphicsWebView(QGraphicsItem* parent) : QGraphicsWebView(parent) {}

GraphicsWebView::~GraphicsWebView() = default;

void GraphicsWebView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  const QPaintDevice* device = painter->device();
  if (device && device->devType() == QInternal::Widget) {
    QGraphicsWebView::paint(painter, option, widget);
    return;
  }
  const QSize area = size().toSize();
  const QRegion exposed = QRegion(option->exposedRect.toAlignedRect()) & QRect(QPoint(), area);
  if (exposed.isEmpty()) return;
  if (!m_stage) m_stage = std::make_unique<Stage>(this);
  static_cast<Stage*>(m_stage.get())->fit(area);
  // render() puts the region's corner at the offset given.
  m_stage->viewport()->render(painter, exposed.boundingRect().topLeft(), exposed, QWidget::RenderFlags());
}

QVariant GraphicsWebView::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSelectedHasChanged && parentItem()) parentItem()->setSelected(value.toBool());
  return QGraphicsWebView::itemChange(change, value);
}
