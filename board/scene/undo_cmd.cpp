#include "board/scene/undo_cmd.h"

#include <functional>

#include "board/objects/base_object.h"
#include "board/objects/figure_object.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"

#if __has_include("board/objects/combine_object.h")
#include "board/objects/combine_object.h"
#define ZEV_HAVE_COMBINE 1
#endif

void UndoCmd::applyAndEmit(Command* cmd) {
  cmd->redo();
  emitCommand(cmd);
}

void UndoCmd::emitCommand(Command* cmd) {
  emit undoRedoCmd(cmd);
  // Unconnected steps (tests, a page that records nothing) leave it to us.
  if (!cmd->isAdopted()) delete cmd;
}

namespace {

template <typename T>
QList<T> repeated(int n, const T& value) {
  QList<T> list;
  list.reserve(n);
  for (int i = 0; i < n; ++i) list.append(value);
  return list;
}

}  // namespace

// --- Add / delete ------------------------------------------------------------------

UndoAddObject::UndoAddObject(PageScene* page, const QList<BaseObject*>& objects)
    : m_objects(objects), m_page(page) {}
UndoAddObject::UndoAddObject(PageScene* page, BaseObject* object)
    : UndoAddObject(page, QList<BaseObject*>{object}) {}
void UndoAddObject::redo() { applyAndEmit(new AddObjectCommand(m_page, m_objects)); }
void UndoAddObject::undo() { applyAndEmit(new DeleteObjectCommand(m_page, m_objects)); }

UndoReplaceObject::UndoReplaceObject(PageScene* page, BaseObject* old, BaseObject* fresh)
    : m_page(page), m_old(old), m_new(fresh) {}

void UndoReplaceObject::swap(BaseObject* out, BaseObject* in) {
  auto* remove = new DeleteObjectCommand(m_page, out);
  remove->redo();
  const QList<int> places = remove->places();
  emitCommand(remove);
  auto* add = new AddObjectCommand(m_page, in);
  if (!places.isEmpty() && places.first() >= 0) add->setPlaces(places);
  applyAndEmit(add);
}

void UndoReplaceObject::redo() { swap(m_old, m_new); }
void UndoReplaceObject::undo() { swap(m_new, m_old); }

UndoDeleteObject::UndoDeleteObject(PageScene* page, const QList<BaseObject*>& objects)
    : m_objects(objects), m_page(page) {}
void UndoDeleteObject::redo() {
  auto* cmd = new DeleteObjectCommand(m_page, m_objects);
  cmd->redo();
  m_places = cmd->places();
  emitCommand(cmd);
}

// An undone delete restores the stacking order, not only the objects.
void UndoDeleteObject::undo() {
  auto* cmd = new AddObjectCommand(m_page, m_objects);
  cmd->setPlaces(m_places);
  applyAndEmit(cmd);
}

// --- Alignment ----------------------------------------------------------------------

UndoAlignment::UndoAlignment(const QList<BaseObject*>& objects, int id) : m_objects(objects) {
  double left = 10000, top = 10000, right = -10000, bottom = -10000;
  for (BaseObject* o : objects) {
    const QRectF r = o->sceneRect();
    left = qMin(left, r.left());
    top = qMin(top, r.top());
    right = qMax(right, r.left() + r.width());
    bottom = qMax(bottom, r.top() + r.height());
  }
  for (BaseObject* o : objects) {
    const QRectF r = o->sceneRect();
    double dx = 0, dy = 0;
    switch (id) {
      case 31: dx = left - r.left(); break;
      case 32: dy = top - r.top(); break;
      case 33: dx = right - (r.left() + r.width()); break;
      case 34: dy = bottom - (r.top() + r.height()); break;
      default: break;
    }
    m_dx.append(dx);
    m_dy.append(dy);
  }
}

void UndoAlignment::redo() {
  for (int i = 0; i < m_objects.size(); ++i)
    applyAndEmit(new MoveCommand(m_objects.at(i), m_dx.at(i), m_dy.at(i)));
}

void UndoAlignment::undo() {
  for (int i = 0; i < m_objects.size(); ++i)
    applyAndEmit(new MoveCommand(m_objects.at(i), -m_dx.at(i), -m_dy.at(i)));
}

