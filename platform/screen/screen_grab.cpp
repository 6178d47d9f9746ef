/*
 * Picks the desktop grabber. screenGrab returns an installed replacement when one is set, else a
 * function-static backend based on QScreen. FakeScreenGrab installs itself when constructed and
 * reinstalls the grabber it found when destroyed. On each grab it stores the visible top-level
 * widgets as QPointers, so a widget deleted later compares as null.
 */
#include "platform/screen/screen_grab.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

class QScreenGrab final : public ScreenGrab {
 public:
  QPixmap grabDesktop() override {
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the result is a null pixmap.
    if (!screen) return QPixmap();
    // Window 0 is the root window: the whole virtual desktop.
    return screen->grabWindow(0, 0, 0, -1, -1);
  }
};

ScreenGrab* gInstalled = nullptr;

}  // namespace

ScreenGrab& screenGrab() {
  static QScreenGrab backend;
  return gInstalled ? *gInstalled : backend;
}

void setScreenGrab(ScreenGrab* replacement) { gInstalled = replacement; }

// previous_ is whatever screenGrab() answered, so nested fakes unwind in reverse order.
FakeScreenGrab::FakeScreenGrab() : previous_(&screenGrab()) { setScreenGrab(this); }

FakeScreenGrab::~FakeScreenGrab() { setScreenGrab(previous_); }

bool FakeScreenGrab::wasVisible(int grab, const QWidget* widget) const {
  // An index outside the recorded grabs answers false.
  if (grab < 0 || grab >= visibleAtGrab.size()) return false;
  for (const QPointer<QWidget>& w : visibleAtGrab[grab])
    if (w == widget) return true;
  return false;
}

QPixmap FakeScreenGrab::grabDesktop() {
  QList<QPointer<QWidget>> shown;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) shown << w;
  visibleAtGrab << shown;
  return picture;
}
