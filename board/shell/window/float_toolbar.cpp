/*
 * Builds and runs the floating toolbar window. The constructor reads the menu file into two
 * ToolbarEx bars and a fixed file menu, and sends every command through a CommandRouter to
 * actionClicked. actionClicked emits actionSignals for plain actions and pops up the menu of any
 * action that carries one. The two Layout tables give every rectangle for each orientation.
 * paintEvent draws the frame and round buttons and stores their hit rectangles, and click() tests
 * those rectangles after a short mouse release, so clicks only work once a paint has run.
 * setCollapsed resizes the window step by step and repaints synchronously at each step.
 */
#include "board/shell/window/float_toolbar.h"

#include <QtCore/QLineF>
#include <QtCore/QThread>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cstdlib>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/shell/window/command_router.h"
#include "board/shell/window/menu_file.h"

namespace {

const QString kIconFolder = QStringLiteral(":/UI/Icon/");

// Corners inclusive, as the layout is drawn.
QRect corners(int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); }

// Fields follow Layout's order. The toolbar rows use inclusive corners, so corners(15, 45, 476,
// 90) is 462 by 46 pixels.
const FloatToolbar::Layout kHorizontal = {
    QSize(462, 142),
    corners(15, 45, 476, 90),
    corners(15, 90, 476, 135),
    corners(15, 12, 94, 51),
    QPoint(36, 0),
    corners(106, 18, 133, 45),
    corners(146, 18, 173, 45),
    corners(186, 18, 213, 45),
    QSize(96, 53),
};

// Upright, the two toolbars are columns side by side and the three buttons form a row under the
// logo. The collapsed width equals the expanded width.
const FloatToolbar::Layout kVertical = {
    QSize(120, 530),
    corners(15, 87, 60, 616),
    corners(60, 87, 105, 616),
    corners(20, 12, 99, 51),
    QPoint(46, 0),
    corners(6, 56, 33, 83),
    corners(46, 56, 73, 83),
    corners(86, 56, 113, 83),
    QSize(120, 53),
};

struct FileEntry {
  int id;
  const char* text;
  const char* icon;
};
// Each id is both the action's id and the key passed to translateText with the default text.
const FileEntry kFileEntries[] = {
    {2, "New File", "file_new.png"},     {3, "Open File", "file_open.png"}, {4, "Save", "file_save.png"},
    {5, "Save As", "file_saveas.png"},   {6, "Import", "file_import.png"},  {7, "Export", "file_export.png"},
    {8, "Print Page", "file_printpage.png"}, {10, "Exit", "file_exit.png"},
};

// An empty name gives a null icon instead of a path that names the folder itself.
QIcon icon(const QString& name) { return name.isEmpty() ? QIcon() : QIcon(kIconFolder + name); }

// Menus keep using their style while they are destroyed: one for the
// application's life.
MyIconStyle* iconStyle() {
  // If the style is ever destroyed, the QPointer goes null and a new style is made on the next
  // call.
  static QPointer<MyIconStyle> shared;
  if (!shared) {
    shared = new MyIconStyle;
    shared->setParent(qApp);
  }
  return shared;
}

// Moves by at most `step` and never past the target, so the target itself comes back once reached.
// For example, value 57, target 53, step 8 gives 53, not 49.
int stepToward(int value, int target, int step) {
  return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

}  // namespace

const FloatToolbar::Layout& FloatToolbar::layoutOf(Orientation orientation) {
  return orientation == Horizontal ? kHorizontal : kVertical;
}

// From 462x142 to 96x53, dx = 366/10 = 36 and dy = 89/10 = 8. The width arrives after 11 steps and
// the height after 12, so the list holds 12 sizes and the last is exactly `to`. When from equals
// to, the list is empty.
QVector<QSize> FloatToolbar::animationSteps(const QSize& from, const QSize& to) {
  const int dx = std::max(1, std::abs(to.width() - from.width()) / 10);
  const int dy = std::max(1, std::abs(to.height() - from.height()) / 10);
  QVector<QSize> steps;
  QSize size = from;
  while (size != to) {
    size = QSize(stepToward(size.width(), to.width(), dx), stepToward(size.height(), to.height(), dy));
    steps.append(size);
  }
  return steps;
}

FloatToolbar::FloatToolbar(QWidget* parent, Qt::WindowFlags flags)
    : FloatToolbar(QStringLiteral(":/UI/main_ch.xml"), parent, flags) {}

