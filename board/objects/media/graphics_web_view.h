// GraphicsWebView: a web view item whose selection is that of the object
// holding it, so a click into the page selects the object.
#pragma once

#include <QGraphicsWebView>

class GraphicsWebView : public QGraphicsWebView {
  Q_OBJECT

 public:
  explicit GraphicsWebView(QGraphicsItem* parent = nullptr);
  ~GraphicsWebView() override;

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
};
