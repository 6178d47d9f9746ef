/*
 * Draws a half- or full-circle degree scale as painter paths sized from the item's side, painting
 * the static parts once into an image and the arms, readout and stroke preview over it. A press
 * picks a zone with hitTest(). Moves then change the item transform (move, or scale and rotate
 * about the centre), set an arm's angle, or grow a rim stroke whose preview stays in item
 * coordinates. On release the stroke is rebuilt in scene coordinates and emitted with addFigure.
 * The pop-up menu sets the figure mode, toggles the full circle and closes the tool; the record
 * keeps the body rect, the round flag and the position.
 */
#include "board/scene/instruments/protractor.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"

namespace {

constexpr double kDegToRad = 0.017453292222222222;
// Arc, fan and angle are consecutive, so cmd - kArc gives figure modes 0, 1 and 2 in
// actionClicked.
enum MenuCommand { kArc = 11, kFan = 12, kAngle = 13, kRound = 14, kClose = 15 };

QPen blackPen(double width) { return QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

// Each call starts a new subpath, so ticks and rays added to one path never join each other.
void segment(QPainterPath& p, const QPointF& a, const QPointF& b) {
  p.moveTo(a);
  p.lineTo(b);
}

// Angle of the item's own rotation, clockwise on screen as QTransform::rotate
// counts it: read from the matrix, so it holds for a protractor read from a page.
double transformAngle(const QTransform& t) { return std::atan2(t.m12(), t.m11()) / kDegToRad; }

}  // namespace

Protractor::Protractor(QGraphicsItem* parent, Qt::WindowFlags flags) : BaseTool(parent, flags) {
  setToolType(104);
  // buildScale() raises any side below 350 to 350.
  const int side = desktopWidth() / 3 + 100;
  resize(side, side);
  buildScale();
  m_menu = new MenuEx(100);
  connect(m_menu, &QMenu::triggered, this, &Protractor::actionClicked);
  struct Item {
    int text;
    const char* fallback;
    int id;
    bool checkable;
    bool checked;
  };
  // Arc starts checked to match m_figureMode 0; Close is the only item that cannot be checked.
  const Item items[] = {{589, "Arc", kArc, true, true},
                        {590, "Fan Shape", kFan, true, false},
                        {591, "Angle", kAngle, true, false},
                        {592, "Round", kRound, true, false},
                        {587, "Close", kClose, false, false}};
  for (const Item& it : items) {
    QAction* a = m_menu->addAction(translateText(it.text, QString::fromLatin1(it.fallback)), it.id);
    a->setCheckable(it.checkable);
    a->setChecked(it.checked);
  }
}

Protractor::~Protractor() { delete m_menu; }

// For example, with a 360 wide body the centre is (200, 200), so scalePoint(0, 100) is (100, 200)
// and scalePoint(90, 100) is (200, 100).
QPointF Protractor::scalePoint(double a, double r) const {
  const double cx = 20 + m_bodyRect.width() / 2, cy = 20 + m_bodyRect.height() / 2;
  return QPointF(cx - r * std::cos(a * kDegToRad), cy - r * std::sin(a * kDegToRad));
}

QPointF Protractor::bodyCentre() const {
  return QPointF((m_bodyRect.left() + m_bodyRect.right()) / 2, (m_bodyRect.top() + m_bodyRect.bottom()) / 2);
}

// The half form runs from the left end over the top to the right end; closeDiameter adds the
// straight edge back.
QPainterPath Protractor::halfOrFull(const QRectF& r, bool closeDiameter) const {
  QPainterPath p;
  if (m_roundScale) {
    p.addEllipse(r);
  } else {
    p.arcMoveTo(r, 180);
    p.arcTo(r, 180, -180);
    if (closeDiameter) p.closeSubpath();
  }
  return p;
}

// For example, arms at 30 and 120 read 90.0, whichever arm is which.
QString Protractor::readoutText() const { return QString::number(std::abs(m_angleB - m_angleA), 'f', 1); }

// The side is at least 350, the body is inset 20 on each side, and the cache reaches 10 beyond the
// item. For example, a side of 400 gives a 360 body, a centre at (200, 200) and R of 178.
void Protractor::buildScale() {
  const int S = qMax(350, int(size().width()));
  resize(S, S);
  m_bodyRect = QRect(20, 20, S - 40, S - 40);
  m_cacheRect = QRect(-10, -10, S + 20, S + 20);
  // When the full circle is switched off, arms set past 180 come back onto 0..180.
  if (!m_roundScale) {
    m_angleA = qBound(0.0, m_angleA, 180.0);
    m_angleB = qBound(0.0, m_angleB, 180.0);
  }
  const int W = m_bodyRect.width();
  const double cx = 20 + W / 2, cy = cx;
  const int Rb = W / 2, R = Rb - 2;

  m_body = halfOrFull(m_bodyRect, true);
  m_scalePath = m_body;
  // All zones share the body's centre. With a 360 body, the rim band runs from radius 160 to 200,
  // the rotate zone reaches 85 and the move zone 80.
  m_rimOuter = halfOrFull(QRectF(0, 0, W + 40, W + 40), true);
  m_rimInner = halfOrFull(QRectF(40, 40, W - 40, W - 40), true);
  m_rotateZone = halfOrFull(QRectF(115, 115, W - 190, W - 190), true);
  m_moveZone = halfOrFull(QRectF(cx - 80, cy - 80, 160, 160), true);

  const int lastTick = m_roundScale ? 359 : 180;
  for (int d = 0; d <= lastTick; ++d) {
    const bool ten = d % 10 == 0;
    if (d == 180 && !m_roundScale && !ten) continue;
    // Every tenth degree gets a tick of 30, every fifth one of 20, and the rest 10.
    const int len = ten ? 30 : (d % 5 == 0 ? 20 : 10);
    segment(m_scalePath, scalePoint(d, R), scalePoint(d, R - len));
  }
  const QFont font = scaleFont();
  const int lastNumber = m_roundScale ? 350 : 180;
  const double baseline = m_roundScale ? 5 : -3;
  // The inner ring counts the other way: at d 30 the outer number reads 30 and the inner one 150
  // (330 on a full circle). A ray runs from each tenth degree inward to radius 80, the edge of the
  // move zone.
  for (int d = 0; d <= lastNumber; d += 10) {
    const QPointF outer = scalePoint(d, R - 50);
    const QPointF inner = scalePoint(d, R - 80);
    m_scalePath.addText(QPointF(outer.x() - 10, outer.y() + baseline), font, QString::number(d));
    m_scalePath.addText(QPointF(inner.x() - 10, inner.y() + baseline), font,
                        QString::number((m_roundScale ? 360 : 180) - d));
    segment(m_scalePath, scalePoint(d, R - 95), scalePoint(d, 80));
  }
  segment(m_scalePath, QPointF(cx, cy), QPointF(cx, cy - 10));
  if (m_roundScale) segment(m_scalePath, QPointF(cx - 80, cy), QPointF(cx + 80, cy));

  m_menuButton = QPainterPath();
  // The menu button is a circle of radius 15 centred 60 above the centre, so it lies wholly inside
  // the move zone.
  m_menuButton.addEllipse(QRectF(cx - 15, cy - 75, 30, 30));
  m_menuIcon = QPainterPath();
  m_menuIcon.moveTo(cx - 5, cy - 67);
  m_menuIcon.lineTo(cx - 5, cy - 53);
  m_menuIcon.lineTo(cx + 10, cy - 60);
  m_menuIcon.closeSubpath();

  // The hit shape sits 4 inside the item, and the half form adds a 16-high strip below the
  // diameter. Winding fill keeps subpaths that overlap filled rather than cancelled.
  QPainterPath shape;
  const QRectF outer(4, 4, W + 32, W + 32);
  if (m_roundScale) {
    shape.addEllipse(outer);
  } else {
    shape.arcMoveTo(outer, 180);
    shape.arcTo(outer, 180, -180);
    shape.closeSubpath();
    shape.addRect(4, cy, W + 32, 16);
  }
  shape.setFillRule(Qt::WindingFill);
  m_shapePath = shape;
  prepareGeometryChange();

  // The arms need the new centre and radius, and the cache must be repainted from the new scale
  // paths.
  updateArms();
  renderCache();
}

void Protractor::updateArms() {
  const int R = m_bodyRect.width() / 2 - 2;
  const double cx = 20 + m_bodyRect.width() / 2, cy = cx;
  // Each arm ends 11 beyond the tick radius in a knob of radius 8; hitTest catches the whole arm
  // path.
  auto arm = [&](double a) {
    QPainterPath p;
    const QPointF end = scalePoint(a, R + 11);
    segment(p, QPointF(cx, cy), end);
    p.addEllipse(end, 8, 8);
    return p;
  };
  m_armA = arm(m_angleA);
  m_armB = arm(m_angleB);
  // The readout is a 160 wide half or full disc at the centre, with the angle text 20 above the
  // centre.
  m_readoutPath = halfOrFull(QRectF(cx - 80, cy - 80, 160, 160), true);
  m_readoutPath.addText(QPointF(cx, cy - 20), scaleFont(), readoutText());
  update();
}

void Protractor::renderCache() {
  // m_cacheRect starts at -10, hence the translate by 10 below.
  QImage image(m_cacheRect.size(), QImage::Format_ARGB32);
  if (image.isNull()) {  // out of memory: paint nothing rather than crash
    m_cacheImage = QImage();
    return;
  }
  image.fill(QColor(255, 255, 255, 0));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.translate(10, 10);
  p.fillPath(m_scalePath, QColor(250, 250, 200, 180));
  p.fillPath(m_rimOuter, QColor(0, 0, 0, 1));
  p.setPen(blackPen(1));
  p.drawPath(m_scalePath);
  p.drawPath(m_menuButton);
  p.fillPath(m_menuIcon, Qt::black);
  p.drawPath(m_menuIcon);
  p.end();
  m_cacheImage = image;
  update();
}

// The order sets priority: the arms lie over the rim and scale, and the menu button lies inside
// the move zone.
int Protractor::hitTest(int x, int y) const {
  const QPointF p(x, y);
  if (m_armA.contains(p)) return ArmAZone;
  if (m_armB.contains(p)) return ArmBZone;
  // The rim is the ring between the two rim paths, 40 wide and straddling the body's edge.
  if (m_rimOuter.contains(p) && !m_rimInner.contains(p)) return RimZone;
  if (m_menuButton.contains(p)) return MenuZone;
  if (m_moveZone.contains(p)) return MoveZone;
  if (m_rotateZone.contains(p)) return RotateZone;
  if (m_body.contains(p)) return ScaleZone;  // not the scale: its glyphs leave holes
  return None;
}

// Mode 1 is a pie closed to the centre, mode 2 is two rays from the centre (the first subpath only
// goes out and back), and any other mode is the bare arc. Angles count counter-clockwise, as
// QPainterPath arcs do, and the figure ends at start - m_sweep.
void Protractor::buildFigure(QPainterPath& out, const QPointF& c, double r, double start) const {
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  auto onCircle = [&](double a) {
    return QPointF(c.x() + r * std::cos(a * kDegToRad), c.y() - r * std::sin(a * kDegToRad));
  };
  out = QPainterPath();
  switch (m_figureMode) {
    case 1:
      out.moveTo(c);
      out.arcTo(box, start, -m_sweep);
      out.closeSubpath();
      break;
    case 2:
      out.moveTo(onCircle(start));
      out.lineTo(c);
      out.closeSubpath();
      out.moveTo(c);
      out.lineTo(onCircle(start - m_sweep));
      break;
    default:
      out.arcMoveTo(box, start);
      out.arcTo(box, start, -m_sweep);
      break;
  }
}

void Protractor::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mousePressEvent(event);
  m_pressPos = event->pos().toPoint();
  m_activeZone = hitTest(m_pressPos.x(), m_pressPos.y());
  m_carry.reset();
  if (m_activeZone == RimZone) {
    // A rim stroke starts at the press's angle about the body centre, with nothing swept yet.
    m_startAngle = lineAngle(bodyCentre(), m_pressPos);
    m_sweep = 0;
  }
}

