// GraphicsWebView: a web view item whose selection is that of the object
// holding it, so a click into the page selects the object.
#pragma once

#include <QGraphicsWebView>

#include "board/objects/media/web_stage.h"

class GraphicsWebView : public QGraphicsWebView {
  Q_OBJECT

 public:
  explicit GraphicsWebView(QGraphicsItem* parent = nullptr);
  ~GraphicsWebView() override;

  // On a view's widget the page paints as the engine does; into anything
  // else (a thumbnail, an export, a printer) through its WebStage.
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  WebStage m_stage{WebStage::Rules::ViewViewport};
};
