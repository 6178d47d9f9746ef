/*
 * Puts a screen-sized cover with one hole over the page. buildShape cuts the hole from the screen
 * rectangle, keeps the ring (the hole's border) as a second path, and paint fills the cover
 * clipped to the cut path. relayout places the buttons and recentres the hole, so a resize or a
 * read resets the hole. A press picks a zone: dragging then moves hole and ring together or pulls
 * their nearest edges, and each move rebuilds the paths.
 */
#include "board/scene/instruments/search_light.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/media/graphics_button.h"
#include "board/resources/board_resources.h"

namespace {

// Shared by every spotlight and handed to the picture prompt.
QString gLastImageFolder;  // UI thread only; empty until first use

QRectF screenRect() { return QRectF(0, 0, desktopWidth(), desktopHeight()); }

}  // namespace

QString SearchLight::lastImageFolder() { return gLastImageFolder; }
void SearchLight::setLastImageFolder(const QString& folder) { gLastImageFolder = folder; }

SearchLight::SearchLight(QGraphicsItem* parent, Qt::WindowFlags flags) : BaseTool(parent, flags) {
  initBoardResources();
  setToolType(102);
  struct Spec {
    const char* tip;
    const char* icon;
  };
  const Spec specs[5] = {{"image", "curtain_image.png"}, {"color", "curtain_color.png"}, {"close", "close.png"},
                         {"round", "round.png"}, {"square", "square.png"}};
  for (int i = 0; i < 5; ++i) {
    auto* b = new GraphicsButton(QString::fromLatin1(specs[i].tip), i + 1, this);
    b->setPixmap(QPixmap(QStringLiteral(":/UI/editIcon/") + QString::fromLatin1(specs[i].icon)));
    connect(b, &GraphicsButton::clicked, this, &SearchLight::clicked);
    m_buttons[i] = b;
  }
  relayout();
  buildShape();
}

GraphicsButton* SearchLight::button(int id) const { return id >= 1 && id <= 5 ? m_buttons[id - 1] : nullptr; }

// Buttons run leftwards from the bottom-right corner, 10 px apart, all sized like the first; from
// left to right they are round, square, image, colour, close.
void SearchLight::relayout() {
  const QRectF b = m_buttons[0]->boundingRect();
  const int bw = int(b.width()), bh = int(b.height());
  const int x = int(size().width() - bw - 15), y = int(size().height() - bh - 10);
  const int step = bw + 10;
  m_buttons[2]->setPos(x, y);             // close
  m_buttons[1]->setPos(x - step, y);      // color
  m_buttons[0]->setPos(x - 2 * step, y);  // image
  m_buttons[4]->setPos(x - 3 * step, y);  // square
  m_buttons[3]->setPos(x - 4 * step, y);  // round
  const int cx = desktopWidth() / 2, cy = desktopHeight() / 2;
  // On a 1920 x 1080 screen the hole is (810, 390, 300, 300) and the ring is (795, 375, 330, 330),
  // which leaves a 15 px border.
  m_holeRect = QRectF(cx - 150, cy - 150, 300, 300);
  m_ringRect = QRectF(cx - 165, cy - 165, 330, 330);
}

QPainterPath SearchLight::holeShapeOn(const QRectF& r) const {
  QPainterPath p;
  // A value of 1 gives a round hole; any other value gives a square one.
  if (m_holeShape == 1)
    p.addEllipse(r);
  else
    p.addRect(r);
  return p;
}

void SearchLight::buildShape() {
  QPainterPath screen;
  screen.addRect(screenRect());
  m_coverPath = screen.subtracted(holeShapeOn(m_holeRect));
  // The ring path is the full outer shape; paint clips it with the cover, so only the border
  // between hole and ring shows.
  m_ringPath = holeShapeOn(m_ringRect);
  prepareGeometryChange();
  m_shapePath = screen;
  update();
}

int SearchLight::hitTest(int x, int y) const {
  const QPointF p(x, y);
  // 2 means the border and 1 anything else, the hole included; 0 is never returned here and marks
  // that no drag is active.
  return m_ringPath.contains(p) && !holeShapeOn(m_holeRect).contains(p) ? 2 : 1;
}

void SearchLight::resizeEvent(QGraphicsSceneResizeEvent* event) {
  QGraphicsWidget::resizeEvent(event);
  relayout();
  buildShape();
}

