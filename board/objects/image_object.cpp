#include "board/objects/image_object.h"

#include <QFileInfo>
#include <QIODevice>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/geometry.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/media_rules.h"
#include "platform/prompts/prompts.h"

namespace {
constexpr int kHitIcon = 24;
// Pictures per window: far more than anyone pages through, bounded for
// records from outside.
constexpr qint64 kMaxPictures = 4096;
// Decoded pixels of all the pictures in one picture-window record.
constexpr qint64 kMaxWindowPixels = 4 * StreamLimits::kMaxImagePixels;

QString picturesText() { return translateText(706, QStringLiteral("Pictures of one picture window")); }
QString pixelsText() { return translateText(707, QStringLiteral("Pixels of the pictures of one picture window")); }

qint64 windowPixels(const QList<HeldPicture>& pictures) {
  qint64 pixels = 0;
  for (const HeldPicture& p : pictures) pixels += qint64(p.size().width()) * p.size().height();
  return pixels;
}

// The pixels the next picture in the stream declares in its PNG header
// (marker, signature, IHDR length and type, width, height), looked at
// without reading; 0 for no picture or one that is not there in full, which
// the picture reader then refuses on its own.
qint64 declaredPngPixels(QDataStream& s) {
  QIODevice* device = s.device();
  if (!device) return 0;
  const QByteArray head = device->peek(28);
  if (head.size() < 28) return 0;
  const auto be32 = [&head](int at) {
    const auto* b = reinterpret_cast<const uchar*>(head.constData() + at);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
  };
  if (be32(0) != 1 || head.mid(16, 4) != "IHDR") return 0;
  // Over the single-picture caps it is passed over, never decoded. The sides
  // are tested first: two 32-bit sides can overflow even a 64-bit product.
  const quint32 width = be32(20), height = be32(24);
  if (width > quint32(StreamLimits::kMaxImageSide) || height > quint32(StreamLimits::kMaxImageSide)) return 0;
  const qint64 pixels = qint64(width) * qint64(height);
  return pixels > StreamLimits::kMaxImagePixels ? 0 : pixels;
}
// The page around an item, in its coordinates: the part of a picture that
// is decoded, with room for a picture dragged or the page roamed a little.
QRectF pageAround(const QGraphicsItem* item) {
  if (!item->scene()) return QRectF();
  const QRectF page = item->scene()->sceneRect();
  return item->mapFromScene(page.adjusted(-page.width() / 4, -page.height() / 4, page.width() / 4, page.height() / 4))
      .boundingRect();
}

// The size a rect covers on a page shown 1:1, under the item's transform.
QSize coveredSize(const QRect& rect, const QTransform& t) {
  const double scale = qMax(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
  const QSizeF covers = QSizeF(rect.size()) * (std::isfinite(scale) ? scale : 0.0);
  return QSize(int(qBound(0.0, std::ceil(covers.width()), 1e6)), int(qBound(0.0, std::ceil(covers.height()), 1e6)));
}

}  // namespace

// --- ImageObject ----------------------------------------------------------------

ImageObject::ImageObject(QGraphicsItem* parent) : BaseObject(parent) { setObjectType(ImageObjectType); }

ImageObject::~ImageObject() = default;

void ImageObject::setPixmap(const QPixmap& pixmap) { setPicture(HeldPicture::fromPixmap(pixmap)); }

void ImageObject::setPicture(const HeldPicture& picture) {
  m_picture = picture;
  update();
  emit contentArrived();
}

void ImageObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  // The far-away dot keeps the area from ever becoming empty, since an empty
  // area turns clipping off and would show the whole picture again.
  QPainterPath area;
  area.addRect(rect);
  area.addRect(QRectF(-1000, -1000, 1, 1));
  m_visibleArea = area;
  update();
  BaseObject::setRect(rect);
}

void ImageObject::write(QDataStream& s) const {
  BaseObject::write(s);
  m_picture.write(s);
  writePath(s, m_visibleArea);
}

bool ImageObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  // Decoded at open at the size it covers on a page shown 1:1, which the
  // first draws then use.
  // A large one, only the part on a page of the screen's size, where the
  // page will show it.
  const QRectF target(pixelRect(m_rect));
  const QRectF page(0, 0, desktopWidth(), desktopHeight());
  const QRectF around =
      mapFromScene(page.adjusted(-page.width() / 4, -page.height() / 4, page.width() / 4, page.height() / 4))
          .boundingRect() &
      target;
  const QRectF seen = around.isEmpty() || target.isEmpty()
                          ? QRectF()
                          : QRectF((around.x() - target.x()) / target.width(), (around.y() - target.y()) / target.height(),
                                   around.width() / target.width(), around.height() / target.height());
  HeldPicture picture;
  QPainterPath area;
  if (!picture.read(s, coveredSize(pixelRect(m_rect), transform()), seen) || !readPath(s, area) || !holdGeometry(s, area)) return false;
  m_picture = picture;
  m_visibleArea = area;
  update();
  return true;
}

