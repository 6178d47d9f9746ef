// The overlay's host: a frameless, fully transparent dialog over the whole
// desktop, always on top, that holds the overlay's board view. However it
// closes (the close command, Escape, the window manager), the slide show
// ends as the close command ends it.
#pragma once

#include <QtWidgets/QDialog>

class PPT_GraphicsView;

class PPT_View : public QDialog {
  Q_OBJECT
 public:
  explicit PPT_View(QWidget* parent = nullptr);
  ~PPT_View() override;

  // False, with nothing shown, for a missing file or a presentation that
  // did not start; the caller then runs no host.
  bool openPresentation(const QString& path);
  void openScreenAnnotation();
  PPT_GraphicsView* graphicsView() const;

  void done(int result) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
