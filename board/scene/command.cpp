/*
 * Recorded page steps that can be redone, undone, inverted and written to or read from a
 * QDataStream. Every step starts with its creation time and kind name. Each kind's write adds its
 * own fields after that header, and its read checks the header through readHeader before reading
 * the same fields in the same order. Objects travel as qint32 ids and are turned back into objects
 * through the page's findObjectById, so with no page no id resolves. A read that runs short, or
 * that leaves a step with nothing to act on, marks the step invalid instead of failing loudly.
 * createCommand turns a recorded kind name into an empty step for read to fill.
 */
#include "board/scene/command.h"

#include <algorithm>
#include <cmath>

#include "board/objects/audio_object.h"
#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/video_object.h"
#include "board/scene/page_scene.h"

namespace {

// Bytes of one qint32 id; bounds the id counts against what remains.
constexpr int kIdBytes = 4;
// A link's text in a recorded step, for the reader and the writer.
constexpr qint64 kMaxLinkerStepChars = 64 * 1024;

// Handed to writeCount as a function, so the translated label is made only if writeCount calls it.
QString stepObjectsText() { return translateText(710, QStringLiteral("Objects of one recorded step")); }

}  // namespace

// --- Command ------------------------------------------------------------------

Command::Command() : Command(QStringLiteral("Command"), nullptr) {}

// Stamps the step with elapsedMsecs() at construction; readHeader later replaces this with the
// recorded time.
Command::Command(const QString& name, PageScene* page)
    : m_name(name), m_page(page), m_time(elapsedMsecs()) {}

Command::~Command() = default;

// The base step has no inverse, and its undo and redo do nothing, so callers of inverse must
// handle a null result.
Command* Command::inverse() const { return nullptr; }
void Command::undo() {}
void Command::redo() {}

// The header is the time cut to qint32, followed by the kind name. readHeader reads them back in
// this order, and each kind's write calls this first.
void Command::write(QDataStream& stream) const { stream << qint32(m_time) << m_name; }

// The base kind carries nothing beyond the header.
void Command::read(QDataStream& stream) { readHeader(stream); }

// Names longer than 256 characters fail the read. The time is stored before the name is checked,
// so it is kept even when the name belongs to another kind. If markDamaged then succeeds,
// readHeader returns true and the kind reads the rest of the frame.
bool Command::readHeader(QDataStream& stream) {
  qint32 time = 0;
  QString name;
  if (!readValue(stream, time) || !readString(stream, name, 256)) {
    m_invalid = true;
    return false;
  }
  m_time = time;
  // The kind is the class's own: a record naming another kind inside its
  // frame is read to its end and dropped, never written back under a
  // frame it does not match.
  if (name != m_name && !markDamaged(stream)) {
    m_invalid = true;
    return false;
  }
  return true;
}

// Looks the id up in the owning page. A step without a page resolves no id, so every id-based read
// below ends with the step marked invalid.
BaseObject* Command::resolve(int id) const { return m_page ? m_page->findObjectById(id) : nullptr; }

// Each id costs kIdBytes, so readCount can refuse a count larger than what is left in the stream
// before the loop starts. Ids that no longer resolve are still read, which keeps the stream in
// step, and are simply left out: ids 4, 9 and 12 with 9 gone give two objects. A short read clears
// the list and returns false. A list that ends up empty marks the step invalid but returns true,
// because the frame was consumed.
bool Command::readIds(QDataStream& stream, QList<BaseObject*>& objects) {
  objects.clear();
  int n = 0;
  if (!readCount(stream, n, StreamLimits::kMaxCount, kIdBytes)) {
    m_invalid = true;
    return false;
  }
  for (int i = 0; i < n; ++i) {
    qint32 id = 0;
    if (!readValue(stream, id)) {
      objects.clear();
      m_invalid = true;
      return false;
    }
    if (BaseObject* object = resolve(id)) objects.append(object);
  }
  if (objects.isEmpty()) m_invalid = true;
  return true;
}

// Null entries are written as id 0. When writeCount returns false, no ids follow it.
void Command::writeIds(QDataStream& stream, const QList<BaseObject*>& objects) {
  if (!writeCount(stream, objects.size(), StreamLimits::kMaxCount, stepObjectsText)) return;
  for (BaseObject* object : objects) stream << qint32(object ? object->objectId() : 0);
}

// --- createCommand ------------------------------------------------------------