QRectF ImageObject::eraserSquare(const QRectF& eraserSceneRect) const {
  const double side = eraserSceneRect.width() / m_handleScale;
  const QPointF centre = mapFromScene(eraserSceneRect.center());
  return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void ImageObject::eraseAt(const QRectF& eraserSceneRect) {
  const QRectF square = eraserSquare(eraserSceneRect);
  if (!square.isValid()) return;
  QPainterPath cut;
  cut.addRect(square);
  m_visibleArea = m_visibleArea.subtracted(cut);
  update();
}

void ImageObject::restoreAt(const QRectF& eraserSceneRect) {
  const QRectF square = eraserSquare(eraserSceneRect);
  if (!square.isValid()) return;
  QPainterPath back;
  back.addRect(square);
  m_visibleArea = m_visibleArea.united(back);
  update();
}

QPainterPath ImageObject::shape() const { return mediaShape(this); }

void ImageObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  painter->save();
  if (!m_visibleArea.isEmpty()) painter->setClipPath(m_visibleArea, Qt::ReplaceClip);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (!m_picture.isNull()) {
    // On the screen the page is drawn 1:1: a thumbnail drawn first decodes
    // for the screen too.
    const QTransform onScreen = sceneTransform();
    m_picture.draw(painter, QRectF(pixelRect(m_rect)), pageAround(this), &onScreen);
  }
  painter->restore();
  BaseObject::paint(painter, option, widget);
}

// --- ImageWindowObject --------------------------------------------------------------

ImageWindowObject::ImageWindowObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(ImageWindowObjectType);
}

ImageWindowObject::~ImageWindowObject() = default;

void ImageWindowObject::addImage(const QPixmap& pixmap) {
  m_pictures.append(HeldPicture::fromPixmap(pixmap));
  showPicture(m_pictures.size() - 1);
  layoutButtons();
  update();
}

bool ImageWindowObject::addImageFile(const QString& path) {
  // Read as every file handed to the board is: a pipe there would stop it.
  if (path.isEmpty() || !isRegularFile(path, FileCaps::kPicture)) return false;
  const QImage image = loadPictureFile(path);
  // The window takes no picture its record could not hold.
  QString over;
  const qint64 pixels = windowPixels(m_pictures) + qint64(image.width()) * image.height();
  if (m_pictures.size() + 1 > kMaxPictures)
    over = overLimitText(picturesText(), m_pictures.size() + 1, kMaxPictures);
  else if (pixels > kMaxWindowPixels)
    over = overLimitText(pixelsText(), pixels, kMaxWindowPixels);
  if (!over.isEmpty()) {
    prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")),
                          translateText(708, QStringLiteral("The picture was not added: %1")).arg(over));
    return false;
  }
  addImage(QPixmap::fromImage(image));
  return true;
}

void ImageWindowObject::chooseImage() {
  const std::optional<QString> path = prompts().openFile(nullptr, translateText(553, QStringLiteral("Image")), QString(),
                                                        QStringLiteral("image(*.png;*.jpg;*.bmp)"));
  if (path) addImageFile(*path);
}

void ImageWindowObject::setCurrentIndex(int index) {
  if (index < 0 || index >= m_pictures.size()) return;
  showPicture(index);
  update();
}

void ImageWindowObject::showPicture(int index) {
  if (index != m_currentIndex && m_currentIndex >= 0 && m_currentIndex < m_pictures.size())
    m_pictures[m_currentIndex].release();
  m_currentIndex = index;
}

void ImageWindowObject::releaseDecoded(bool keepUndrawn) {
  for (HeldPicture& p : m_pictures) p.release(keepUndrawn);
}

void ImageWindowObject::layoutButtons() {
  m_buttonRects.clear();
  constexpr double kSide = 22, kStep = 32, kMargin = 4;
  const double left = m_rect.x() + kMargin;
  const double right = m_rect.right() - kMargin;
  const double y0 = m_rect.y() + m_rect.height() - 30;
  if (!(right - left >= kSide)) {
    // Too narrow for any row: the plus button alone, centred.
    m_buttonRects.append(QRectF(m_rect.center().x() - kSide / 2, y0, kSide, kSide));
    return;
  }
  const int n = m_pictures.size();
  // One button per picture and the plus button; when they do not all fit
  // inside, the first pictures keep theirs and the plus button takes the
  // last place inside, so a picture can always be added.
  // Counted in doubles: a rect wider than an int holds (a forged record's)
  // must not overflow; more places than buttons are never used.
  const double fit = std::floor((right - left - kSide) / kStep) + 1;
  const int places = fit > n + 1 ? n + 1 : int(fit);
  const int shown = qMin(n, places - 1);
  double x0 = (m_rect.width() - (n * 20 + 10)) * 0.5 + m_rect.x();
  x0 = qBound(left, x0, right - (kStep * shown + kSide));
  for (int i = 0; i <= shown; ++i) m_buttonRects.append(QRectF(x0 + kStep * i, y0, kSide, kSide));
}

void ImageWindowObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  layoutButtons();
  update();
  BaseObject::setRect(rect);
}

