/*
 * Holds the shared state of every board item (rectangle, transform, position, pen, colour, lock,
 * link and handle scale) and writes it to or reads it from a record. The selection handles are
 * placed from m_rect and m_handleScale: they are hit-tested at kHitHandle size, painted at
 * kPaintHandle size and combined into shapePath. Mouse and two-finger input never change the item
 * directly; they emit moveEx, scaleEx, rotateEx, scaleAt and rotateAt steps, then one closing
 * signal with its last flag true. Files restored from a record live in the temporary folder and
 * are deleted together with the object.
 */
#include "board/objects/base_object.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <climits>
#include <cmath>

#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/geometry.h"

namespace {

// Handle sizes in screen units: painted, and hit-tested a little larger.
constexpr int kPaintHandle = 20;
constexpr int kHitHandle = 24;

// Rejects zero, negative, NaN and infinite factors. Every scale path and the handle scale pass
// through it, so m_handleScale stays positive and finite.
bool isUsableFactor(double f) { return std::isfinite(f) && f > 0.0; }

// A two-finger angle step in (-180, 180], so that a turn across 0 degrees is
// a small step rather than nearly a whole turn.
double normalizedStep(double delta) {
  // NaN and infinity pass through unchanged; gestureStep then drops them, because its test
  // abs(delta) < 15 is false for both.
  if (!std::isfinite(delta)) return delta;
  // fmod keeps the sign of its input. So 350 becomes -10 after the next line, and -190 becomes 170
  // after the one below.
  delta = std::fmod(delta, 360.0);
  if (delta > 180.0) delta -= 360.0;
  if (delta <= -180.0) delta += 360.0;
  return delta;
}

QPointF midpoint(const QPointF& a, const QPointF& b) { return (a + b) / 2.0; }

}  // namespace

// m_rect covers the whole desktop until setRect narrows it. The touch ids of -1 mark that no
// gesture reference has been recorded yet.
BaseObject::BaseObject(QGraphicsItem* parent) : QGraphicsObject(parent) {
  version = fileVersion();
  m_id = newUniqueId();
  m_rect = QRectF(0, 0, desktopWidth(), desktopHeight());
  firstTouch.setId(-1);
  secondTouch.setId(-1);
  setAcceptHoverEvents(false);
}

// Only the files that this object itself restored are touched. Each path is dropped from the
// embedding registry first, then deleted.
BaseObject::~BaseObject() {
  for (const QString& file : m_restoredFiles) {
    forgetEmbedding(file);
    QFile::remove(file);
    const QString folder = QFileInfo(file).path();
    // Only the restore folder made for this file, never anything above it.
    if (QFileInfo(folder).fileName().startsWith(QLatin1String("restore-"))) QDir().rmdir(folder);
  }
}

// Trailing slashes are stripped before the folder is used as a root, so "/tmp/board//" becomes
// "/tmp/board". A non-empty result is remembered, so that the destructor removes it.
bool BaseObject::readOwnedFile(QDataStream& s, QString& restoredPath) {
  QString root = tempDir();
  while (root.endsWith(QLatin1Char('/'))) root.chop(1);
  if (!readEmbeddedFile(s, root, restoredPath)) return false;
  if (!restoredPath.isEmpty()) m_restoredFiles.append(restoredPath);
  return true;
}

// The item repaints on every call, but lockChanged fires only when the value really flips.
void BaseObject::setLocked(bool locked) {
  const bool changed = m_locked != locked;
  m_locked = locked;
  update();
  if (changed) emit lockChanged();
}

// boundingRect's margin is 30 / m_handleScale, so the geometry must be announced before the scale
// changes.
void BaseObject::setHandleScale(double scale) {
  if (!isUsableFactor(scale)) return;
  prepareGeometryChange();
  m_handleScale = scale;
  update();
}

void BaseObject::setLinker(const QString& linker) {
  m_linker = linker;
  update();
}