void Protractor::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  // The menu opens on release, so moves over it are ignored.
  if (m_activeZone == None || m_activeZone == MenuZone) return;
  const QPointF pos = event->pos(), last = event->lastPos();
  const QPointF wc = rect().center();
  switch (m_activeZone) {
    case MoveZone: {
      const QPoint d = m_carry.take(pos - last);
      if (!d.isNull()) setTransform(QTransform(transform()).translate(d.x(), d.y()));
      break;
    }
    case ScaleZone: {
      // Through the centre the factor is 0 or infinite: a singular or NaN
      // matrix would be drawn and then saved, so such a step is skipped.
      const double now = lineLength(wc, pos), before = lineLength(wc, last);
      if (now < 1 || before < 1) break;
      // For example, a pointer going from 100 to 110 away from the centre scales the item by 1.1
      // about that centre.
      const double factor = now / before;
      if (!std::isfinite(factor) || factor <= 0) break;
      setTransform(QTransform(transform()).translate(wc.x(), wc.y()).scale(factor, factor).translate(-wc.x(), -wc.y()));
      break;
    }
    case RotateZone: {
      const double angle = angleBetween(last, wc, pos);
      if (!std::isfinite(angle)) break;
      setTransform(QTransform(transform()).translate(wc.x(), wc.y()).rotate(angle).translate(-wc.x(), -wc.y()));
      m_rotationTotal += angle;
      break;
    }
    case ArmAZone:
    case ArmBZone: {
      // The angle is measured from the left end of the diameter. In half mode, anything past 270
      // becomes 0 and 180 to 270 becomes 180, so the arm stays on the half circle.
      double a = angleBetween(QPointF(20, wc.y()), wc, pos);
      if (!m_roundScale) {
        if (a > 270) a = 0;
        if (a > 180) a = 180;
      }
      (m_activeZone == ArmAZone ? m_angleA : m_angleB) = a;
      updateArms();
      break;
    }
    case RimZone: {
      double step = angleBetween(last, bodyCentre(), pos);
      // A step over 90 is taken as a backward wrap, so 355 becomes -5.
      if (step > 90) step -= 360;
      m_sweep += step;
      // The preview uses half the body width as its radius, in item coordinates.
      buildFigure(m_figurePath, bodyCentre(), (m_bodyRect.right() - m_bodyRect.left() + 1) / 2, m_startAngle);
      update();
      break;
    }
    default:
      break;
  }
}

