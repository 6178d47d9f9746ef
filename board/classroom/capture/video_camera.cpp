/*
 * Shows the camera source's view item in a graphics view that fills the panel above a toolbar.
 * actionClicked acts on the number in each action's data: 1 captures, 2 stops and hides, 3
 * rotates. A frame the source reports on imageCaptured is passed on only after a capture request,
 * and only once per request. A mouse press picks between moving the panel and resizing it from its
 * bottom-right grip, which paintEvent draws.
 */
#include "board/classroom/capture/video_camera.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QGraphicsObject>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "platform/camera/camera_source.h"

CameraVideoView::CameraVideoView(QGraphicsScene* scene, QGraphicsObject* item, platform::CameraSource* source,
                                 QWidget* parent)
    : QGraphicsView(scene, parent), item_(item), source_(source) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  item_->setPos(0, 0);
}

void CameraVideoView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  const QSize s = size();
  // The scene rect follows the view's size, so with both scroll bars off the scene never scrolls.
  scene()->setSceneRect(0, 0, s.width(), s.height());
  source_->setViewSize(QSizeF(s));
}

VideoCamera::VideoCamera(QWidget* parent)
    : QWidget(parent),
      camera_(platform::makeCameraSource()),
      toolbar_(new ToolbarEx(this, 100)),
      layout_(new QVBoxLayout(this)),
      videoScene_(new QGraphicsScene) {
  videoScene_->addItem(camera_->viewItem());
  videoView_ = new CameraVideoView(videoScene_, camera_->viewItem(), camera_.get(), this);
  connect(camera_.get(), &platform::CameraSource::imageCaptured, this, &VideoCamera::slotImageCapured);
  toolbar_->setIconSize(QSize(24, 24));
  toolbar_->addAction(QIcon(QStringLiteral(":/UI/editIcon/imagecapture.png")),
                      translateText(586, QStringLiteral("Capture Image")), 1);
  toolbar_->addAction(QIcon(QStringLiteral(":/UI/Icon/camera_rotate.png")), translateText(630, QStringLiteral("Rotate")),
                      3);
  toolbar_->addAction(QIcon(QStringLiteral(":/UI/editIcon/close.png")), translateText(587, QStringLiteral("Close")), 2);
  connect(toolbar_, &QToolBar::actionTriggered, this, &VideoCamera::actionClicked);
  layout_->setContentsMargins(2, 2, 2, 2);
  layout_->setSpacing(1);
  layout_->addWidget(videoView_);
  layout_->addWidget(toolbar_);
  setGeometry(200, 100, 470, 300);
}

VideoCamera::~VideoCamera() {
  // The camera first: its item leaves the scene before the scene goes.
  camera_->stop();
  QGraphicsObject* item = camera_->viewItem();
  videoScene_->removeItem(item);
  camera_.reset();
  delete layout_;
  // The view lets go of the scene before the scene is deleted.
  videoView_->setScene(nullptr);
  delete videoScene_;
  delete videoView_;
}

void VideoCamera::startCamera() { camera_->start(); }

void VideoCamera::actionClicked(QAction* action) {
  if (!action) return;
  switch (action->data().toInt()) {
    case 1:
      captureWanted_ = true;
      camera_->capture();
      break;
    case 2:
      camera_->stop();
      hide();
      break;
    case 3: {
      QGraphicsObject* item = videoView_->videoItem();
      // Turns about the item's centre by moving to it, rotating and moving back, all composed onto
      // the current transform, so each click adds a quarter turn; a 640 by 480 item turns about
      // (320, 240).
      const QPointF c = item->boundingRect().center();
      QTransform t = item->transform();
      t.translate(c.x(), c.y());
      t.rotate(90);
      t.translate(-c.x(), -c.y());
      item->setTransform(t);
      break;
    }
    default:
      break;
  }
}

void VideoCamera::slotImageCapured(int, const QImage& image) {
  // One picture per request.
  if (!captureWanted_) return;
  captureWanted_ = false;
  emit imageCaptured(image.copy());
}

void VideoCamera::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // This is the press offset inside the panel. A move places the panel at the pointer minus this
  // offset, so pressing at (30, 10) and dragging to (330, 210) in the parent puts the panel at
  // (300, 200).
  pressX_ = event->pos().x();
  pressY_ = event->pos().y();
  const QPoint inParent = mapToParent(event->pos());
  lastX_ = inParent.x();
  lastY_ = inParent.y();
  const int grip = toolbar_->height();
  // The grip is a square as wide as the toolbar is high. With a 30 px toolbar on a 470 by 300
  // panel, a press right of 440 and below 270 resizes (2), and any other press moves (1).
  dragMode_ = (pressX_ > width() - grip && pressY_ > height() - grip) ? 2 : 1;
}

void VideoCamera::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  const QPoint p = mapToParent(event->pos());
  if (dragMode_ == 1) {
    move(p.x() - pressX_, p.y() - pressY_);
  } else if (dragMode_ == 2) {
    // Grows by the pointer's step since the last event, never below 250 by 200.
    resize(std::max(250, width() + p.x() - lastX_), std::max(200, height() + p.y() - lastY_));
  }
  lastX_ = p.x();
  lastY_ = p.y();
}

void VideoCamera::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  dragMode_ = 0;
}

void VideoCamera::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().window());
  painter.drawRoundedRect(rect(), 5, 5);
  painter.setPen(QPen());
  for (int k = 0; k < 10; ++k)
    painter.drawLine(QPointF(width() - 20 + 3 * k, height()), QPointF(width(), height() - 20 + 3 * k));
}