// Styles 0 to 4 map to Qt pen styles. Any other value leaves the pen's current style as it is.
void BaseObject::applyLineStyle(QPen& pen) const {
  switch (m_lineStyle) {
    case 0: pen.setStyle(Qt::SolidLine); break;
    case 1: pen.setStyle(Qt::DashLine); break;
    case 2: pen.setStyle(Qt::DotLine); break;
    case 3: pen.setStyle(Qt::DashDotLine); break;
    case 4: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
  }
}

// The hit shape is rebuilt at paint handle size here, whereas the scale paths rebuild it at the
// larger hit size.
void BaseObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  rebuildShapePath(kPaintHandle);
  update();
}

// If any check fails, nothing at all is written for this object. The field order below must match
// read() exactly: version, rect, colour, type, id, pen, style, transparence, lock, scale, matrix,
// two paths, link fields, position, then the file flag.
void BaseObject::write(QDataStream& s) const {
  // Geometry the reader drops as far off any page is not written.
  if (!writableGeometry(s, m_rect) || !writableGeometry(s, m_penWidth) || !writableGeometry(s, transform()) ||
      !writableGeometry(s, pos()) || !writableGeometry(s, outlinePath) || !writableGeometry(s, shapePath))
    return;
  s << qint32(version) << m_rect << m_color << qint32(m_type) << qint32(m_id) << m_penWidth
    << qint32(m_lineStyle) << m_transparence << m_locked << m_handleScale;
  writeMatrix(s, transform());
  writePath(s, outlinePath);
  writePath(s, shapePath);
  s << qint32(m_linkerType) << qint32(m_linkerTrigger);
  writeString(s, m_linker, StreamLimits::kMaxStringChars,
              [] { return translateText(697, QStringLiteral("Characters of one link")); });
  s << pos();
  // Only a file link embeds its target, and only when the file could be read:
  // a web address or page id that happens to name a local file must not carry
  // that file off the machine.
  // A chosen or restored file that is gone still goes through the embedder:
  // it writes the bytes it holds, or has the save ask before leaving it out.
  if (m_linkerType == LinkerFile && !m_linker.isEmpty() && (QFileInfo(m_linker).isFile() || keepsEmbeddedFile(m_linker))) {
    writeEmbeddedFileWithFlag(s, m_linker);
  } else {
    s << false;
  }
}

// Every field goes into a local variable first. Members are assigned only after all checks pass,
// so a failed read leaves this object's geometry and style untouched.
bool BaseObject::read(QDataStream& s) {
  BoardReader r(s);
  qint32 recordVersion = 0, type = 0, id = 0, style = 0, linkType = 0, trigger = 0;
  QRectF rect;
  QColor color;
  double width = 0, transparence = 0, scale = 0;
  bool locked = false;
  r >> recordVersion >> rect >> color >> type >> id;
  // A record of another version means the stream has lost step or was
  // forged; nothing after it can be trusted. One naming another class is
  // read as the class its type id gave, and dropped.
  if (!r.ok() || recordVersion != fileVersion()) {
    r.fail();
    return false;
  }
  // A record naming another type goes on being read only if markDamaged allows it.
  if (type != m_type && !markDamaged(s)) return false;
  r >> width >> style >> transparence >> locked >> scale;
  QTransform matrix;
  QPainterPath outline, hitShape;
  if (!r.ok() || !readMatrix(s, matrix)) {
    r.fail();
    return false;
  }
  r >> outline >> hitShape >> linkType >> trigger;
  QString linker;
  QPointF position;
  bool embedded = false;
  r >> linker >> position >> embedded;
  if (!r.ok()) return false;
  // Paths far outside any page, or a pen as wide, would overflow where they
  // are turned into pixels; the record is dropped like any other bad one.
  if (!holdGeometry(s, outline) || !holdGeometry(s, hitShape) || !holdGeometry(s, width, 1.0)) return false;
  if (!std::isfinite(transparence) && !markDamaged(s)) return false;
  // An embedded file is restored only for a file link, and the link then points at the restored
  // local copy. For any other link the bytes are still read, so the stream stays in step.
  if (embedded) {
    QString restored;
    if (linkType == LinkerFile) {
      if (!readOwnedFile(s, restored)) return false;
      if (!restored.isEmpty()) linker = restored;
    } else {
      // Our writer never embeds for other links; consume and drop the file.
      QString name;
      QByteArray bytes;
      if (!readString(s, name) || !readBytes(s, bytes)) return false;
    }
  }

  // Geometry changes from here on, so prepareGeometryChange must come before m_rect is replaced.
  version = recordVersion;
  prepareGeometryChange();
  m_rect = rect;
  m_color = color;
  m_id = id;
  m_penWidth = width;
  m_lineStyle = style;
  m_transparence = transparence;
  m_locked = locked;
  // A scale of 0 or NaN would divide every handle size by nothing.
  m_handleScale = isUsableFactor(scale) ? scale : 1.0;
  outlinePath = outline;
  shapePath = hitShape;
  m_linkerType = linkType;
  m_linkerTrigger = trigger;
  m_linker = linker;
  setPos(position);
  setTransform(matrix);
  // The id taken from the record replaces the one the constructor drew.
  registerId(m_id);
  update();
  return true;
}

