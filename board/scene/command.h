// Commands: the recordable edit steps of a page.
//
// A Command knows its kind (by name), when it was made, the page whose
// objects it resolves and the objects it acts on. It applies itself (redo),
// reverts itself (undo), writes its record, reads it back (finding its objects
// on the page by id) and, for the transforms, erasers, point and vertex kinds,
// builds its own inverse.
//
// Ownership: a Command never deletes objects. Commands have no parent; the
// page adopts every Command it applies or records (PageScene::adoptCommand)
// and frees them with itself.
//
// Record of every kind: qint32 time, QString name, then the kind's own fields.
// The Recorder frames each record with the name once more in front.
#pragma once

#include <QColor>
#include <QDataStream>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

class BaseObject;
class FigureObject;
class PageScene;

class Command : public QObject {
  Q_OBJECT

 public:
  Command();
  ~Command() override;

  // A new command doing the opposite of this one, or null for kinds without
  // one. The caller owns it.
  virtual Command* inverse() const;
  virtual void undo();
  virtual void redo();
  virtual void write(QDataStream& stream) const;
  // Reads the record and resolves the objects on the page (setPage first).
  // A record that is cut short, or whose objects are all gone, leaves the
  // command invalid. A bad value in a whole record (a NaN factor, an unknown
  // colour spec, an inner name other than the class's) flags the open
  // RecordScope damaged (see safe_stream.h), or without one marks the stream
  // corrupt. The name stays the class's own.
  virtual void read(QDataStream& stream);

  QString name() const { return m_name; }
  int time() const { return m_time; }
  bool isInvalid() const { return m_invalid; }
  PageScene* page() const { return m_page; }
  void setPage(PageScene* page) { m_page = page; }

  // Set once the Recorder holds the command, so it is never recorded twice.
  bool isRecorded() const { return m_recorded; }
  void setRecorded() { m_recorded = true; }
  // Set once a page owns the command.
  bool isAdopted() const { return m_adopted; }
  void setAdopted() { m_adopted = true; }

  // The objects the command acts on, in order (one entry for single-object kinds).
  virtual QList<BaseObject*> targets() const { return {}; }

 protected:
  Command(const QString& name, PageScene* page);
  // The common record: time and name (which must be the class's).
  bool readHeader(QDataStream& stream);
  // The object with that id on the page, or null.
  BaseObject* resolve(int id) const;
  // Reads qint32 n and n ids; keeps the ones found on the page. Invalid when
  // the stream failed or none was found.
  bool readIds(QDataStream& stream, QList<BaseObject*>& objects);
  static void writeIds(QDataStream& stream, const QList<BaseObject*>& objects);
  void setInvalid() { m_invalid = true; }

  QString m_name;
  PageScene* m_page = nullptr;
  int m_time = 0;
  bool m_invalid = false;

 private:
  bool m_recorded = false;
  bool m_adopted = false;
};

// A default-constructed command of the kind with that name, or null.
Command* createCommand(const QString& name);

class AddObjectCommand : public Command {
 public:
  AddObjectCommand();
  AddObjectCommand(PageScene* page, const QList<BaseObject*>& objects);
  AddObjectCommand(PageScene* page, BaseObject* object);
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  QList<BaseObject*> objects() const { return m_objects; }
  QList<BaseObject*> targets() const override { return m_objects; }
  // Stacking places to put the objects back at (one per object), as a
  // delete found them; without them the objects go on top. Not recorded.
  void setPlaces(const QList<int>& places) { m_places = places; }

 private:
  QList<BaseObject*> m_objects;
  QList<int> m_places;
};

class DeleteObjectCommand : public Command {
 public:
  DeleteObjectCommand();
  DeleteObjectCommand(PageScene* page, const QList<BaseObject*>& objects);
  DeleteObjectCommand(PageScene* page, BaseObject* object);
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  QList<BaseObject*> targets() const override { return m_objects; }
  // Where each object stood in the page's stacking order when redo took it
  // off (-1 for one that was not on the page).
  QList<int> places() const { return m_places; }

 private:
  QList<BaseObject*> m_objects;
  QList<int> m_places;
};

// Shared by the two erasers: the flag false erases on redo, true restores.
class EraserCommandBase : public Command {
 public:
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  QRectF eraserRect() const { return m_rect; }
  bool isReversed() const { return m_reversed; }
  QList<BaseObject*> targets() const override { return m_objects; }

 protected:
  EraserCommandBase(const QString& name, PageScene* page, const QList<BaseObject*>& objects,
                    const QRectF& rect);
  // Whether the eraser acts on an object of that type (groups always).
  virtual bool acts(int type) const = 0;
  void apply(bool erase);

  QList<BaseObject*> m_objects;
  QRectF m_rect;
  bool m_reversed = false;
};

