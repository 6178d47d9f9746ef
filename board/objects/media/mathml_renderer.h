// MathmlDocument: lays out and paints MathML presentation markup offscreen.
//
// The markup is checked (well-formed XML whose root element is "math"),
// written out again element by element so nothing but MathML elements,
// attributes and escaped text reaches the web engine, and laid out in a web
// page with scripts, plug-ins, images and network access off. Local content
// lays out synchronously, so the size is known as soon as the content is set.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QWebPage;
class WebStage;

class MathmlDocument {
 public:
  MathmlDocument();
  ~MathmlDocument();
  MathmlDocument(const MathmlDocument&) = delete;
  MathmlDocument& operator=(const MathmlDocument&) = delete;

  // False (and nothing shown) for markup that is not accepted.
  bool setContent(const QString& mathml);
  bool hasContent() const { return !m_body.isEmpty(); }

  int baseFontPointSize() const { return m_pointSize; }
  void setBaseFontPointSize(int size);
  QColor foregroundColor() const { return m_color; }
  void setForegroundColor(const QColor& color);

  // Lays the content out again with the current size and colour.
  void layout();
  // Laid-out size in whole pixels; empty without content.
  QSize size() const { return m_size; }
  // Paints the formula with its top-left at pos, on a widget or into
  // anything else (a picture, a printer).
  void paint(QPainter* painter, const QPointF& pos) const;

  // The markup rebuilt from its elements, attributes and text; empty when
  // not accepted (also beyond 1 Mi characters). Comments, processing instructions and DTDs are dropped.
  static QString normalizedMarkup(const QString& mathml);
  static bool isAccepted(const QString& mathml) { return !normalizedMarkup(mathml).isEmpty(); }

 private:
  QString m_body;
  int m_pointSize = 16;
  QColor m_color = Qt::black;
  QSize m_size;
  QPointF m_origin;
  std::unique_ptr<QWebPage> m_page;
  std::unique_ptr<WebStage> m_stage;
};