Command* createCommand(const QString& name) {
  // Each name is the one the class passes to Command, so a written step comes back as the same
  // class; MoveAnglePoint is written as MoveAnglePointCommand. An unknown name gives nullptr,
  // which the caller has to handle.
  if (name == QLatin1String("Command")) return new Command;
  if (name == QLatin1String("AddObjectCommand")) return new AddObjectCommand;
  if (name == QLatin1String("DeleteObjectCommand")) return new DeleteObjectCommand;
  if (name == QLatin1String("PointEraserCommand")) return new PointEraserCommand;
  if (name == QLatin1String("ImageEraserCommand")) return new ImageEraserCommand;
  if (name == QLatin1String("AddPointCommand")) return new AddPointCommand;
  if (name == QLatin1String("SetRectCommand")) return new SetRectCommand;
  if (name == QLatin1String("MoveCommand")) return new MoveCommand;
  if (name == QLatin1String("ScaleCommand")) return new ScaleCommand;
  if (name == QLatin1String("ScaleAtCommand")) return new ScaleAtCommand;
  if (name == QLatin1String("RotateCommand")) return new RotateCommand;
  if (name == QLatin1String("RotateAtCommand")) return new RotateAtCommand;
  if (name == QLatin1String("LockedCommand")) return new LockedCommand;
  if (name == QLatin1String("LinkerCommand")) return new LinkerCommand;
  if (name == QLatin1String("ColorCommand")) return new ColorCommand;
  if (name == QLatin1String("FillColorCommand")) return new FillColorCommand;
  if (name == QLatin1String("PenWidthCommand")) return new PenWidthCommand;
  if (name == QLatin1String("LineStyleCommand")) return new LineStyleCommand;
  if (name == QLatin1String("TransparenceCommand")) return new TransparenceCommand;
  if (name == QLatin1String("VisibleCommand")) return new VisibleCommand;
  if (name == QLatin1String("MoveAnglePointCommand")) return new MoveAnglePoint;
  return nullptr;
}

// --- AddObjectCommand / DeleteObjectCommand ---------------------------------------

namespace {

// Media are silenced before they leave the page.
void silence(BaseObject* object) {
  // The type tag picks the cast, and the dynamic_cast still guards against a tag that does not
  // match the class. Other types are left alone.
  switch (object->objectType()) {
    case VideoObjectType:
      if (auto* v = dynamic_cast<VideoObject*>(object)) v->pause();
      break;
    case FlashObjectType:
      if (auto* f = dynamic_cast<FlashObject*>(object)) f->stop();
      break;
    case AudioObjectType:
      if (auto* a = dynamic_cast<AudioObject*>(object)) a->pause();
      break;
    default:
      break;
  }
}

}  // namespace

AddObjectCommand::AddObjectCommand() : Command(QStringLiteral("AddObjectCommand"), nullptr) {}
AddObjectCommand::AddObjectCommand(PageScene* page, const QList<BaseObject*>& objects)
    : Command(QStringLiteral("AddObjectCommand"), page), m_objects(objects) {}
AddObjectCommand::AddObjectCommand(PageScene* page, BaseObject* object)
    : AddObjectCommand(page, QList<BaseObject*>{object}) {}

namespace {

// Puts objects back where a delete found them, lowest place first, so each
// lands at its old place once those below it are back.
void putBack(PageScene* page, const QList<BaseObject*>& objects, const QList<int>& places) {
  // Sorts indices into the two lists rather than the objects themselves, so each object stays
  // paired with its place. The sort is stable, so equal places keep their list order. Place -1
  // sorts first and is appended. Example: places {5, 2, -1} handle the third object first, then
  // the second at 2, then the first at 5.
  QList<int> order;
  for (int i = 0; i < objects.size(); ++i) order.append(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return places.at(a) < places.at(b); });
  for (int i : order) {
    BaseObject* object = objects.at(i);
    if (!object) continue;
    if (places.at(i) < 0)
      page->addObject(object);
    else
      page->insertObject(object, places.at(i));
  }
}

}  // namespace

void AddObjectCommand::redo() {
  if (!m_page) return;
  // Places are used only when there is one for each object; otherwise every non-null object is
  // appended to the end of the page.
  if (m_places.size() == m_objects.size()) {
    putBack(m_page, m_objects, m_places);
    return;
  }
  for (BaseObject* object : m_objects)
    if (object) m_page->addObject(object);
}

// Media are paused or stopped even when there is no page to remove them from.
void AddObjectCommand::undo() {
  for (BaseObject* object : m_objects) {
    if (!object) continue;
    silence(object);
    if (m_page) m_page->removeObject(object);
  }
}

void AddObjectCommand::write(QDataStream& stream) const {
  Command::write(stream);
  writeIds(stream, m_objects);
}

void AddObjectCommand::read(QDataStream& stream) {
  if (readHeader(stream)) readIds(stream, m_objects);
}

