/*
 * Makes camera sources through a replaceable factory and provides a fake source for tests.
 * makeCameraSource uses the installed factory when there is one, otherwise the Qt Multimedia
 * backend. FakeCameraSource paints its picture on its own graphics item while started, and
 * delivers captures later from the event loop. FakeCameraScope installs a factory of fakes for its
 * lifetime and remembers the last source made through shared state that the factory reaches only
 * by a weak pointer.
 */
#include "platform/camera/camera_source.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsObject>

#include "platform/camera/camera_qt.h"

namespace platform {

namespace {
// A function-local static, so the factory exists on first use whatever the order of static
// initialisation.
CameraFactory& factory() {
  static CameraFactory f;
  return f;
}
}  // namespace

std::unique_ptr<CameraSource> makeCameraSource() {
  // An empty std::function tests false, so after setCameraFactory(nullptr) the Qt backend is made
  // again.
  if (factory()) return factory()();
  return std::make_unique<QtCameraSource>();
}

void setCameraFactory(CameraFactory f) { factory() = std::move(f); }

class FakeCameraSource::Item final : public QGraphicsObject {
 public:
  Item(FakeCameraSource* owner) : owner_(owner) {}
  QRectF boundingRect() const override { return QRectF(QPointF(0, 0), size); }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (owner_ && owner_->active_ && !owner_->picture_.isNull()) painter->drawImage(boundingRect(), owner_->picture_);
  }
  void setSize(const QSizeF& s) {
    prepareGeometryChange();
    size = s;
  }
  QSizeF size{320, 240};
  // Cleared by the source's destructor, because a scene can keep the item and paint it after the
  // source is gone.
  FakeCameraSource* owner_;
};

FakeCameraSource::FakeCameraSource(const QImage& picture, QObject* parent)
    : CameraSource(parent), picture_(picture), item_(new Item(this)) {}

FakeCameraSource::~FakeCameraSource() {
  // Clearing the owner first makes later paints of a scene-owned item draw nothing instead of
  // touching the destroyed source.
  item_->owner_ = nullptr;
  if (!item_->scene()) delete item_;
}

QGraphicsObject* FakeCameraSource::viewItem() { return item_; }

void FakeCameraSource::setViewSize(const QSizeF& size) {
  item_->setSize(size);
}

void FakeCameraSource::start() {
  ++starts;
  // A null picture leaves the source inactive, so capture() returns early and nothing ever
  // arrives.
  active_ = !picture_.isNull();
  item_->update();
}

void FakeCameraSource::stop() {
  ++stops;
  active_ = false;
  item_->update();
}

void FakeCameraSource::capture() {
  if (!active_) return;
  // Like the backend, the still arrives later, from the event loop.
  const int id = nextId_++;
  QPointer<FakeCameraSource> self(this);
  QTimer::singleShot(0, this, [self, id] {
    if (self) emit self->imageCaptured(id, self->picture_);
  });
}

struct FakeCameraScope::State {
  QPointer<FakeCameraSource> last;
};

FakeCameraScope::FakeCameraScope(const QImage& picture) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  // The factory holds only a weak pointer, so a copy of it never keeps the state alive; once the
  // state is gone it still makes sources but records none.
  setCameraFactory([picture, weak]() -> std::unique_ptr<CameraSource> {
    auto source = std::make_unique<FakeCameraSource>(picture);
    if (auto s = weak.lock()) s->last = source.get();
    return source;
  });
}

FakeCameraScope::~FakeCameraScope() { setCameraFactory(nullptr); }

// The QPointer turns null when the source is destroyed, so this returns null rather than a
// dangling pointer.
FakeCameraSource* FakeCameraScope::last() const { return state_->last; }

}  // namespace platform
