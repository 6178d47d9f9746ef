// A camera behind a small interface: the picture item the panel shows, start
// and stop, and still capture into memory. The Qt Multimedia backend uses the
// system's default camera; tests install a fake that shows and captures a
// given picture. UI thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSizeF>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QGraphicsObject;

namespace platform {

class CameraSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~CameraSource() override = default;

  // The item the live picture is drawn on; owned by the source until a scene
  // takes it (then the scene deletes it, and the source must go first).
  virtual QGraphicsObject* viewItem() = 0;
  // The item's rectangle becomes (0, 0, size).
  virtual void setViewSize(const QSizeF& size) = 0;
  // Starting a missing camera, or one that cannot start, shows nothing.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  // Asks for one still picture; it arrives by imageCaptured. Nothing arrives
  // when the camera is not ready. Never writes a file.
  virtual void capture() = 0;

 signals:
  void imageCaptured(int id, const QImage& image);
};

// A new source from the installed factory, else the Qt Multimedia backend.
std::unique_ptr<CameraSource> makeCameraSource();
using CameraFactory = std::function<std::unique_ptr<CameraSource>()>;
// Replaces the backend for new sources; an empty factory goes back to it.
void setCameraFactory(CameraFactory factory);

// Shows `picture` scaled into its item and captures it while started. A null
// picture behaves as a machine without a camera: nothing shows, nothing arrives.
class FakeCameraSource final : public CameraSource {
  Q_OBJECT
 public:
  explicit FakeCameraSource(const QImage& picture, QObject* parent = nullptr);
  ~FakeCameraSource() override;

  QGraphicsObject* viewItem() override;
  void setViewSize(const QSizeF& size) override;
  void start() override;
  void stop() override;
  bool isActive() const override { return active_; }
  void capture() override;

  int starts = 0;
  int stops = 0;

 private:
  class Item;
  QImage picture_;
  Item* item_;
  bool active_ = false;
  int nextId_ = 1;
};

// Installs a factory making FakeCameraSource with the picture for its scope.
class FakeCameraScope {
 public:
  explicit FakeCameraScope(const QImage& picture);
  ~FakeCameraScope();
  FakeCameraScope(const FakeCameraScope&) = delete;
  FakeCameraScope& operator=(const FakeCameraScope&) = delete;
  // The last source made (null once it is gone).
  FakeCameraSource* last() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