void Protractor::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mouseReleaseEvent(event);
  m_figurePath = QPainterPath();
  update();
  const int zone = m_activeZone;
  // Cleared before the figure is emitted, so a later move without a press does nothing.
  m_activeZone = None;
  // The figure is rebuilt in scene coordinates. The radius is the mapped distance from the centre
  // to the body's left end, so any scaling is kept, and the item's rotation is taken off the start
  // angle: a start of 30 with transformAngle 10 gives 20.
  if (zone == RimZone) {
    const QPointF c = bodyCentre();
    const QPointF s = mapToScene(c);
    const double h = lineLength(s, mapToScene(QPointF(c.x() - (m_bodyRect.right() - m_bodyRect.left() + 1) / 2, c.y())));
    const double a = m_startAngle - transformAngle(transform());
    QPainterPath path;
    buildFigure(path, s, h, a);
    emit addFigure(path);
  } else if (zone == MenuZone) {
    m_menu->popup(event->screenPos());
  }
}

void Protractor::actionClicked(QAction* action) {
  if (!action) return;
  const int id = action->data().toInt();
  // Only one of arc, fan and angle stays checked, since mode n checks kArc + n.
  auto checkMode = [&](int mode) {
    m_figureMode = mode;
    for (int cmd : {kArc, kFan, kAngle})
      if (QAction* a = m_menu->findAction(cmd)) a->setChecked(cmd - kArc == mode);
  };
  switch (id) {
    case kArc: checkMode(0); break;
    case kFan: checkMode(1); break;
    case kAngle: checkMode(2); break;
    case kRound:
      // buildScale() clamps the arms when the half scale comes back.
      m_roundScale = !m_roundScale;
      action->setChecked(m_roundScale);
      buildScale();
      update();
      break;
    case kClose:
      emit toolClose(this);
      break;
    default:
      break;
  }
}

