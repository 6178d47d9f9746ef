/*
 * Checks MathML markup and rebuilds it through an XML reader and writer. The result is wrapped in
 * a small HTML page with the chosen point size and colour, laid out in an offscreen QWebPage whose
 * network requests are all refused, and the laid-out math element is painted through a WebStage.
 * The setters only store values, so layout must run before paint to pick them up. layout records
 * the element's size and top-left, and paint uses them to shift the painter and bound the rendered
 * region.
 */
#include "board/objects/media/mathml_renderer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPalette>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "board/objects/media/web_stage.h"

namespace {

// Formulas are drawn from their own markup only: every request the page
// would make (images, style sheets, fonts named by address) is refused.
class NoNetwork : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override {
    Q_UNUSED(request);
    // Every request is redirected to an address of a scheme the base manager does not serve, so no
    // fetch takes place.
    return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl(QStringLiteral("refused:"))), data);
  }
};

// Deep enough for any formula, shallow enough for the engine's layout.
constexpr int kMaxDepth = 256;
// Far beyond any formula typed or pasted; a record carrying more is kept but
// not laid out, so the engine never spends minutes on it.
constexpr int kMaxMarkupChars = 1 << 20;
constexpr int kLayoutSide = 8192;

}  // namespace

MathmlDocument::MathmlDocument() : m_stage(std::make_unique<WebStage>(WebStage::Rules::OwnWidget)) {}
MathmlDocument::~MathmlDocument() = default;

QString MathmlDocument::normalizedMarkup(const QString& mathml) {
  // Over-long markup is treated like rejected markup.
  if (mathml.size() > kMaxMarkupChars) return QString();
  QXmlStreamReader reader(mathml);
  QString out;
  QXmlStreamWriter writer(&out);
  int depth = 0;
  bool sawRoot = false;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::StartElement: {
        if (depth == 0) {
          // A second top-level element, or a root not named "math", rejects the whole input.
          if (sawRoot || reader.qualifiedName() != QLatin1String("math")) return QString();
          sawRoot = true;
        }
        // For example, 257 nested elements are rejected.
        if (++depth > kMaxDepth) return QString();
        // Only names and attribute values are copied; the writer escapes them, so text cannot
        // become markup.
        writer.writeStartElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& a : reader.attributes()) {
          writer.writeAttribute(a.qualifiedName().toString(), a.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        --depth;
        writer.writeEndElement();
        break;
      case QXmlStreamReader::Characters:
        // Text outside the root, such as surrounding whitespace, is dropped.
        if (depth > 0) writer.writeCharacters(reader.text().toString());
        break;
      case QXmlStreamReader::EntityReference:
        // An undeclared entity is an error below; a declared one is dropped.
        break;
      default: break;
    }
  }
  // An error anywhere discards everything written so far; input without any element has no root
  // and is rejected.
  if (reader.hasError() || !sawRoot) return QString();
  return out;
}

bool MathmlDocument::setContent(const QString& mathml) {
  m_body = normalizedMarkup(mathml);
  layout();
  // layout also runs for rejected markup, so the old size and page are cleared.
  return !m_body.isEmpty();
}

void MathmlDocument::setBaseFontPointSize(int size) {
  // A non-positive size is ignored; the new size is used at the next layout.
  if (size > 0) m_pointSize = size;
}

void MathmlDocument::setForegroundColor(const QColor& color) {
  if (color.isValid()) m_color = color;
}

void MathmlDocument::layout() {
  m_size = QSize();
  m_origin = QPointF();
  if (m_body.isEmpty()) {
    m_page.reset();
    return;
  }
  // The page is created once and reused by later layouts, so its settings are applied only here.
  if (!m_page) {
    m_page = std::make_unique<QWebPage>();
    QWebSettings* s = m_page->settings();
    s->setAttribute(QWebSettings::JavascriptEnabled, false);
    s->setAttribute(QWebSettings::PluginsEnabled, false);
    s->setAttribute(QWebSettings::AutoLoadImages, false);
    s->setAttribute(QWebSettings::DeveloperExtrasEnabled, false);
    s->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebSettings::LocalContentCanAccessFileUrls, false);
    m_page->setNetworkAccessManager(new NoNetwork(m_page.get()));
    QPalette palette = m_page->palette();
    // The transparent base lets only the formula show over whatever lies beneath it.
    palette.setBrush(QPalette::Base, Qt::transparent);
    m_page->setPalette(palette);
    m_page->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    m_page->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    m_page->setViewportSize(QSize(kLayoutSide, kLayoutSide));
  }
  const QString html =
      QStringLiteral(
          "<!DOCTYPE html><html><head><meta charset='utf-8'><style>"
          "html,body{margin:0;padding:0;background:transparent;}"
          "math{display:inline-block;margin:0;font-size:%1pt;color:%2;}"
          "</style></head><body>%3</body></html>")
          .arg(m_pointSize)
          .arg(m_color.name())
          .arg(m_body);
  m_page->mainFrame()->setHtml(html, QUrl(QStringLiteral("about:blank")));
  const QWebElement math = m_page->mainFrame()->findFirstElement(QStringLiteral("math"));
  // Without a math element, the size stays empty and paint draws nothing.
  if (math.isNull()) return;
  const QRect g = math.geometry();
  m_size = g.size();
  m_origin = g.topLeft();
}

void MathmlDocument::paint(QPainter* painter, const QPointF& pos) const {
  if (!m_page || m_size.isEmpty()) return;
  painter->save();
  // With the origin at (0,3) and pos at (10,10), the painter is translated by (10,7), so the
  // element's top-left lands on pos.
  painter->translate(pos - m_origin);
  // Alpha of the colour: the engine draws text opaque, so the layer fades it.
  if (m_color.alpha() < 255) painter->setOpacity(painter->opacity() * m_color.alphaF());
  // Only the element's rectangle is rendered, not the large layout viewport.
  m_stage->render(painter, m_page->mainFrame(), QWebFrame::ContentsLayer, QRegion(QRect(m_origin.toPoint(), m_size)));
  painter->restore();
}
