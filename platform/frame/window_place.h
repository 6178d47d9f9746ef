// Keeps the toolkit's idea of where each of a program's windows sits on the
// screen true to the window's real place.
#pragma once

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QSet>

class QTouchDevice;
class QWidget;
class QWindow;

namespace platform {

// An application event filter. Under a window manager that reparents, the
// toolkit reads a window's place from the server when the manager first
// configures it, and can read the frame's place before the manager has moved
// the frame there; no later notice corrects it. Clicks still reach the right
// widget, but whatever maps a screen point back into the window (a graphics
// view's hit test, a popup's placement, a screen point made local, every
// touch point) is off by the difference: the board's video editor took no
// click on its frame strip, and no tap at all.
//
// A window that the manager puts in its frame without moving it on the
// screen gets no notice of its place from the manager; the toolkit asks the
// server for the place when the window's own configure notice comes, and on
// a busy server that answer can be read while the manager's new frame still
// sits at the screen's corner: the video editor (a splash window, which the
// manager neither places nor decorates) opened at (0, 0) for the toolkit one
// time in ten. So once a window is mapped, when the manager has put its
// frame in place, the keeper asks the server where the window is.
//
// Every first button press carries both its place in the window and its
// place on the screen, both from the server: their difference is the
// window's real place. So does the X server's touch begin of a first finger,
// but the toolkit makes a touch point's place in the window from its own
// place of the window: the touch is read as the server sent it, by a native
// event filter that the keeper installs on the application while it lives,
// before the toolkit maps it. Where the toolkit's place differs, the window
// is told its real place before the press or the touch is delivered.
// Maximised and full-screen windows are the window manager's to place and
// are left alone.
//
// A window destroyed while a finger is on it (a close box acts on the
// press) never hears of that touch's end: the server sends it to a window
// that is gone, or sends none, and the toolkit's X layer drops it. The
// toolkit then keeps the touch it made its mouse of, and makes no mouse
// press of any later touch: every tap after it did nothing. So the keeper
// counts the touches the toolkit holds in each window, as the server
// numbers them, and when a window is about to be destroyed hands the
// toolkit the end of each touch in it, while the window is still there to
// take it. The X layer still lists the touch, unmoved, with every later
// touch; the toolkit finds no window for it and leaves it out.
//
// The toolkit makes its mouse of a touch only while it has none, and lets
// it go when that touch's release is made a mouse release. A touch lifted
// over a window a modal blocks (a question asked on the press) gets a
// cancel instead and no release: the toolkit keeps the lifted touch as its
// mouse for good. While every finger is up it numbers touches from one
// again, so the next touch took the lost one's number and the fault hid;
// once the X layer lists a dead touch it numbers on, and no later touch
// was made a mouse: the modal took no tap, nor did anything after it. So
// when a modal window is about to show, the keeper hands the toolkit the
// end of each touch in a window it will block while that window still
// takes it; the window's widgets get the cancel the toolkit would give
// them, and no mouse release, as a mouse's release under a modal reaches
// none. A finger lifted before the busy program took its press counts as
// held until the toolkit hands its window the end.
class WindowPlaceKeeper : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  explicit WindowPlaceKeeper(QObject* parent = nullptr);
  ~WindowPlaceKeeper() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

 private:
  // A connection of the keeper's own to the application's X server, for
  // the questions the toolkit does not answer; null off X.
  void* x_ = nullptr;
  // The X input extension's opcode on that server, -1 when none.
  int xinput_ = -1;
  // Windows mapped and not yet exposed since.
  QSet<unsigned> mapped_;
  // A touch the toolkit holds, by the server's touch id: its window, its
  // last place on the screen, its device once the toolkit told the window
  // of it, and, once the server's end is read, that end's turn among the
  // ends read: the toolkit holds the touch until it hands the window that
  // end, which on a busy program comes after the press has acted.
  struct Held {
    unsigned window = 0;
    QPointF screen;
    const QTouchDevice* device = nullptr;
    quint64 lifted = 0;
  };
  quint64 lifts_ = 0;
  // The toolkit handed `window` the ends of `n` touches (all, for n < 0).
  void forgetLifted(QWindow* window, int n);
  QHash<unsigned, Held> held_;
  // The window whose touches are being ended as a modal's blocking ends them.
  QWindow* quietly_ = nullptr;
  // Hands the toolkit the end of each touch in `window`; `quietly`, its
  // widgets get a cancel and no mouse release.
  void endTouchesIn(QWindow* window, bool quietly);
  void endTouchesUnder(QWidget* modal);
};

}  // namespace platform
