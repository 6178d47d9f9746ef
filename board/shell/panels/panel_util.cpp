#include "board/shell/panels/panel_util.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/scaled_png.h"
#include "board/shell/view/graphics_view.h"

GraphicsView* boardViewOf(const QWidget* widget) {
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* view = w->findChild<GraphicsView*>(QString(), Qt::FindDirectChildrenOnly)) return view;
  }
  return nullptr;
}

QIcon pictureIcon(const QString& path, const QSize& box) {
  // Read as every file handed to the board is: a pipe in a material folder
  // would stop the board while it lists the folder.
  const std::optional<QByteArray> bytes = readRegularFile(path, FileCaps::kPicture);
  if (!bytes) return QIcon();
  // A PNG through the board's own reader, which is how the picture shows
  // once inserted: the icon is what the page will show.
  if (isPng(*bytes)) {
    const QSize full = pngSize(*bytes);
    if (!full.isValid() || full.width() > StreamLimits::kMaxImageSide || full.height() > StreamLimits::kMaxImageSide ||
        qint64(full.width()) * full.height() > StreamLimits::kMaxImagePixels)
      return QIcon();
    QSize fit = full;
    if (fit.width() > box.width() || fit.height() > box.height()) fit.scale(box, Qt::KeepAspectRatio);
    const QImage image = readScaledPng(*bytes, full, fit.expandedTo(QSize(1, 1)).boundedTo(full), QRect(), true);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
  }
  QBuffer buffer;
  buffer.setData(*bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return QIcon();
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && !full.isEmpty()) {
    QSize fit = full;
    if (fit.width() > box.width() || fit.height() > box.height()) fit.scale(box, Qt::KeepAspectRatio);
    reader.setScaledSize(fit.expandedTo(QSize(1, 1)));
  } else if (!reader.canRead()) {
    return QIcon();
  }
  QImage image = reader.read();
  if (image.isNull()) return QIcon();
  // Formats that ignore the scaled size still leave only the small copy.
  if (image.width() > box.width() || image.height() > box.height())
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return QIcon(QPixmap::fromImage(image));
}
