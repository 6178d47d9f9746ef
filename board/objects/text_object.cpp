#include "board/objects/text_object.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QTextCodec>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QThread>
#include <QUrl>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/media_rules.h"

// --- SafeTextDocument ---------------------------------------------------------------

SafeTextDocument::SafeTextDocument(QObject* parent) : QTextDocument(parent) {}

SafeTextDocument* SafeTextDocument::copyOf(const QTextDocument* source, QObject* parent) {
  auto* copy = new SafeTextDocument(parent);
  copy->setDefaultFont(source->defaultFont());
  copy->setDefaultTextOption(source->defaultTextOption());
  copy->setDefaultStyleSheet(source->defaultStyleSheet());
  copy->setDocumentMargin(source->documentMargin());
  copy->setIndentWidth(source->indentWidth());
  copy->setPageSize(source->pageSize());
  copy->setUseDesignMetrics(source->useDesignMetrics());
  QTextCursor(copy).insertFragment(QTextDocumentFragment(source));
  copy->rootFrame()->setFrameFormat(source->rootFrame()->frameFormat());
  copy->setModified(false);
  return copy;
}

const qint64 SafeTextDocument::kMaxPixels = StreamLimits::kMaxImagePixels;

namespace {

// The stand-in for a picture that is not shown. Qt's image handler loads the
// name straight from disk when the document gives it no picture, so it gets
// an empty 1 x 1 one.
const QImage& missingPicture() {
  static const QImage blank = [] {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
  }();
  return blank;
}

// The bytes of a "data:<type>[;base64],<bytes>" address; false for a malformed one.
bool dataAddressBytes(const QUrl& name, QByteArray* bytes) {
  const QByteArray url = name.toEncoded();
  const int comma = url.indexOf(',');
  if (comma < 0) return false;
  const QByteArray head = url.left(comma);
  const QByteArray body = QByteArray::fromPercentEncoding(url.mid(comma + 1));
  *bytes = head.endsWith(";base64") ? QByteArray::fromBase64(body) : body;
  return true;
}

}  // namespace

QVariant SafeTextDocument::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource) return loadPicture(name);
  const QString scheme = name.scheme().toLower();
  if (scheme == QLatin1String("data")) {
    QByteArray bytes;
    return dataAddressBytes(name, &bytes) ? QVariant(bytes) : QVariant();
  }
  if (scheme == QLatin1String("qrc")) return QTextDocument::loadResource(type, name);
  // File, relative and every other address: nothing.
  return QVariant();
}

QVariant SafeTextDocument::loadPicture(const QUrl& name) {
  const auto known = m_pictures.constFind(name);
  if (known != m_pictures.constEnd()) return known.value();
  const QString scheme = name.scheme().toLower();
  QByteArray bytes;
  if (scheme == QLatin1String("data")) {
    dataAddressBytes(name, &bytes);
  } else if (scheme == QLatin1String("qrc")) {
    QFile file(QLatin1Char(':') + name.path());
    if (file.open(QIODevice::ReadOnly) && file.size() <= StreamLimits::kMaxPngBytes) bytes = file.readAll();
  }
  // The size the picture declares is checked before anything is decoded:
  // a small record can hold a picture of gigabytes.
  QImage image;
  if (!bytes.isEmpty()) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isValid() && !size.isEmpty() && size.width() <= StreamLimits::kMaxImageSide &&
        size.height() <= StreamLimits::kMaxImageSide && pixels <= StreamLimits::kMaxImagePixels &&
        m_pixels + pixels <= kMaxPixels) {
      image = reader.read();
      if (image.size() != size) image = QImage();
      if (!image.isNull()) m_pixels += pixels;
    }
  }
  QVariant picture;
  if (image.isNull()) {
    picture = missingPicture();
  } else if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
    // What the text layout paints with; a picture kept as an image would be
    // converted again at every paint.
    picture = QPixmap::fromImage(image);
  } else {
    picture = image;
  }
  m_pictures.insert(name, picture);
  return picture;
}

// --- TextObjectBase ---------------------------------------------------------------

TextObjectBase::TextObjectBase(QGraphicsItem* parent) : BaseObject(parent) {
  m_textItem = new QGraphicsTextItem(this);
  m_textItem->setDocument(new SafeTextDocument(m_textItem));
  m_textItem->setTextInteractionFlags(Qt::NoTextInteraction);
  // Presses go to the object, which selects, drags and opens the editor.
  m_textItem->setAcceptedMouseButtons(Qt::NoButton);
}

TextObjectBase::~TextObjectBase() = default;

QTextDocument* TextObjectBase::document() const { return m_textItem->document(); }

// The ideal width is measured unwrapped: measured at the current text width
// it could never exceed that width, and the object would not grow.
static double unwrappedIdealWidth(QTextDocument* doc) {
  const double width = doc->textWidth();
  doc->setTextWidth(-1);
  const double ideal = doc->idealWidth();
  doc->setTextWidth(width);
  return ideal;
}

