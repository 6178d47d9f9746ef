// The Qt Multimedia camera backend (GStreamer camerabin on Linux).
#pragma once

#include "platform/camera/camera_source.h"

class QCamera;
class QCameraImageCapture;
class QGraphicsVideoItem;

namespace platform {

class QtCameraSource final : public CameraSource {
  Q_OBJECT
 public:
  explicit QtCameraSource(QObject* parent = nullptr);
  ~QtCameraSource() override;

  QGraphicsObject* viewItem() override;
  void setViewSize(const QSizeF& size) override;
  void start() override;
  void stop() override;
  bool isActive() const override;
  void capture() override;

  // Whether stills stay in memory (the backend supports it) or, when it
  // cannot, each written file is deleted as soon as it is reported.
  bool capturesToBuffer() const;
  bool hasCamera() const { return camera_ != nullptr; }

 private:
  QCamera* camera_ = nullptr;
  QCameraImageCapture* imageCapture_ = nullptr;
  QGraphicsVideoItem* item_;
};

}  // namespace platform
