// MathObject: a formula given as MathML presentation markup.
//
// The base font size travels inside the markup, as the "mathsize" attribute
// of its root element, and the colour is the object's colour, so a formula
// read back from a record looks as it did when it was written.
#pragma once

#include <QString>

#include <memory>

#include "board/objects/base_object.h"

class MathmlDocument;

class MathObject : public BaseObject {
  Q_OBJECT

 public:
  explicit MathObject(QGraphicsItem* parent = nullptr);
  ~MathObject() override;

  // Stores and lays out the markup; false when it is not accepted (not
  // well-formed XML with the root element "math").
  bool setMathML(const QString& text);
  QString mathML() const { return m_mathML; }
  // Sizes below 8 are ignored. The rect is not changed.
  void setFontSize(int size);
  int fontSize() const;
  MathmlDocument* document() const { return m_document.get(); }

  // Keeps the position; the size is the formula's laid-out size.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  void setColor(const QColor& color) override;
  void setTransparence(double t) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

  // The point size the markup's root names in "mathsize" ("26pt", "26"),
  // or 0 when it names none that can be used.
  static int markupFontSize(const QString& mathml);
  // The markup with the root's "mathsize" set to the size in points.
  static QString withMarkupFontSize(const QString& mathml, int size);

 private:
  std::unique_ptr<MathmlDocument> m_document;
  QString m_mathML;
};
