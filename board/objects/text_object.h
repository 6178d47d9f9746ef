// Rich text on the board: TextObject (inserted or typed text) and
// LinkerObject (the text of a dropped or pasted link, underlined). The text
// lives in a child text item; the object's rect follows the text.
#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include "board/objects/base_object.h"
#include "board/objects/common/handed_text.h"

class QGraphicsTextItem;

// A text document that loads nothing from disk: the HTML of a record comes
// from outside, and an <img src> naming a local file (a FIFO, a device, any
// picture of the reader) must not be read. Pictures embedded as data
// addresses, and the program's own resources, still show, within the
// board's picture caps (checked on the declared size, before decoding) and
// kMaxPixels for all the pictures of one document; a refused picture shows
// as a missing one does.
class SafeTextDocument : public QTextDocument {
  Q_OBJECT

 public:
  explicit SafeTextDocument(QObject* parent = nullptr);
  // A copy of `source` as a safe document (QTextDocument::clone makes a
  // plain one, which would load files).
  static SafeTextDocument* copyOf(const QTextDocument* source, QObject* parent);

  // Decoded pixels kept for the pictures of one document.
  static const qint64 kMaxPixels;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  QVariant loadPicture(const QUrl& name);

  // Each picture decoded once: Qt asks again at every layout and paint.
  QHash<QUrl, QVariant> m_pictures;
  qint64 m_pixels = 0;
};

// What TextObject and LinkerObject share.
class TextObjectBase : public BaseObject {
  Q_OBJECT

 public:
  explicit TextObjectBase(QGraphicsItem* parent = nullptr);
  ~TextObjectBase() override;

  // Sets rich text and sizes the object to it; afterwards the object grows
  // and shrinks with its text.
  void setHtml(const QString& html);
  QTextDocument* document() const;
  QGraphicsTextItem* textItem() const { return m_textItem; }

  // The text wraps at the rect's width.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  // Asks the view to edit the document in its text input window.
  void changeText(QTextDocument* document);

 public slots:
  void contentsChanged();

 protected:
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  // Ideal width + 2, the rect to the text item's bounds, and the follow-up
  // of content changes.
  void fitToText();
  virtual void writeExtra(QDataStream&) const {}
  virtual bool readExtra(QDataStream&) { return true; }

  QGraphicsTextItem* m_textItem = nullptr;  // child item, deleted with the object
};

class TextObject : public TextObjectBase {
  Q_OBJECT

 public:
  explicit TextObject(QGraphicsItem* parent = nullptr);
  ~TextObject() override;

  // Takes a copy of the document (the caller keeps its own).
  void setDocument(QTextDocument* document);
  // An ".html" or text file: rich text in the codec the HTML declares, else
  // plain text in the local 8-bit codec. Anything but a regular file of at
  // most kMaxFileBytes (a pipe, a device, a folder, a larger file, one that
  // grows while it is read) changes nothing and is never waited for; nor
  // does a text over the rule for handed text (then told in `judged`).
  bool loadFile(const QString& path, handedtext::Judgement* judged = nullptr);

  // The whole text is laid out on the board's thread. A page of 512 KiB of
  // table rows takes 4 s of that thread (about 6 s on two cores beside two
  // busy loops; 768 KiB takes 5.8 s, 1 MiB 8.8 s), a page of 2 MiB of plain
  // paragraphs 2.2 s: what the board answers within 10 s. A file is bound
  // by the same count as any other handed text.
  static constexpr qint64 kMaxFileBytes = handedtext::kMaxChars;
};

class LinkerObject : public TextObjectBase {
  Q_OBJECT

 public:
  explicit LinkerObject(QGraphicsItem* parent = nullptr);
  ~LinkerObject() override;

  // The font its record carries; the text's HTML holds its own formatting.
  QFont font() const { return m_font; }
  void setFont(const QFont& font) { m_font = font; }

 protected:
  void writeExtra(QDataStream& stream) const override;
  bool readExtra(QDataStream& stream) override;

 private:
  QFont m_font;
};
