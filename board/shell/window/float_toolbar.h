// The floating toolbar of full-screen mode: a translucent window that stays on
// top with the two toolbars of the menu file's `floatToolbars` section, a logo
// and three round buttons (collapse, orientation, file menu). It is dragged by
// any free spot; a press that moves less than 10 px is a click on what lies
// under the release point. Collapsing by the logo also hides the main window,
// so the desktop can be used while the logo stays; the logo brings both back.
// Every command chosen on it leaves through actionSignals, once.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QVector>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class CommandRouter;
class MenuEx;
class QAction;
class ToolbarEx;

class FloatToolbar : public QWidget {
  Q_OBJECT
 public:
  enum Orientation { Vertical = 0, Horizontal = 1 };

  // Where everything sits in one orientation (window coordinates).
  struct Layout {
    QSize expanded;
    QRect top;  // the toolbars reach past the window's edge and are clipped
    QRect bottom;
    QRect logo;  // the ellipse behind the logo
    QPoint logoPixmap;
    QRect collapseButton;
    QRect orientationButton;
    QRect menuButton;
    QSize collapsed;
  };
  static const Layout& layoutOf(Orientation orientation);
  // The sizes one animation passes through from `from` to `to`: each side
  // moves by a tenth of its distance (at least 1) and stops at its target.
  static QVector<QSize> animationSteps(const QSize& from, const QSize& to);

  // The click rectangles the last paint stored; empty before the first.
  struct HitRects {
    QRect collapseButton;
    QRect orientationButton;
    QRect menuButton;
    QRect logo;
  };

  explicit FloatToolbar(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Builds from another menu file (tests); the board uses ":/UI/main_ch.xml".
  FloatToolbar(const QString& menuFilePath, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
  ~FloatToolbar() override;

  // The logo's action: collapse and hide the main window, or expand and show it.
  void toggleExpanded();
  // Animated on the UI thread; returns when the last step is painted.
  void setCollapsed(bool collapse);
  void switchLayout();
  void enableAction(int id, bool enabled);
  // The toolbars only; the file menu keeps its texts.
  void retranslate();
  void setMainWindow(QWidget* window) { mainWindow_ = window; }

  bool isCollapsed() const { return collapsed_; }
  Orientation orientation() const { return orientation_; }
  bool isDragging() const { return dragging_; }
  ToolbarEx* topToolbar() const { return top_; }
  ToolbarEx* bottomToolbar() const { return bottom_; }
  MenuEx* fileMenu() const { return fileMenu_; }
  const HitRects& hitRects() const { return hits_; }

 signals:
  void actionSignals(QAction* action);

 public slots:
  void actionClicked(QAction* action);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void buildToolbars(const QString& menuFilePath);
  void applyLayout();
  void click(const QPoint& at);

  ToolbarEx* top_ = nullptr;
  ToolbarEx* bottom_ = nullptr;
  MenuEx* fileMenu_ = nullptr;
  QPixmap logo_;
  QPoint pressLocal_;
  QPoint pressInParent_;
  bool dragging_ = false;
  bool collapsed_ = false;
  QPointer<QWidget> mainWindow_;
  Orientation orientation_ = Horizontal;
  HitRects hits_;
  CommandRouter* router_ = nullptr;
};
