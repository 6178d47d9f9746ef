// The transparent board view of the overlay. With a path it runs the
// presentation's slide show in the presentation application and keeps one
// page per slide visited, following the slide after its own previous and
// next commands; without one it keeps a single page over the desktop.
// Drawing modes, colour and width hold for every page; figure and line
// kinds and the page commands go to the page shown.
#pragma once

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsView>

#include <memory>

#include "platform/presentation/presentation.h"

class IntelligenceCurve;
class PageScene;
class PPT_Toolbar;
class QAction;

class PPT_GraphicsView : public QGraphicsView {
  Q_OBJECT
 public:
  PPT_GraphicsView(const QString& path, QWidget* parent);
  ~PPT_GraphicsView() override;

  // False when the presentation did not start (the error was shown).
  bool started() const { return started_; }
  bool isPresentation() const { return presentation_; }
  PPT_Toolbar* toolbar() const { return toolbar_; }
  const QList<PageScene*>& pages() const { return pages_; }
  PageScene* currentPage() const { return currentPage_; }
  int shownSlide() const { return shownSlide_; }
  QColor penColor() const { return penColor_; }
  double penWidth() const { return penWidth_; }
  int drawMode() const { return drawMode_; }

  void showSlide(int slide);
  // The slide the show is on; 0 when it does not answer.
  int currentSlide();
  void setPenColor(const QColor& color);
  void setDrawMode(int mode);
  void setPenWidth(double width);
  // Without a compositing manager the desktop mode shows this picture of
  // the desktop under the ink while expanded; null otherwise.
  QPixmap still() const { return still_; }
  // How long the desktop gets to repaint itself before the picture is taken.
  static constexpr int kStillDelayMs = 300;

  // Ends the slide show as the close command does: an application the
  // overlay started quits, one the user had running only loses the
  // overlay's presentation. Later calls do nothing.
  void endShow();

 public slots:
  void actionClicked(QAction* action);
  void iconClicked(bool collapsed);
  void moreColorSelected(const QColor& color);
  void figureRecognize(IntelligenceCurve* curve);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;

 private:
  void startPresentation(const QString& path);
  void startDesktop();
  void fail(const QString& text);
  PageScene* newPage();
  void makeToolbar(int y);
  // Desktop mode: only the toolbar takes input while it is collapsed.
  void updateInputRegion();
  void closeOverlay();
  // Desktop mode without a compositing manager: the overlay steps aside,
  // the desktop is pictured, and the picture goes under the ink.
  void takeStill();
  void setStill(const QPixmap& still);
  // The collapsed toolbar's logo, opaque pixels only, in `host`'s coordinates.
  QRegion logoRegion(QWidget* host) const;

  PPT_Toolbar* toolbar_ = nullptr;
  QList<PageScene*> pages_;
  PageScene* currentPage_ = nullptr;
  int shownSlide_ = -1;
  std::unique_ptr<platform::PresentationApp> application_;
  QColor penColor_{255, 0, 0};
  double penWidth_ = 3.0;
  int drawMode_ = 2;
  bool presentation_ = false;
  bool started_ = true;
  // Desktop mode on a screen without a compositing manager.
  bool opaqueScreen_ = false;
  bool stillTaken_ = false;
  int stillRequest_ = 0;
  QPixmap still_;
};
