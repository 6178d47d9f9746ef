/*
 * Builds a flat OpenDocument text file with one paragraph per picture by copying the template's
 * picture paragraph. A single `QXmlStreamReader` pass checks that the template is well-formed,
 * that both paragraph styles are defined and where the paragraph holding the `PagePicture` frame
 * lies, keeping character offsets in `Prototype`. The output is then spliced together: template
 * text before that paragraph, one edited copy of the paragraph per picture with the image embedded
 * as base64, and the template text after it.
 */
#include "platform/office/picture_document.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>

#include <cmath>

namespace platform {
namespace {

const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kDraw = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kSvg = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");

// A length in centimetres; NaN when it is not one.
double centimetres(const QString& length) {
  // Only non-negative plain numbers with cm, mm, in or pt match. For example, "15mm" gives 1.5,
  // "1in" gives 2.54 and "72pt" gives 2.54.
  static const QRegularExpression form(QStringLiteral("^\\s*([0-9]*\\.?[0-9]+)\\s*(cm|mm|in|pt)\\s*$"));
  const QRegularExpressionMatch m = form.match(length);
  if (!m.hasMatch()) return NAN;
  const double v = m.captured(1).toDouble();
  const QString unit = m.captured(2);
  if (unit == QLatin1String("cm")) return v;
  if (unit == QLatin1String("mm")) return v / 10;
  if (unit == QLatin1String("in")) return v * 2.54;
  return v * 2.54 / 72;
}

// Three decimals: 13.5 becomes "13.500cm".
QString cm(double v) { return QString::number(v, 'f', 3) + QStringLiteral("cm"); }

// The start tag with the attribute set to `value` (added when missing).
QString withAttribute(QString tag, const QString& name, const QString& value) {
  // The pattern matches the attribute with either quote style. Capture 2 is the quoted value, so
  // only the value is replaced.
  const QRegularExpression existing(QStringLiteral("(\\s") + QRegularExpression::escape(name) +
                                    QStringLiteral("\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
  const QString quoted = QLatin1Char('"') + value.toHtmlEscaped() + QLatin1Char('"');
  const QRegularExpressionMatch m = existing.match(tag);
  if (m.hasMatch()) return tag.replace(m.capturedStart(2), m.capturedLength(2), quoted);
  // When the attribute is new, it is inserted before "/>" in a self-closing tag, otherwise before
  // ">". For example, "<text:p>" becomes "<text:p text:style-name=\"PagePicture\">".
  const int end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
  return tag.insert(end, QLatin1Char(' ') + name + QLatin1Char('=') + quoted);
}

// Where the picture paragraph lies in the template, in characters.
struct Prototype {
  int paragraphStart = -1;
  int frameStart = -1;
  int frameTagEnd = -1;
  int frameEnd = -1;  // after the frame's end tag
  int paragraphEnd = -1;
  bool frameEmpty = false;  // "<draw:frame .../>"
  double width = NAN;
  double height = NAN;
};

}  // namespace

QByteArray buildPictureDocument(const QByteArray& templateXml, const QList<DocumentPicture>& pictures,
                                QString* error) {
  // `error` may be null; the reason is then dropped and only the empty result reports failure.
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return QByteArray();
  };
  if (templateXml.size() > kMaxTemplateBytes) return fail(QStringLiteral("template too large"));
  if (pictures.isEmpty()) return fail(QStringLiteral("no pictures"));
  const QString text = QString::fromUtf8(templateXml);

  // One pass over the template: well-formed, both styles defined, and the
  // picture paragraph found by its frame's name.
  QXmlStreamReader reader(text);
  Prototype p;
  QList<int> paragraphs;  // start offsets of the open paragraphs
  int frameDepth = 0;     // open frames inside the picture frame, itself included
  int paragraphDepth = -1;
  bool plain = false;
  bool breaking = false;
  while (!reader.atEnd()) {
    // The offset before `readNext` is where the next token starts, so it marks the start of a
    // `text:p` or `draw:frame` tag.
    const int before = int(reader.characterOffset());
    reader.readNext();
    if (reader.isStartElement()) {
      const QXmlStreamAttributes a = reader.attributes();
      if (reader.namespaceUri() == kStyle && reader.name() == QLatin1String("style") &&
          a.value(kStyle, QStringLiteral("family")) == QLatin1String("paragraph")) {
        plain |= a.value(kStyle, QStringLiteral("name")) == QLatin1String("PagePicture");
        breaking |= a.value(kStyle, QStringLiteral("name")) == QLatin1String("PagePictureBreak");
      } else if (reader.namespaceUri() == kText && reader.name() == QLatin1String("p")) {
        paragraphs.append(before);
      } else if (reader.namespaceUri() == kDraw && reader.name() == QLatin1String("frame")) {
        // Once the picture frame is open, nested frames only raise the depth, so the matching end
        // tag can be found.
        if (frameDepth > 0) {
          ++frameDepth;
        } else if (p.frameStart < 0 && !paragraphs.isEmpty() &&
                   a.value(kDraw, QStringLiteral("name")) == QLatin1String("PagePicture")) {
          p.paragraphStart = paragraphs.last();
          // The paragraph's depth is recorded so that only the end of that same paragraph sets
          // `paragraphEnd`, and not the end of a paragraph nested in the frame.
          paragraphDepth = paragraphs.size();
          p.frameStart = before;
          p.frameTagEnd = int(reader.characterOffset());
          // A self-closing frame has no children; it is turned into an open tag below.
          p.frameEmpty = text.midRef(before, p.frameTagEnd - before).trimmed().endsWith(QLatin1String("/>"));
          p.width = centimetres(a.value(kSvg, QStringLiteral("width")).toString());
          p.height = centimetres(a.value(kSvg, QStringLiteral("height")).toString());
          frameDepth = 1;
        }
      }
    } else if (reader.isEndElement()) {
      if (reader.namespaceUri() == kDraw && reader.name() == QLatin1String("frame") && frameDepth > 0) {
        // `frameEnd` is the offset just after the picture frame's own end tag.
        if (--frameDepth == 0) p.frameEnd = int(reader.characterOffset());
      } else if (reader.namespaceUri() == kText && reader.name() == QLatin1String("p") && !paragraphs.isEmpty()) {
        // The first end of a paragraph at the recorded depth after the frame closes the picture
        // paragraph; `paragraphEnd < 0` keeps later ones from moving it.
        if (paragraphs.size() == paragraphDepth && p.paragraphEnd < 0) p.paragraphEnd = int(reader.characterOffset());
        paragraphs.removeLast();
      }
    }
  }
  if (reader.hasError()) return fail(QStringLiteral("template: ") + reader.errorString());
  if (!plain || !breaking) return fail(QStringLiteral("template lacks the page picture styles"));
  if (p.frameStart < 0 || p.frameEnd < 0 || p.paragraphEnd < 0)
    return fail(QStringLiteral("template has no picture frame in a paragraph"));
  // Written as negated comparisons so that NaN, from a missing or unparsable size, is rejected
  // along with zero.
  if (!(p.width > 0) || !(p.height > 0)) return fail(QStringLiteral("the picture frame has no size"));

  // `head` runs from the paragraph's start tag up to the frame, and `tail` from after the frame
  // through the paragraph's end tag. The frame's original children are not copied; each copy gets
  // a new image.
  const QString head = text.mid(p.paragraphStart, p.frameStart - p.paragraphStart);
  QString frameTag = text.mid(p.frameStart, p.frameTagEnd - p.frameStart);
  // The "/>" is replaced with ">" because each copy is followed by an image and an explicit
  // "</draw:frame>".
  if (p.frameEmpty) frameTag = frameTag.trimmed().chopped(2) + QLatin1Char('>');
  const QString tail = text.mid(p.frameEnd, p.paragraphEnd - p.frameEnd);

  QByteArray out;
  // The reserve is only an estimate; the base64 data grows the buffer as needed.
  out.reserve(templateXml.size() + pictures.size() * 64);
  out += text.left(p.paragraphStart).toUtf8();
  for (int i = 0; i < pictures.size(); ++i) {
    const DocumentPicture& picture = pictures.at(i);
    if (picture.png.isEmpty() || picture.size.isEmpty()) return fail(QStringLiteral("empty picture"));
    // The page width, unless the picture would then be taller than the box.
    double w = p.width;
    double h = w * picture.size.height() / picture.size.width();
    if (h > p.height) {
      h = p.height;
      w = h * picture.size.width() / picture.size.height();
    }
    // Only the paragraph's start tag, up to its first ">", gets the new style.
    const int headTagEnd = head.indexOf(QLatin1Char('>')) + 1;
    // Every paragraph but the last gets `PagePictureBreak`, so each picture lands on its own page
    // without a trailing break after the last one.
    QString paragraph = withAttribute(head.left(headTagEnd), QStringLiteral("text:style-name"),
                                      i + 1 < pictures.size() ? QStringLiteral("PagePictureBreak")
                                                              : QStringLiteral("PagePicture")) +
                        head.mid(headTagEnd);
    // Each frame is named `PagePicture1`, `PagePicture2`, ... so every copy has its own name.
    QString frame = withAttribute(frameTag, QStringLiteral("draw:name"), QStringLiteral("PagePicture%1").arg(i + 1));
    frame = withAttribute(frame, QStringLiteral("svg:width"), cm(w));
    frame = withAttribute(frame, QStringLiteral("svg:height"), cm(h));
    out += paragraph.toUtf8();
    out += frame.toUtf8();
    out += "<draw:image><office:binary-data>";
    out += picture.png.toBase64();
    out += "</office:binary-data></draw:image></draw:frame>";
    out += tail.toUtf8();
  }
  // The rest of the template after the picture paragraph is copied unchanged.
  out += text.mid(p.paragraphEnd).toUtf8();
  return out;
}

}  // namespace platform