DeleteObjectCommand::DeleteObjectCommand() : Command(QStringLiteral("DeleteObjectCommand"), nullptr) {}
DeleteObjectCommand::DeleteObjectCommand(PageScene* page, const QList<BaseObject*>& objects)
    : Command(QStringLiteral("DeleteObjectCommand"), page), m_objects(objects) {}
DeleteObjectCommand::DeleteObjectCommand(PageScene* page, BaseObject* object)
    : DeleteObjectCommand(page, QList<BaseObject*>{object}) {}

// All places are taken from one snapshot before anything is removed, because removing first would
// shift the later indices. Example: on page [a, b, c, d], deleting b and d records 1 and 3; undo
// then puts b back at 1 and d at 3, giving the old order. An object not on the page records -1.
void DeleteObjectCommand::redo() {
  if (!m_page) return;
  m_places.clear();
  const QList<BaseObject*> onPage = m_page->objectList();
  for (BaseObject* object : m_objects) m_places.append(object ? onPage.indexOf(object) : -1);
  for (BaseObject* object : m_objects)
    if (object) m_page->removeObject(object);
}

// The places are filled only by redo. write stores just ids, so a step read from a stream has no
// places until its redo runs, and undo appends its objects instead.
void DeleteObjectCommand::undo() {
  if (!m_page) return;
  if (m_places.size() == m_objects.size()) {
    putBack(m_page, m_objects, m_places);
    return;
  }
  for (BaseObject* object : m_objects)
    if (object) m_page->addObject(object);
}

void DeleteObjectCommand::write(QDataStream& stream) const {
  Command::write(stream);
  writeIds(stream, m_objects);
}

void DeleteObjectCommand::read(QDataStream& stream) {
  if (readHeader(stream)) readIds(stream, m_objects);
}

// --- Erasers ------------------------------------------------------------------------

EraserCommandBase::EraserCommandBase(const QString& name, PageScene* page,
                                     const QList<BaseObject*>& objects, const QRectF& rect)
    : Command(name, page), m_objects(objects), m_rect(rect) {}

// Either eraser passes combined objects on to eraseAt or restoreAt; any other type goes through
// only when the kind's acts accepts it.
void EraserCommandBase::apply(bool erase) {
  for (BaseObject* object : m_objects) {
    if (!object) continue;
    const int type = object->objectType();
    if (type != CombineObjectType && !acts(type)) continue;
    if (erase)
      object->eraseAt(m_rect);
    else
      object->restoreAt(m_rect);
  }
}

// m_reversed swaps the two directions, so an inverse, which flips the flag, restores where the
// original erases.
void EraserCommandBase::redo() { apply(!m_reversed); }
void EraserCommandBase::undo() { apply(m_reversed); }

// When the rect cannot be written, nothing follows the header. The field order rect, reversed
// flag, ids is the order read expects.
void EraserCommandBase::write(QDataStream& stream) const {
  Command::write(stream);
  if (!writableGeometry(stream, m_rect)) return;
  stream << m_rect << m_reversed;
  writeIds(stream, m_objects);
}

// Reads the fields back in the order write stored them; a failure before the ids marks the step
// invalid and reads no ids.
void EraserCommandBase::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readRect(stream, m_rect) || !readValue(stream, m_reversed)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
}

PointEraserCommand::PointEraserCommand()
    : EraserCommandBase(QStringLiteral("PointEraserCommand"), nullptr, {}, QRectF()) {}
PointEraserCommand::PointEraserCommand(PageScene* page, const QList<BaseObject*>& objects,
                                       const QRectF& rect)
    : EraserCommandBase(QStringLiteral("PointEraserCommand"), page, objects, rect) {}

// Point erasing acts only on curve types, plus combined objects through apply.
bool PointEraserCommand::acts(int type) const { return isCurveType(type); }

// The inverse acts on the same objects and rect, with the direction flipped.
Command* PointEraserCommand::inverse() const {
  auto* c = new PointEraserCommand(m_page, m_objects, m_rect);
  c->m_reversed = !m_reversed;
  return c;
}

ImageEraserCommand::ImageEraserCommand()
    : EraserCommandBase(QStringLiteral("ImageEraserCommand"), nullptr, {}, QRectF()) {}
ImageEraserCommand::ImageEraserCommand(PageScene* page, const QList<BaseObject*>& objects,
                                       const QRectF& rect)
    : EraserCommandBase(QStringLiteral("ImageEraserCommand"), page, objects, rect) {}

// Image erasing acts only on image objects, plus combined objects through apply.
bool ImageEraserCommand::acts(int type) const { return type == ImageObjectType; }

Command* ImageEraserCommand::inverse() const {
  auto* c = new ImageEraserCommand(m_page, m_objects, m_rect);
  c->m_reversed = !m_reversed;
  return c;
}

// --- AddPointCommand ------------------------------------------------------------------

