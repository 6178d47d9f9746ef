#include "board/objects/media/graphics_web_view.h"

GraphicsWebView::GraphicsWebView(QGraphicsItem* parent) : QGraphicsWebView(parent) {}

GraphicsWebView::~GraphicsWebView() = default;

QVariant GraphicsWebView::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSelectedHasChanged && parentItem()) parentItem()->setSelected(value.toBool());
  return QGraphicsWebView::itemChange(change, value);
}
