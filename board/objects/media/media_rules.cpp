/*
 * Behaviour shared by the media objects: their hit shape, the rule that turns scale factors into a
 * new rect, and one drag step per mouse move that sends a pressed handle's motion to rotateEx,
 * scaleItem or moveEx. The bar pictures are loaded on first use and shared after that.
 */
#include "board/objects/media/media_rules.h"

#include <QGraphicsSceneMouseEvent>
#include <QPixmap>

#include <cmath>

#include "board/objects/base_object.h"
#include "board/objects/common/geometry.h"

QPainterPath mediaShape(const BaseObject* object) {
  return object->isSelected() ? object->hitShapePath() : object->outline();
}

bool mediaResizedRect(const QRectF& rect, double sx, double sy, QRectF& resized) {
  if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0.0 || sy <= 0.0) return false;
  // Example: a 180 x 120 rect asked for sx 0.5 and sy 0.8 has both factors raised to 1 and comes
  // back unchanged; a 400 x 300 rect at 1.2 and 0.9 becomes 480 x 270.
  if (rect.height() < 150 && sy < 1) sy = 1;
  if (rect.width() < 200 && sx < 1) {
    sx = 1;
  } else if (sx > 1.5) {
    return false;
  }
  if (sy > 1.5) return false;
  // The top-left corner stays put; only the width and height scale.
  resized = QRectF(rect.x(), rect.y(), rect.width() * sx, rect.height() * sy);
  return true;
}

void mediaDragStep(BaseObject* object, int pressedHandle, QGraphicsSceneMouseEvent* event) {
  const QPointF pos = event->pos();
  const QPointF last = event->lastPos();
  const QRectF r = object->rect();
  switch (pressedHandle) {
    case HandleRotate: {
      const double angle = angleBetween(last, r.center(), pos);
      if (std::isfinite(angle)) emit object->rotateEx(object, angle, false);
      break;
    }
    case HandleScale: {
      // Width and height follow the pointer separately; a drag from the
      // rect's own edge divides by zero and is skipped by the resize rule.
      const double sx = std::abs(pos.x() - r.x()) / std::abs(last.x() - r.x());
      const double sy = std::abs(pos.y() - r.y()) / std::abs(last.y() - r.y());
      object->scaleItem(sx, sy);
      break;
    }
    case HandleBody: {
      const QTransform t = object->transform();
      // The delta is taken after the object's own transform is applied to both points.
      const QPointF d = t.map(pos) - t.map(last);
      emit object->moveEx(object, d.x(), d.y(), false);
      break;
    }
    default: break;
  }
}

const QPixmap& flashPagePicture() {
  // Built at the first call and shared by every later one.
  static const QPixmap picture(QStringLiteral(":/UI/editIcon/flash_page.png"));
  return picture;
}

const QPixmap& videoPagePicture() {
  static const QPixmap picture(QStringLiteral(":/UI/editIcon/video_page.png"));
  return picture;
}
