// The real board driven on an X server (Xvfb) through xdotool, as the tests
// that run the built program drive it. Every wait polls with the event loop
// running; its deadline is reached only on failure and is scaled by
// NORVASH_TIMING_SCALE.
#pragma once

#include <QtCore/QPoint>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <functional>
#include <optional>

namespace xdrive {

// The built board copied into `folder` with its language files, an
// installation of its own; false when the program could not be copied.
bool installBoard(const QString& folder);

// The board installed in `folder` started with `arguments` on the test's X
// server, its temporary files under `temp` and, given one, its home at
// `home`; whether it started.
bool runBoard(QProcess& process, const QString& folder, const QStringList& arguments, const QString& temp,
              const QString& home = {});

// Polls `done` until it holds or `ms` (before scaling) have passed.
bool waitFor(const std::function<bool()>& done, int ms = 60000);

// The window manager has maximised `window`: its state says so and it covers
// the whole screen of 1920 x 1080 (as xvfb_run.sh makes it), within `ms`
// (before scaling).
bool waitMaximised(const QString& window, int ms = 60000);

// xdotool with `args`: its exit code, -1 when it hung; its output in `out`.
int xdotool(const QStringList& args, QString* out = nullptr);

// The visible windows whose name (or, by "--classname", class) matches.
QStringList windows(const QString& pattern, const QString& by = QStringLiteral("--name"));

// A window whose name matches and which is none of `old`; empty when none
// came. A dialog that follows another of the same name is told apart from
// the one still closing.
QString newWindow(const QString& name, const QStringList& old = {}, int ms = 60000);

// A window's place and size on the screen.
QRect geometryOf(const QString& window);

// A new window of the board's class, none of `before`, taller than
// `minHeight`: a menu and not the tool tip that can come first on a slow
// machine, or what a menu's entry opened. Its id, empty when none came
// within `ms` (before scaling).
QString newBoardWindow(const QStringList& before, int minHeight, int ms = 60000);

// The board answers its user: a click on its menu bar's first title, "File",
// opens that menu (a new window of the program) within `ms` (before scaling),
// clicked again while none came, and a second click closes it.
bool boardAnswers(const QString& window, int ms = 60000);

// xdotool's words for moving the pointer to `p`.
QStringList at(QPoint p);

// Keys to the window; the program reads them in order with the pointer's
// events, so the next step needs no pause.
void keys(const QString& window, const QStringList& names);

// Types into the dialog `window` and confirms.
void answer(const QString& window, const QString& text);

// The menu bar by keyboard: Alt, right to the menu, open it, down to the
// entry. The menu is asked for again while it does not show; false when it
// never did.
bool menuEntry(const QString& window, int menu, const QStringList& moves);

// `shot` kept under ZEV_SCREENSHOT_DIR as <name>.png, for a person to look at.
void keep(const QImage& shot, const QString& name);

// The tests' pages carry a marker in their background picture, a square of
// 12 pixels of this colour at kMarker: where it shows gives the page's
// origin on the screen, however the view sits in its window and scrolls.
extern const QPoint kMarker;
bool marker(QRgb p);
std::optional<QPoint> pageOrigin(const QImage& shot);

}  // namespace xdrive
