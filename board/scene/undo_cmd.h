// Undo steps of a page. A step never changes objects itself: each redo and
// undo builds new Commands, applies them and hands each out through
// undoRedoCmd, which the page connects to its recorder. A Command nobody
// adopted on that signal is freed by the step at once.
//
// Steps refer to the page and its objects and never own or delete them: the
// page keeps every object and Command it ever held until it is destroyed.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QUndoCommand>

class BaseObject;
class CombineObject;
class Command;
class PageScene;

class UndoCmd : public QObject, public QUndoCommand {
  Q_OBJECT

 public:
  UndoCmd() = default;

 signals:
  void undoRedoCmd(QObject* cmd);

 protected:
  // Applies the command, emits it, and frees it when no one took it.
  void applyAndEmit(Command* cmd);
  // Emits an already applied command, with the same ownership rule.
  void emitCommand(Command* cmd);
};

class UndoAddObject : public UndoCmd {
  Q_OBJECT
 public:
  UndoAddObject(PageScene* page, const QList<BaseObject*>& objects);
  UndoAddObject(PageScene* page, BaseObject* object);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  PageScene* m_page;
};

// One object put in another's place (an update received from the classroom):
// redo takes the old one off and puts the new one where it stood; undo the
// other way round.
class UndoReplaceObject : public UndoCmd {
  Q_OBJECT
 public:
  UndoReplaceObject(PageScene* page, BaseObject* old, BaseObject* fresh);
  void undo() override;
  void redo() override;

 private:
  void swap(BaseObject* out, BaseObject* in);
  PageScene* m_page;
  BaseObject* m_old;
  BaseObject* m_new;
};

class UndoDeleteObject : public UndoCmd {
  Q_OBJECT
 public:
  UndoDeleteObject(PageScene* page, const QList<BaseObject*>& objects);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  PageScene* m_page;
  // Where the objects stood when the last redo took them off; undo puts them back there.
  QList<int> m_places;
};

// Offsets are measured once, on the objects' scene rectangles.
class UndoAlignment : public UndoCmd {
  Q_OBJECT
 public:
  UndoAlignment(const QList<BaseObject*>& objects, int id);
  void undo() override;
  void redo() override;
  QList<double> xOffsets() const { return m_dx; }
  QList<double> yOffsets() const { return m_dy; }

 private:
  QList<BaseObject*> m_objects;
  QList<double> m_dx;
  QList<double> m_dy;
};

class UndoColor : public UndoCmd {
  Q_OBJECT
 public:
  UndoColor(const QList<BaseObject*>& objects, const QColor& color);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<QColor> m_old;
  QList<QColor> m_new;
  // Per object: a group's members' own colours (empty for other objects),
  // since setting a group's colour paints all its members one colour.
  QList<QList<QColor>> m_oldMembers;
};

class UndoFillColor : public UndoCmd {
  Q_OBJECT
 public:
  UndoFillColor(const QList<BaseObject*>& figures, const QColor& color);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<QColor> m_old;
  QList<QColor> m_new;
};

class UndoLineStyle : public UndoCmd {
  Q_OBJECT
 public:
  UndoLineStyle(const QList<BaseObject*>& objects, int style);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<int> m_old;
  QList<int> m_new;
};

class UndoLocked : public UndoCmd {
  Q_OBJECT
 public:
  UndoLocked(const QList<BaseObject*>& objects, bool locked);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<bool> m_old;
  QList<bool> m_new;
};

class UndoPenWidth : public UndoCmd {
  Q_OBJECT
 public:
  UndoPenWidth(const QList<BaseObject*>& objects, double width);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<double> m_old;
  QList<double> m_new;
};

class UndoTransparence : public UndoCmd {
  Q_OBJECT
 public:
  UndoTransparence(const QList<BaseObject*>& objects, double value);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<double> m_old;
  QList<double> m_new;
};

class UndoVisible : public UndoCmd {
  Q_OBJECT
 public:
  UndoVisible(const QList<BaseObject*>& objects, bool visible);
  void undo() override;
  void redo() override;

 private:
  QList<BaseObject*> m_objects;
  QList<bool> m_old;
  QList<bool> m_new;
};

// Grouping: the first redo builds the group of the step's objects (those the
// group accepts) and later redos put that same group back. Undo puts the
// members back at their stacking places. Ungrouping puts the members where
// the group stood, and its undo the group back there.
class UndoCombine : public UndoCmd {
  Q_OBJECT
 public:
  UndoCombine(PageScene* page, const QList<BaseObject*>& objects);
  void undo() override;
  void redo() override;
  CombineObject* group() const { return m_group; }

 private:
  QList<BaseObject*> m_objects;
  CombineObject* m_group = nullptr;
  PageScene* m_page;
  // Where the members stood when the last redo grouped them.
  QList<int> m_places;
};

class UndoCombineCancel : public UndoCmd {
  Q_OBJECT
 public:
  UndoCombineCancel(PageScene* page, CombineObject* group);
  void undo() override;
  void redo() override;
  CombineObject* group() const { return m_group; }

 private:
  QList<BaseObject*> m_objects;
  CombineObject* m_group;
  PageScene* m_page;
  // Where the group stood when the last redo split it.
  int m_groupPlace = -1;
};

// A whole gesture as one step over Commands already applied and recorded.
// The constructor and undo revert them last to first, so steps carrying
// absolute values (a vertex) and mixed transforms come back exactly; undo
// emits each inverse in that order. Redo re-applies first to last and emits
// nothing.
class UndoMacro : public UndoCmd {
  Q_OBJECT
 public:
  explicit UndoMacro(const QList<Command*>& steps);
  void undo() override;
  void redo() override;
  QList<Command*> steps() const { return m_steps; }

 private:
  QList<Command*> m_steps;
};