AddPointCommand::AddPointCommand() : Command(QStringLiteral("AddPointCommand"), nullptr) {}
AddPointCommand::AddPointCommand(BaseObject* stroke, const QPointF& point)
    : Command(QStringLiteral("AddPointCommand"), nullptr), m_stroke(stroke), m_point(point) {}

QList<BaseObject*> AddPointCommand::targets() const {
  return m_stroke ? QList<BaseObject*>{m_stroke} : QList<BaseObject*>{};
}

// Only curves take points; any other stroke, or no stroke, makes the step do nothing.
void AddPointCommand::apply(bool add) {
  auto* curve = dynamic_cast<CurveObject*>(m_stroke);
  if (!curve) return;
  if (add)
    curve->addPoint(m_point);
  else
    curve->clearPoints();
}

// As with the erasers, m_reversed swaps what redo and undo do, which is how inverse is built.
void AddPointCommand::redo() { apply(!m_reversed); }
void AddPointCommand::undo() { apply(m_reversed); }

Command* AddPointCommand::inverse() const {
  auto* c = new AddPointCommand(m_stroke, m_point);
  c->m_reversed = !m_reversed;
  return c;
}

// The point must fit within kMaxEncodedCoordinate, or nothing follows the header. The point is
// followed by the flag and then the stroke id, the order read expects.
void AddPointCommand::write(QDataStream& stream) const {
  Command::write(stream);
  if (!writableGeometry(stream, m_point, kMaxEncodedCoordinate)) return;
  stream << m_point << m_reversed << qint32(m_stroke ? m_stroke->objectId() : 0);
}

void AddPointCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  qint32 id = 0;
  double x = 0, y = 0;
  // The point is read as two doubles, the layout QDataStream gives a QPointF at its default
  // precision, followed by the flag and the id.
  if (!readValue(stream, x) || !readValue(stream, y) || !readValue(stream, m_reversed) || !readValue(stream, id)) {
    setInvalid();
    return;
  }
  // A brush's point carries its widths, as the stroke's own points do.
  m_point = QPointF(x, y);
  // holdGeometry gets the same kMaxEncodedCoordinate bound that write used; if it fails, the step
  // is invalid.
  if (!holdGeometry(stream, m_point, QPointF(), kMaxEncodedCoordinate)) {
    setInvalid();
    return;
  }
  // An id that resolves to nothing leaves the step invalid.
  m_stroke = resolve(id);
  if (!m_stroke) setInvalid();
}

// --- SetRectCommand ----------------------------------------------------------------------

SetRectCommand::SetRectCommand() : Command(QStringLiteral("SetRectCommand"), nullptr) {}
// The old rect is taken from the object here, so the step must be built before the object's rect
// changes. With no object, the old rect is empty.
SetRectCommand::SetRectCommand(BaseObject* object, const QRectF& rect)
    : Command(QStringLiteral("SetRectCommand"), nullptr),
      m_object(object),
      m_oldRect(object ? object->rect() : QRectF()),
      m_newRect(rect) {}

QList<BaseObject*> SetRectCommand::targets() const {
  return m_object ? QList<BaseObject*>{m_object} : QList<BaseObject*>{};
}

void SetRectCommand::redo() {
  if (m_object) m_object->setRect(m_newRect);
}
void SetRectCommand::undo() {
  if (m_object) m_object->setRect(m_oldRect);
}

void SetRectCommand::write(QDataStream& stream) const {
  Command::write(stream);
  // Both rects must be writable, or nothing follows the header. The order new rect, old rect, id
  // is the one read follows.
  if (!writableGeometry(stream, m_newRect) || !writableGeometry(stream, m_oldRect)) return;
  stream << m_newRect << m_oldRect << qint32(m_object ? m_object->objectId() : 0);
}

// The object is looked up only after every field is read, so the stream has passed the whole
// payload whether or not the id resolves.
void SetRectCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  qint32 id = 0;
  if (!readRect(stream, m_newRect) || !readRect(stream, m_oldRect) || !readValue(stream, id)) {
    setInvalid();
    return;
  }
  m_object = resolve(id);
  if (!m_object) setInvalid();
}

// --- Transforms ----------------------------------------------------------------------------

bool isUsableScale(double factor) { return std::isfinite(factor) && factor > 0; }

namespace {

// Both values go through readCoordinate, and the pair stops at the first one that fails.
bool readCoordinatePair(QDataStream& s, double& a, double& b) {
  return readCoordinate(s, a) && readCoordinate(s, b);
}

}  // namespace

MoveCommand::MoveCommand() : Command(QStringLiteral("MoveCommand"), nullptr) {}
MoveCommand::MoveCommand(const QList<BaseObject*>& objects, double dx, double dy)
    : Command(QStringLiteral("MoveCommand"), nullptr), m_objects(objects), m_dx(dx), m_dy(dy) {}
