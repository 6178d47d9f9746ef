#include "board/objects/combine_object.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <memory>

#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"

namespace {

// Group records being read on this thread, outermost first.
thread_local int readNesting = 0;

struct NestingGuard {
  NestingGuard() { ++readNesting; }
  ~NestingGuard() { --readNesting; }
};

// Where an item's own coordinates land in its parent's (or, without a parent,
// in the coordinates it stands in): its transform, then its position. Board
// objects use no rotation or scale properties of the item.
QTransform localTransform(const QGraphicsItem* item) {
  return item->transform() * QTransform::fromTranslate(item->pos().x(), item->pos().y());
}

// Gives the object a transform that, with its own position unchanged, maps
// its coordinates by `wanted`.
void setLocalTransform(BaseObject* object, const QTransform& wanted) {
  const QPointF p = object->pos();
  object->setTransform(wanted * QTransform::fromTranslate(-p.x(), -p.y()));
}

}  // namespace

CombineObject::CombineObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(CombineObjectType);
  setHandlesChildEvents(true);
}

CombineObject::~CombineObject() {
  // Qt deletes child items with their parent; the members are not ours.
  for (QGraphicsItem* item : childItems()) item->setParentItem(nullptr);
}

void CombineObject::watch(BaseObject* child) {
  // A member deleted before its group must not stay in the list.
  connect(child, &QObject::destroyed, this, [this](QObject* gone) {
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(),
                                    [gone](BaseObject* c) { return static_cast<QObject*>(c) == gone; }),
                     m_children.end());
    update();
  });
}

bool CombineObject::holds(const BaseObject* object) const {
  for (BaseObject* child : m_children) {
    if (child == object) return true;
    if (auto* group = qobject_cast<CombineObject*>(child)) {
      if (group->holds(object)) return true;
    }
  }
  return false;
}

int CombineObject::nestingDepth() const {
  int deepest = 0;
  for (BaseObject* child : m_children) {
    if (auto* group = qobject_cast<const CombineObject*>(child)) {
      deepest = qMax(deepest, group->nestingDepth());
    }
  }
  return deepest + 1;
}

bool CombineObject::addChild(BaseObject* child) {
  if (!child || child == this || m_children.contains(child)) return false;
  if (auto* group = qobject_cast<CombineObject*>(child)) {
    if (group->holds(this) || group->nestingDepth() + 1 > kMaxNesting) return false;
  }
  // A fresh group stands at the origin untransformed, so the member's
  // coordinates need no change; a moved or turned group takes it into its own.
  const QTransform group = localTransform(this);
  if (!group.isIdentity()) {
    setLocalTransform(child, localTransform(child) * group.inverted());
    child->setHandleScale(child->handleScale() / m_handleScale);
  }
  m_children.append(child);
  watch(child);
  child->setParentItem(this);
  fitToChildren();
  return true;
}

QList<BaseObject*> CombineObject::takeChildren() {
  // Each member was shown through its own local mapping and then the group's;
  // folding the group's mapping in keeps every point where it was shown.
  const QTransform group = localTransform(this);
  for (BaseObject* child : m_children) {
    setLocalTransform(child, localTransform(child) * group);
    child->setHandleScale(child->handleScale() * m_handleScale);
    if (child->parentItem() == this) child->setParentItem(parentItem());
  }
  return m_children;
}

void CombineObject::reclaimChildren() {
  const QTransform back = localTransform(this).inverted();
  for (BaseObject* child : m_children) {
    setLocalTransform(child, localTransform(child) * back);
    child->setHandleScale(child->handleScale() / m_handleScale);
    child->setParentItem(this);
  }
}

void CombineObject::fitToChildren() {
  if (m_children.isEmpty()) return;
  QRectF bounds;
  bool first = true;
  for (BaseObject* child : m_children) {
    const QRectF r = localTransform(child).mapRect(child->rect());
    bounds = first ? r : bounds.united(r);
    first = false;
  }
  QPainterPath outline;
  outline.addRect(bounds);
  outlinePath = outline;
  BaseObject::setRect(bounds);
}

