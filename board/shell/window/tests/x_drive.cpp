/*
 * Installs a copy of the built program, starts it on the X server and drives it from outside by
 * running the xdotool command as a child process and parsing what it prints. Every wait goes
 * through waitFor, which polls with the event loop pumped every 50 ms until a deadline passed
 * through Scaled. Windows are named by the id strings xdotool prints: windows, geometryOf and
 * newBoardWindow supply them to boardAnswers and menuEntry, which repeat an action until a new
 * window of the program shows. pageOrigin finds the marker square in a screenshot to map page
 * points onto the screen.
 */
#include "board/shell/window/tests/x_drive.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QTest>

#include <algorithm>

#include "testing/support/timing.h"
#include "testing/support/x_server.h"

namespace xdrive {

using testsupport::Scaled;

bool installBoard(const QString& folder) {
  const QDir to(folder);
  // QFile::copy refuses an existing target, so the folder must not hold an earlier install; only
  // the program's copy is checked, and failed copies of language files go unreported.
  if (!QFile::copy(ZEV_PROGRAM, to.filePath("Zev"))) return false;
  // Owner read, write and execute, so runBoard can start the copy whatever mode the copy left it
  // with.
  QFile(to.filePath("Zev")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  to.mkpath("Language");
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, to.filePath("Language/" + name));
  return true;
}

bool runBoard(QProcess& process, const QString& folder, const QStringList& arguments, const QString& temp,
              const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The board picks its platform plugin itself instead of inheriting the setting of the test
  // process.
  env.remove("QT_QPA_PLATFORM");
  env.insert("TMPDIR", temp);
  if (!home.isEmpty()) env.insert("HOME", home);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(QDir(folder).filePath("Zev"), arguments);
  // Only the start is awaited; the caller's QProcess owns the running board.
  return process.waitForStarted(Scaled(60000));
}

bool waitFor(const std::function<bool()>& done, int ms) {
  return testsupport::PollUntil(done, Scaled(ms), [] { QTest::qWait(50); });
}

bool waitMaximised(const QString& window, int ms) {
  testsupport::XServer x;
  // A string that is not a number converts to 0.
  const unsigned long id = window.toULong();
  return waitFor(
      [&] {
        const std::vector<std::string> state = x.atoms(id, "_NET_WM_STATE");
        const testsupport::XRect r = x.geometry(id);
        // Both maximised atoms must be present and the geometry must be exactly 0,0 at 1920 by
        // 1080; a count of 0 reads as false.
        return std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
               std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ") && r.x == 0 && r.y == 0 &&
               r.width == 1920 && r.height == 1080;
      },
      ms);
}

int xdotool(const QStringList& args, QString* out) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  // A hung xdotool is killed and reaped so no child outlives the call, and -1 sets this apart from
  // xdotool's own exit codes.
  if (!p.waitForFinished(Scaled(60000))) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  return p.exitCode();
}

QStringList windows(const QString& pattern, const QString& by) {
  QString out;
  // A nonzero exit or a hang gives an empty list, the same as no match.
  if (xdotool({"search", "--onlyvisible", by, pattern}, &out) != 0) return {};
  return out.split('\n', Qt::SkipEmptyParts);
}

QString newWindow(const QString& name, const QStringList& old, int ms) {
  QString found;
  waitFor(
      [&] {
        // Each poll rescans every matching window, and of several new ones the last listed wins.
        for (const QString& id : windows(name))
          if (!old.contains(id)) found = id;
        return !found.isEmpty();
      },
      ms);
  return found;
}

QRect geometryOf(const QString& window) {
  QString text;
  xdotool({"getwindowgeometry", "--shell", window}, &text);
  QRect r;
  for (const QString& line : text.split('\n')) {
    // Lines come as KEY=value. moveLeft and moveTop keep the size, so the order of lines does not
    // matter: "X=100", then "WIDTH=300", then "Y=50" gives left 100, top 50, width 300.
    if (line.startsWith("X=")) r.moveLeft(line.mid(2).toInt());
    if (line.startsWith("Y=")) r.moveTop(line.mid(2).toInt());
    if (line.startsWith("WIDTH=")) r.setWidth(line.mid(6).toInt());
    if (line.startsWith("HEIGHT=")) r.setHeight(line.mid(7).toInt());
  }
  return r;
}

