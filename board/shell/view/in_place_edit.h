// What every editor of an object of the page in place shares (the text
// window on a text object's document, the cell editor on a table's cell):
// one lifecycle, kept here, so that no editor keeps a copy of its own.
//
// - The object holds what the editor shows as it is typed, so a write of the
//   page takes it as it stands: a write neither closes the editor nor adds
//   a step.
// - A step that takes the object off its page (an undo, a delete, a cleared
//   page, a grouping) puts the editor away at once; the step that puts the
//   object back brings the editor back over it, showing what it holds.
// - A page left ends the edits of its objects; a page going away drops them.
// - An edit that ends with its object on its page, changed, hands the object
//   to the class (the registry's send).
#pragma once

#include <QtCore/QPointer>

#include <functional>
#include <vector>

class BaseObject;
class InPlaceEdits;
class PageScene;

class InPlaceEditor {
 public:
  explicit InPlaceEditor(InPlaceEdits& edits);
  virtual ~InPlaceEditor();
  InPlaceEditor(const InPlaceEditor&) = delete;
  InPlaceEditor& operator=(const InPlaceEditor&) = delete;

  // The object edited now; null while the editor edits none.
  BaseObject* object() const { return object_; }
  // The editor is given to something else: an object that comes back no
  // longer brings it back.
  void forgetObjectLeft() { leftWith_ = nullptr; }

 protected:
  // The editor shows what `object` holds and edits it from now on. A second
  // report for the same object changes nothing.
  void began(BaseObject* object);
  // The editor stopped editing its object (closed, or given another one).
  void ended();

  // A number that changes with every change the editor makes to `object`,
  // the object it edits or last edited.
  virtual int revision(BaseObject* object) const = 0;
  // On the screen now.
  virtual bool isShown() const = 0;
  // Off the screen, its object already let go: a report of its end is not
  // needed and is ignored.
  virtual void putAway() = 0;
  // Over `object` again, editing it (reporting began).
  virtual void bringBack(BaseObject* object) = 0;
  // Closes as the editor's own close does (reporting ended).
  virtual void close() = 0;

 private:
  friend class InPlaceEdits;
  InPlaceEdits& edits_;
  QPointer<BaseObject> object_;
  int startRevision_ = 0;
  // The object whose removal put the editor away.
  QPointer<BaseObject> leftWith_;
};

// The editors of one view, and what they hear of its pages.
class InPlaceEdits {
 public:
  // Called with an object an edit changed, at the edit's end, while the
  // object stands on its page.
  using Send = std::function<void(BaseObject* object)>;
  explicit InPlaceEdits(Send send) : send_(std::move(send)) {}
  InPlaceEdits(const InPlaceEdits&) = delete;
  InPlaceEdits& operator=(const InPlaceEdits&) = delete;

  // An object went on a page (`onPage`) or off it, by whatever step;
  // `shown` is the page the view shows.
  void objectPlaced(BaseObject* object, bool onPage, PageScene* shown);
  // The view leaves `page` (null: none): its objects' edits end as their
  // editors' closes end them, and no object put back later brings its
  // editor back.
  void pageLeft(PageScene* page);
  // `page` goes away with its objects: their editors go, with no end sent.
  void pageGoing(PageScene* page);
  // Every edit ends as its editor's close ends it.
  void closeAll();

 private:
  friend class InPlaceEditor;
  Send send_;
  std::vector<InPlaceEditor*> editors_;
};
