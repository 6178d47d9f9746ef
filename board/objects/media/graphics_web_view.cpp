/*
 * A web view item that paints as usual onto a view's widget and through its WebStage into any
 * other painter, limited to the exposed part of its own rectangle. Its selection state is copied
 * to its parent item.
 */
#include "board/objects/media/graphics_web_view.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWebPage>

GraphicsWebView::GraphicsWebView(QGraphicsItem* parent) : QGraphicsWebView(parent) {}

GraphicsWebView::~GraphicsWebView() = default;

void GraphicsWebView::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  if (WebStage::onWidget(painter)) {
    QGraphicsWebView::paint(painter, option, widget);
    return;
  }
  // The exposed rectangle is rounded out to whole pixels and cut to the item's size; an empty
  // result draws nothing.
  const QRegion exposed = QRegion(option->exposedRect.toAlignedRect()) & QRect(QPoint(), size().toSize());
  if (exposed.isEmpty()) return;
  m_stage.render(painter, page()->mainFrame(), QWebFrame::AllLayers, exposed);
}

QVariant GraphicsWebView::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSelectedHasChanged && parentItem()) parentItem()->setSelected(value.toBool());
  return QGraphicsWebView::itemChange(change, value);
}
