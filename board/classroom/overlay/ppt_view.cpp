/*
 * A frameless, see-through dialog covering the desktop that hosts one overlay graphics view,
 * either over a presentation file or over the bare screen. The view is created as the dialog's
 * child and deletes itself when closed. done() and the destructor each ask the view, when there is
 * one, to end its show.
 */
#include "board/classroom/overlay/ppt_view.h"

#include <QtCore/QFileInfo>
#include <QtGui/QPainter>

#include "board/classroom/overlay/ppt_graphics_view.h"
#include "board/objects/common/file_helpers.h"

PPT_View::PPT_View(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setGeometry(0, 0, desktopWidth(), desktopHeight());
}

PPT_View::~PPT_View() {
  if (PPT_GraphicsView* view = graphicsView()) view->endShow();
}

PPT_GraphicsView* PPT_View::graphicsView() const {
  return findChild<PPT_GraphicsView*>(QString(), Qt::FindDirectChildrenOnly);
}

bool PPT_View::openPresentation(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  auto* view = new PPT_GraphicsView(path, this);
  // A view whose show did not start is deleted at once, so graphicsView() finds nothing.
  if (!view->started()) {
    delete view;
    return false;
  }
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->showFullScreen();
  return true;
}

void PPT_View::openScreenAnnotation() {
  auto* view = new PPT_GraphicsView(QString(), this);
  view->setAttribute(Qt::WA_DeleteOnClose);
  view->showFullScreen();
}

void PPT_View::done(int result) {
  if (PPT_GraphicsView* view = graphicsView()) view->endShow();
  QDialog::done(result);
}

void PPT_View::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the back buffer with fully transparent white instead of blending over it,
  // so the translucent dialog shows what lies beneath.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), QColor(255, 255, 255, 0));
}
