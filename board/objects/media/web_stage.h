// WebStage: draws a web page's frame into any painter. The style sheet's
// style draws the page's form controls (text fields, text areas) only for a
// widget and ends the program on a painter of none: a picture, a printer,
// an export. Away from a widget the frame therefore paints on a hidden
// widget of its own, rendered into the painter. Every drawer of web content
// (web objects, formulas) goes through here.
//
// The hidden widget lies unmoved on the painter's device, and the frame
// paints with the painter's transform itself: a painter on a widget rendered
// elsewhere carries what it inherits as a redirection, and a PDF or print
// painter lays its earlier clips again through that redirection twice at
// every restore, so after the first control everything was scaled twice and
// clipped away.
#pragma once

#include <QRegion>
#include <QTransform>
#include <QWebFrame>

#include <memory>

class QPainter;
class QWidget;

class WebStage {
 public:
  // Whose rules of the style sheet the controls follow away from a widget:
  // those of a board view's viewport, so a web object's page looks as the
  // view shows it, or those of a widget of its own, as a formula's preview
  // shows it.
  enum class Rules { ViewViewport, OwnWidget };

  explicit WebStage(Rules rules);
  ~WebStage();
  WebStage(const WebStage&) = delete;
  WebStage& operator=(const WebStage&) = delete;

  // The painter paints on a widget, where the frame may paint itself.
  static bool onWidget(const QPainter* painter);

  // As QWebFrame::render: `clip` of the frame (its own coordinates) drawn
  // with `layers` at the painter's origin, on a widget or anywhere else.
  void render(QPainter* painter, QWebFrame* frame, QWebFrame::RenderLayers layers, const QRegion& clip);

  // What the hidden widget paints while a render is under way.
  struct Shown {
    QWebFrame* frame = nullptr;
    QWebFrame::RenderLayers layers = QWebFrame::AllLayers;
    QRegion clip;          // of the frame, its own coordinates
    QTransform transform;  // from the frame to the device
  };

 private:
  Rules m_rules;
  Shown m_shown;
  std::unique_ptr<QWidget> m_host;  // made at the first paint away from a widget
  QWidget* m_canvas = nullptr;      // the host's widget the frame paints on
};
