// Classroom data in the board view: the document's edits go to the class (a
// teacher's panel with students) or to the teacher (a student that may
// speak); board data received is reassembled per sender and applied.
//
// Pages and objects are never remembered by pointer past their life: the
// echo marks are ids, the last received items guarded references.
#include <QtCore/QDataStream>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/classroom_payload.h"
#include "board/classroom/classroom/classroom_peer.h"
#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/classroom/student.h"
#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/handed_text.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/prompts.h"

using namespace classroom;

namespace {

// Set for the time a received item is applied.
class ApplyingGuard {
 public:
  explicit ApplyingGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~ApplyingGuard() { flag_ = false; }

 private:
  bool& flag_;
};

}  // namespace

ClassroomLib* GraphicsView::classroomPanel() const { return classroom_; }

Student* GraphicsView::student() const { return qobject_cast<Student*>(student_); }

// --- Sending -----------------------------------------------------------------------------

namespace {

SendThread* teacherSender(ClassroomLib* panel) {
  return panel && panel->hasStudents() ? panel->sendThread() : nullptr;
}

SendThread* studentSender(Student* student) {
  return student && student->canSpeak() ? student->sendThread() : nullptr;
}

}  // namespace

void GraphicsView::slotSendPage(PageScene* page) {
  if (page && !applyingReceived_) {
    if (SendThread* s = teacherSender(classroom_)) s->sendPage(page);
    if (SendThread* s = studentSender(student()); s && page != receivedPage_) s->sendPage(page);
  }
  receivedPage_ = nullptr;
}

void GraphicsView::slotUpdatePage(PageScene* page) {
  if (page && !applyingReceived_) {
    if (SendThread* s = teacherSender(classroom_)) s->updatePage(page);
    if (SendThread* s = studentSender(student()); s && page != receivedPage_) {
      sentPageId_ = page->pageId();
      s->updatePage(page);
    }
  }
  receivedPage_ = nullptr;
}

void GraphicsView::slotSendObject(BaseObject* object) {
  if (object && !applyingReceived_) {
    if (SendThread* s = teacherSender(classroom_)) s->sendObject(object);
    if (SendThread* s = studentSender(student()); s && object != receivedObject_) s->sendObject(object);
  }
  receivedObject_ = nullptr;
}

void GraphicsView::slotUpdateObject(BaseObject* object) {
  if (object && !applyingReceived_) {
    if (SendThread* s = teacherSender(classroom_)) s->updateObject(object);
    if (SendThread* s = studentSender(student()); s && object != receivedObject_) {
      sentObjectId_ = object->objectId();
      s->updateObject(object);
    }
  }
  receivedObject_ = nullptr;
}

// --- Receiving ---------------------------------------------------------------------------

void GraphicsView::receiveClassroom(QDataStream& stream) {
  QByteArray datagram;
  QString source;
  if (!boardDataOf(stream, &datagram, &source)) return;
  const ClassroomDatagram d = decodeDatagram(datagram, QHostAddress(source));
  if (!d.valid || d.code != ClassroomCode::BoardData) return;
  receivePacket(source, d.packet);
}

void GraphicsView::receivePacket(const QString& source, const ClassroomPacket& packet) {
  // A new item whose id this board already has is, as a rule, its own coming back.
  if (packet.action == PacketAction::Send && idExists(packet.id)) return;
  if (!reassembler_) reassembler_ = std::make_unique<Reassembler>();
  const std::optional<ReceivedPayload> payload = reassembler_->feed(source, packet);
  if (!payload) return;
  const bool relay = teacherSender(classroom_) && classroom_->maySpeak(source);
  AppliedItem applied;
  QList<EmbeddedFileNote> unrestored;
  const handedtext::RefusedLog refused;
  {
    ApplyingGuard guard(applyingReceived_);
    const EmbeddedFileNotes files;
    applied = applyPayload(*payload);
    unrestored = files.restoreFailures();
  }
  // A received video or sound that could not be restored is said, without
  // stopping the class for an answer.
  if (!unrestored.isEmpty() && (applied.object || applied.page))
    prompts().notice(nullptr, fixedText(QStringLiteral("ZEVBoard")), unrestoredFilesText(unrestored));
  // An object whose markup the rule refused stays out (a page comes without
  // it), and this board says so.
  handedtext::sayLeftOut(this, translateText(755, QStringLiteral("Part of what the class sent was not taken:")),
                         refused.refused());
  // The guard kept the document's own signals from sending the item back; a
  // mark left set would swallow this board's next real edit of it.
  receivedPage_ = nullptr;
  receivedObject_ = nullptr;
  // The teacher passes on only what it applied, once, as the send slots write
  // it and with the speaker's action (a relayed update must stay an update:
  // the others hold the id). A refused payload goes nowhere, so a speaker's
  // junk never reaches the class nor piles up in the sender.
  if (!relay) return;
  SendThread* s = classroom_->sendThread();
  const bool update = payload->action == PacketAction::Update;
  if (applied.object) {
    if (update) s->updateObject(applied.object);
    else s->sendObject(applied.object);
  } else if (applied.page) {
    if (update) s->updatePage(applied.page);
    else s->sendPage(applied.page);
  }
}

GraphicsView::AppliedItem GraphicsView::applyPayload(const ReceivedPayload& payload) {
  if (payload.kind == PacketKind::Object) {
    if (payload.action == PacketAction::Update && sentObjectId_ == payload.id) {
      sentObjectId_ = -1;  // own update, passed back by the teacher
      return {};
    }
    BaseObject* object = objectFromPayload(payload.bytes, payload.id);
    if (!object) return {};
    if (!currentPage_) {
      deleteObjectTree(object);
      return {};
    }
    receivedObject_ = object;
    BaseObject* old = payload.action == PacketAction::Update ? currentPage_->findObjectById(payload.id) : nullptr;
    if (old) currentPage_->pushReplaceObject(old, object);
    else currentPage_->pushAddObject(object, true);
    return {nullptr, object};
  }
  if (payload.kind != PacketKind::Page) return {};
  if (sentPageId_ == payload.id) {
    sentPageId_ = -1;
    return {};
  }
  // A page sent past the page limit is not taken: the lesson could not be saved.
  if (payload.action == PacketAction::Send && !roomForPage()) return {};
  PageScene* page = pageFromPayload(payload.bytes, payload.id, this);
  if (!page) return {};
  receivedPage_ = page;
  if (payload.action == PacketAction::Send) {
    addPage(page);
    return {page, nullptr};
  }
  PageScene* old = findPage(payload.id);
  if (!old) old = currentPage_;
  if (old) replacePage(old, page);
  else addPage(page);
  return {page, nullptr};
}
