/*
 * Tracks the page's in-place editors: each joins the shared registry when built and leaves it when
 * destroyed, and between began and ended it holds its object and that object's starting revision.
 * When an edit changes the revision, ended hands the object to the registry's send callback, but
 * only while its page still holds it. The registry puts editors away, brings them back or closes
 * them as objects leave or return and pages are left or go.
 */
#include "board/shell/view/in_place_edit.h"

#include <algorithm>

#include "board/objects/base_object.h"
#include "board/scene/page_scene.h"

InPlaceEditor::InPlaceEditor(InPlaceEdits& edits) : edits_(edits) { edits_.editors_.push_back(this); }

InPlaceEditor::~InPlaceEditor() {
  auto& list = edits_.editors_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void InPlaceEditor::began(BaseObject* object) {
  leftWith_ = nullptr;
  // Beginning again on the same object keeps the first start revision, so the change is measured
  // from where the edit began.
  if (!object || object == object_) return;
  object_ = object;
  startRevision_ = revision(object);
}

void InPlaceEditor::ended() {
  BaseObject* object = object_;
  // Cleared first, so a second ended finds no object and sends nothing.
  object_ = nullptr;
  if (!object || revision(object) == startRevision_) return;
  auto* page = qobject_cast<PageScene*>(object->scene());
  if (page && page->holdsObject(object) && edits_.send_) edits_.send_(object);
}

void InPlaceEdits::objectPlaced(BaseObject* object, bool onPage, PageScene* shown) {
  if (!object) return;
  // A copy: an editor's close or show may report back into the list's owner.
  const std::vector<InPlaceEditor*> editors = editors_;
  for (InPlaceEditor* editor : editors) {
    if (!onPage) {
      if (object != editor->object_) continue;
      // Let go first: what the editor shows stays in the object, off the page.
      editor->object_ = nullptr;
      editor->leftWith_ = object;
      editor->putAway();
      continue;
    }
    if (object != editor->leftWith_) continue;
    editor->leftWith_ = nullptr;
    // If the editor is already shown, or the object came back on a page other than the shown one,
    // the editor only forgets the object.
    if (editor->isShown() || object->scene() != shown) continue;
    editor->bringBack(object);
  }
}

void InPlaceEdits::pageLeft(PageScene* page) {
  const std::vector<InPlaceEditor*> editors = editors_;
  for (InPlaceEditor* editor : editors) {
    editor->leftWith_ = nullptr;
    BaseObject* object = editor->object_;
    if (page && object && object->scene() == page) editor->close();
  }
}

void InPlaceEdits::pageGoing(PageScene* page) {
  const std::vector<InPlaceEditor*> editors = editors_;
  for (InPlaceEditor* editor : editors) {
    BaseObject* object = editor->object_;
    if (!page || !object || object->scene() != page) continue;
    editor->object_ = nullptr;
    editor->putAway();
  }
}

void InPlaceEdits::closeAll() {
  const std::vector<InPlaceEditor*> editors = editors_;
  for (InPlaceEditor* editor : editors)
    if (editor->object_) editor->close();
}
