/*
 * Drags from the list carry one format only, "reslib", whose bytes come from resLibData; each
 * press is handled by the list first and then reported.
 */
#include "board/shell/panels/list_widget_ex.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtGui/QMouseEvent>

#include "board/objects/common/safe_stream.h"

namespace {
const QString kResLib = QStringLiteral("reslib");
}

ListWidgetEx::ListWidgetEx(QWidget* parent) : QListWidget(parent) {}

QByteArray ListWidgetEx::resLibData(const QString& path) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  setupBoardStream(out);
  out << path;
  return bytes;
}

QStringList ListWidgetEx::mimeTypes() const { return {kResLib}; }

// Several items may be dragged; the page takes one file, the first.
QMimeData* ListWidgetEx::mimeData(const QList<QListWidgetItem*> items) const {
  // An empty drag or a null first item gives no data.
  if (items.isEmpty() || !items.first()) return nullptr;
  auto* data = new QMimeData;
  data->setData(kResLib, resLibData(items.first()->data(Qt::UserRole).toString()));
  return data;
}

void ListWidgetEx::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first so the current item already reflects this press when listeners
  // such as the page list's close-mark check read it.
  QListWidget::mousePressEvent(event);
  emit mousePress(event->localPos());
}
