/*
 * A cover over part of the page whose four edge grips pull one side each, while a press anywhere
 * else drags it; three child buttons pick a picture, pick a colour or close it. relayout() places
 * the grips, buttons and hit shape from the current size and runs after every resize. A press
 * picks a grip with hitGrip(), and moves apply whole-pixel steps from the PointerCarry. read()
 * takes the whole record into locals first, so a bad record leaves the curtain as it was.
 */
#include "board/scene/instruments/curtain_tool.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>

#include "board/objects/media/graphics_button.h"
#include "board/resources/board_resources.h"

namespace {

// Shared by every curtain: chooseCoverPicture sets it to the default folder when it is empty and
// moves it to the folder of each picture picked.
QString gPictureFolder;  // UI thread only; empty until first use

GraphicsButton* makeButton(const QString& tip, int id, const char* icon, QGraphicsItem* parent) {
  auto* b = new GraphicsButton(tip, id, parent);
  b->setPixmap(QPixmap(QString::fromLatin1(icon)));
  return b;
}

}  // namespace

QString CurtainTool::pictureFolder() { return gPictureFolder; }
void CurtainTool::setPictureFolder(const QString& folder) { gPictureFolder = folder; }

// The buttons must exist before relayout(), which spaces the row by the image button's bounding
// rect.
CurtainTool::CurtainTool(QGraphicsItem* parent, Qt::WindowFlags flags) : BaseTool(parent, flags) {
  initBoardResources();
  setToolType(101);
  m_leftPicture = QPixmap(QStringLiteral(":/UI/editIcon/curtain_left.png"));
  m_topPicture = QPixmap(QStringLiteral(":/UI/editIcon/curtain_top.png"));
  m_rightPicture = QPixmap(QStringLiteral(":/UI/editIcon/curtain_right.png"));
  m_bottomPicture = QPixmap(QStringLiteral(":/UI/editIcon/curtain_bottom.png"));
  m_imageButton = makeButton(QStringLiteral("image"), 1, ":/UI/editIcon/curtain_image.png", this);
  m_colorButton = makeButton(QStringLiteral("color"), 2, ":/UI/editIcon/curtain_color.png", this);
  m_closeButton = makeButton(QStringLiteral("close"), 3, ":/UI/editIcon/close.png", this);
  for (GraphicsButton* b : {m_imageButton, m_colorButton, m_closeButton})
    connect(b, &GraphicsButton::clicked, this, &CurtainTool::clicked);
  relayout();
  setMinimumSize(200, 200);
}

GraphicsButton* CurtainTool::button(int id) const {
  switch (id) {
    case 1: return m_imageButton;
    case 2: return m_colorButton;
    case 3: return m_closeButton;
    default: return nullptr;
  }
}

// Grip numbers are the ones hitGrip returns and mouseMoveEvent acts on: 1 left, 2 top, 3 right, 4
// bottom. Any other number gives an empty rect.
QRectF CurtainTool::grip(int which) const {
  switch (which) {
    case 1: return m_leftGrip;
    case 2: return m_topGrip;
    case 3: return m_rightGrip;
    case 4: return m_bottomGrip;
    default: return QRectF();
  }
}

// Each grip is 82 long and 47 deep, centred on its edge's midpoint. For a 400 by 300 curtain, hx
// is 200 and hy is 150, so the left grip is (0, 109, 47, 82) and the top one is (159, 0, 82, 47).
void CurtainTool::relayout() {
  const double w = size().width(), h = size().height();
  m_frame = QRectF(0, 0, w, h);
  const int hx = int(w * 0.5), hy = int(h * 0.5);
  m_leftGrip = QRectF(0, hy - 41, 47, 82);
  m_topGrip = QRectF(hx - 41, 0, 82, 47);
  m_rightGrip = QRectF(w - 47, hy - 41, 47, 82);
  m_bottomGrip = QRectF(hx - 41, h - 47, 82, 47);
  const QRectF b = m_imageButton->boundingRect();
  const int bw = int(b.width()), bh = int(b.height());
  // The close button sits 15 from the right edge and 10 from the bottom; the other two follow to
  // its left, 10 apart.
  const int x = int(w - bw - 15), y = int(h - bh - 10);
  m_closeButton->setPos(x, y);
  m_colorButton->setPos(x - 10 - bw, y);
  m_imageButton->setPos(x - 2 * (10 + bw), y);
  prepareGeometryChange();
  m_shapePath = QPainterPath();
  m_shapePath.addRect(0, 0, w, h);
  update();
}