// --- Property steps ------------------------------------------------------------------

UndoColor::UndoColor(const QList<BaseObject*>& objects, const QColor& color)
    : m_objects(objects), m_new(repeated(objects.size(), color)) {
  for (BaseObject* o : objects) {
    m_old.append(o->color());
    QList<QColor> members;
#ifdef ZEV_HAVE_COMBINE
    if (auto* group = qobject_cast<CombineObject*>(o)) members = group->childColors();
#endif
    m_oldMembers.append(members);
  }
}
void UndoColor::redo() { applyAndEmit(new ColorCommand(m_objects, m_new)); }
// The recorded command keeps its one colour per object; the members of a
// group then get their own colours back on top of it.
void UndoColor::undo() {
  applyAndEmit(new ColorCommand(m_objects, m_old));
#ifdef ZEV_HAVE_COMBINE
  for (int i = 0; i < m_objects.size(); ++i) {
    if (auto* group = qobject_cast<CombineObject*>(m_objects.at(i)))
      group->setChildColors(m_oldMembers.at(i));
  }
#endif
}

UndoFillColor::UndoFillColor(const QList<BaseObject*>& figures, const QColor& color)
    : m_objects(figures), m_new(repeated(figures.size(), color)) {
  for (BaseObject* o : figures) {
    auto* figure = dynamic_cast<FigureObject*>(o);
    m_old.append(figure ? figure->fillColor() : QColor());
  }
}
void UndoFillColor::redo() { applyAndEmit(new FillColorCommand(m_objects, m_new)); }
void UndoFillColor::undo() { applyAndEmit(new FillColorCommand(m_objects, m_old)); }

UndoLineStyle::UndoLineStyle(const QList<BaseObject*>& objects, int style)
    : m_objects(objects), m_new(repeated(objects.size(), style)) {
  for (BaseObject* o : objects) m_old.append(o->lineStyle());
}
void UndoLineStyle::redo() { applyAndEmit(new LineStyleCommand(m_objects, m_new)); }
void UndoLineStyle::undo() { applyAndEmit(new LineStyleCommand(m_objects, m_old)); }

UndoLocked::UndoLocked(const QList<BaseObject*>& objects, bool locked)
    : m_objects(objects), m_new(repeated(objects.size(), locked)) {
  for (BaseObject* o : objects) m_old.append(o->isLocked());
}
void UndoLocked::redo() { applyAndEmit(new LockedCommand(m_objects, m_new)); }
void UndoLocked::undo() { applyAndEmit(new LockedCommand(m_objects, m_old)); }

UndoPenWidth::UndoPenWidth(const QList<BaseObject*>& objects, double width)
    : m_objects(objects), m_new(repeated(objects.size(), width)) {
  for (BaseObject* o : objects) m_old.append(o->penWidth());
}
void UndoPenWidth::redo() { applyAndEmit(new PenWidthCommand(m_objects, m_new)); }
void UndoPenWidth::undo() { applyAndEmit(new PenWidthCommand(m_objects, m_old)); }

UndoTransparence::UndoTransparence(const QList<BaseObject*>& objects, double value)
    : m_objects(objects), m_new(repeated(objects.size(), value)) {
  for (BaseObject* o : objects) m_old.append(o->transparence());
}
void UndoTransparence::redo() { applyAndEmit(new TransparenceCommand(m_objects, m_new)); }
void UndoTransparence::undo() { applyAndEmit(new TransparenceCommand(m_objects, m_old)); }

UndoVisible::UndoVisible(const QList<BaseObject*>& objects, bool visible)
    : m_objects(objects), m_new(repeated(objects.size(), visible)) {
  for (BaseObject* o : objects) m_old.append(o->isVisible());
}
void UndoVisible::redo() { applyAndEmit(new VisibleCommand(m_objects, m_new)); }
void UndoVisible::undo() { applyAndEmit(new VisibleCommand(m_objects, m_old)); }

// --- Group and ungroup ------------------------------------------------------------------