void BaseObject::scaleItem(double sx, double sy) { scaleItemAt(m_rect.topLeft(), sx, sy); }

// Translating to the centre, scaling and translating back keeps the centre fixed in item
// coordinates. m_handleScale follows sx, so handles keep their on-screen size. With sx = 2,
// scaledSize(24) gives 12 item units, which show as 24 once scaled.
void BaseObject::scaleItemAt(const QPointF& centre, double sx, double sy) {
  if (!isUsableFactor(sx) || !isUsableFactor(sy)) return;
  if (sx == 1.0 && sy == 1.0) return;
  QTransform t = transform();
  t.translate(centre.x(), centre.y());
  t.scale(sx, sy);
  t.translate(-centre.x(), -centre.y());
  prepareGeometryChange();
  setTransform(t);
  m_handleScale *= sx;
  rebuildShapePath(kHitHandle);
}

void BaseObject::rotateItem(double angle) { rotateItemAt(m_rect.center(), angle); }

// Rotation leaves sizes alone, so the handle scale and the hit shape are not rebuilt.
void BaseObject::rotateItemAt(const QPointF& centre, double angle) {
  if (angle == 0.0 || !std::isfinite(angle)) return;
  QTransform t = transform();
  t.translate(centre.x(), centre.y());
  t.rotate(angle);
  t.translate(-centre.x(), -centre.y());
  setTransform(t);
}

void BaseObject::transformInScene(const QTransform& change) {
  // sceneTransform = transform * pos * parent's; keep pos and parent, so
  // transform' = transform * pos * parent * change * parent^-1 * pos^-1.
  const QTransform position = QTransform::fromTranslate(pos().x(), pos().y());
  const QTransform parent = parentItem() ? parentItem()->sceneTransform() : QTransform();
  bool invertible = true;
  const QTransform back = (position * parent).inverted(&invertible);
  // A parent scaled to nothing cannot be inverted; the change is then dropped.
  if (!invertible) return;
  setTransform(transform() * position * parent * change * back);
}

// centre is in scene coordinates. The product is applied left to right: move centre to the origin,
// scale, move back.
void BaseObject::scaleItemAtScene(const QPointF& centre, double sx, double sy) {
  if (!isUsableFactor(sx) || !isUsableFactor(sy)) return;
  if (sx == 1.0 && sy == 1.0) return;
  prepareGeometryChange();
  transformInScene(QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(sx, sy) *
                   QTransform::fromTranslate(centre.x(), centre.y()));
  m_handleScale *= sx;
  rebuildShapePath(kHitHandle);
}

void BaseObject::rotateItemAtScene(const QPointF& centre, double angle) {
  if (angle == 0.0 || !std::isfinite(angle)) return;
  QTransform turn;
  turn.rotate(angle);
  transformInScene(QTransform::fromTranslate(-centre.x(), -centre.y()) * turn *
                   QTransform::fromTranslate(centre.x(), centre.y()));
}

