/*
 * Shows a MathML formula as an image at the object's position, with the object's size taken from
 * the laid-out formula. The base font size is read from and written back into the markup's root
 * "mathsize" attribute, so the stored string alone carries it; colour and transparency are pushed
 * into the layout document. Setting markup, size or colour relayouts the document, and each paint
 * renders it afresh into a transparent image.
 */
#include "board/objects/math_object.h"

#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/mathml_renderer.h"
#include "board/objects/media/media_rules.h"

namespace {
constexpr int kMinFontSize = 8;
// Beyond this a formula's image would exceed any screen many times over.
constexpr int kMaxFontSize = 400;
}  // namespace

MathObject::MathObject(QGraphicsItem* parent)
    : BaseObject(parent), m_document(std::make_unique<MathmlDocument>()) {
  setObjectType(MathObjectType);
}

MathObject::~MathObject() = default;

int MathObject::markupFontSize(const QString& mathml) {
  QXmlStreamReader reader(mathml);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    // Only the first start element, the root, is looked at: the loop returns on it.
    const QString value = reader.attributes().value(QStringLiteral("mathsize")).toString().trimmed();
    // Accepts one to four digits with an optional "pt": "26pt" gives 26, while "12px", "" or a
    // missing attribute give no match and so 0.
    static const QRegularExpression pointSize(QStringLiteral("^(\\d{1,4})(pt)?$"));
    const QRegularExpressionMatch m = pointSize.match(value);
    if (!m.hasMatch()) return 0;
    const int size = m.captured(1).toInt();
    // In-range sizes only: "7" and "900" both give 0.
    return size >= kMinFontSize && size <= kMaxFontSize ? size : 0;
  }
  return 0;
}

QString MathObject::withMarkupFontSize(const QString& mathml, int size) {
  // Rewrites the root's start tag only; the rest of the markup stays as given.
  QXmlStreamReader reader(mathml);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    // After reading a start element the reader's offset is just past its '>', so the tag runs from
    // the last '<' before it.
    const qint64 tagEnd = reader.characterOffset();  // just past the root's '>'
    if (tagEnd <= 0 || tagEnd > mathml.size()) return mathml;
    const int tagStart = mathml.lastIndexOf(QLatin1Char('<'), int(tagEnd) - 1);
    if (tagStart < 0) return mathml;
    QString tag = mathml.mid(tagStart, int(tagEnd) - tagStart);
    static const QRegularExpression existing(QStringLiteral("\\smathsize\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    // Any earlier mathsize is dropped so the attribute is never doubled.
    tag.remove(existing);
    const bool selfClosing = tag.endsWith(QLatin1String("/>"));
    tag.chop(selfClosing ? 2 : 1);
    // For `<math display="block">` and size 30 the tag becomes `<math display="block"
    // mathsize="30pt">`; a self-closing root keeps its "/>".
    tag += QStringLiteral(" mathsize=\"%1pt\"").arg(size) + (selfClosing ? QStringLiteral("/>") : QStringLiteral(">"));
    return mathml.left(tagStart) + tag + mathml.mid(int(tagEnd));
  }
  return mathml;
}

bool MathObject::setMathML(const QString& text) {
  // The text is kept even when the document rejects it.
  m_mathML = text;
  const int size = markupFontSize(text);
  // The size is applied before setContent so the first layout already uses it.
  if (size > 0) m_document->setBaseFontPointSize(size);
  const bool accepted = m_document->setContent(text);
  update();
  return accepted;
}

int MathObject::fontSize() const { return m_document->baseFontPointSize(); }

void MathObject::setFontSize(int size) {
  if (size < kMinFontSize) return;
  // Too-large sizes are clamped, not ignored: 500 becomes 400.
  size = qMin(size, kMaxFontSize);
  m_document->setBaseFontPointSize(size);
  // The size goes into the markup so the record carries it.
  if (MathmlDocument::isAccepted(m_mathML)) m_mathML = withMarkupFontSize(m_mathML, size);
  m_document->layout();
  update();
}

void MathObject::setColor(const QColor& color) {
  // The document is laid out again in the new colour before the base stores it.
  m_document->setForegroundColor(color);
  m_document->layout();
  BaseObject::setColor(color);
}

// The alpha lives in the colour, and the formula is drawn in that colour.
void MathObject::setTransparence(double t) {
  BaseObject::setTransparence(t);
  m_document->setForegroundColor(m_color);
  update();
}

void MathObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  // Only the position is taken from the argument; width and height come from the formula's layout.
  const QSize size = m_document->size();
  const QRectF r(rect.topLeft(), QSizeF(size.width(), size.height()));
  m_rect = r;
  outlinePath = QPainterPath();
  outlinePath.addRect(r);
  update();
  BaseObject::setRect(r);
}

void MathObject::write(QDataStream& s) const {
  BaseObject::write(s);
  handedtext::writeMarkup(s, m_mathML, true, translateText(750, QStringLiteral("A formula")), StreamLimits::kMaxStringChars,
              [] { return translateText(700, QStringLiteral("Characters of one formula")); });
}

bool MathObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  QString text;
  if (!handedtext::readMarkup(s, text, true, translateText(750, QStringLiteral("A formula")))) return false;
  m_mathML = text;
  const int size = markupFontSize(text);
  if (size > 0) m_document->setBaseFontPointSize(size);
  // The colour read by the base record is given to the document before the content is laid out.
  m_document->setForegroundColor(m_color);
  m_document->setContent(text);
  update();
  return true;
}

QPainterPath MathObject::shape() const { return mediaShape(this); }

void MathObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  const QSize size = m_document->size();
  if (!size.isEmpty()) {
    // A fully transparent image keeps the board visible around the glyphs.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 255, 0));
    {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing, true);
      m_document->paint(&p, QPointF(0, 0));
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image is placed on whole pixels, as heldPixel gives, so its pixels are not resampled.
    painter->drawImage(QPoint(heldPixel(m_rect.x()), heldPixel(m_rect.y())), image);
    painter->restore();
  }
  BaseObject::paint(painter, option, widget);
}