FloatToolbar::FloatToolbar(const QString& menuFilePath, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags) {
  setAttribute(Qt::WA_TranslucentBackground);
  // A top-level window owned by its parent, above everything, without a frame.
  setWindowFlags(windowFlags() | Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  logo_ = QPixmap(QStringLiteral(":/UI/Icon/toolbarLogo.png"));
  resize(kHorizontal.expanded);
  // The router must exist before buildToolbars, which registers each bar and the file menu with
  // it.
  router_ = new CommandRouter(this);
  connect(router_, &CommandRouter::command, this, &FloatToolbar::actionClicked);
  buildToolbars(menuFilePath);
  // Centred horizontally on the expanded width, 100 px from the top.
  move((desktopWidth() - kHorizontal.expanded.width()) / 2, 100);
}

FloatToolbar::~FloatToolbar() = default;

void FloatToolbar::buildToolbars(const QString& menuFilePath) {
  const MenuFile file = readMenuFile(menuFilePath);
  // Without the section (or with fewer than two toolbars in it) the missing
  // toolbars stay empty.
  const QVector<MenuFileSection> sections = file.valid ? file.floatToolbars : QVector<MenuFileSection>();
  // Pointers to the members, so one loop fills top_ and then bottom_.
  ToolbarEx** bars[] = {&top_, &bottom_};
  for (int i = 0; i < 2; ++i) {
    // QVector::value returns a default section past the end, which gives a bar with no entries.
    const MenuFileSection section = sections.value(i);
    auto* bar = new ToolbarEx(section.caption, section.id, this);
    *bars[i] = bar;
    bar->setIconSize(QSize(32, 32));
    bar->setMovable(false);
    for (const MenuFileEntry& e : section.entries) {
      QAction* a = bar->addAction(icon(e.icon), e.caption, e.id);
      // Only submenu entries get a MenuEx. It is parented to the window and attached to the
      // button's action.
      if (!e.submenu) continue;
      auto* menu = new MenuEx(e.caption, e.id, this);
      menu->setStyle(iconStyle());
      for (const MenuFileEntry& c : e.entries) {
        if (c.separator) menu->addSeparator();
        else menu->addAction(icon(c.icon), c.caption, c.id);
      }
      a->setMenu(menu);
    }
    bar->setStyleSheet(QStringLiteral("QToolBar{border-color:transparent;}"));
    // Registered after the menus are attached, because addToolBar only picks up the menus its
    // buttons carry at that moment.
    router_->addToolBar(bar);
  }
  // Needs both bars to exist, so it runs after the loop.
  applyLayout();

  fileMenu_ = new MenuEx(QStringLiteral("file"), 888, this);
  fileMenu_->setStyle(iconStyle());
  for (const FileEntry& e : kFileEntries)
    fileMenu_->addAction(icon(QString::fromLatin1(e.icon)), translateText(e.id, QString::fromLatin1(e.text)), e.id);
  router_->addMenu(fileMenu_);

  top_->retranslate();
  bottom_->retranslate();
  // Goes to both bars, so the action is set on whichever bar holds it.
  enableAction(122, formulaInputAvailable());
}

void FloatToolbar::applyLayout() {
  const Layout& l = layoutOf(orientation_);
  const Qt::Orientation o = orientation_ == Horizontal ? Qt::Horizontal : Qt::Vertical;
  top_->setOrientation(o);
  bottom_->setOrientation(o);
  top_->setGeometry(l.top);
  bottom_->setGeometry(l.bottom);
}

void FloatToolbar::switchLayout() {
  orientation_ = orientation_ == Horizontal ? Vertical : Horizontal;
  resize(layoutOf(orientation_).expanded);
  applyLayout();
  update();
}

void FloatToolbar::enableAction(int id, bool enabled) {
  top_->enableAction(id, enabled);
  bottom_->enableAction(id, enabled);
}

void FloatToolbar::retranslate() {
  top_->retranslate();
  bottom_->retranslate();
}

// Reached once per command through the router. A submenu entry arrives here as its own action with
// no menu of its own.
void FloatToolbar::actionClicked(QAction* action) {
  if (!action) return;
  QMenu* menu = action->menu();
  if (!menu) {
    emit actionSignals(action);
    return;
  }
  // A button that holds a submenu opens it below itself; its entries come
  // back through the menu.
  QToolBar* bar = nullptr;
  // Finds which of the two bars shows the action, so the menu opens under that bar's button.
  for (QWidget* w : action->associatedWidgets())
    if (w == top_ || w == bottom_) bar = static_cast<QToolBar*>(w);
  QWidget* button = bar ? bar->widgetForAction(action) : nullptr;
  // The button's position is relative to its bar, so the bar's offset is added before mapping to
  // the screen. If the action is on neither bar, the menu opens at the cursor.
  const QPoint at = button ? mapToGlobal(QPoint(bar->x() + button->x(), bar->y() + button->y() + button->height()))
                           : QCursor::pos();
  menu->popup(at);
  QToolTip::showText(QCursor::pos(), action->toolTip());
}

void FloatToolbar::toggleExpanded() {
  if (collapsed_) {
    setCollapsed(false);
    if (mainWindow_) mainWindow_->show();
  } else {
    setCollapsed(true);
    if (mainWindow_) mainWindow_->hide();
  }
}

void FloatToolbar::setCollapsed(bool collapse) {
  const Layout& l = layoutOf(orientation_);
  // When expanding, the toolbars are shown first so they appear while the window grows.
  if (!collapse) {
    collapsed_ = false;
    top_->show();
    bottom_->show();
  }
  QSize target = collapse ? l.collapsed : l.expanded;
  // Upright, only the height moves.
  if (orientation_ == Vertical) target.setWidth(width());
  // Each step is painted at once by repaint, and the 5 ms sleep between steps blocks the event
  // loop until the animation ends.
  const QVector<QSize> steps = animationSteps(size(), target);
  for (int i = 0; i < steps.size(); ++i) {
    resize(steps[i]);
    repaint();
    if (i + 1 < steps.size()) QThread::msleep(5);
  }
  // collapsed_ changes only after shrinking, so the full frame is drawn while the window shrinks.
  // The last repaint then draws only the logo before the bars are hidden.
  if (collapse) {
    collapsed_ = true;
    repaint();
    top_->hide();
    bottom_->hide();
  } else {
    repaint();
  }
}

void FloatToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Source mode writes the transparent fill as it is, clearing what the last frame left.
  // SourceOver then blends the shapes over it.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), QColor(255, 255, 255, 0));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setPen(QPen(QColor(0, 149, 218), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  p.setBrush(palette().window());
  const Layout& l = layoutOf(orientation_);
  if (collapsed_) {
    p.drawEllipse(l.logo);
    p.drawPixmap(QRect(l.logoPixmap, QSize(48, 48)), logo_);
    // Collapsed, only the logo's rectangle is refreshed.
    hits_.logo = l.logo;
    return;
  }
  const int w = width();
  const int h = height();
  if (orientation_ == Horizontal) p.drawRoundedRect(QRectF(2, 40, w - 4, h - 42), 10, 10);
  else p.drawRoundedRect(QRectF(10, 40, w - 20, h - 50), 10, 10);
  p.drawEllipse(l.logo);
  p.drawEllipse(l.collapseButton);
  p.drawEllipse(l.orientationButton);
  p.drawEllipse(l.menuButton);

  // Collapse: two chevrons 5 px apart pointing left (up when upright).
  const QPointF c = QRectF(l.collapseButton).center();
  for (int k = 0; k < 2; ++k) {
    // k = 0 puts the tip at -5 and k = 1 at 0, with the arms 5 px to the right, so both chevrons
    // point left.
    const double tip = -5 + 5 * k;
    if (orientation_ == Horizontal) {
      p.drawPolyline(QPolygonF({c + QPointF(tip + 5, -7), c + QPointF(tip, 0), c + QPointF(tip + 5, 7)}));
    } else {
      p.drawPolyline(QPolygonF({c + QPointF(-7, tip + 5), c + QPointF(0, tip), c + QPointF(7, tip + 5)}));
    }
  }
  // Orientation: a circular arrow, three quarters from the bottom round to the left.
  const QRectF arc = QRectF(l.orientationButton).adjusted(8, 8, -8, -8);
  p.save();
  p.setBrush(Qt::NoBrush);
  // Angles are in sixteenths of a degree. Starting at 270° and sweeping 270° counter-clockwise,
  // the arc runs from the bottom through the right and top and ends at the left, where the
  // arrowhead is drawn.
  p.drawArc(arc, 270 * 16, 270 * 16);
  const QPointF end(arc.left(), arc.center().y());
  p.drawPolyline(QPolygonF({end + QPointF(-3, -4), end, end + QPointF(3, -4)}));
  p.restore();
  // Menu: three strokes.
  const QPointF m = QRectF(l.menuButton).center();
  // Strokes 14 px wide at -5, 0 and +5 px from the centre.
  for (int k = -1; k <= 1; ++k) p.drawLine(m + QPointF(-7, 5 * k), m + QPointF(7, 5 * k));

  p.drawPixmap(QRect(l.logoPixmap, QSize(48, 48)), logo_);
  // Stored here so clicks test exactly what was drawn.
  hits_ = {l.collapseButton, l.orientationButton, l.menuButton, l.logo};
}

