// GraphicsButton: a picture that acts as a push button inside a board object.
#pragma once

#include <QGraphicsPixmapItem>
#include <QObject>
#include <QPointF>
#include <QString>

// The QObject base supplies the clicked signal, and QGraphicsPixmapItem supplies the picture and
// the mouse events.
class GraphicsButton : public QObject, public QGraphicsPixmapItem {
  Q_OBJECT

 public:
  GraphicsButton(const QString& toolTip, int id, QGraphicsItem* parent = nullptr);
  ~GraphicsButton() override;

  int buttonId() const { return m_buttonId; }
  QString toolTipText() const { return m_toolTip; }

 signals:
  // Carries the id given at construction, so one slot can serve several buttons.
  void clicked(int id);

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void showTip();

  int m_buttonId = 0;
  // Scene position of the last left press; the release measures the distance from it.
  QPointF m_pressPos;
  QString m_toolTip;
};