// scaleItem scales about the rect's top-left corner. The move then carries that corner's scene
// point to where scaling about centre would put it. With centre (0,0), corner (100,50) and factor
// 2, the corner should land at (200,100), so the move is (100,50). The move happens only when the
// scaling changed m_rect.
void BaseObject::resizeAtScene(const QPointF& centre, double sx, double sy) {
  if (!isUsableFactor(sx) || !isUsableFactor(sy)) return;
  const QPointF before = mapToScene(m_rect.topLeft());
  const QRectF rectBefore = m_rect;
  scaleItem(sx, sy);
  if (m_rect == rectBefore) return;
  const QPointF wanted(centre.x() + (before.x() - centre.x()) * sx, centre.y() + (before.y() - centre.y()) * sy);
  moveItem(wanted.x() - before.x(), wanted.y() - before.y());
}

void BaseObject::moveItem(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  moveBy(dx, dy);
}

// The order of the checks sets priority when the handles overlap on a small rect: rotate first,
// then menu, then scale, then the link icon. A locked object answers only at its lock and link
// icons.
int BaseObject::hitTest(const QPointF& p) {
  // Handles and icons are drawn only on a selected object; unselected, the
  // whole object is body (or nothing, when locked).
  if (!isSelected()) return m_locked ? HandleNone : HandleBody;
  if (m_locked) {
    if (lockIconRect(kHitHandle).contains(p)) return HandleLock;
    if (!m_linker.isEmpty() && linkerIconRect(kHitHandle).contains(p)) return HandleLinker;
    return HandleNone;
  }
  if (rotateHandleRect(kHitHandle).contains(p)) return HandleRotate;
  if (menuIconRect(kHitHandle).contains(p)) return HandleMenu;
  if (scaleHandleRect(kHitHandle).contains(p)) return HandleScale;
  if (!m_linker.isEmpty() && linkerIconRect(kHitHandle).contains(p)) return HandleLinker;
  return HandleBody;
}

void BaseObject::setPenWidth(double width) {
  m_penWidth = width;
  update();
}

void BaseObject::setColor(const QColor& color) {
  m_color = color;
  update();
}

void BaseObject::setTransparence(double t) {
  m_transparence = t;
  // For example, t = 0.5 gives truncated(127.5) = 127 as the alpha value.
  m_color.setAlpha(qBound(0, truncated(t * 255), 255));
  update();
}

void BaseObject::setLineStyle(int style) {
  m_lineStyle = style;
  update();
}

// The size is in screen units and is divided by the handle scale. Size 24 at scale 0.5 gives 48
// item units, while a scale of 1e-9 is capped at 1000000.
int BaseObject::scaledSize(int size) const {
  // A forged or extreme handleScale must not push the size past an int.
  const double s = size / m_handleScale;
  return s < 1e6 ? static_cast<int>(s) : 1000000;
}

int BaseObject::truncated(double v) {
  // NaN fails both comparisons, so v != v sorts it out and yields 0. Values below the int range
  // give INT_MIN, and those above give INT_MAX.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT_MIN;
  if (!(v < 2147483647.0)) return INT_MAX;
  return static_cast<int>(v);
}

// NaN and infinity become 0. Finite values are clamped to ±5e8 before conversion, so they fit in
// an int.
int BaseObject::heldPixel(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -5e8, 5e8)) : 0; }

QRect BaseObject::pixelRect(const QRectF& r) {
  const auto hold = [](double v) { return std::isfinite(v) ? std::clamp(v, -5e8, 5e8) : 0.0; };
  return QRectF(QPointF(hold(r.left()), hold(r.top())), QPointF(hold(r.right()), hold(r.bottom()))).toRect();
}

// The handle is centred horizontally above the top edge, with a gap of 5 screen units. For rect
// (0,0,100,50) at scale 1 and size 20, the handle is 20 by 20 at (40,-25).
QRectF BaseObject::rotateHandleRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  const QRectF& r = m_rect;
  return QRectF(truncated(r.x() + r.width() * 0.5 - half),
                truncated(r.y() - 5 / m_handleScale - s), s, s);
}

// The scale handle is centred on the bottom-right corner.
QRectF BaseObject::scaleHandleRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  return QRectF(truncated(m_rect.x() + m_rect.width() - half),
                truncated(m_rect.y() + m_rect.height() - half), s, s);
}