void ImageWindowObject::write(QDataStream& s) const {
  BaseObject::write(s);
  s << qint32(m_currentIndex);
  if (!writeCount(s, m_pictures.size(), kMaxPictures, picturesText)) return;
  const qint64 pixels = windowPixels(m_pictures);
  if (pixels > kMaxWindowPixels) {
    refuseWrite(s, overLimitText(pixelsText(), pixels, kMaxWindowPixels));
    return;
  }
  for (const HeldPicture& p : m_pictures) p.write(s);
}

bool ImageWindowObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  qint32 index = 0;
  int count = 0;
  // A picture is at least its 4-byte null marker.
  if (!readValue(s, index) || !readCount(s, count, kMaxPictures, 4)) return false;
  QList<HeldPicture> pictures;
  qint64 pixels = 0;
  // The picture shown is decoded at the size it covers; the others small.
  const QSize shownAt = coveredSize(pixelRect(m_rect), transform());
  for (int i = 0; i < count; ++i) {
    // Each picture is capped on its own; the record as a whole is bounded
    // too, checked from the next picture's header before it is decoded.
    pixels += declaredPngPixels(s);
    if (pixels > kMaxWindowPixels) {
      markCorrupt(s);
      return false;
    }
    HeldPicture p;
    if (!p.read(s, i == index ? shownAt : QSize())) return false;
    pictures.append(p);
  }
  m_pictures = pictures;
  m_currentIndex = index;
  setRect(m_rect);
  if (m_currentIndex >= 0 && m_currentIndex < m_buttonRects.size()) update();
  return true;
}

void ImageWindowObject::scaleItem(double sx, double sy) {
  QRectF resized;
  if (mediaResizedRect(m_rect, sx, sy, resized)) setRect(resized);
}

void ImageWindowObject::scaleItemAt(const QPointF&, double sx, double sy) { scaleItem(sx, sy); }

int ImageWindowObject::hitTest(const QPointF& p) {
  // Handles answer only on a selected window; the paging buttons are always
  // drawn, so they always answer on an unlocked one.
  if (!isSelected()) {
    if (m_locked) return HandleNone;
    for (const QRectF& r : m_buttonRects) {
      if (r.contains(p)) return HandleGrip;
    }
    return HandleBody;
  }
  if (m_locked) {
    if (lockIconRect(kHitIcon).contains(p)) return HandleLock;
    if (!m_linker.isEmpty() && linkerIconRect(kHitIcon).contains(p)) return HandleLinker;
    return HandleNone;
  }
  if (rotateHandleRect(kHitIcon).contains(p)) return HandleRotate;
  if (menuIconRect(kHitIcon).contains(p)) return HandleMenu;
  if (scaleHandleRect(kHitIcon).contains(p)) return HandleScale;
  if (!m_linker.isEmpty() && linkerIconRect(kHitIcon).contains(p)) return HandleLinker;
  for (const QRectF& r : m_buttonRects) {
    if (r.contains(p)) return HandleGrip;
  }
  return HandleBody;
}

void ImageWindowObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  mediaDragStep(this, pressedHandle, event);
}

void ImageWindowObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  if (pressedHandle == HandleGrip && lineLength(event->scenePos(), pressScenePos) < 10) {
    pressedHandle = HandleNone;
    pressed = false;
    const QPointF p = event->pos();
    for (int i = 0; i < m_buttonRects.size(); ++i) {
      if (!m_buttonRects[i].contains(p)) continue;
      if (i == m_buttonRects.size() - 1) {
        chooseImage();
      } else {
        showPicture(i);
        update();
      }
      break;
    }
    return;
  }
  BaseObject::mouseReleaseEvent(event);
}

QPainterPath ImageWindowObject::shape() const { return mediaShape(this); }

void ImageWindowObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  if (m_currentIndex >= 0 && m_currentIndex < m_pictures.size()) {
    HeldPicture& p = m_pictures[m_currentIndex];
    const QTransform onScreen = sceneTransform();
    if (!p.isNull()) p.draw(painter, QRectF(pixelRect(m_rect)), pageAround(this), &onScreen);
  }
  if (!m_buttonRects.isEmpty()) {
    painter->setPen(QPen(QBrush(Qt::black), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setRenderHint(QPainter::Antialiasing, true);
    // In the page's pixels, whatever the device's resolution.
    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setBrush(Qt::white);
    for (int i = 0; i < m_buttonRects.size(); ++i) {
      const QRectF& r = m_buttonRects[i];
      painter->drawEllipse(r);
      if (i == m_buttonRects.size() - 1) {
        const int midX = heldPixel(r.x() + r.width() / 2), midY = heldPixel(r.y() + r.height() / 2);
        painter->drawLine(heldPixel(r.x() + 6), midY, heldPixel(r.x() + r.width() - 6), midY);
        painter->drawLine(midX, heldPixel(r.y() + 6), midX, heldPixel(r.y() + r.height() - 6));
      } else {
        painter->drawText(r, Qt::AlignCenter, QString::number(i + 1));
      }
    }
  }
  painter->restore();
  BaseObject::paint(painter, option, widget);
}
