#include "board/objects/text_object.h"

#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QTextCodec>
#include <QTextDocument>

#include "board/objects/common/safe_stream.h"
#include "board/objects/media/media_rules.h"

// --- TextObjectBase ---------------------------------------------------------------

TextObjectBase::TextObjectBase(QGraphicsItem* parent) : BaseObject(parent) {
  m_textItem = new QGraphicsTextItem(this);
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
  QTextDocument scratch;
  scratch.setDefaultFont(doc->defaultFont());
  scratch.setHtml(doc->toHtml());
  return scratch.toHtml();
}

void TextObjectBase::write(QDataStream& s) const {
  BaseObject::write(s);
  s << stableHtml(m_textItem->document());
  writeExtra(s);
}

bool TextObjectBase::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  QString html;
  if (!readString(s, html) || !readExtra(s)) return false;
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
  QTextDocument* copy = document->clone(m_textItem);
  m_textItem->setDocument(copy);
  m_textItem->setTextWidth(unwrappedIdealWidth(document) + 2);
  const QRectF bounds = m_textItem->boundingRect();
  setRect(QRectF(m_rect.topLeft(), bounds.size()));
  connect(copy, &QTextDocument::contentsChanged, this, &TextObjectBase::contentsChanged, Qt::UniqueConnection);
}

bool TextObject::loadFile(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  if (file.size() > kMaxFileBytes) return false;
  const QByteArray bytes = file.read(kMaxFileBytes);
  QTextCodec* codec = QTextCodec::codecForHtml(bytes, QTextCodec::codecForName("ISO-8859-1"));
  const QString text = codec->toUnicode(bytes);
  if (Qt::mightBeRichText(text)) {
    m_textItem->setHtml(text);
  } else {
    m_textItem->setPlainText(QTextCodec::codecForLocale()->toUnicode(bytes));
  }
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

void LinkerObject::writeExtra(QDataStream& s) const { s << m_font; }

// The font read is kept but not given to the text item: the HTML carries
// its own formatting.
bool LinkerObject::readExtra(QDataStream& s) {
  QFont f;
  if (!readFont(s, f)) return false;
  m_font = f;
  return true;
}