void SearchLight::clicked(int id) {
  switch (id) {
    case 1:
      if (chooseCoverPicture(gLastImageFolder, m_coverPixmap)) update();
      break;
    case 2:
      if (chooseCoverColor(m_coverColor, m_coverPixmap)) update();
      break;
    case 3:
      emit toolClose(this);
      break;
    case 4:
    case 5:
      m_holeShape = id == 4 ? 1 : 0;
      buildShape();
      update();
      break;
    default:
      break;
  }
}

void SearchLight::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mousePressEvent(event);
  m_pressPos = event->pos().toPoint();
  m_activeZone = hitTest(m_pressPos.x(), m_pressPos.y());
  m_carry.reset();
}

void SearchLight::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (m_activeZone == 0) return;
  // Whole-pixel scene deltas are used and their fractions carried to the next move, so nothing
  // changes until a full pixel has built up.
  const QPoint d = m_carry.take(event->scenePos() - event->lastScenePos());
  if (d.isNull()) return;
  if (m_activeZone == 1) {
    m_holeRect.translate(d);
    m_ringRect.translate(d);
  } else {
    const QPointF pos = event->pos();
    const QPointF c = m_holeRect.center();
    QRectF& hole = m_holeRect;
    QRectF& ring = m_ringRect;
    // The side of the hole's centre the pointer is on now picks the edge: right of or below the
    // centre moves the far edge, left of or above it the near one. Hole sides stay at least 10 px
    // and ring sides 40 px, kept whole by trunc. For example, a 300 px hole dragged -295 on its
    // right becomes 10 wide and its 330 px ring becomes 40.
    if (pos.x() > c.x()) {
      hole.setWidth(std::trunc(qMax(10.0, hole.width() + d.x())));
      ring.setWidth(std::trunc(qMax(40.0, ring.width() + d.x())));
    } else {
      hole.setLeft(std::trunc(qMin(hole.left() + d.x(), hole.right() - 10)));
      ring.setLeft(std::trunc(qMin(ring.left() + d.x(), ring.right() - 40)));
    }
    if (pos.y() > c.y()) {
      hole.setHeight(std::trunc(qMax(10.0, hole.height() + d.y())));
      ring.setHeight(std::trunc(qMax(40.0, ring.height() + d.y())));
    } else {
      hole.setTop(std::trunc(qMin(hole.top() + d.y(), hole.bottom() - 10)));
      ring.setTop(std::trunc(qMin(ring.top() + d.y(), ring.bottom() - 40)));
    }
  }
  buildShape();
  update();
}

void SearchLight::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mouseReleaseEvent(event);
  // Later moves are ignored until the next press.
  m_activeZone = 0;
}

void SearchLight::write(QDataStream& stream) const {
  BaseTool::write(stream);
  m_coverPixmap.write(stream);
  stream << m_coverColor << m_holeRect << m_ringRect << qint32(m_holeShape);
}

bool SearchLight::read(QDataStream& stream) {
  if (!BaseTool::read(stream)) return false;
  HeldPicture pixmap;
  QColor color;
  QRectF hole, ring;
  qint32 shape = 0;
  if (!pixmap.read(stream) || !readColor(stream, color) || !readRect(stream, hole) || !readRect(stream, ring) ||
      !readValue(stream, shape))
    return false;
  using namespace instrument_limits;
  // Every check runs before any member changes, so a refused record leaves the spotlight as it
  // was.
  if (!sizeFits(hole.width(), hole.height()) || !sizeFits(ring.width(), ring.height()) || (shape != 0 && shape != 1))
    return false;  // whole record read: dropped
  m_coverPixmap = pixmap;
  m_coverColor = color;
  m_holeShape = shape;
  // resize relays out only when the size actually changes, so relayout and buildShape also run
  // here to reset the hole and the paths either way.
  resize(desktopWidth(), desktopHeight());
  relayout();
  buildShape();
  update();
  return true;
}

void SearchLight::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  QGraphicsWidget::paint(painter, option, widget);
  painter->save();
  if (!m_coverPath.isEmpty()) painter->setClipPath(m_coverPath);
  const QRect whole(0, 0, int(size().width()), int(size().height()));
  // The picture is stretched over the whole item; the colour fills only when there is no picture.
  if (m_coverPixmap.isNull())
    painter->fillRect(whole, m_coverColor);
  else
    m_coverPixmap.draw(painter, QRectF(whole), QRectF());
  painter->fillPath(m_ringPath, QColor(Qt::green));
  painter->restore();
}
