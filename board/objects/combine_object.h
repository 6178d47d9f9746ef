// CombineObject: a group of board objects that moves, scales, rotates, locks,
// links, erases and is saved as one object.
//
// While grouped, the members are no scene items: the page takes them off the
// scene after addChild (which also detaches them from the group item), so
// their positions and transforms are in the group's coordinates and the group
// paints them itself. The group does not own its members: the undo steps that
// group and ungroup keep them, and whoever deletes a group read from a stream
// deletes its members too (childObjects()). A member deleted first leaves
// the group's list.
#pragma once

#include <QColor>
#include <QList>

#include "board/objects/base_object.h"

class CombineObject : public BaseObject {
  Q_OBJECT

 public:
  // Group records nest at most this deep; deeper ones are refused when read
  // and cannot be built with addChild.
  static constexpr int kMaxNesting = 32;

  explicit CombineObject(QGraphicsItem* parent = nullptr);
  ~CombineObject() override;

  // Appends an object given in the coordinates the group stands in (the page),
  // makes the group its parent item and fits the group's rect to all members.
  // The object keeps its place: a group that was already moved or turned
  // takes the object into its own coordinates. Refused (false) for null, for a
  // member already held, for the group itself or a group holding it, and when
  // the nesting would pass kMaxNesting.
  bool addChild(BaseObject* child);
  // Gives every member the transform it needs to stand on its own where it
  // is shown (the group's position, transform and handle scale folded in) and
  // returns a copy of the members; the group keeps its own list.
  QList<BaseObject*> takeChildren();
  // Undo of takeChildren: the members go back into the group's coordinates
  // and under the group item, as after addChild.
  void reclaimChildren();
  QList<BaseObject*> children() const { return m_children; }
  QList<BaseObject*> childObjects() const override { return m_children; }

  // Group nesting of this group: 1 without nested groups.
  int nestingDepth() const;

  // setPenWidth on every member.
  virtual void setChildrenPenWidth(int width);
  // Recolours every member; the group's own colour stays as it was.
  void setColor(const QColor& color) override;
  // The colours of every member, nested groups flattened in order, so that an
  // undo of setColor can give each member its own colour back.
  QList<QColor> childColors() const;
  // Gives the colours of childColors() back in the same order; a list of
  // another length changes nothing.
  bool setChildColors(const QList<QColor>& colors);

  using BaseObject::setRect;
  // Does nothing: the rect follows the members.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  // The eraser rect is in the coordinates the group stands in; each member
  // gets it in the group's coordinates, sized for the group's scale.
  void eraseAt(const QRectF& eraserRect) override;
  void restoreAt(const QRectF& eraserRect) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  void fitToChildren();
  // The eraser square a member gets, in the coordinates its own mapping starts from.
  QRectF memberEraserRect(const BaseObject* child, const QRectF& eraserRect) const;
  bool holds(const BaseObject* object) const;
  void watch(BaseObject* child);

  QList<BaseObject*> m_children;
};