void TextObjectBase::fitToText() {
  QTextDocument* doc = m_textItem->document();
  m_textItem->setTextWidth(unwrappedIdealWidth(doc) + 2);
  const QRectF bounds = m_textItem->boundingRect();
  setRect(QRectF(m_rect.topLeft(), bounds.size()));
  connect(doc, &QTextDocument::contentsChanged, this, &TextObjectBase::contentsChanged, Qt::UniqueConnection);
}

void TextObjectBase::setHtml(const QString& html) {
  m_textItem->setHtml(html);
  fitToText();
}

void TextObjectBase::contentsChanged() {
  QTextDocument* doc = m_textItem->document();
  m_textItem->setTextWidth(unwrappedIdealWidth(doc) + 2);
  const QRectF bounds = m_textItem->boundingRect();
  setRect(QRectF(m_rect.topLeft(), bounds.size()));
}

void TextObjectBase::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  m_textItem->setPos(rect.topLeft());
  m_textItem->setTextWidth(rect.width());
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  update();
  BaseObject::setRect(rect);
}

// Qt's HTML export is not a fixed point of its import (the body's font comes
// back as explicit spans), so the record holds the once re-imported form,
// which is; a record read and written again then gives the same bytes.
static QString stableHtml(const QTextDocument* doc) {
  SafeTextDocument scratch;
  scratch.setDefaultFont(doc->defaultFont());
  scratch.setHtml(doc->toHtml());
  return scratch.toHtml();
}

// How a refusal names the object.
static QString kindText(const TextObjectBase* object) {
  return object->objectType() == LinkerObjectType ? translateText(749, QStringLiteral("A link"))
                                                  : translateText(748, QStringLiteral("A text"));
}

void TextObjectBase::write(QDataStream& s) const {
  BaseObject::write(s);
  handedtext::writeMarkup(s, stableHtml(m_textItem->document()), true, kindText(this), StreamLimits::kMaxStringChars,
                          [] { return translateText(698, QStringLiteral("Characters of one text")); });
  writeExtra(s);
}

bool TextObjectBase::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  QString html;
  if (!handedtext::readMarkup(s, html, true, kindText(this)) || !readExtra(s)) return false;
  setRect(m_rect);
  m_textItem->setHtml(html);
  m_textItem->setVisible(true);
  return true;
}

QPainterPath TextObjectBase::shape() const { return mediaShape(this); }

void TextObjectBase::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  BaseObject::paint(painter, option, widget);
}

void TextObjectBase::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  emit changeText(m_textItem->document());
  BaseObject::mouseDoubleClickEvent(event);
}

// --- TextObject ----------------------------------------------------------------------

TextObject::TextObject(QGraphicsItem* parent) : TextObjectBase(parent) {
  setObjectType(TextObjectType);
  QFont f = m_textItem->font();
  f.setPixelSize(26);
  m_textItem->setFont(f);
}

TextObject::~TextObject() = default;

void TextObject::setDocument(QTextDocument* document) {
  if (!document) return;
  QTextDocument* previous = m_textItem->document();
  QTextDocument* copy = SafeTextDocument::copyOf(document, m_textItem);
  m_textItem->setDocument(copy);
  // Each edit sets a new copy: the one it replaces goes, later when the
  // caller handed back that very document.
  if (previous && previous != copy && previous->parent() == m_textItem) {
    if (previous == document) {
      previous->deleteLater();
    } else {
      delete previous;
    }
  }
  m_textItem->setTextWidth(unwrappedIdealWidth(document) + 2);
  const QRectF bounds = m_textItem->boundingRect();
  setRect(QRectF(m_rect.topLeft(), bounds.size()));
  connect(copy, &QTextDocument::contentsChanged, this, &TextObjectBase::contentsChanged, Qt::UniqueConnection);
}

bool TextObject::loadFile(const QString& path, handedtext::Judgement* judged) {
  const std::optional<QByteArray> read = readRegularFile(path, kMaxFileBytes);
  if (!read) return false;
  const QByteArray& bytes = *read;
  QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("ISO-8859-1"));
  const QString text = codec->toUnicode(bytes);
  const bool rich = Qt::mightBeRichText(text);
  const QString content = rich ? text : QTextCodec::codecForLocale()->toUnicode(bytes);
  const handedtext::Judgement judgement = handedtext::judge(content, rich);
  if (judged) *judged = judgement;
  if (!judgement.fits()) return false;
  if (rich)
    m_textItem->setHtml(content);
  else
    m_textItem->setPlainText(content);
  fitToText();
  return true;
}

// --- LinkerObject ------------------------------------------------------------------------

LinkerObject::LinkerObject(QGraphicsItem* parent) : TextObjectBase(parent) {
  setObjectType(LinkerObjectType);
  m_font.setUnderline(true);
  m_font.setPixelSize(20);
  m_textItem->setFont(m_font);
}

LinkerObject::~LinkerObject() = default;

void LinkerObject::writeExtra(QDataStream& s) const { writeFont(s, m_font); }

// The font read is kept but not given to the text item: the HTML carries
// its own formatting.
bool LinkerObject::readExtra(QDataStream& s) {
  QFont f;
  if (!readFont(s, f)) return false;
  m_font = f;
  return true;
}
