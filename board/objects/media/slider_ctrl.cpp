/*
 * A horizontal slider drawn as a graphics widget: m_value holds the state, and placeHandle derives
 * the handle's x from it after each setValue, setRect or drag. A mouse press or move sets the
 * value from the pointer's x at once, while only the release emits sliderChanged with the slider's
 * id. setRect fixes the handle size and the hit shape, so the handle has no width on screen until
 * it has been called.
 */
#include "board/objects/media/slider_ctrl.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <cmath>

SliderCtrl::SliderCtrl(int sliderId, QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags), m_sliderId(sliderId) {}

SliderCtrl::~SliderCtrl() = default;

// Neither the value nor the handle moves here; they follow at the next setValue or setRect.
void SliderCtrl::setRange(double minimum, double maximum) {
  m_minimum = minimum;
  m_maximum = maximum;
}

void SliderCtrl::setValue(double v) {
  if (std::isnan(v)) return;
  // qBound asserts on an inverted range; a clip of unknown length can report one.
  m_value = m_maximum >= m_minimum ? qBound(m_minimum, v, m_maximum) : m_minimum;
  placeHandle();
  update();
}

void SliderCtrl::placeHandle() {
  const double range = m_maximum - m_minimum;
  // Example: a slider 210 wide and 10 high has a 10 x 10 handle and a 200-pixel track; a value of
  // 25 in a range of 0 to 100 puts the handle at x 50.
  const double track = size().width() - m_handleRect.width();
  double x = 0.0;
  // An empty range (a clip of length 0) or a slider no wider than its
  // handle leaves the handle at the left end.
  if (range > 0.0 && track > 0.0 && std::isfinite(range)) x = (m_value - m_minimum) / range * track;
  m_handleRect.moveTo(std::isfinite(x) ? x : 0.0, 0.0);
}

void SliderCtrl::setRect(const QRectF& r) {
  prepareGeometryChange();
  setGeometry(r);
  // The handle is a square as tall as the slider.
  m_handleRect.setWidth(r.height());
  m_handleRect.setHeight(r.height());
  QPainterPath path;
  path.addRect(QRectF(QPointF(0, 0), size()));
  m_shapePath = path;
  placeHandle();
  update();
}

QPainterPath SliderCtrl::shape() const { return m_shapePath; }

void SliderCtrl::dragTo(double x) {
  const double w = size().width();
  const double hw = m_handleRect.width();
  const double track = w - hw;
  if (track <= 0.0) {
    m_value = m_minimum;
  } else {
    // The pointer aims at the handle's centre, so half the handle's width comes off before the
    // position is clamped to the track.
    double hx = x - hw / 2;
    if (hx < 0) {
      hx = 0;
    } else if (hx > track) {
      hx = track;
    }
    m_value = hx / track * (m_maximum - m_minimum) + m_minimum;
    // Exactly the end values at the ends, whatever the rounding.
    if (hx == track) m_value = m_maximum;
  }
  placeHandle();
  update();
}

void SliderCtrl::mousePressEvent(QGraphicsSceneMouseEvent* event) { dragTo(event->pos().x()); }

void SliderCtrl::mouseMoveEvent(QGraphicsSceneMouseEvent* event) { dragTo(event->pos().x()); }

// Emits the value left by the last press or move, whether or not it changed.
void SliderCtrl::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { emit sliderChanged(m_sliderId, m_value); }

void SliderCtrl::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  const double w = size().width();
  const double hx = m_handleRect.x();
  const double hw = m_handleRect.width();
  const double cy = m_handleRect.y() + m_handleRect.height() / 2;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->setRenderHint(QPainter::Antialiasing, true);
  QPen pen(QBrush(Qt::gray), 4, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
  painter->setPen(pen);
  painter->drawLine(QPointF(hw / 2, cy), QPointF(w - hw / 2, cy));
  pen.setColor(Qt::blue);
  painter->setPen(pen);
  // The blue part runs from the track's start to the handle's centre, drawn over the grey track.
  painter->drawLine(QPointF(hw / 2, cy), QPointF(hx + hw / 2, cy));
  painter->setPen(Qt::NoPen);
  painter->setBrush(Qt::blue);
  painter->drawEllipse(QPointF(hx + hw / 2, cy), 6.0, 6.0);
  painter->restore();
}