namespace {

#ifdef ZEV_HAVE_COMBINE
// Puts the group on the page; the members leave the page. The first redo
// builds the group of the objects it accepts (a group nested too deep stays
// on the page) and narrows the list to them; later redos (and undos of an
// ungroup) put that same group back with its members, so steps that refer to
// it keep finding it. The group goes to groupPlace in the stacking order, or
// on top for -1; memberPlaces receives where the members stood.
CombineObject* makeGroup(CombineObject* group, PageScene* page, QList<BaseObject*>& objects, int groupPlace,
                         QList<int>& memberPlaces, const std::function<void(Command*)>& applyAndEmit) {
  if (!group) {
    group = new CombineObject;
    if (page) page->adoptObject(group);
    QList<BaseObject*> accepted;
    for (BaseObject* o : objects)
      if (group->addChild(o)) accepted.append(o);
    objects = accepted;
  } else {
    group->reclaimChildren();
  }
  auto* add = new AddObjectCommand(page, group);
  if (groupPlace >= 0) add->setPlaces({groupPlace});
  applyAndEmit(add);
  // Where each member stands with the group on the page, as the delete below finds them.
  const QList<BaseObject*> onPage = page ? page->objectList() : QList<BaseObject*>();
  memberPlaces.clear();
  for (BaseObject* o : objects) memberPlaces.append(onPage.indexOf(o));
  applyAndEmit(new DeleteObjectCommand(page, objects));
  return group;
}

// The members stand on their own again; the group leaves the page. With
// memberPlaces (one per member) they go back where they stood, else they take
// the group's place in the stacking order, in their order.
QList<BaseObject*> splitGroup(PageScene* page, CombineObject* group, const QList<int>& memberPlaces,
                              const std::function<void(Command*)>& applyAndEmit) {
  if (!group) return {};
  const QList<BaseObject*> members = group->takeChildren();
  auto* add = new AddObjectCommand(page, members);
  QList<int> places = memberPlaces;
  if (places.size() != members.size()) {
    places.clear();
    const int at = page ? page->objectList().indexOf(group) : -1;
    for (int i = 0; i < members.size(); ++i) places.append(at < 0 ? -1 : at + i);
  }
  add->setPlaces(places);
  applyAndEmit(add);
  applyAndEmit(new DeleteObjectCommand(page, group));
  return members;
}
#endif

}  // namespace

UndoCombine::UndoCombine(PageScene* page, const QList<BaseObject*>& objects)
    : m_objects(objects), m_page(page) {}

void UndoCombine::redo() {
#ifdef ZEV_HAVE_COMBINE
  m_group = makeGroup(m_group, m_page, m_objects, -1, m_places, [this](Command* c) { applyAndEmit(c); });
#endif
}

// The members go back to their own stacking places, as after an undone delete.
void UndoCombine::undo() {
#ifdef ZEV_HAVE_COMBINE
  m_objects = splitGroup(m_page, m_group, m_places, [this](Command* c) { applyAndEmit(c); });
#endif
}

UndoCombineCancel::UndoCombineCancel(PageScene* page, CombineObject* group)
    : m_group(group), m_page(page) {}

void UndoCombineCancel::redo() {
#ifdef ZEV_HAVE_COMBINE
  m_groupPlace = m_page ? m_page->objectList().indexOf(m_group) : -1;
  m_objects = splitGroup(m_page, m_group, {}, [this](Command* c) { applyAndEmit(c); });
#endif
}

void UndoCombineCancel::undo() {
#ifdef ZEV_HAVE_COMBINE
  QList<int> memberPlaces;
  m_group = makeGroup(m_group, m_page, m_objects, m_groupPlace, memberPlaces,
                      [this](Command* c) { applyAndEmit(c); });
#endif
}

// --- Gesture macro -----------------------------------------------------------------------

UndoMacro::UndoMacro(const QList<Command*>& steps) : m_steps(steps) {
  for (int i = m_steps.size() - 1; i >= 0; --i) m_steps.at(i)->undo();
}

void UndoMacro::redo() {
  for (Command* step : m_steps) step->redo();
}

void UndoMacro::undo() {
  for (int i = m_steps.size() - 1; i >= 0; --i) {
    Command* step = m_steps.at(i);
    step->undo();
    if (Command* back = step->inverse()) emitCommand(back);
  }
}
