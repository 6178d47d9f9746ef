// BaseTool: the base of the on-board instruments (ids 100 to 106). An
// instrument is a frameless graphics widget on the page; it hands what it
// draws to the page by signal and asks to be closed with toolClose.
#pragma once

#include <QDataStream>
#include <QGraphicsWidget>
#include <QPainterPath>

class BaseTool : public QGraphicsWidget {
  Q_OBJECT

 public:
  explicit BaseTool(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~BaseTool() override;

  int toolType() const { return m_toolType; }
  QPainterPath shape() const override { return m_shapePath; }

  // Tool type (qint32), shape path and the item matrix.
  virtual void write(QDataStream& stream) const;
  virtual bool read(QDataStream& stream);

 signals:
  void toolClose(BaseTool* tool);

 protected:
  void setToolType(int type) { m_toolType = type; }
  int m_toolType = 100;
  QPainterPath m_shapePath;
};