// This never returns 0: a point outside every grip gives 5, which drags the whole curtain, so
// m_activeGrip is 0 only before the first press.
int CurtainTool::hitGrip(int x, int y) const {
  const QPointF p(x, y);
  if (m_leftGrip.contains(p)) return 1;
  if (m_rightGrip.contains(p)) return 3;
  if (m_topGrip.contains(p)) return 2;
  if (m_bottomGrip.contains(p)) return 4;
  return 5;
}

void CurtainTool::resizeEvent(QGraphicsSceneResizeEvent* event) {
  QGraphicsWidget::resizeEvent(event);
  relayout();
}

void CurtainTool::clicked(int bnID) {
  switch (bnID) {
    case 1:
      // The chooser updates gPictureFolder in place, so the next prompt opens where this picture
      // was found.
      if (chooseCoverPicture(gPictureFolder, m_coverPicture)) update();
      break;
    case 2:
      // A chosen colour also clears the picture, so paint falls back to filling with the colour.
      if (chooseCoverColor(m_coverColor, m_coverPicture)) update();
      break;
    case 3:
      emit toolClose(this);
      break;
    default:
      break;
  }
}

void CurtainTool::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsItem::mousePressEvent(event);
  // This point is in item coordinates; case 5 of mouseMoveEvent subtracts it from the scene
  // position, so the pressed spot stays under the pointer.
  m_pressPoint = event->pos().toPoint();
  m_activeGrip = hitGrip(m_pressPoint.x(), m_pressPoint.y());
  // A fraction left over from an earlier drag must not move this one.
  m_carry.reset();
}

void CurtainTool::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (m_activeGrip == 0) return;
  const QPoint d = m_carry.take(event->scenePos() - event->lastScenePos());
  const double w = size().width(), h = size().height();
  const double minW = minimumWidth(), minH = minimumHeight();
  switch (m_activeGrip) {
    case 1: {
      // The right edge stays where it is; at the minimum width the curtain stops.
      const double nw = qMax(minW, w - d.x());
      // For example, a width of 210 pulled 30 to the right gives nw 200, so x grows by 10 rather
      // than 30 and the right edge holds.
      setX(x() + (w - nw));
      resize(nw, h);
      break;
    }
    case 2: {
      const double nh = qMax(minH, h - d.y());
      setY(y() + (h - nh));
      resize(w, nh);
      break;
    }
    case 3: resize(w + d.x(), h); break;
    case 4: resize(w, h + d.y()); break;
    case 5: setPos(event->scenePos() - m_pressPoint); break;
    default: break;
  }
}

void CurtainTool::write(QDataStream& stream) const {
  writeHead(stream, transform());  // the position follows
  m_coverPicture.write(stream);
  stream << m_coverColor << m_frame << pos();
}

// Every value lands in a local first, so a failed or oversized record changes nothing on the
// curtain.
bool CurtainTool::read(QDataStream& stream) {
  if (!BaseTool::read(stream)) return false;
  HeldPicture picture;
  QColor color;
  QRectF frame;
  QPointF position;
  if (!picture.read(stream) || !readColor(stream, color) || !readRect(stream, frame) ||
      !readPoint(stream, position))
    return false;
  if (!instrument_limits::sizeFits(frame.width(), frame.height())) return false;  // whole record read: dropped
  m_coverPicture = picture;
  m_coverColor = color;
  resize(frame.width(), frame.height());
  // Calling relayout() here also covers a frame equal to the current size, where resize() sends no
  // resize event.
  relayout();
  setPos(position);
  return true;
}

void CurtainTool::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  QGraphicsWidget::paint(painter, option, widget);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(m_coverColor, 1.0));
  const double w = size().width(), h = size().height();
  // With no picture, the colour fills the whole item; otherwise the picture is drawn over the
  // item's rect at whole-pixel size.
  if (m_coverPicture.isNull())
    painter->fillRect(QRectF(0, 0, w, h), m_coverColor);
  else
    m_coverPicture.draw(painter, QRectF(QRect(0, 0, int(w), int(h))), QRectF());
  painter->drawPixmap(m_leftGrip.toRect(), m_leftPicture);
  painter->drawPixmap(m_topGrip.toRect(), m_topPicture);
  painter->drawPixmap(m_rightGrip.toRect(), m_rightPicture);
  painter->drawPixmap(m_bottomGrip.toRect(), m_bottomPicture);
  painter->drawRect(QRectF(0, 0, w, h));
  painter->restore();
}
