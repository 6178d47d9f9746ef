// The icon list under the page list, the picture browser and the resource
// library: it reports every press position, and an item dragged out of it
// carries its file path in the "reslib" format that pages accept.
#pragma once

#include <QtCore/QPointF>
#include <QtWidgets/QListWidget>

class ListWidgetEx : public QListWidget {
  Q_OBJECT
 public:
  explicit ListWidgetEx(QWidget* parent = nullptr);

  // The "reslib" bytes for one path: a QString in the board's stream form.
  static QByteArray resLibData(const QString& path);

  QStringList mimeTypes() const override;

 signals:
  void mousePress(QPointF pos);

 protected:
  QMimeData* mimeData(const QList<QListWidgetItem*> items) const override;
  void mousePressEvent(QMouseEvent* event) override;
};
