#include "platform/camera/camera_qt.h"

#include <QtCore/QFile>
#include <QtMultimedia/QCamera>
#include <QtMultimedia/QCameraImageCapture>
#include <QtMultimedia/QCameraInfo>
#include <QtMultimediaWidgets/QGraphicsVideoItem>

namespace platform {

QtCameraSource::QtCameraSource(QObject* parent) : CameraSource(parent), item_(new QGraphicsVideoItem) {
  item_->setAspectRatioMode(Qt::IgnoreAspectRatio);
  // Without a camera there is nothing to open: the panel stays empty.
  if (QCameraInfo::availableCameras().isEmpty()) return;
  camera_ = new QCamera(QCameraInfo::defaultCamera(), this);
  camera_->setCaptureMode(QCamera::CaptureStillImage);
  camera_->setViewfinder(item_);
  imageCapture_ = new QCameraImageCapture(camera_, this);
  if (imageCapture_->isCaptureDestinationSupported(QCameraImageCapture::CaptureToBuffer))
    imageCapture_->setCaptureDestination(QCameraImageCapture::CaptureToBuffer);
  connect(imageCapture_, &QCameraImageCapture::imageCaptured, this, &CameraSource::imageCaptured);
  // A backend that can only write files: the still was already delivered in
  // memory, so the file it put in the user's pictures folder goes.
  connect(imageCapture_, &QCameraImageCapture::imageSaved, this, [](int, const QString& file) {
    if (!file.isEmpty()) QFile::remove(file);
  });
}

QtCameraSource::~QtCameraSource() {
  if (camera_) camera_->stop();
  delete imageCapture_;
  delete camera_;
  // The item belongs to the panel's scene once it is shown there.
  if (!item_->scene()) delete item_;
}

QGraphicsObject* QtCameraSource::viewItem() { return item_; }

void QtCameraSource::setViewSize(const QSizeF& size) { item_->setSize(size); }

void QtCameraSource::start() {
  if (camera_) camera_->start();
}

void QtCameraSource::stop() {
  if (camera_) camera_->stop();
}

bool QtCameraSource::isActive() const { return camera_ && camera_->state() == QCamera::ActiveState; }

void QtCameraSource::capture() {
  if (!imageCapture_ || !imageCapture_->isReadyForCapture()) return;
  imageCapture_->capture(QString());
}

bool QtCameraSource::capturesToBuffer() const {
  return !imageCapture_ || imageCapture_->captureDestination() == QCameraImageCapture::CaptureToBuffer;
}

}  // namespace platform
