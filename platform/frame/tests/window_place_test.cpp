#include "platform/frame/window_place.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A press as the server reports it: its place in the window and on the
// screen, from the window's real place `real`, whatever the toolkit thinks.
void press(QWidget* window, QPoint inWindow, QPoint real, Qt::MouseButtons held = Qt::LeftButton,
           Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent down(QEvent::MouseButtonPress, inWindow, inWindow, real + inWindow, button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &down);
  QMouseEvent up(QEvent::MouseButtonRelease, inWindow, inWindow, real + inWindow, button, held & ~button,
                 Qt::NoModifier);
  QCoreApplication::sendEvent(window->windowHandle(), &up);
}

struct Keeper {
  Keeper() { qApp->installEventFilter(&keeper); }
  ~Keeper() { qApp->removeEventFilter(&keeper); }
  platform::WindowPlaceKeeper keeper;
};

// The toolkit thinks the window sits 540 and 150 pixels away from where the
// server has it, as after a reparenting window manager's first configure:
// the press on the strip's first thumbnail.
TEST(WindowPlace, AGraphicsViewInAMisplacedWindowTakesItsClick) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    std::unique_ptr<Keeper> keeper(kept ? new Keeper : nullptr);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(10, 10, 10, 10);
    QGraphicsScene scene;
    auto* thumb = scene.addRect(0, 5, 100, 100);
    thumb->setFlag(QGraphicsItem::ItemIsSelectable);
    auto* view = new QGraphicsView(&scene);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(view);
    window.setGeometry(0, 0, 400, 200);
    window.show();
    const QPoint thought = window.geometry().topLeft();

    const QPoint real = thought + QPoint(540, 150);
    const QPoint onThumb = view->viewport()->mapTo(&window, QPoint(50, 55));
    press(&window, onThumb, real);
    EXPECT_EQ(thumb->isSelected(), kept);
    EXPECT_EQ(window.geometry().topLeft(), kept ? real : thought);
    // A popup placed from the window shows where the window really is.
    if (kept) EXPECT_EQ(view->viewport()->mapToGlobal(QPoint(50, 55)), real + onThumb);
  }
}

TEST(WindowPlace, OnlyAFirstPressOfAFreeWindowTellsItsPlace) {
  Keeper keeper;
  struct Case {
    const char* what;
    Qt::WindowStates state;
    Qt::MouseButtons held;
    Qt::MouseButton button;
    QPoint real;
    bool moved;
  } const cases[] = {
      {"a first press where the place is wrong", Qt::WindowNoState, Qt::LeftButton, Qt::LeftButton, {300, 200}, true},
      {"a right press alone", Qt::WindowNoState, Qt::RightButton, Qt::RightButton, {300, 200}, true},
      // A drag may have moved the window since the press was made.
      {"a press with another button held", Qt::WindowNoState, Qt::LeftButton | Qt::RightButton, Qt::RightButton,
       {300, 200}, false},
      {"a press where the place is right", Qt::WindowNoState, Qt::LeftButton, Qt::LeftButton, {100, 100}, false},
      {"a maximised window", Qt::WindowMaximized, Qt::LeftButton, Qt::LeftButton, {300, 200}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.setWindowState(c.state);
    window.show();
    const QRect before = window.geometry();
    press(&window, QPoint(20, 30), c.real, c.held, c.button);
    if (c.moved) {
      EXPECT_EQ(window.geometry(), QRect(c.real, before.size()));
    } else {
      EXPECT_EQ(window.geometry(), before);
    }
  }
}

}  // namespace