void CombineObject::setChildrenPenWidth(int width) {
  for (BaseObject* child : m_children) child->setPenWidth(width);
}

void CombineObject::setColor(const QColor& color) {
  for (BaseObject* child : m_children) child->setColor(color);
  update();
}

QList<QColor> CombineObject::childColors() const {
  QList<QColor> colors;
  for (BaseObject* child : m_children) {
    if (auto* group = qobject_cast<const CombineObject*>(child)) {
      colors += group->childColors();
    } else {
      colors.append(child->color());
    }
  }
  return colors;
}

bool CombineObject::setChildColors(const QList<QColor>& colors) {
  if (colors.size() != childColors().size()) return false;
  int next = 0;
  for (BaseObject* child : m_children) {
    if (auto* group = qobject_cast<CombineObject*>(child)) {
      const int n = group->childColors().size();
      group->setChildColors(colors.mid(next, n));
      next += n;
    } else {
      child->setColor(colors.at(next++));
    }
  }
  update();
  return true;
}

void CombineObject::setRect(const QRectF&) {}

void CombineObject::write(QDataStream& s) const {
  BaseObject::write(s);
  // The reader takes groups in groups this deep, no deeper.
  if (nestingDepth() > kMaxNesting) {
    refuseWrite(s, overLimitText(translateText(704, QStringLiteral("Groups inside each other")), nestingDepth(),
                                 kMaxNesting));
    return;
  }
  const LimitName members = [] { return translateText(705, QStringLiteral("Objects of one group")); };
  if (!writeCount(s, m_children.size(), StreamLimits::kMaxCount, members)) return;
  for (BaseObject* child : m_children) writeObject(s, child);
}

bool CombineObject::read(QDataStream& s) {
  NestingGuard guard;
  if (readNesting > kMaxNesting) {
    markCorrupt(s);
    return false;
  }
  if (!BaseObject::read(s)) return false;
  int count = 0;
  // Every member is at least its type id.
  if (!readCount(s, count, StreamLimits::kMaxCount, 4)) return false;
  // A dropped member leaves the group without it; a lost step frees every
  // member read so far, nested members included.
  QList<BaseObject*> read;
  for (int i = 0; i < count; ++i) {
    BaseObject* child = readObject(s);
    if (!ok(s)) {
      for (BaseObject* done : read) deleteObjectTree(done);
      return false;
    }
    if (child) read.append(child);
  }
  m_children = read;
  for (BaseObject* child : m_children) watch(child);
  update();
  return true;
}

QRectF CombineObject::memberEraserRect(const BaseObject* child, const QRectF& eraserRect) const {
  const double side = eraserRect.width() / m_handleScale;
  // A member still hanging on the group item maps from the same root as the
  // group does; a detached one maps from the group's coordinates.
  const QPointF c =
      child->parentItem() == this ? eraserRect.center() : mapFromScene(eraserRect.center());
  return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

void CombineObject::eraseAt(const QRectF& eraserRect) {
  for (BaseObject* child : m_children) child->eraseAt(memberEraserRect(child, eraserRect));
}

void CombineObject::restoreAt(const QRectF& eraserRect) {
  for (BaseObject* child : m_children) child->restoreAt(memberEraserRect(child, eraserRect));
}

QPainterPath CombineObject::shape() const { return isSelected() ? shapePath : outlinePath; }

void CombineObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  for (BaseObject* child : m_children) {
    // A member still on the scene as the group's child item is painted by the scene.
    if (child->parentItem() == this && child->scene()) continue;
    painter->save();
    painter->translate(child->pos());
    painter->setTransform(child->transform(), true);
    if (child->isSelected()) child->setSelected(false);
    child->paint(painter, option, widget);
    painter->restore();
  }
  BaseObject::paint(painter, option, widget);
}