// The menu icon is centred on the top-right corner, so on small rects it can overlap the lock
// icon's corner area.
QRectF BaseObject::baseMenuIconRect(int size) const {
  const int s = scaledSize(size);
  const int half = s / 2;
  return QRectF(truncated(m_rect.x() + m_rect.width() - half),
                truncated(m_rect.y() - half), s, s);
}

// The link icon sits inside the bottom-left corner. Its 5-unit margin is in item units and is not
// divided by the handle scale.
QRectF BaseObject::baseLinkerIconRect(int size) const {
  const int s = scaledSize(size);
  return QRectF(truncated(m_rect.x() + 5),
                truncated(m_rect.y() + m_rect.height() - s - 5), s, s);
}

// The lock icon sits inside the top-right corner, also with an unscaled margin of 5.
QRectF BaseObject::baseLockIconRect(int size) const {
  const int s = scaledSize(size);
  return QRectF(truncated(m_rect.x() + m_rect.width() - s - 5),
                truncated(m_rect.y() + 5), s, s);
}

// hitTest, rebuildShapePath and paintDecoration all go through these three methods rather than the
// base versions.
QRectF BaseObject::menuIconRect(int size) const { return baseMenuIconRect(size); }
QRectF BaseObject::linkerIconRect(int size) const { return baseLinkerIconRect(size); }
QRectF BaseObject::lockIconRect(int size) const { return baseLockIconRect(size); }

void BaseObject::eraseAt(const QRectF&) {}
void BaseObject::restoreAt(const QRectF&) {}
QList<BaseObject*> BaseObject::childObjects() const { return {}; }

// WindingFill makes the rect and the handles a union. Under odd-even filling, a handle overlapping
// the rect's corner would become a hole in the hit shape.
void BaseObject::rebuildShapePath(int size) {
  QPainterPath path;
  path.addRect(m_rect);
  path.addRect(menuIconRect(size));
  path.addEllipse(rotateHandleRect(size));
  path.addEllipse(scaleHandleRect(size));
  path.setFillRule(Qt::WindingFill);
  shapePath = path;
}

// The 30-unit screen margin covers handles drawn outside m_rect; at scale 1 the rotate handle
// reaches 25 above the top edge. The whole screen area is part of the bounds as well.
QRectF BaseObject::boundingRect() const {
  const double m = 30 / m_handleScale;
  const QRectF screen(0, 0, desktopWidth() / globalScale(), desktopHeight() / globalScale());
  return screen.adjusted(-m, -m, m, m) | m_rect.adjusted(-m, -m, m, m);
}

QPainterPath BaseObject::shape() const { return shapePath; }

QPainterPath BaseObject::gestureArea() const { return shapePath; }

const QPixmap& BaseObject::lockedIcon() {
  static const QPixmap icon(QStringLiteral(":/UI/Icon/locked.png"));
  return icon;
}

const QPixmap& BaseObject::menuIcon() {
  static const QPixmap icon(QStringLiteral(":/UI/Icon/itemMenu.png"));
  return icon;
}

const QPixmap& BaseObject::linkerIcon() {
  static const QPixmap icon(QStringLiteral(":/UI/Icon/linker.png"));
  return icon;
}

// Culling is conservative, with a 2-pixel margin. It answers false only when the item is surely
// outside the device, the system clip or the painter's clip.
bool BaseObject::rectMayBeVisible(QPainter* painter, const QRectF& itemRect) {
  const QTransform& world = painter->worldTransform();
  const QRectF onDevice = world.mapRect(itemRect).adjusted(-2, -2, 2, 2);
  if (QPaintDevice* device = painter->device()) {
    if (!onDevice.intersects(QRectF(0, 0, device->width(), device->height()))) return false;
  }
  // The system clip is in the window's pixels, where the painted widget
  // need not sit at the corner.
  if (QPaintEngine* engine = painter->paintEngine()) {
    const QRegion system = engine->systemClip();
    if (!system.isEmpty() &&
        !painter->deviceTransform().mapRect(itemRect).adjusted(-2, -2, 2, 2).intersects(system.boundingRect()))
      return false;
  }
  // clipBoundingRect is in the painter's logical coordinates, so it is compared with the unmapped
  // item rect.
  if (painter->hasClipping() && !painter->clipBoundingRect().intersects(itemRect)) return false;
  return true;
}