QString newBoardWindow(const QStringList& before, int minHeight, int ms) {
  QString found;
  waitFor(
      [&] {
        for (const QString& id : windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")))
          if (!before.contains(id) && geometryOf(id).height() > minHeight) found = id;
        return !found.isEmpty();
      },
      ms);
  return found;
}

bool boardAnswers(const QString& window, int ms) {
  // A fixed offset from the window's corner, so the click follows the window wherever it sits.
  const QPoint title = geometryOf(window).topLeft() + QPoint(76, 14);
  QString menu;
  // A click can come while the window manager hands the focus back from a
  // dialog, and the menu it opened closes again at once: as a person does,
  // the click is made again until the menu stays. A board that does not
  // answer opens none, however often it is clicked.
  QElapsedTimer clock;
  clock.start();
  do {
    // The list is taken before the click so the menu it opens counts as new.
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    xdotool(at(title) + QStringList{"click", "1"});
    // Each try waits at most 3000 ms, or ms if less, so several clicks fit before the overall
    // deadline.
    menu = newBoardWindow(before, 100, std::min(ms, 3000));
  } while (menu.isEmpty() && clock.elapsed() < Scaled(ms));
  if (menu.isEmpty()) return false;
  // The same spot clicked again must make the menu's window vanish within waitFor's default
  // deadline.
  xdotool(at(title) + QStringList{"click", "1"});
  return waitFor([&] { return !windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")).contains(menu); });
}

QStringList at(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }

void keys(const QString& window, const QStringList& names) {
  xdotool(QStringList{"windowfocus", "--sync", window, "key", "--delay", "60"} + names);
}

void answer(const QString& window, const QString& text) {
  xdotool({"windowfocus", "--sync", window, "type", "--delay", "20", text});
  xdotool({"windowfocus", "--sync", window, "key", "Return"});
}

bool menuEntry(const QString& window, int menu, const QStringList& moves) {
  QStringList names;
  // Menus count from 0: 0 gives just Down, and 2 gives Right, Right, Down.
  for (int i = 0; i < menu; ++i) names << "Right";
  names << "Down";
  // On a crowded machine the window manager can hand the focus on between
  // the focus and the keys, and the menu never opens: the entry's keys
  // would then go to the page. They follow only once the menu shows, to
  // the menu that holds the keyboard; until then the menu is asked for
  // again, as a person tries again.
  QElapsedTimer clock;
  clock.start();
  QString popup;
  do {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    keys(window, {"alt"});
    keys(window, names);
    // Each try waits up to 5000 ms, and the loop as a whole up to 60000 ms, both scaled.
    popup = newBoardWindow(before, 20, 5000);
  } while (popup.isEmpty() && clock.elapsed() < Scaled(60000));
  if (popup.isEmpty()) return false;
  // These keys are sent without windowfocus, so they go to whatever holds the keyboard, the open
  // menu.
  xdotool(QStringList{"key", "--delay", "60"} + moves + QStringList{"Return"});
  return true;
}

void keep(const QImage& shot, const QString& name) {
  const QString dir = qEnvironmentVariable("ZEV_SCREENSHOT_DIR");
  // An unset or empty variable keeps nothing, and a failed save is ignored.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  shot.save(QDir(dir).filePath(name + ".png"));
}

const QPoint kMarker(960, 540);

// Red at least 250, green within 4 of 140 and blue at most 4, which allows small shifts in colour.
bool marker(QRgb p) { return qRed(p) >= 250 && qAbs(qGreen(p) - 140) <= 4 && qBlue(p) <= 4; }

std::optional<QPoint> pageOrigin(const QImage& shot) {
  // Scanning goes row by row from the top left, and the first pixel whose 11 neighbours to the
  // right and below also match is taken. Only the top row and the left column are checked. A
  // marker found at (1000, 600) gives the origin (40, 60).
  for (int y = 0; y + 12 < shot.height(); ++y)
    for (int x = 0; x + 12 < shot.width(); ++x) {
      if (!marker(shot.pixel(x, y))) continue;
      bool square = true;
      for (int i = 1; i < 12 && square; ++i) square = marker(shot.pixel(x + i, y)) && marker(shot.pixel(x, y + i));
      if (square) return QPoint(x, y) - kMarker;
    }
  return std::nullopt;
}

}  // namespace xdrive
