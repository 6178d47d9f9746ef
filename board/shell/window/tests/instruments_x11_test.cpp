// Instruments in the built board on a real X server (Xvfb) under openbox:
// put on the page from the Tools menu, dragged and turned with the mouse,
// saved, and the lesson opened again. Judged on the root window's pixels and
// on the exported PDF.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "board/scene/instruments/compasses.h"
#include "board/scene/page_scene.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"

namespace {

using namespace xdrive;

// A dark page, so that every instrument's pale body stands out on it.
const QColor kDark(30, 60, 110);

class Instruments : public OnTheScreen {};

// A press, a move in small steps and a release, at a hand's pace.
void drag(QPoint from, QPoint to) {
  QStringList args = at(from);
  args << "sleep" << "0.05" << "mousedown" << "1";
  const int steps = 16;
  for (int i = 1; i <= steps; ++i) args << at(from + (to - from) * i / steps) << "sleep" << "0.02";
  args << "mouseup" << "1";
  xdotool(args);
}

// The entry `downs` below the first of the menu whose title is `at` on the
// window's menu bar: the title clicked until its menu shows (a click that
// comes while the window manager hands the focus about can close it again),
// then the entry chosen by keys.
bool chooseFromMenu(const QString& window, QPoint at, int downs) {
  const QPoint title = geometryOf(window).topLeft() + at;
  QString menu;
  QElapsedTimer clock;
  clock.start();
  do {
    const QStringList before = windows(QStringLiteral("^Zev$"), QStringLiteral("--classname"));
    xdotool(xdrive::at(title) + QStringList{"click", "1"});
    menu = newBoardWindow(before, 100, 3000);
  } while (menu.isEmpty() && clock.elapsed() < testsupport::Scaled(60000));
  if (menu.isEmpty()) return false;
  // A menu opened by the mouse has no entry chosen: the first Down chooses
  // the first.
  QStringList choose{"key", "--delay", "60"};
  for (int i = 0; i <= downs; ++i) choose << "Down";
  return xdotool(choose << "Return") == 0;
}

// Where the titles of the File and Tools menus are on the menu bar.
const QPoint kFileTitle(76, 14), kToolsTitle(410, 14);

bool instrumentPixel(QRgb p) { return !near(p, kDark, 24) && !marker(p); }

// The pixels of `shot` inside `view` that are no page: what the instruments
// put there.
int instrumentPixels(const QImage& shot, const QRect& view) {
  int n = 0;
  for (int y = view.top(); y <= view.bottom(); ++y)
    for (int x = view.left(); x <= view.right(); ++x) n += instrumentPixel(shot.pixel(x, y));
  return n;
}

// Pixels inside `view` that differ between the two pictures.
int differing(const QImage& a, const QImage& b, const QRect& view) {
  int n = 0;
  for (int y = view.top(); y <= view.bottom(); ++y)
    for (int x = view.left(); x <= view.right(); ++x) n += !near(a.pixel(x, y), QColor(b.pixel(x, y)), 40);
  return n;
}

// The box of the instrument pixels inside `area`, but those in `skip`.
QRect instrumentBox(const QImage& picture, const QRect& area, const QRect& skip = QRect()) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (!skip.contains(x, y) && instrumentPixel(picture.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

// The part of the screen where the page shows on an empty page: as far as
// its colour reaches from beside the marker, along its row and column.
QRect pageInSight(const QImage& shot, QPoint origin) {
  const QPoint from = origin + kMarker + QPoint(30, 30);
  int left = from.x(), right = from.x(), top = from.y(), bottom = from.y();
  const auto page = [&](int x, int y) { return shot.rect().contains(x, y) && near(shot.pixel(x, y), kDark, 4); };
  while (page(left - 1, from.y())) --left;
  while (page(right + 1, from.y())) ++right;
  while (page(from.x(), top - 1)) --top;
  while (page(from.x(), bottom + 1)) ++bottom;
  // Clear of the view's frame.
  return QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(2, 2, -2, -2);
}

// The screen with the pointer parked off the page, once it shows something
// on the page and has stopped changing: the last step of a drag has landed.
QImage settled(const QRect& view) {
  xdotool(at(QPoint(100, 1000)));
  QImage last, now;
  waitFor([&] {
    now = screen();
    const bool still = !last.isNull() && differing(now, last, view) == 0;
    last = now;
    return still && instrumentPixels(now, view) > 2000;
  });
  return now;
}

// Drags on the page, from page points by given distances.
struct Drag {
  QPoint from, by;
};

// Each instrument put on its own page from the Tools menu and moved with the
// mouse (the compasses dragged by their body and turned by their handle, the
// curtain pulled by its left grip and dragged), each left clear of the
// page's marker; the lesson saved and opened again in a new board: every
// page shows the same pixels where they were, and the exported PDF has the
// compasses where the page had them.
TEST_F(Instruments, StayWhereTheyWereWhenTheLessonIsOpenedAgain) {
  const QString document = files_.filePath("instruments.lmz");
  ASSERT_TRUE(writeDocument(document, kDark, 5));
  const struct {
    const char* name;
    int downs;  // in the Tools menu
    std::vector<Drag> drags;
  } rows[] = {
      // At (W / 3, H / 3), 960 x 360: the head right of the hinge, then the
      // handle above it turned about the needle point.
      {"compasses", 6, {{{640 + 480 + 25, 360 + 60}, {-300, -100}}, {{640 + 480 - 300, 360 + 20 - 100}, {-110, 25}}}},
      // Across (W / 4, H / 3), 960 x 125: the body below the drawing band.
      {"ruler", 4, {{{480 + 300, 360 + 100}, {100, -120}}}},
      // At (W / 3 - 50, H / 3 - 50), 740 x 740: the zone above the centre,
      // left of the arm standing at 90 degrees.
      {"protractor", 5, {{{590 + 330, 310 + 340}, {420, 0}}}},
      // At (W / 3, H / 3), 960 x 540: inside, near the right angle.
      {"set square", 7, {{{640 + 120, 360 + 120}, {400, -100}}}},
      // Over the whole page: the left grip pulled right, then the middle.
      {"curtain", 1, {{{20, 539}, {1080, 0}}, {{1500, 300}, {-50, 100}}}},
  };

  QImage shown[5];
  std::optional<QPoint> origins[5];
  QRect view;
  {
    RealBoard board;
    const QString failure = board.open(document, kDark);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString window = board.window();
    for (int page = 0; page < 5; ++page) {
      const auto& row = rows[page];
      SCOPED_TRACE(row.name);
      // The board opens a lesson at its last page: the instruments go from
      // there to the first.
      if (page > 0) keys(window, {"shift+g"});  // the page before
      std::optional<QPoint>& origin = origins[page];
      QImage empty;
      const bool came = waitFor([&] {
        empty = screen();
        return pageShows(empty, kDark, &origin) && (!view.isValid() || instrumentPixels(empty, view) < 200);
      });
      if (!came) keep(empty, QStringLiteral("instruments_%1_no_empty_page").arg(page + 1));
      ASSERT_TRUE(came) << "no empty page came";
      if (!view.isValid()) view = pageInSight(empty, *origin);
      ASSERT_GT(view.width(), 1000);
      ASSERT_GT(view.height(), 700);
      ASSERT_TRUE(chooseFromMenu(window, kToolsTitle, row.downs)) << "the Tools menu did not open";
      settled(view);
      for (const Drag& d : row.drags) drag(*origin + d.from, *origin + d.from + d.by);
      ASSERT_TRUE(waitFor([&] { return pageShows(settled(view), kDark, &origin); })) << "the page's marker is hidden";
      shown[page] = settled(view);
      keep(shown[page], QStringLiteral("instruments_%1_placed").arg(page + 1));
    }
    const std::vector<std::unique_ptr<PageScene>> saved = board.save(document, [](const auto& pages) {
      if (pages.size() != 5) return false;
      for (const auto& p : pages)
        if (p->toolList().size() != 1) return false;
      return true;
    });
    ASSERT_EQ(saved.size(), 5u) << "the lesson was not saved with its five instruments";
    EXPECT_TRUE(board.terminate(10000));
  }

  RealBoard board;
  const QString failure = board.open(document, kDark);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();
  for (int page = 0; page < 5; ++page) {
    SCOPED_TRACE(rows[page].name);
    if (page > 0) keys(window, {"shift+g"});
    const std::optional<QPoint>& origin = origins[page];
    std::optional<QPoint> now;
    QImage again;
    const int drawn = instrumentPixels(shown[page], view);
    waitFor([&] {
      again = settled(view);
      return pageShows(again, kDark, &now) && now == origin && differing(again, shown[page], view) * 50 < drawn;
    });
    keep(again, QStringLiteral("instruments_%1_reopened").arg(page + 1));
    ASSERT_EQ(now, origin) << "the page is not where it was";
    EXPECT_GT(drawn, 5000);
    EXPECT_LT(differing(again, shown[page], view) * 50, drawn)
        << "of " << drawn << " pixels of the instrument, " << differing(again, shown[page], view) << " differ";
  }

  // The PDF export of the lesson opened again: the compasses on its last
  // page in the same place of the page as on the screen.
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftoppm").isEmpty(), "pdftoppm (poppler-utils)");
  const QString pdf = files_.filePath("instruments.pdf");
  ASSERT_TRUE(chooseFromMenu(window, kFileTitle, 5)) << "the File menu did not open";  // file: export
  const QString dialog = newWindow("^Export$");
  ASSERT_FALSE(dialog.isEmpty()) << "no export dialog";
  answer(dialog, pdf);
  const QString picture = files_.filePath("instruments_pdf");
  QImage rendered;
  ASSERT_TRUE(waitFor([&] {
    if (!QFileInfo(pdf).isFile()) return false;
    // A file still being written does not convert.
    if (QProcess::execute("pdftoppm", {"-f", "5", "-l", "5", "-r", "60", "-png", "-singlefile", pdf, picture}) != 0)
      return false;
    rendered = QImage(picture + ".png").convertToFormat(QImage::Format_RGB32);
    return !rendered.isNull();
  })) << "no PDF came";
  keep(rendered, "instruments_export_compasses");
  QRect page;
  for (int y = 0; y < rendered.height(); ++y)
    for (int x = 0; x < rendered.width(); ++x)
      if (near(rendered.pixel(x, y), kDark, 6)) page |= QRect(x, y, 1, 1);
  ASSERT_GT(page.width(), 200);
  const double scale = page.width() / 1918.0;
  const QRect onScreen = instrumentBox(shown[0], view).translated(-*origins[0]);
  ASSERT_FALSE(onScreen.isEmpty());
  const QRectF expected(page.topLeft() + QPointF(onScreen.topLeft()) * scale, QSizeF(onScreen.size()) * scale);
  // Looked for around that place, clear of the page's number in its corner
  // and of the marker, blended into the page at its edges.
  const QRect markerInPdf =
      QRectF(page.topLeft() + QPointF(kMarker) * scale, QSizeF(12, 12) * scale).toRect().adjusted(-3, -3, 3, 3);
  const QRect inPdf = instrumentBox(rendered, expected.toRect().adjusted(-60, -60, 60, 60) & page, markerInPdf);
  ASSERT_FALSE(inPdf.isEmpty()) << "no compasses near their place on the PDF's page";
  const double slack = 4;
  EXPECT_NEAR(inPdf.left(), expected.left(), slack);
  EXPECT_NEAR(inPdf.top(), expected.top(), slack);
  EXPECT_NEAR(inPdf.right(), expected.right(), slack);
  EXPECT_NEAR(inPdf.bottom(), expected.bottom(), slack);
  EXPECT_TRUE(board.terminate(10000));
}

// A lesson saved by an earlier board, whose compasses' record holds the
// matrix alone (the compasses were never dragged): they open where that
// matrix puts them, as they always did.
TEST_F(Instruments, CompassesOfAnEarlierLessonOpenAsBefore) {
  const QString document = files_.filePath("earlier.lmz");
  const QTransform matrix = QTransform::fromTranslate(100, 50);
  QRectF outline;
  ASSERT_TRUE(writeDocument(document, kDark, 1, [&](PageScene& page) {
    auto* compasses = new Compasses;
    compasses->setTransform(matrix);
    outline = compasses->mapToScene(compasses->outline().boundingRect()).boundingRect();
    page.addTool(compasses);
  }));
  RealBoard board;
  const QString failure = board.open(document, kDark);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  std::optional<QPoint> origin;
  QImage empty;
  ASSERT_TRUE(waitFor([&] { return pageShows(empty = screen(), kDark, &origin); }));
  const QRect view = pageInSight(empty, *origin);
  const QImage shot = settled(view);
  keep(shot, "instruments_earlier_lesson");
  const QRect box = instrumentBox(shot, QRect(*origin, QSize(1918, 1078)) & view).translated(-*origin);
  EXPECT_NEAR(box.left(), outline.left(), 3);
  EXPECT_NEAR(box.top(), outline.top(), 3);
  EXPECT_NEAR(box.right(), outline.right(), 3);
  EXPECT_NEAR(box.bottom(), outline.bottom(), 3);
  EXPECT_TRUE(board.terminate(10000));
}

}  // namespace