void FloatToolbar::mousePressEvent(QMouseEvent* event) {
  // A press on a toolbar (even between its buttons) never drags.
  if (childAt(event->pos())) return;
  // A window's parent coordinates are the screen's.
  pressInParent_ = event->globalPos();
  // The press offset within the window keeps the grabbed point under the cursor while the window
  // moves.
  pressLocal_ = event->pos();
  dragging_ = true;
}

void FloatToolbar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) move(event->globalPos() - pressLocal_);
}

void FloatToolbar::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return;
  dragging_ = false;
  // The press and release are compared in screen coordinates because the window itself moves
  // during a drag. A release within 10 px counts as a click at the release point in window
  // coordinates.
  if (QLineF(pressInParent_, event->globalPos()).length() < 10) click(event->pos());
}

void FloatToolbar::click(const QPoint& at) {
  // The first rectangle that contains the point wins.
  if (hits_.logo.contains(at)) {
    toggleExpanded();
  } else if (hits_.collapseButton.contains(at)) {
    setCollapsed(true);
  } else if (hits_.orientationButton.contains(at)) {
    switchLayout();
  } else if (hits_.menuButton.contains(at)) {
    // The file menu opens at the menu button's bottom-right corner.
    fileMenu_->popup(mapToGlobal(hits_.menuButton.bottomRight()));
  }
}