MoveCommand::MoveCommand(BaseObject* object, double dx, double dy)
    : MoveCommand(QList<BaseObject*>{object}, dx, dy) {}

// The inverse shares the object list and negates both offsets.
Command* MoveCommand::inverse() const { return new MoveCommand(m_objects, -m_dx, -m_dy); }
void MoveCommand::redo() {
  for (BaseObject* o : m_objects)
    if (o) o->moveItem(m_dx, m_dy);
}
void MoveCommand::undo() {
  for (BaseObject* o : m_objects)
    if (o) o->moveItem(-m_dx, -m_dy);
}
// The two offsets are checked together as one point; when they cannot be written, nothing follows
// the header.
void MoveCommand::write(QDataStream& stream) const {
  Command::write(stream);
  if (!writableGeometry(stream, QPointF(m_dx, m_dy))) return;
  stream << m_dx << m_dy;
  writeIds(stream, m_objects);
}
// Each offset goes through readCoordinate, and the ids are read only after both succeed.
void MoveCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readCoordinatePair(stream, m_dx, m_dy)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
}

ScaleCommand::ScaleCommand() : Command(QStringLiteral("ScaleCommand"), nullptr) {}
ScaleCommand::ScaleCommand(const QList<BaseObject*>& objects, double sx, double sy)
    : Command(QStringLiteral("ScaleCommand"), nullptr), m_objects(objects), m_sx(sx), m_sy(sy) {}

// Unusable factors have no reciprocal: such a command changes nothing either way.
Command* ScaleCommand::inverse() const {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return new ScaleCommand(m_objects, 1, 1);
  // Example: factors 2 and 4 give an inverse of 0.5 and 0.25.
  return new ScaleCommand(m_objects, 1 / m_sx, 1 / m_sy);
}
// Unusable factors make redo and undo do nothing, so a zero factor never reaches scaleItem and
// undo never divides by it.
void ScaleCommand::redo() {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return;
  for (BaseObject* o : m_objects)
    if (o) o->scaleItem(m_sx, m_sy);
}
void ScaleCommand::undo() {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return;
  for (BaseObject* o : m_objects)
    if (o) o->scaleItem(1 / m_sx, 1 / m_sy);
}
// The factors are written as they are; read is where unusable ones are refused.
void ScaleCommand::write(QDataStream& stream) const {
  Command::write(stream);
  stream << m_sx << m_sy;
  writeIds(stream, m_objects);
}
// The ids are read even when a factor is unusable, so the stream has passed the whole step before
// it is marked invalid. Example: a recorded sx of 0 is read in full and the step ends invalid.
void ScaleCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readValue(stream, m_sx) || !readValue(stream, m_sy)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) setInvalid();
}

ScaleAtCommand::ScaleAtCommand() : Command(QStringLiteral("ScaleAtCommand"), nullptr) {}
ScaleAtCommand::ScaleAtCommand(const QList<BaseObject*>& objects, const QPointF& centre, double sx,
                               double sy)
    : Command(QStringLiteral("ScaleAtCommand"), nullptr),
      m_objects(objects),
      m_sx(sx),
      m_sy(sy),
      m_centre(centre) {}

// Same rule as ScaleCommand::inverse, with the centre kept.
Command* ScaleAtCommand::inverse() const {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return new ScaleAtCommand(m_objects, m_centre, 1, 1);
  return new ScaleAtCommand(m_objects, m_centre, 1 / m_sx, 1 / m_sy);
}
void ScaleAtCommand::redo() {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return;
  for (BaseObject* o : m_objects)
    if (o) o->scaleItemAtScene(m_centre, m_sx, m_sy);
}
void ScaleAtCommand::undo() {
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) return;
  for (BaseObject* o : m_objects)
    if (o) o->scaleItemAtScene(m_centre, 1 / m_sx, 1 / m_sy);
}
void ScaleAtCommand::write(QDataStream& stream) const {
  Command::write(stream);
  // Only the centre is checked before writing; the factors are judged on read.
  if (!writableGeometry(stream, m_centre)) return;
  stream << m_sx << m_sy << m_centre;
  writeIds(stream, m_objects);
}
// Same order as write: factors, centre, then ids. The factors are judged last, after the ids have
// been read.
void ScaleAtCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readValue(stream, m_sx) || !readValue(stream, m_sy) || !readPoint(stream, m_centre)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
  if (!isUsableScale(m_sx) || !isUsableScale(m_sy)) setInvalid();
}

