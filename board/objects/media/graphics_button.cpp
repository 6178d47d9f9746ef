/*
 * A pixmap item that acts as a push button. A left press scales it to 95% and shows its tooltip.
 * The release restores the scale and emits clicked with the button's id only when the pointer
 * ended within 10 scene units of the press point.
 */
#include "board/objects/media/graphics_button.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QToolTip>

#include "board/objects/common/geometry.h"

// The QObject side has no parent; the item is deleted with its parent graphics item.
GraphicsButton::GraphicsButton(const QString& toolTip, int id, QGraphicsItem* parent)
    : QObject(nullptr), QGraphicsPixmapItem(parent), m_buttonId(id), m_toolTip(toolTip) {}

GraphicsButton::~GraphicsButton() = default;

void GraphicsButton::showTip() {
  if (!m_toolTip.isEmpty()) QToolTip::showText(QCursor::pos(), m_toolTip);
}

void GraphicsButton::hoverEnterEvent(QGraphicsSceneHoverEvent*) { showTip(); }

void GraphicsButton::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setTransform(QTransform::fromScale(0.95, 0.95));
  m_pressPos = event->scenePos();
  showTip();
}

// The button never follows the pointer, and the drag stops here.
void GraphicsButton::mouseMoveEvent(QGraphicsSceneMouseEvent*) {}

void GraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  setTransform(QTransform());
  // A release farther than 10 units from the press counts as a cancelled press.
  if (lineLength(event->scenePos(), m_pressPos) < 10) emit clicked(m_buttonId);
}
