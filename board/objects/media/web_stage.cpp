#include "board/objects/media/web_stage.h"

#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace {

void paintShown(QWidget* canvas, const WebStage::Shown& shown) {
  if (!shown.frame) return;
  QPainter painter(canvas);
  painter.setWorldTransform(shown.transform);
  shown.frame->render(&painter, shown.layers, shown.clip);
}

// A view of no scene, never shown, whose viewport the frame paints on: the
// style sheet finds the rules of a board view's viewport here. The view
// takes its viewport's paint events, so it paints there itself.
class ViewStage : public QGraphicsView {
 public:
  explicit ViewStage(const WebStage::Shown& shown) : m_shown(shown) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

 protected:
  void paintEvent(QPaintEvent* event) override { paintShown(viewport(), m_shown); }

 private:
  const WebStage::Shown& m_shown;
};

// A widget of its own, never shown: the style sheet's rules for a plain widget.
class WidgetStage : public QWidget {
 public:
  explicit WidgetStage(const WebStage::Shown& shown) : m_shown(shown) {}

 protected:
  void paintEvent(QPaintEvent* event) override { paintShown(this, m_shown); }

 private:
  const WebStage::Shown& m_shown;
};

}  // namespace

WebStage::WebStage(Rules rules) : m_rules(rules) {}
WebStage::~WebStage() = default;

bool WebStage::onWidget(const QPainter* painter) {
  const QPaintDevice* device = painter ? painter->device() : nullptr;
  return device && device->devType() == QInternal::Widget;
}

void WebStage::render(QPainter* painter, QWebFrame* frame, QWebFrame::RenderLayers layers, const QRegion& clip) {
  if (!painter || !frame) return;
  if (onWidget(painter)) {
    frame->render(painter, layers, clip);
    return;
  }
  if (clip.isEmpty()) return;
  // Where the clip lands on the device; the hidden widget lies at the
  // device's origin and has no place left of or above it.
  const QRect bounds = painter->deviceTransform().mapRect(QRectF(clip.boundingRect())).toAlignedRect();
  const QRect shown = bounds & QRect(QPoint(), QSize(bounds.right() + 1, bounds.bottom() + 1));
  if (shown.isEmpty()) return;
  if (!m_host) {
    if (m_rules == Rules::ViewViewport) {
      auto* view = new ViewStage(m_shown);
      m_host.reset(view);
      m_canvas = view->viewport();
    } else {
      m_host = std::make_unique<WidgetStage>(m_shown);
      m_canvas = m_host.get();
    }
    m_host->setAttribute(Qt::WA_DontShowOnScreen);
    // Where the page has no background of its own, what lies under it shows.
    m_canvas->setAutoFillBackground(false);
  }
  // Large enough for the region; it only grows, so thumbnails and exports
  // of parts of one frame do not resize it at every paint. Hidden, the host
  // lays out nothing: its canvas is placed by hand.
  const QSize size = m_host->size().expandedTo(QSize(bounds.right() + 1, bounds.bottom() + 1));
  if (m_host->size() != size) m_host->resize(size);
  if (m_canvas->geometry() != QRect(QPoint(), size)) m_canvas->setGeometry(QRect(QPoint(), size));
  m_shown = {frame, layers, clip, painter->combinedTransform()};
  // render() puts the region's corner at the offset given: with the
  // painter untransformed, the widget's pixels are the device's.
  painter->save();
  painter->resetTransform();
  m_canvas->render(painter, shown.topLeft(), QRegion(shown), QWidget::RenderFlags());
  painter->restore();
  m_shown = {};
}