class PointEraserCommand : public EraserCommandBase {
 public:
  PointEraserCommand();
  PointEraserCommand(PageScene* page, const QList<BaseObject*>& objects, const QRectF& rect);
  Command* inverse() const override;

 protected:
  bool acts(int type) const override;
};

class ImageEraserCommand : public EraserCommandBase {
 public:
  ImageEraserCommand();
  ImageEraserCommand(PageScene* page, const QList<BaseObject*>& objects, const QRectF& rect);
  Command* inverse() const override;

 protected:
  bool acts(int type) const override;
};

class AddPointCommand : public Command {
 public:
  AddPointCommand();
  AddPointCommand(BaseObject* stroke, const QPointF& point);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  BaseObject* stroke() const { return m_stroke; }
  QPointF point() const { return m_point; }
  bool isReversed() const { return m_reversed; }
  QList<BaseObject*> targets() const override;

 private:
  void apply(bool add);
  BaseObject* m_stroke = nullptr;
  QPointF m_point;
  bool m_reversed = false;
};

class SetRectCommand : public Command {
 public:
  SetRectCommand();
  SetRectCommand(BaseObject* object, const QRectF& rect);
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  QRectF oldRect() const { return m_oldRect; }
  QRectF newRect() const { return m_newRect; }
  QList<BaseObject*> targets() const override;

 private:
  BaseObject* m_object = nullptr;
  QRectF m_oldRect;
  QRectF m_newRect;
};

class MoveCommand : public Command {
 public:
  MoveCommand();
  MoveCommand(const QList<BaseObject*>& objects, double dx, double dy);
  MoveCommand(BaseObject* object, double dx, double dy);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  double dx() const { return m_dx; }
  double dy() const { return m_dy; }
  QList<BaseObject*> targets() const override { return m_objects; }

 private:
  QList<BaseObject*> m_objects;
  double m_dx = 0;
  double m_dy = 0;
};

// A scale factor is usable when finite and above 0; others are skipped by
// the page and make a read command invalid.
bool isUsableScale(double factor);

class ScaleCommand : public Command {
 public:
  ScaleCommand();
  ScaleCommand(const QList<BaseObject*>& objects, double sx, double sy);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  double sx() const { return m_sx; }
  double sy() const { return m_sy; }
  QList<BaseObject*> targets() const override { return m_objects; }

 private:
  QList<BaseObject*> m_objects;
  double m_sx = 1;
  double m_sy = 1;
};

// The centre of the two transforms about a point is in scene coordinates:
// every object of the list turns or scales about that one point, so a
// selection keeps its shape, however its members were moved or turned before.
class ScaleAtCommand : public Command {
 public:
  ScaleAtCommand();
  ScaleAtCommand(const QList<BaseObject*>& objects, const QPointF& centre, double sx, double sy);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  double sx() const { return m_sx; }
  double sy() const { return m_sy; }
  QPointF centre() const { return m_centre; }
  QList<BaseObject*> targets() const override { return m_objects; }

 private:
  QList<BaseObject*> m_objects;
  double m_sx = 1;
  double m_sy = 1;
  QPointF m_centre;
};

class RotateCommand : public Command {
 public:
  RotateCommand();
  RotateCommand(const QList<BaseObject*>& objects, double angle);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  double angle() const { return m_angle; }
  QList<BaseObject*> targets() const override { return m_objects; }

 private:
  QList<BaseObject*> m_objects;
  double m_angle = 0;
};

class RotateAtCommand : public Command {
 public:
  RotateAtCommand();
  RotateAtCommand(const QList<BaseObject*>& objects, const QPointF& centre, double angle);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  double angle() const { return m_angle; }
  QPointF centre() const { return m_centre; }
  QList<BaseObject*> targets() const override { return m_objects; }

 private:
  QList<BaseObject*> m_objects;
  double m_angle = 0;
  QPointF m_centre;
};

// The property kinds: per object an old and a new value; redo sets the new,
// undo the old. The record is qint32 n, then n entries of (id, old, new).
template <typename T>
class PropertyCommand : public Command {
 public:
  void undo() override { apply(m_old); }
  void redo() override { apply(m_new); }
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  QList<BaseObject*> targets() const override { return m_objects; }
  QList<T> oldValues() const { return m_old; }
  QList<T> newValues() const { return m_new; }

 protected:
  PropertyCommand(const QString& name) : Command(name, nullptr) {}
  // Takes the objects and new values; old values come from current().
  void capture(const QList<BaseObject*>& objects, const QList<T>& values);
  virtual T current(BaseObject* object) const = 0;
  virtual void set(BaseObject* object, const T& value) const = 0;
  virtual void writeValue(QDataStream& stream, const T& value) const = 0;
  virtual bool readValue(QDataStream& stream, T& value) const = 0;
  // Smallest encoded value, for bounding the entry count.
  virtual int minValueBytes() const = 0;