void BaseObject::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (isSelected()) paintDecoration(painter);
}

void BaseObject::paintDecoration(QPainter* painter) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The frame is drawn dash-dot; the same pen then becomes solid for the icons and handles.
  QPen pen(QBrush(Qt::black), 1, Qt::DashDotLine, Qt::RoundCap, Qt::RoundJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(m_rect);
  pen.setStyle(Qt::SolidLine);
  painter->setPen(pen);
  if (m_locked) {
    painter->drawPixmap(pixelRect(lockIconRect(kPaintHandle)), lockedIcon());
  } else {
    painter->drawPixmap(pixelRect(menuIconRect(kPaintHandle)), menuIcon());
    painter->setBrush(Qt::white);
    painter->drawEllipse(rotateHandleRect(kPaintHandle));
    painter->drawEllipse(scaleHandleRect(kPaintHandle));
  }
  // The link icon is drawn only when the link opens by icon.
  if (!m_linker.isEmpty() && m_linkerTrigger == LinkerByIcon) {
    painter->drawPixmap(pixelRect(linkerIconRect(kPaintHandle)), linkerIcon());
  }
  painter->restore();
}

bool BaseObject::sceneEvent(QEvent* event) { return QGraphicsObject::sceneEvent(event); }

void BaseObject::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Ignoring other buttons lets the event reach other items. The handle is chosen once at press
  // and kept for the whole drag.
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressScenePos = event->scenePos();
  pressedHandle = hitTest(event->pos());
  pressed = true;
}

void BaseObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  const QPointF pos = event->pos();
  const QPointF last = event->lastPos();
  switch (pressedHandle) {
    case HandleRotate: {
      // Each move emits the angle swept around the rect's centre since the last position, as a
      // non-final step.
      const double angle = angleBetween(last, m_rect.center(), pos);
      if (std::isfinite(angle)) emit rotateEx(this, angle, false);
      break;
    }
    case HandleScale: {
      // A drag that starts on the top-left corner divides by zero.
      const double s = lineLength(pos, m_rect.topLeft()) / lineLength(last, m_rect.topLeft());
      if (isUsableFactor(s)) emit scaleEx(this, s, s, false);
      break;
    }
    case HandleBody: {
      const QTransform t = transform();
      // Both points are mapped through the transform, so the translation cancels out. The delta is
      // in the coordinates that moveBy works in.
      const QPointF d = t.map(pos) - t.map(last);
      emit moveEx(this, d.x(), d.y(), false);
      break;
    }
    default: break;
  }
}

void BaseObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  pressed = false;
  const int handle = pressedHandle;
  pressedHandle = HandleNone;
  // A press and release within 10 scene units on an unselected item only selects it. Otherwise the
  // pressed handle closes its drag with a final signal.
  if (lineLength(event->scenePos(), pressScenePos) < 10 && !isSelected()) {
    setSelected(true);
    emit selectedChange();
    return;
  }
  switch (handle) {
    case HandleRotate: emit rotateEx(this, 0, true); break;
    case HandleScale: emit scaleEx(this, 1, 1, true); break;
    case HandleBody: emit moveEx(this, 0, 0, true); break;
    case HandleMenu: emit popMenu(this, event->screenPos()); break;
    case HandleLock: setLocked(false); break;
    case HandleLinker: {
      QString target = m_linker;
      emit openLinker(m_linkerType, target);
      break;
    }
    default: break;
  }
}

void BaseObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_linker.isEmpty() && event->button() == Qt::LeftButton &&
      m_linkerTrigger == LinkerByDoubleClick) {
    QString target = m_linker;
    emit openLinker(m_linkerType, target);
  }
}