void Protractor::write(QDataStream& stream) const {
  // The order must match read(): head with transform, body rect, round flag, position.
  writeHead(stream, transform());  // the position follows
  stream << m_bodyRect << m_roundScale << pos();
}

bool Protractor::read(QDataStream& stream) {
  if (!BaseTool::read(stream)) return false;
  QRect body;
  bool round = false;
  QPointF position;
  if (!readIntRect(stream, body) || !readValue(stream, round) || !readPoint(stream, position)) return false;
  // The body is at most this cap, the item is the body plus 40, and the cache adds 20 more, so the
  // cache side stays within kMaxProtractorSide + 20, the bound the static_assert holds to the
  // picture limit.
  if (!instrument_limits::rectFits(body, instrument_limits::kMaxProtractorSide - 40)) return false;  // dropped
  m_roundScale = round;
  // Keeps the menu's Round tick in step with the flag just read.
  if (QAction* a = m_menu->findAction(kRound)) a->setChecked(round);
  // buildScale() takes its side from this width alone and raises one below 350, so a 200 wide body
  // comes back as 310.
  resize(body.width() + 40, body.height() + 40);
  buildScale();
  setPos(position);
  return true;
}

void Protractor::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  // Without a cache, after a failed allocation, nothing at all is drawn, arms included.
  if (m_cacheImage.isNull()) return;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(m_cacheRect, m_cacheImage);
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QColor armColor(173, 19, 24, 255);
  painter->fillPath(m_armA, armColor);
  painter->fillPath(m_armB, armColor);
  painter->setPen(blackPen(1));
  painter->drawPath(m_readoutPath);
  QPen armPen = blackPen(1);
  armPen.setColor(armColor);
  painter->setPen(armPen);
  painter->drawPath(m_armA);
  painter->drawPath(m_armB);
  // The stroke preview goes on top in 2 px red; it is empty outside a rim drag.
  QPen red = blackPen(2);
  red.setColor(QColor(255, 0, 0, 255));
  painter->setPen(red);
  painter->drawPath(m_figurePath);
  painter->restore();
}
