// BaseObject: the base of every object a board page holds.
//
// A BaseObject is a scene item that also emits signals. It carries what all
// objects share (type id, unique id, rectangle, colour, pen width, line style,
// transparency, lock, link, item transform) and the first part of every
// object record.
//
// Objects never transform themselves in answer to input: drags on the handles
// and two-finger gestures only emit moveEx, scaleEx, rotateEx, scaleAt and
// rotateAt. The page turns those into commands, which call the transform
// operations (moveItem, scaleItem, scaleItemAt, rotateItem, rotateItemAt).
//
// Writing a subclass:
//  - the constructor passes the parent item on and sets its type id with
//    setObjectType(); the object factory (object_factory.cpp) gets one line
//    mapping the id to the class;
//  - write() calls BaseObject::write() first, then appends its own fields;
//  - read() calls BaseObject::read() first and returns false as soon as a
//    field is missing or out of range (use the bounded readers of the board
//    common layer; never Qt's own operator>> for paths, lists, strings, byte
//    arrays or pictures). A false return means the record is corrupt and the
//    object is thrown away by readObject();
//  - groups override childObjects(); strokes and pictures override eraseAt()
//    and restoreAt().
#pragma once

#include <QColor>
#include <QDataStream>
#include <QGraphicsObject>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTouchEvent>

#include "board/objects/object_types.h"

class QPen;

class BaseObject : public QGraphicsObject {
  Q_OBJECT

 public:
  explicit BaseObject(QGraphicsItem* parent = nullptr);
  ~BaseObject() override;

  int objectId() const { return m_id; }
  int objectType() const { return m_type; }
  QRectF rect() const { return m_rect; }
  QRectF sceneRect() const { return mapRectToScene(m_rect); }
  QColor color() const { return m_color; }
  double penWidth() const { return m_penWidth; }
  int lineStyle() const { return m_lineStyle; }
  double transparence() const { return m_transparence; }
  bool isLocked() const { return m_locked; }
  QString linker() const { return m_linker; }
  int linkerType() const { return m_linkerType; }
  int linkerTrigger() const { return m_linkerTrigger; }
  double handleScale() const { return m_handleScale; }
  int recordVersion() const { return version; }
  QPainterPath outline() const { return outlinePath; }
  QPainterPath hitShapePath() const { return shapePath; }

  // Used by renewIds() for pasted and cloned objects.
  void setObjectId(int id) { m_id = id; }
  // Handle sizes are divided by this; a group hands its own scale on to the
  // members it releases. Factors that are not finite or not above 0 are ignored.
  void setHandleScale(double scale);

  void setLocked(bool locked);
  void setLinker(const QString& linker);
  void setLinkerType(int type) { m_linkerType = type; }
  void setLinkerTrigger(int trigger) { m_linkerTrigger = trigger; }

  // Sets the pen's style from lineStyle: 0 solid, 1 dash, 2 dot, 3 dash-dot,
  // 4 dash-dot-dot; other values leave the pen alone.
  void applyLineStyle(QPen& pen) const;

  void setRect(qreal x, qreal y, qreal w, qreal h) { setRect(QRectF(x, y, w, h)); }

  virtual void setRect(const QRectF& rect);
  // The object record; subclasses append their fields after this part.
  virtual void write(QDataStream& stream) const;
  // Reads the record back. False (and the stream marked corrupt) when the
  // record is truncated, of another version or of another object type.
  virtual bool read(QDataStream& stream);
  // Files this object restored from its record (into a folder of their own
  // under tempDir()); removed, folder and all, when the object is deleted.
  QStringList restoredFiles() const { return m_restoredFiles; }

  // Transforms, called by commands. Factors that are not finite or not
  // above 0, and angles that are not finite, are ignored.
  virtual void scaleItem(double sx, double sy);
  virtual void scaleItemAt(const QPointF& centre, double sx, double sy);
  virtual void rotateItem(double angle);
  virtual void rotateItemAt(const QPointF& centre, double angle);
  virtual void moveItem(double dx, double dy);
  // The same about a point in scene coordinates, wherever the object stands
  // or however it was turned: several objects given one point transform as
  // one piece. Objects that resize instead of scaling override the scale.
  virtual void scaleItemAtScene(const QPointF& sceneCentre, double sx, double sy);
  void rotateItemAtScene(const QPointF& sceneCentre, double angle);
  // HandleCode under a point in item coordinates.
  virtual int hitTest(const QPointF& itemPos);
  virtual void setPenWidth(double width);
  virtual void setColor(const QColor& color);
  // Stores t and makes it the colour's alpha (t x 255).
  virtual void setTransparence(double t);
  virtual void setLineStyle(int style);
  // Touch points of one touch event; turns a two-finger gesture inside the
  // object into moveEx, scaleAt and rotateAt.
  virtual void touchGesture(const QList<QTouchEvent::TouchPoint>& points);
  virtual QRectF rotateHandleRect(int size) const;
  virtual QRectF scaleHandleRect(int size) const;
  virtual QRectF menuIconRect(int size) const;
  virtual QRectF linkerIconRect(int size) const;
  virtual QRectF lockIconRect(int size) const;

