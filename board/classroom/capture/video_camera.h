// The document camera: the camera's live picture in a small movable,
// resizable panel inside the board view, rotated in quarter turns, with a
// still capture handed to the board.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QWidget>

#include <memory>

class QAction;
class QGraphicsObject;
class QGraphicsScene;
class QVBoxLayout;
class ToolbarEx;

namespace platform {
class CameraSource;
}

// Keeps the scene rect equal to its own size and passes that size on to the source; the item and
// source pointers are not owned here.
class CameraVideoView : public QGraphicsView {
  Q_OBJECT
 public:
  CameraVideoView(QGraphicsScene* scene, QGraphicsObject* item, platform::CameraSource* source,
                  QWidget* parent = nullptr);
  QGraphicsObject* videoItem() const { return item_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QGraphicsObject* item_;
  platform::CameraSource* source_;
};

class VideoCamera : public QWidget {
  Q_OBJECT
 public:
  explicit VideoCamera(QWidget* parent = nullptr);
  ~VideoCamera() override;

  ToolbarEx* toolbar() const { return toolbar_; }
  CameraVideoView* videoView() const { return videoView_; }
  platform::CameraSource* source() const { return camera_.get(); }
  // 0 while no button is down, 1 while moving the panel, 2 while resizing it.
  int dragMode() const { return dragMode_; }

 signals:
  void imageCaptured(QImage image);

 public slots:
  void startCamera();
  void actionClicked(QAction* action);
  void slotImageCapured(int id, const QImage& image);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Owned, and freed by the destructor before the scene its item sits in.
  std::unique_ptr<platform::CameraSource> camera_;
  ToolbarEx* toolbar_;
  QVBoxLayout* layout_;
  // Press point in the panel's own coordinates, unchanged through a drag.
  int pressX_ = 0;
  int pressY_ = 0;
  // Pointer in parent coordinates at the last press or move, used for resize steps.
  int lastX_ = 0;
  int lastY_ = 0;
  int dragMode_ = 0;
  QGraphicsScene* videoScene_;
  CameraVideoView* videoView_;
  // Set by the capture action and cleared by the first frame that arrives after it.
  bool captureWanted_ = false;
};