// Only touch points inside the gesture area count, and exactly two are needed. Any other count
// ends an active gesture.
void BaseObject::touchGesture(const QList<QTouchEvent::TouchPoint>& points) {
  QList<QTouchEvent::TouchPoint> inside;
  const QPainterPath area = gestureArea();
  for (const QTouchEvent::TouchPoint& p : points) {
    if (area.contains(mapFromScene(p.scenePos()))) inside.append(p);
  }
  if (inside.size() != 2) {
    if (touchActive) endGesture();
    return;
  }
  const QTouchEvent::TouchPoint& a = inside[0];
  const QTouchEvent::TouchPoint& b = inside[1];
  // A new press on either finger restarts the gesture and stores both fingers as the reference for
  // choosing the pivot.
  if (a.state() == Qt::TouchPointPressed || b.state() == Qt::TouchPointPressed) {
    touchActive = true;
    firstTouch = a;
    secondTouch = b;
    return;
  }
  // A finger held still is reported stationary: a turn or pinch about one
  // anchored finger must step too.
  const auto held = [](const QTouchEvent::TouchPoint& t) {
    return t.state() == Qt::TouchPointMoved || t.state() == Qt::TouchPointStationary;
  };
  if (held(a) && held(b) && (a.state() == Qt::TouchPointMoved || b.state() == Qt::TouchPointMoved) &&
      touchActive) {
    gestureStep(a, b);
    return;
  }
  // When a finger is released, the closing signals are emitted.
  if ((a.state() == Qt::TouchPointReleased || b.state() == Qt::TouchPointReleased) && touchActive) {
    endGesture();
  }
}

// The closing signals carry identity values, a scale of 1 and an angle of 0, with the last flag
// set.
void BaseObject::endGesture() {
  emit scaleAt(this, QPointF(0, 0), 1, 1, true);
  emit rotateAt(this, QPointF(0, 0), 0, true);
  touchActive = false;
}

void BaseObject::gestureStep(const QTouchEvent::TouchPoint& a, const QTouchEvent::TouchPoint& b) {
  const QTouchEvent::TouchPoint* p = nullptr;
  const QTouchEvent::TouchPoint* q = nullptr;
  // If neither finger's id matches the stored first touch, the pivot stays at a's position and no
  // pan is emitted.
  if (firstTouch.id() == a.id()) {
    p = &a;
    q = &b;
  } else if (firstTouch.id() == b.id()) {
    p = &b;
    q = &a;
  }
  QPointF pivot = a.scenePos();
  if (p) {
    // A finger still within 20 scene units of its starting point becomes the pivot. If both
    // fingers moved, the midpoint is the pivot and its own movement is emitted as a pan, but only
    // for steps under 20.
    if (lineLength(p->scenePos(), firstTouch.scenePos()) < 20) {
      pivot = p->scenePos();
    } else if (lineLength(q->scenePos(), secondTouch.scenePos()) < 20) {
      pivot = q->scenePos();
    } else {
      pivot = midpoint(a.scenePos(), b.scenePos());
      const QPointF previous = midpoint(a.lastScenePos(), b.lastScenePos());
      if (lineLength(pivot, previous) < 20) {
        const QPointF d = pivot - previous;
        emit moveEx(this, d.x(), d.y(), false);
      }
    }
  }
  // A last distance of zero makes the ratio infinite or NaN. The 0.3 test below rejects both.
  const double ratio = lineLength(a.scenePos(), b.scenePos()) /
                       lineLength(a.lastScenePos(), b.lastScenePos());
  const double delta = normalizedStep(lineAngle(a.scenePos(), b.scenePos()) -
                                      lineAngle(a.lastScenePos(), b.lastScenePos()));
  const QPointF c = mapFromScene(pivot);
  // The gates drop jumps. A distance going from 100 to 110 gives 1.1 and is applied, while 100 to
  // 150 gives 1.5 and is ignored. Angle steps of 15 degrees or more are dropped as well, and the
  // angle is negated before it is emitted.
  if (std::abs(ratio - 1) < 0.3) emit scaleAt(this, c, ratio, ratio, false);
  if (std::abs(delta) < 15) emit rotateAt(this, c, -delta, false);
}