RotateCommand::RotateCommand() : Command(QStringLiteral("RotateCommand"), nullptr) {}
RotateCommand::RotateCommand(const QList<BaseObject*>& objects, double angle)
    : Command(QStringLiteral("RotateCommand"), nullptr), m_objects(objects), m_angle(angle) {}

// Negating the angle reverses the turn; the object list is shared.
Command* RotateCommand::inverse() const { return new RotateCommand(m_objects, -m_angle); }
void RotateCommand::redo() {
  for (BaseObject* o : m_objects)
    if (o) o->rotateItem(m_angle);
}
void RotateCommand::undo() {
  for (BaseObject* o : m_objects)
    if (o) o->rotateItem(-m_angle);
}
// The angle is written unchecked; read passes it through readFinite.
void RotateCommand::write(QDataStream& stream) const {
  Command::write(stream);
  stream << m_angle;
  writeIds(stream, m_objects);
}
void RotateCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readFinite(stream, m_angle)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
}

RotateAtCommand::RotateAtCommand() : Command(QStringLiteral("RotateAtCommand"), nullptr) {}
RotateAtCommand::RotateAtCommand(const QList<BaseObject*>& objects, const QPointF& centre, double angle)
    : Command(QStringLiteral("RotateAtCommand"), nullptr),
      m_objects(objects),
      m_angle(angle),
      m_centre(centre) {}

// The inverse turns the other way about the same centre.
Command* RotateAtCommand::inverse() const { return new RotateAtCommand(m_objects, m_centre, -m_angle); }
void RotateAtCommand::redo() {
  for (BaseObject* o : m_objects)
    if (o) o->rotateItemAtScene(m_centre, m_angle);
}
void RotateAtCommand::undo() {
  for (BaseObject* o : m_objects)
    if (o) o->rotateItemAtScene(m_centre, -m_angle);
}
void RotateAtCommand::write(QDataStream& stream) const {
  Command::write(stream);
  // An unwritable centre leaves only the header.
  if (!writableGeometry(stream, m_centre)) return;
  stream << m_angle << m_centre;
  writeIds(stream, m_objects);
}
// Reads the angle, the centre, then the ids, as write stored them.
void RotateAtCommand::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  if (!readFinite(stream, m_angle) || !readPoint(stream, m_centre)) {
    setInvalid();
    return;
  }
  readIds(stream, m_objects);
}

// --- Property kinds ---------------------------------------------------------------------------

template <typename T>
void PropertyCommand<T>::capture(const QList<BaseObject*>& objects, const QList<T>& values) {
  // One value per object; a short list leaves the objects without a value out.
  const int n = qMin(objects.size(), values.size());
  // Old values are read from the objects now, so capture has to run before the new values are
  // applied. A null object gets a default-made old value. Example: three objects with two values
  // give two entries.
  for (int i = 0; i < n; ++i) {
    m_objects.append(objects.at(i));
    m_old.append(objects.at(i) ? current(objects.at(i)) : T());
    m_new.append(values.at(i));
  }
}

template <typename T>
void PropertyCommand<T>::apply(const QList<T>& values) {
  // Stops at the shorter of the two lists and skips null entries.
  for (int i = 0; i < m_objects.size() && i < values.size(); ++i)
    if (m_objects.at(i)) set(m_objects.at(i), values.at(i));
}

template <typename T>
void PropertyCommand<T>::write(QDataStream& stream) const {
  // Each entry is an id, an old value and a new value, with the values written by the kind's own
  // writeValue; read expects the same layout.
  Command::write(stream);
  if (!writeCount(stream, m_objects.size(), StreamLimits::kMaxCount, stepObjectsText)) return;
  for (int i = 0; i < m_objects.size(); ++i) {
    stream << qint32(m_objects.at(i) ? m_objects.at(i)->objectId() : 0);
    writeValue(stream, m_old.at(i));
    writeValue(stream, m_new.at(i));
  }
}

template <typename T>
void PropertyCommand<T>::read(QDataStream& stream) {
  // The lists are cleared first, so reading into a step that was already used does not add to what
  // it held.
  m_objects.clear();
  m_old.clear();
  m_new.clear();
  if (!readHeader(stream)) return;
  int n = 0;
  // Each entry needs at least an id and two values, so the count is checked against that many
  // bytes per entry.
  if (!readCount(stream, n, StreamLimits::kMaxCount, kIdBytes + 2 * minValueBytes())) {
    setInvalid();
    return;
  }
  for (int i = 0; i < n; ++i) {
    qint32 id = 0;
    T oldValue{};
    T newValue{};
    // The free ::readValue reads the id, because the unqualified name here would be the kind's own
    // readValue for T. On a short read all three lists are cleared and the step is invalid.
    if (!::readValue(stream, id) || !readValue(stream, oldValue) || !readValue(stream, newValue)) {
      m_objects.clear();
      m_old.clear();
      m_new.clear();
      setInvalid();
      return;
    }
    // A missing object drops its entry; the values were read, so the stream stays in step.
    if (BaseObject* object = resolve(id)) {
      m_objects.append(object);
      m_old.append(oldValue);
      m_new.append(newValue);
    }
  }
  // An empty result, whether no id resolved or the count was zero, marks the step invalid.
  if (m_objects.isEmpty()) setInvalid();
}