  // Point eraser and its undo: cut the eraser square (scene coordinates, or
  // the group's coordinates for a child of a group) out of the visible area,
  // or put it back. Objects that cannot be erased ignore both.
  virtual void eraseAt(const QRectF& eraserRect);
  virtual void restoreAt(const QRectF& eraserRect);
  // Objects held inside this one (the members of a group).
  virtual QList<BaseObject*> childObjects() const;
  // Drops the pixels kept decoded for drawing (pictures, a stroke's image);
  // what they came from stays, and the next draw decodes again. A page left
  // calls it on every object. `keepUndrawn` keeps pictures decoded on
  // reading that no draw has used yet.
  virtual void releaseDecoded(bool keepUndrawn = false) { Q_UNUSED(keepUndrawn); }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  void moveEx(BaseObject* object, double dx, double dy, bool finished);
  void scaleEx(BaseObject* object, double sx, double sy, bool finished);
  void rotateEx(BaseObject* object, double angle, bool finished);
  void scaleAt(BaseObject* object, QPointF centre, double sx, double sy, bool finished);
  void rotateAt(BaseObject* object, QPointF centre, double angle, bool finished);
  void popMenu(BaseObject* object, QPoint screenPos);
  void openLinker(int linkerType, QString& linker);
  void selectedChange();
  // The lock was set or taken off, by a command or by the lock icon: what
  // may be done with the selection changed with it.
  void lockChanged();
  // What the object shows came after it was made (a page loaded, a video
  // frame, a picture): nothing of the page's own steps tells of it.
  void contentArrived();

 protected:
  void setObjectType(int type) { m_type = type; }
  // Where a finger starts a two-finger gesture: shapePath, unless the
  // object's body lies outside it (a line).
  virtual QPainterPath gestureArea() const;
  // shapePath := rect, menu icon, rotate and scale handles of the given size.
  void rebuildShapePath(int size);
  // Handle squares of BaseObject's placement; used by subclasses that keep
  // those handles but move their own icons.
  QRectF baseMenuIconRect(int size) const;
  QRectF baseLinkerIconRect(int size) const;
  QRectF baseLockIconRect(int size) const;
  // Selection frame, handles and icons.
  void paintDecoration(QPainter* painter);
  // Applies a scene-coordinate mapping on top of where the object is shown;
  // its position stays, its transform takes the change.
  void transformInScene(const QTransform& change);
  // For objects that resize their rectangle: scale by resizing, then move so
  // the rectangle's corner lands where scaling about the point puts it.
  void resizeAtScene(const QPointF& sceneCentre, double sx, double sy);
  // Handle size in item units: size / handleScale, truncated.
  int scaledSize(int size) const;
  // The rect rounded to whole pixels. Coordinates beyond +-5e8 (only forged
  // records carry them) are held there so the integers cannot overflow.
  static QRect pixelRect(const QRectF& rect);
  // Truncation toward zero, held inside the int range (NaN gives 0).
  static int truncated(double v);
  // A coordinate in whole pixels, held to +-5e8 first (NaN gives 0), so the
  // small offsets added after it cannot overflow.
  static int heldPixel(double v);
  // Whether any of rect (item coordinates) can show through the painter's
  // clip and device; lets paint() skip objects far from the exposed area.
  static bool rectMayBeVisible(QPainter* painter, const QRectF& itemRect);

  // Restores an embedded file under tempDir() (see readEmbeddedFile) and
  // takes it over: the object removes it when deleted. False only when the
  // stream failed.
  bool readOwnedFile(QDataStream& stream, QString& restoredPath);

  static const QPixmap& lockedIcon();
  static const QPixmap& menuIcon();
  static const QPixmap& linkerIcon();

  bool sceneEvent(QEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

  // The geometry the subclass draws; written in the record.
  QPainterPath outlinePath;
  // Hit area: rect plus handle and icon areas; written in the record.
  QPainterPath shapePath;
  QRectF m_rect;
  int m_type = BaseObjectType;
  int m_id = 0;
  bool m_locked = false;
  double m_handleScale = 1.0;
  QColor m_color = QColor(0, 0, 0);
  double m_penWidth = 2.0;
  int m_lineStyle = 0;
  double m_transparence = 1.0;
  QString m_linker;
  int m_linkerType = LinkerWeb;
  int m_linkerTrigger = LinkerByIcon;
  QStringList m_restoredFiles;
  int version = 0;
  // Mouse press in progress: the HandleCode it hit and where it began.
  int pressedHandle = HandleNone;
  QPointF pressScenePos;
  bool pressed = false;
  // Two-finger gesture in progress and its fingers as they touched down.
  bool touchActive = false;
  QTouchEvent::TouchPoint firstTouch;
  QTouchEvent::TouchPoint secondTouch;

 private:
  void gestureStep(const QTouchEvent::TouchPoint& a, const QTouchEvent::TouchPoint& b);
  void endGesture();
};
