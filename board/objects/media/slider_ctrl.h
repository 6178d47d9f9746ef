// SliderCtrl: the horizontal progress and seek bar of audio and video
// objects. A press or drag moves the handle at once; only the release
// reports the value.
#pragma once

#include <QGraphicsWidget>
#include <QPainterPath>
#include <QRectF>

class SliderCtrl : public QGraphicsWidget {
  Q_OBJECT

 public:
  SliderCtrl(int sliderId, QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~SliderCtrl() override;

  void setRange(double minimum, double maximum);
  void setValue(double v);
  void setRect(const QRectF& r);

  double minimum() const { return m_minimum; }
  double maximum() const { return m_maximum; }
  double value() const { return m_value; }
  int sliderId() const { return m_sliderId; }
  QRectF handleRect() const { return m_handleRect; }

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  void sliderChanged(int sliderId, double value);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void dragTo(double x);
  // Handle x for the current value; 0 when the range or the track is empty.
  void placeHandle();

  QPainterPath m_shapePath;
  QRectF m_handleRect;
  double m_maximum = 10.0;
  double m_minimum = 0.0;
  double m_value = 0.0;
  int m_sliderId = 0;
};