// The template's member definitions live in this file, so each value type the kinds use is
// instantiated here.
template class PropertyCommand<bool>;
template class PropertyCommand<QString>;
template class PropertyCommand<QColor>;
template class PropertyCommand<double>;
template class PropertyCommand<int>;

LockedCommand::LockedCommand() : PropertyCommand<bool>(QStringLiteral("LockedCommand")) {}
LockedCommand::LockedCommand(const QList<BaseObject*>& objects, const QList<bool>& locked)
    : LockedCommand() {
  capture(objects, locked);
}
bool LockedCommand::current(BaseObject* object) const { return object->isLocked(); }
void LockedCommand::set(BaseObject* object, const bool& value) const { object->setLocked(value); }
// A bool goes straight through QDataStream in both directions.
void LockedCommand::writeValue(QDataStream& s, const bool& v) const { s << v; }
bool LockedCommand::readValue(QDataStream& s, bool& v) const { return ::readValue(s, v); }

LinkerCommand::LinkerCommand() : PropertyCommand<QString>(QStringLiteral("LinkerCommand")) {}
QString LinkerCommand::current(BaseObject* object) const { return object->linker(); }
void LinkerCommand::set(BaseObject* object, const QString& value) const { object->setLinker(value); }
// Links are capped at kMaxLinkerStepChars, the same cap readValue applies. The label is built only
// if writeString calls for it.
void LinkerCommand::writeValue(QDataStream& s, const QString& v) const {
  writeString(s, v, kMaxLinkerStepChars,
              [] { return translateText(709, QStringLiteral("Characters of one recorded link")); });
}
bool LinkerCommand::readValue(QDataStream& s, QString& v) const { return readString(s, v, kMaxLinkerStepChars); }

ColorCommand::ColorCommand() : PropertyCommand<QColor>(QStringLiteral("ColorCommand")) {}
ColorCommand::ColorCommand(const QList<BaseObject*>& objects, const QList<QColor>& colors)
    : ColorCommand() {
  capture(objects, colors);
}
QColor ColorCommand::current(BaseObject* object) const { return object->color(); }
void ColorCommand::set(BaseObject* object, const QColor& value) const { object->setColor(value); }
void ColorCommand::writeValue(QDataStream& s, const QColor& v) const { s << v; }
bool ColorCommand::readValue(QDataStream& s, QColor& v) const { return readColor(s, v); }

// Uses ColorCommand's colour writing and reading under its own name; only figures have a fill.
FillColorCommand::FillColorCommand() : ColorCommand(QStringLiteral("FillColorCommand")) {}
FillColorCommand::FillColorCommand(const QList<BaseObject*>& figures, const QList<QColor>& colors)
    : FillColorCommand() {
  capture(figures, colors);
}
// An object that is not a figure reports an invalid QColor as its old value.
QColor FillColorCommand::current(BaseObject* object) const {
  auto* figure = dynamic_cast<FigureObject*>(object);
  return figure ? figure->fillColor() : QColor();
}
// Non-figures are skipped, and figures are asked to update after the fill changes.
void FillColorCommand::set(BaseObject* object, const QColor& value) const {
  if (auto* figure = dynamic_cast<FigureObject*>(object)) {
    figure->setFillColor(value);
    figure->update();
  }
}

PenWidthCommand::PenWidthCommand() : PropertyCommand<double>(QStringLiteral("PenWidthCommand")) {}
PenWidthCommand::PenWidthCommand(const QList<BaseObject*>& objects, const QList<double>& widths)
    : PenWidthCommand() {
  capture(objects, widths);
}
double PenWidthCommand::current(BaseObject* object) const { return object->penWidth(); }
void PenWidthCommand::set(BaseObject* object, const double& value) const { object->setPenWidth(value); }
void PenWidthCommand::writeValue(QDataStream& s, const double& v) const {
  if (writableGeometry(s, v)) s << v;
}
// Widths are read under the same bounds as coordinates.
bool PenWidthCommand::readValue(QDataStream& s, double& v) const { return readCoordinate(s, v); }

