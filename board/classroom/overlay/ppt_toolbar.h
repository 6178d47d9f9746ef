// The overlay's small toolbar: the logo, the functions chosen for the
// customisable toolbar, in presentation mode the previous and next slide
// buttons, then the colour and width menus and the close button. It is
// dragged by any part that is not a button; a click on the logo collapses
// it to the logo alone or expands it again.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

class MyIconStyle;
class QAction;
class QLabel;
class ToolbarEx;

class PPT_Toolbar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 42;
  static constexpr int kCollapsedWidth = 46;
  static const char* const kDefaultCatalogue;

  // `catalogue`: the function list the selected ids are looked up in.
  PPT_Toolbar(bool presentation, QWidget* parent, const QString& catalogue = QString::fromLatin1(kDefaultCatalogue));
  ~PPT_Toolbar() override;

  ToolbarEx* bar() const { return bar_; }
  QLabel* logo() const { return logo_; }
  int fullWidth() const { return fullWidth_; }
  bool isCollapsed() const { return width() == kCollapsedWidth; }

 signals:
  void actionClicked(QAction* action);
  void iconClicked(bool collapsed);

 public slots:
  void slotActionClicked(QAction* action);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void addCustomActions(const QString& catalogue, const QStringList& selection);

  ToolbarEx* bar_ = nullptr;
  QLabel* logo_ = nullptr;
  int pressX_ = 0;
  int pressY_ = 0;
  int parentPressX_ = 0;
  int parentPressY_ = 0;
  int fullWidth_ = 0;
  std::unique_ptr<MyIconStyle> style_;
};