 private:
  void apply(const QList<T>& values);
  QList<BaseObject*> m_objects;
  QList<T> m_old;
  QList<T> m_new;
};

class LockedCommand : public PropertyCommand<bool> {
 public:
  LockedCommand();
  LockedCommand(const QList<BaseObject*>& objects, const QList<bool>& locked);

 protected:
  bool current(BaseObject* object) const override;
  void set(BaseObject* object, const bool& value) const override;
  void writeValue(QDataStream& stream, const bool& value) const override;
  bool readValue(QDataStream& stream, bool& value) const override;
  int minValueBytes() const override { return 1; }
};

class LinkerCommand : public PropertyCommand<QString> {
 public:
  LinkerCommand();

 protected:
  QString current(BaseObject* object) const override;
  void set(BaseObject* object, const QString& value) const override;
  void writeValue(QDataStream& stream, const QString& value) const override;
  bool readValue(QDataStream& stream, QString& value) const override;
  int minValueBytes() const override { return 4; }
};

class ColorCommand : public PropertyCommand<QColor> {
 public:
  ColorCommand();
  ColorCommand(const QList<BaseObject*>& objects, const QList<QColor>& colors);

 protected:
  ColorCommand(const QString& name) : PropertyCommand<QColor>(name) {}
  QColor current(BaseObject* object) const override;
  void set(BaseObject* object, const QColor& value) const override;
  void writeValue(QDataStream& stream, const QColor& value) const override;
  bool readValue(QDataStream& stream, QColor& value) const override;
  int minValueBytes() const override { return 11; }
};

// Works on figures only; other objects are left alone.
class FillColorCommand : public ColorCommand {
 public:
  FillColorCommand();
  FillColorCommand(const QList<BaseObject*>& figures, const QList<QColor>& colors);

 protected:
  QColor current(BaseObject* object) const override;
  void set(BaseObject* object, const QColor& value) const override;
};

class PenWidthCommand : public PropertyCommand<double> {
 public:
  PenWidthCommand();
  PenWidthCommand(const QList<BaseObject*>& objects, const QList<double>& widths);

 protected:
  double current(BaseObject* object) const override;
  void set(BaseObject* object, const double& value) const override;
  void writeValue(QDataStream& stream, const double& value) const override;
  bool readValue(QDataStream& stream, double& value) const override;
  int minValueBytes() const override { return 8; }
};

class LineStyleCommand : public PropertyCommand<int> {
 public:
  LineStyleCommand();
  LineStyleCommand(const QList<BaseObject*>& objects, const QList<int>& styles);

 protected:
  int current(BaseObject* object) const override;
  void set(BaseObject* object, const int& value) const override;
  void writeValue(QDataStream& stream, const int& value) const override;
  bool readValue(QDataStream& stream, int& value) const override;
  int minValueBytes() const override { return 4; }
};

class TransparenceCommand : public PropertyCommand<double> {
 public:
  TransparenceCommand();
  TransparenceCommand(const QList<BaseObject*>& objects, const QList<double>& values);

 protected:
  double current(BaseObject* object) const override;
  void set(BaseObject* object, const double& value) const override;
  void writeValue(QDataStream& stream, const double& value) const override;
  bool readValue(QDataStream& stream, double& value) const override;
  int minValueBytes() const override { return 8; }
};

class VisibleCommand : public PropertyCommand<bool> {
 public:
  VisibleCommand();
  VisibleCommand(const QList<BaseObject*>& objects, const QList<bool>& visible);

 protected:
  bool current(BaseObject* object) const override;
  void set(BaseObject* object, const bool& value) const override;
  void writeValue(QDataStream& stream, const bool& value) const override;
  bool readValue(QDataStream& stream, bool& value) const override;
  int minValueBytes() const override { return 1; }
};

// Moves one vertex of a figure. Named "MoveAnglePointCommand" in records.
class MoveAnglePoint : public Command {
 public:
  MoveAnglePoint();
  MoveAnglePoint(FigureObject* figure, int index, const QPointF& point);
  // Both vertices given: the inverse carries the value to go back to.
  MoveAnglePoint(FigureObject* figure, int index, const QPointF& newPoint, const QPointF& oldPoint);
  Command* inverse() const override;
  void undo() override;
  void redo() override;
  void write(QDataStream& stream) const override;
  void read(QDataStream& stream) override;
  int index() const { return m_index; }
  QPointF newPoint() const { return m_new; }
  QPointF oldPoint() const { return m_old; }
  QList<BaseObject*> targets() const override;

 private:
  FigureObject* m_figure = nullptr;
  QPointF m_new;
  QPointF m_old;
  int m_index = 0;
};