LineStyleCommand::LineStyleCommand() : PropertyCommand<int>(QStringLiteral("LineStyleCommand")) {}
LineStyleCommand::LineStyleCommand(const QList<BaseObject*>& objects, const QList<int>& styles)
    : LineStyleCommand() {
  capture(objects, styles);
}
int LineStyleCommand::current(BaseObject* object) const { return object->lineStyle(); }
void LineStyleCommand::set(BaseObject* object, const int& value) const { object->setLineStyle(value); }
// Written at a fixed qint32 width whatever the size of int, and read back the same way.
void LineStyleCommand::writeValue(QDataStream& s, const int& v) const { s << qint32(v); }
bool LineStyleCommand::readValue(QDataStream& s, int& v) const {
  qint32 x = 0;
  if (!::readValue(s, x)) return false;
  v = x;
  return true;
}

TransparenceCommand::TransparenceCommand()
    : PropertyCommand<double>(QStringLiteral("TransparenceCommand")) {}
TransparenceCommand::TransparenceCommand(const QList<BaseObject*>& objects, const QList<double>& values)
    : TransparenceCommand() {
  capture(objects, values);
}
double TransparenceCommand::current(BaseObject* object) const { return object->transparence(); }
void TransparenceCommand::set(BaseObject* object, const double& value) const {
  object->setTransparence(value);
}
void TransparenceCommand::writeValue(QDataStream& s, const double& v) const { s << v; }
// Read through readFinite, as the rotation angles are.
bool TransparenceCommand::readValue(QDataStream& s, double& v) const { return readFinite(s, v); }

VisibleCommand::VisibleCommand() : PropertyCommand<bool>(QStringLiteral("VisibleCommand")) {}
VisibleCommand::VisibleCommand(const QList<BaseObject*>& objects, const QList<bool>& visible)
    : VisibleCommand() {
  capture(objects, visible);
}
bool VisibleCommand::current(BaseObject* object) const { return object->isVisible(); }
void VisibleCommand::set(BaseObject* object, const bool& value) const { object->setVisible(value); }
void VisibleCommand::writeValue(QDataStream& s, const bool& v) const { s << v; }
bool VisibleCommand::readValue(QDataStream& s, bool& v) const { return ::readValue(s, v); }

// --- MoveAnglePoint ----------------------------------------------------------------------------

MoveAnglePoint::MoveAnglePoint() : Command(QStringLiteral("MoveAnglePointCommand"), nullptr) {}
// Takes the old point from the figure's current vertex, so the step must be built before the
// vertex moves. With no figure, the old point is the origin.
MoveAnglePoint::MoveAnglePoint(FigureObject* figure, int index, const QPointF& point)
    : MoveAnglePoint(figure, index, point, figure ? figure->anglePoint(index) : QPointF()) {}
MoveAnglePoint::MoveAnglePoint(FigureObject* figure, int index, const QPointF& newPoint,
                               const QPointF& oldPoint)
    : Command(QStringLiteral("MoveAnglePointCommand"), nullptr),
      m_figure(figure),
      m_new(newPoint),
      m_old(oldPoint),
      m_index(index) {}

QList<BaseObject*> MoveAnglePoint::targets() const {
  return m_figure ? QList<BaseObject*>{m_figure} : QList<BaseObject*>{};
}

// The way back is known here; reading it from the figure would depend on
// where the figure happens to stand when the inverse is made.
Command* MoveAnglePoint::inverse() const { return new MoveAnglePoint(m_figure, m_index, m_old, m_new); }

// Both directions set the vertex outright, so repeating either one gives the same result.
void MoveAnglePoint::redo() {
  if (m_figure) m_figure->setAnglePoint(m_index, m_new);
}
void MoveAnglePoint::undo() {
  if (m_figure) m_figure->setAnglePoint(m_index, m_old);
}

void MoveAnglePoint::write(QDataStream& stream) const {
  Command::write(stream);
  if (!writableGeometry(stream, m_new) || !writableGeometry(stream, m_old)) return;
  // Writes the index, new point, old point, then figure id, as read expects. Both points must be
  // writable, or only the header is written.
  stream << qint32(m_index) << m_new << m_old << qint32(m_figure ? m_figure->objectId() : 0);
}

void MoveAnglePoint::read(QDataStream& stream) {
  if (!readHeader(stream)) return;
  qint32 index = 0;
  qint32 id = 0;
  if (!readValue(stream, index) || !readPoint(stream, m_new) || !readPoint(stream, m_old) ||
      !readValue(stream, id)) {
    setInvalid();
    return;
  }
  m_index = index;
  // Anything that is not a figure resolves to null here, which fails the step.
  m_figure = dynamic_cast<FigureObject*>(resolve(id));
  // A vertex the figure does not have would be appended by setAnglePoint.
  if (!m_figure || index < 0 || index >= m_figure->anglePoints().size()) {
    m_figure = nullptr;
    setInvalid();
  }
}
