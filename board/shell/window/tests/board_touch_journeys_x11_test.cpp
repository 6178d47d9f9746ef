// The board's main journeys by touch alone, as a classroom uses it: the
// built board under openbox on an Xorg of the test's own whose touch screen
// the test drives through the server's touch driver. A stroke with a
// finger, a pen picked from the toolbar, the menus and a dialog's OK, each
// judged on the screen's pixels and on the lesson the board saves when
// File > Save is tapped.
#include <QtCore/QDir>
#include <QtCore/QMap>
#include <QtCore/QScopeGuard>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/curve_object.h"
#include "board/objects/object_types.h"
#include "board/objects/text_object.h"
#include "board/shell/dialogs/base_config.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "board/shell/window/whiteboard.h"
#include "testing/support/installed.h"
#include "testing/support/openbox.h"
#include "testing/support/timing.h"
#include "testing/support/touch_screen_app.h"
#include "testing/support/touch_server.h"
#include "testing/support/x_server.h"

namespace {

using namespace xdrive;

testsupport::TouchXServer*& g_server = testsupport::OnATouchScreen::server;
QApplication*& g_app = testsupport::OnATouchScreen::app;
// The phone server binds loopback: the touch screen has no other address.
const bool kLoopbackPhone = qputenv("ZEV_PHONE_ADDRESS", "127.0.0.1");
const auto* const kEnv =
    ::testing::AddGlobalTestEnvironment(new testsupport::OnATouchScreen("zev_touch_journeys_test"));

const QColor kPage(250, 246, 232);
// A highlighter stroke is the pen colour at alpha 100 over the page.
QColor overPage(QColor pen, int alpha) {
  const auto mix = [&](int over, int under) { return (over * alpha + under * (255 - alpha)) / 255; };
  return QColor(mix(pen.red(), kPage.red()), mix(pen.green(), kPage.green()), mix(pen.blue(), kPage.blue()));
}

// Where the board's menus, toolbar buttons and their menus' entries sit, as
// a board of the same size, skin, font and texts lays them out at the
// screen's corner: titles and buttons in the window, entries from their
// menu's top-left.
struct Places {
  QMap<int, QRect> titles, buttons;
  QMap<int, QMap<int, QRect>> entries;  // by the menu's (or the button's) id
  QPoint thumbnailClose;  // the close box of the one page's thumbnail
};

void placeEntries(QMenu* menu, QMap<int, QRect>& into) {
  menu->ensurePolished();
  menu->adjustSize();
  for (QAction* a : menu->actions())
    if (a->data().toInt() > 0) into.insert(a->data().toInt(), menu->actionGeometry(a));
}

const Places& places() {
  static Places at;
  static bool done = false;
  if (done) return at;
  done = true;
  EXPECT_TRUE(WhiteBoard::applySkin(QStringLiteral(":/UI/custom_blue.qss")));
  // The board's texts: the captions set the widths of the titles and buttons.
  static QTemporaryDir language;
  EXPECT_TRUE(language.isValid());
  for (const QString& file : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    QFile::copy(QStringLiteral(ZEV_LANGUAGE_DIR "/") + file, language.filePath(file));
  loadLanguage(language.path());
  QFont font = QApplication::font();
  font.setPointSize(11);
  QApplication::setFont(font);
  WhiteBoard twin;
  twin.setAttribute(Qt::WA_DontShowOnScreen);
  twin.setGeometry(0, 0, 1920, 1080);
  twin.show();
  QApplication::processEvents();
  for (QAction* a : twin.menuBar()->actions()) {
    at.titles.insert(a->data().toInt(), twin.menuBar()->actionGeometry(a).translated(twin.menuBar()->pos()));
    if (a->menu()) placeEntries(a->menu(), at.entries[a->data().toInt()]);
  }
  for (ToolbarEx* bar : twin.findChildren<ToolbarEx*>())
    for (QAction* a : bar->actions()) {
      QWidget* b = bar->widgetForAction(a);
      const int id = a->data().toInt();
      if (!b || !b->isVisible() || at.buttons.contains(id)) continue;
      at.buttons.insert(id, QRect(b->mapTo(&twin, QPoint(0, 0)), b->size()));
      if (a->menu()) placeEntries(a->menu(), at.entries[id]);
    }
  if (PageList* list = twin.pageList(); list && list->isVisible() && list->listWidget()->currentItem()) {
    ListWidgetEx* thumbs = list->listWidget();
    const QRect r = thumbs->visualItemRect(thumbs->currentItem());
    // The close box is the thumbnail's bottom-right corner, 30 pixels square.
    at.thumbnailClose = thumbs->viewport()->mapTo(&twin, r.bottomRight() - QPoint(15, 15));
  }
  twin.hide();
  return at;
}

// How far short of the finger's lift its stroke may end.
constexpr double kShortBy = 96;

// A point's distance from the path of straight pieces through `path`.
double offPath(QPointF p, const std::vector<QPointF>& path) {
  double best = 1e9;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const QPointF a = path[i], d = path[i + 1] - a;
    const double len2 = QPointF::dotProduct(d, d);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const QPointF q = a + d * t - p;
    best = std::min(best, std::hypot(q.x(), q.y()));
  }
  return best;
}

// The share of the path's pixels, every 4 pixels along it, that have a
// pixel of `colour` within 2 pixels: 1 where a line is drawn all along it.
double inkAlong(const QImage& shot, const std::vector<QPoint>& path, QColor colour, int by = 40) {
  int seen = 0, on = 0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const QPointF a = path[i], b = path[i + 1];
    const int steps = std::max(1, int(std::hypot(b.x() - a.x(), b.y() - a.y()) / 4));
    for (int s = 0; s < steps; ++s) {
      const QPoint p = (a + (b - a) * s / steps).toPoint();
      ++seen;
      on += countIn(shot, QRect(p - QPoint(2, 2), QSize(5, 5)), colour, by) > 0;
    }
  }
  return seen ? double(on) / seen : 0;
}

// The part of the straight `path` a finger's stroke shows surely: from its
// start to kShortBy before its end (see follows()).
std::vector<QPoint> drawnPart(const std::vector<QPoint>& path) {
  const QPointF a = path.front(), b = path.back();
  const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
  return {path.front(), (a + (b - a) * std::max(0.0, (length - kShortBy) / length)).toPoint()};
}

// The strokes of a saved page, in the page's order.
std::vector<CurveObject*> strokesOf(PageScene& page) {
  std::vector<CurveObject*> found;
  for (BaseObject* o : page.objectList())
    if (auto* c = dynamic_cast<CurveObject*>(o)) found.push_back(c);
  return found;
}

// What is wrong with `stroke` as the finger's stroke along the straight
// `path` (page coordinates); empty when every point lies on the path, the
// first where the finger landed and the last near where it lifted. The
// board smooths each point with the ones before it and takes the lifting
// finger's point as one more move, so the stroke ends short of the lift by
// about two of the steps it kept; a loaded machine that takes the finger's
// moves late gets them merged into longer steps.
QString follows(const CurveObject& stroke, const std::vector<QPointF>& path) {
  const QList<QPointF> points = stroke.points();
  if (points.size() < 2) return QStringLiteral("%1 points").arg(points.size());
  std::vector<QPointF> onPage;
  for (const QPointF& p : points) onPage.push_back(stroke.mapToScene(p));
  const auto far = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
  QString all;
  for (const QPointF& p : onPage) all += QStringLiteral(" %1,%2").arg(p.x()).arg(p.y());
  for (const QPointF& p : onPage)
    if (offPath(p, path) > 3)
      return QStringLiteral("a point at %1,%2 is %3 pixels off the path; points:%4")
          .arg(p.x())
          .arg(p.y())
          .arg(offPath(p, path))
          .arg(all);
  if (far(onPage.front(), path.front()) > 3) return QStringLiteral("the stroke does not start where the finger landed; points:%1").arg(all);
  if (far(onPage.back(), path.back()) > kShortBy) return QStringLiteral("the stroke ends short of where the finger lifted; points:%1").arg(all);
  return QString();
}

class BoardJourneysByTouch : public ::testing::Test {
 protected:
  void SetUp() override {
    NORVASH_NEEDS_INSTALLED(g_app != nullptr, "Xorg with the dummy video and inputtest input drivers");
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("xdotool"), {"version"}) == 0, "xdotool");
    NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("openbox"), {"--version"}) == 0, "openbox");
    ASSERT_TRUE(openbox_.start()) << "openbox did not take the screen";
    touch_ = g_server->touch();
    ASSERT_NE(touch_, nullptr) << "no touch driver; see " << g_server->logPath();
    ASSERT_TRUE(files_.isValid());
    lesson_ = files_.filePath("lesson.lmz");
    ASSERT_TRUE(writeDocument(lesson_, kPage));
    const QString failure = board_.open(lesson_, kPage);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    window_ = geometryOf(board_.window()).topLeft();
    const std::optional<QPoint> o = pageOrigin(screen());
    ASSERT_TRUE(o);
    origin_ = *o;
  }

  static QStringList boardWindows() { return windows(QStringLiteral("^Zev$"), QStringLiteral("--classname")); }
  bool gone(const QString& window) {
    return waitFor([&] { return !boardWindows().contains(window); });
  }
  void tap(QPoint p) { ASSERT_TRUE(touch_->tap(p.x(), p.y())) << "the touch driver did not take a tap"; }

  // A tap on `at` in the board's window that opens a menu, then a tap on its
  // entry `entry` (from the menu's top-left): empty when the menu did not
  // open. `shot` names the screenshot of the open menu.
  QString tapMenu(QRect at, QRect entry, const QString& shot) {
    if (at.isEmpty() || entry.isEmpty()) return QStringLiteral("no such menu or entry on the twin");
    const QStringList before = boardWindows();
    tap(window_ + at.center());
    const QString menu = newBoardWindow(before, 0);
    if (menu.isEmpty()) return QStringLiteral("the tap opened no menu");
    keep(screen(), shot);
    tap(geometryOf(menu).topLeft() + entry.center());
    if (!gone(menu)) return QStringLiteral("the menu stayed after the tap on its entry");
    return QString();
  }
  QString tapMenuBar(int menu, int entry, const QString& shot) {
    return tapMenu(places().titles.value(menu), places().entries.value(menu).value(entry), shot);
  }
  QString tapButtonMenu(int button, int entry, const QString& shot) {
    return tapMenu(places().buttons.value(button), places().entries.value(button).value(entry), shot);
  }

  // Fingers drawn at once from the start to the end of their straight
  // paths (screen points), one step of 16 pixels of each in turn at a
  // hand's pace. Each path on the page goes to `onPage`.
  void draw(const std::vector<std::vector<QPoint>>& paths, std::vector<std::vector<QPointF>>* onPage = nullptr) {
    std::vector<std::vector<QPoint>> steps(paths.size());
    for (size_t f = 0; f < paths.size(); ++f) {
      const QPoint a = paths[f].front(), b = paths[f].back();
      const int n = std::max(1, int(std::hypot(b.x() - a.x(), b.y() - a.y()) / 16));
      for (int s = 0; s <= n; ++s) steps[f].push_back(a + (b - a) * s / n);
    }
    // Fingers left down by a failed step are lifted: the touch screen
    // outlives the test.
    std::vector<QPoint> at(paths.size());
    auto lift = qScopeGuard([&] {
      for (size_t f = 0; f < at.size(); ++f)
        if (!at[f].isNull()) touch_->up(int(f), at[f].x(), at[f].y());
    });
    for (size_t f = 0; f < paths.size(); ++f) {
      ASSERT_TRUE(touch_->down(int(f), steps[f][0].x(), steps[f][0].y()));
      at[f] = steps[f][0];
    }
    size_t longest = 0;
    for (const auto& s : steps) longest = std::max(longest, s.size());
    for (size_t i = 1; i < longest; ++i) {
      QTest::qWait(20);
      for (size_t f = 0; f < paths.size(); ++f)
        if (i < steps[f].size()) {
          ASSERT_TRUE(touch_->move(int(f), steps[f][i].x(), steps[f][i].y()));
          at[f] = steps[f][i];
        }
    }
    for (size_t f = 0; f < paths.size(); ++f) {
      at[f] = QPoint();
      ASSERT_TRUE(touch_->up(int(f), steps[f].back().x(), steps[f].back().y()));
    }
    if (onPage) {
      onPage->clear();
      for (const auto& path : paths) onPage->push_back({QPointF(path.front() - origin_), QPointF(path.back() - origin_)});
    }
  }

  // File > Save by taps, then the lesson read back once `holds` accepts it.
  std::vector<std::unique_ptr<PageScene>> save(
      const std::function<bool(const std::vector<std::unique_ptr<PageScene>>&)>& holds, const QString& shot) {
    const QByteArray before = [&] {
      QFile f(lesson_);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString failure = tapMenuBar(1, 4, shot);
    EXPECT_TRUE(failure.isEmpty()) << "File, Save: " << failure.toStdString();
    std::vector<std::unique_ptr<PageScene>> pages;
    waitFor([&] {
      QFile f(lesson_);
      if (!f.open(QIODevice::ReadOnly) || f.readAll() == before) return false;
      pages = readBack(lesson_);
      return !pages.empty() && holds(pages);
    });
    return pages;
  }

  testsupport::Openbox openbox_;
  testsupport::TouchScreen* touch_ = nullptr;
  QTemporaryDir files_;
  QString lesson_;
  RealBoard board_;
  QPoint window_, origin_;
};

// A finger drawn across the page with the pen the board starts with: the
// line shows along the finger's path, and the lesson saved by taps on
// File, Save holds that one stroke, its points on the path from where the
// finger landed to near where it lifted.
TEST_F(BoardJourneysByTouch, AFingersStrokeShowsAndIsSaved) {
  const std::vector<QPoint> path = {origin_ + QPoint(500, 250), origin_ + QPoint(1100, 450)};
  std::vector<std::vector<QPointF>> onPage;
  ASSERT_NO_FATAL_FAILURE(draw({path}, &onPage));
  QImage shot;
  EXPECT_TRUE(waitFor([&] {
    shot = screen();
    return inkAlong(shot, drawnPart(path), Qt::black, 110) >= 0.98;
  })) << "the line shows along "
      << inkAlong(shot, drawnPart(path), Qt::black, 110) << " of the finger's path";
  keep(shot, QStringLiteral("touch_journey_stroke"));

  const auto pages = save([](const auto& p) { return !strokesOf(*p[0]).empty(); }, "touch_journey_file_menu");
  ASSERT_EQ(pages.size(), 1u) << "the lesson was not saved";
  const std::vector<CurveObject*> strokes = strokesOf(*pages[0]);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0]->objectType(), CurveObjectType);
  EXPECT_EQ(strokes[0]->color(), QColor(Qt::black));
  EXPECT_EQ(follows(*strokes[0], onPage[0]).toStdString(), "");
}

// The Highlighter picked by taps on the toolbar's Pen button and its menu,
// then red under Color and 15 under Width: the finger's stroke shows red at
// the highlighter's alpha, 15 pixels wide, and is saved as a highlighter
// stroke of that colour and width along the path. (The toolbar marks no
// chosen tool: a group button only opens its menu.)
TEST_F(BoardJourneysByTouch, APenPickedOnTheToolbarDrawsAsPicked) {
  EXPECT_EQ(tapButtonMenu(190, 193, "touch_journey_pen_menu").toStdString(), "") << "Pen, Highlighter";
  EXPECT_EQ(tapButtonMenu(290, 297, "touch_journey_color_menu").toStdString(), "") << "Color, Red";
  EXPECT_EQ(tapButtonMenu(260, 267, "touch_journey_width_menu").toStdString(), "") << "Width, 15";
  const std::vector<QPoint> path = {origin_ + QPoint(500, 300), origin_ + QPoint(1100, 300)};
  std::vector<std::vector<QPointF>> onPage;
  const QColor red = overPage(QColor(255, 0, 0), 100);
  ASSERT_NO_FATAL_FAILURE(draw({path}, &onPage));
  // Across the middle of the line: the highlighter's colour, its width high.
  const auto across = [&](const QImage& s) {
    return countIn(s, QRect(origin_ + QPoint(800, 280), QSize(1, 40)), red, 25);
  };
  QImage shot;
  EXPECT_TRUE(waitFor([&] {
    shot = screen();
    return inkAlong(shot, drawnPart(path), red, 25) >= 0.98 && std::abs(across(shot) - 15) <= 2;
  })) << "the highlighter's red shows along "
      << inkAlong(shot, drawnPart(path), red, 25) << " of the path, " << across(shot) << " pixels wide";
  keep(shot, QStringLiteral("touch_journey_highlighter"));

  const auto pages = save([](const auto& p) { return !strokesOf(*p[0]).empty(); }, "touch_journey_save_highlighter");
  ASSERT_EQ(pages.size(), 1u) << "the lesson was not saved";
  const std::vector<CurveObject*> strokes = strokesOf(*pages[0]);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0]->objectType(), TransparentCurveType);
  EXPECT_EQ(strokes[0]->color().rgb(), QColor(255, 0, 0).rgb());
  EXPECT_EQ(strokes[0]->penWidth(), 15.0);
  EXPECT_EQ(follows(*strokes[0], onPage[0]).toStdString(), "");
}

// The menus by taps: Edit, Undo takes the finger's stroke off the page
// shown, and Insert, New White Page shows a white page; the lesson saved
// by taps holds both pages and no stroke.
TEST_F(BoardJourneysByTouch, MenuEntriesTappedAct) {
  const std::vector<QPoint> path = {origin_ + QPoint(500, 250), origin_ + QPoint(1100, 250)};
  ASSERT_NO_FATAL_FAILURE(draw({path}));
  ASSERT_TRUE(waitFor([&] { return inkAlong(screen(), drawnPart(path), Qt::black, 110) >= 0.98; })) << "no stroke to undo";

  EXPECT_EQ(tapMenuBar(20, 21, "touch_journey_edit_menu").toStdString(), "") << "Edit, Undo";
  QImage shot;
  EXPECT_TRUE(waitFor([&] {
    shot = screen();
    return inkAlong(shot, drawnPart(path), Qt::black, 110) == 0;
  })) << "the stroke still shows along "
      << inkAlong(shot, drawnPart(path), Qt::black, 110) << " of its path after Edit, Undo";
  keep(shot, QStringLiteral("touch_journey_undone"));

  EXPECT_EQ(tapMenuBar(90, 91, "touch_journey_insert_menu").toStdString(), "") << "Insert, New White Page";
  // The lesson's page goes: its marker leaves the screen, white takes its place.
  EXPECT_TRUE(waitFor([&] {
    shot = screen();
    return !pageOrigin(shot) && near(shot.pixel(origin_ + QPoint(800, 500)), Qt::white, 4);
  })) << "no white page after Insert, New White Page";
  keep(shot, QStringLiteral("touch_journey_white_page"));

  const auto pages = save([](const auto& p) { return p.size() == 2; }, "touch_journey_save_pages");
  ASSERT_EQ(pages.size(), 2u) << "the lesson was not saved with the new page";
  EXPECT_TRUE(strokesOf(*pages[0]).empty() && strokesOf(*pages[1]).empty()) << "a stroke was saved after its undo";
}

// Settings, System Settings by taps; in the dialog Pen Width 5 picked from
// its list by taps and OK tapped: the setting is stored, and a new page
// tapped in draws with it. Two fingers far apart draw a stroke each at
// once, both shown and both saved at the width the dialog set.
TEST_F(BoardJourneysByTouch, TheSettingsDialogsOkTakesTheTappedWidth) {
  QStringList before = boardWindows();
  EXPECT_EQ(tapMenuBar(130, 131, "touch_journey_settings_menu").toStdString(), "") << "Settings, System Settings";
  const QString dialog = newBoardWindow(before, 99);
  ASSERT_FALSE(dialog.isEmpty()) << "no settings dialog";
  const QRect placed = geometryOf(dialog);
  QPoint widthBox, ok;
  {
    BaseConfig twin;
    twin.setAttribute(Qt::WA_DontShowOnScreen);
    twin.show();
    twin.resize(placed.size());
    twin.layout()->activate();
    widthBox = twin.widthBox()->mapTo(&twin, twin.widthBox()->rect().center());
    ok = twin.okButton()->mapTo(&twin, twin.okButton()->rect().center());
    twin.hide();
  }
  keep(screen(), QStringLiteral("touch_journey_settings"));
  before = boardWindows();
  ASSERT_NO_FATAL_FAILURE(tap(placed.topLeft() + widthBox));
  const QString list = newBoardWindow(before, 0);
  ASSERT_FALSE(list.isEmpty()) << "the tap on the width opened no list";
  keep(screen(), QStringLiteral("touch_journey_width_list"));
  // Its five widths in rows of one height: the last is 5.
  const QRect rows = geometryOf(list);
  ASSERT_NO_FATAL_FAILURE(tap(QPoint(rows.center().x(), rows.top() + rows.height() * 9 / 10)));
  ASSERT_TRUE(gone(list)) << "the list stayed after the tap on its entry";
  keep(screen(), QStringLiteral("touch_journey_width_picked"));
  ASSERT_NO_FATAL_FAILURE(tap(placed.topLeft() + ok));
  ASSERT_TRUE(gone(dialog)) << "the tap on OK did not close the dialog";
  const QString config = board_.folder() + "/config.ini";
  EXPECT_TRUE(waitFor([&] { return QSettings(config, QSettings::IniFormat).value("BaseConfig/PenWidth").toInt() == 5; }))
      << "the pen width stored is " << QSettings(config, QSettings::IniFormat).value("BaseConfig/PenWidth").toString().toStdString();

  EXPECT_EQ(tapMenuBar(90, 91, "touch_journey_insert_menu_after_settings").toStdString(), "") << "Insert, New White Page";
  ASSERT_TRUE(waitFor([&] { return !pageOrigin(screen()); })) << "no new page";
  const std::vector<QPoint> upper = {origin_ + QPoint(500, 200), origin_ + QPoint(1100, 200)};
  const std::vector<QPoint> lower = {origin_ + QPoint(500, 650), origin_ + QPoint(1100, 650)};
  std::vector<std::vector<QPointF>> onPage;
  ASSERT_NO_FATAL_FAILURE(draw({upper, lower}, &onPage));
  QImage shot;
  EXPECT_TRUE(waitFor([&] {
    shot = screen();
    return inkAlong(shot, drawnPart(upper), Qt::black, 110) >= 0.98 && inkAlong(shot, drawnPart(lower), Qt::black, 110) >= 0.98;
  })) << "the strokes show along "
      << inkAlong(shot, drawnPart(upper), Qt::black, 110) << " and " << inkAlong(shot, drawnPart(lower), Qt::black, 110) << " of their paths";
  keep(shot, QStringLiteral("touch_journey_two_fingers"));

  const auto pages = save([](const auto& p) { return p.size() == 2 && strokesOf(*p[1]).size() == 2; },
                          "touch_journey_save_two_fingers");
  ASSERT_EQ(pages.size(), 2u) << "the lesson was not saved with the new page";
  const std::vector<CurveObject*> strokes = strokesOf(*pages[1]);
  ASSERT_EQ(strokes.size(), 2u);
  const auto upperOne = [](CurveObject* s) { return s->mapToScene(s->points().front()).y() < 400; };
  EXPECT_NE(upperOne(strokes[0]), upperOne(strokes[1])) << "both strokes are one finger's";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(strokes[i]->penWidth(), 5.0) << "stroke " << i;
    EXPECT_EQ(follows(*strokes[i], onPage[upperOne(strokes[i]) ? 0 : 1]).toStdString(), "") << "stroke " << i;
  }
}

// The toolbar's Text tapped and "one" typed into the text window it opens;
// the toolbar's Undo tapped (the board takes the keyboard), then a tap into
// the text window and "Just Idea" typed: the window has the keyboard again,
// shows the words, and no capital ran a board command (Shift+J and Shift+I
// make new pages). The lesson saved by taps with the window up holds the
// words on its one page.
TEST_F(BoardJourneysByTouch, ATapIntoTheTextWindowGivesItTheKeyboard) {
  QStringList before = boardWindows();
  ASSERT_FALSE(places().buttons.value(101).isEmpty() || places().buttons.value(21).isEmpty()) << "no Text or Undo button";
  ASSERT_NO_FATAL_FAILURE(tap(window_ + places().buttons.value(101).center()));
  const QString textWindow = newBoardWindow(before, 300);
  ASSERT_FALSE(textWindow.isEmpty()) << "the tap on Text opened no text window";
  const QRect shown = geometryOf(textWindow);
  testsupport::XServer x;
  const auto hasKeyboard = [&] {
    const unsigned long focus = x.focusWindow();
    return focus > 1 && x.topAncestor(focus) == x.topAncestor(textWindow.toULong());
  };
  ASSERT_TRUE(waitFor(hasKeyboard)) << "the text window did not take the keyboard as it opened";
  xdotool({"type", "--delay", "60", "one"});
  // The editor shows what was typed: dark pixels in its top-left corner.
  const QRect typedArea(shown.left() + 2, shown.top() + 100, 300, 60);
  QImage shot;
  ASSERT_TRUE(waitFor([&] { return countIn(shot = screen(), typedArea, Qt::black, 90) > 20; })) << "\"one\" does not show";
  const int one = countIn(shot, typedArea, Qt::black, 90);

  ASSERT_NO_FATAL_FAILURE(tap(window_ + places().buttons.value(21).center()));
  ASSERT_TRUE(waitFor([&] { return !hasKeyboard(); })) << "the tap on Undo left the keyboard with the text window";
  keep(screen(), QStringLiteral("touch_text_after_undo"));
  ASSERT_TRUE(boardWindows().contains(textWindow)) << "the text window went with the Undo";

  ASSERT_NO_FATAL_FAILURE(tap(QPoint(shown.center().x(), shown.top() + 130)));
  EXPECT_TRUE(waitFor(hasKeyboard)) << "the tap into the text window did not give it the keyboard";
  xdotool({"type", "--delay", "60", "Just Idea"});
  EXPECT_TRUE(waitFor([&] { return countIn(shot = screen(), typedArea, Qt::black, 90) > one + 40; }))
      << "\"Just Idea\" does not show in the text window";
  keep(shot, QStringLiteral("touch_text_typed_after_tap"));

  const auto pages = save(
      [](const auto& p) {
        for (const auto& page : p)
          for (BaseObject* o : page->objectList())
            if (auto* t = dynamic_cast<TextObjectBase*>(o); t && t->document()->toPlainText().contains("Just Idea"))
              return true;
        return false;
      },
      "touch_text_save");
  ASSERT_FALSE(pages.empty()) << "the lesson saved holds no \"Just Idea\"";
  EXPECT_EQ(pages.size(), 1u) << "a capital typed into the text window made a page";
}

// Help, About closed by a tap on its close box (its window goes under the
// finger); then a tap on the close box of the page's thumbnail asks on the
// press whether to delete the page, so the finger lifts over the board the
// question blocks. The question takes the tap on its Cancel, every time,
// and then the tap on its OK; the board's menus take taps after each.
TEST_F(BoardJourneysByTouch, AQuestionOpenedUnderTheFingerTakesTaps) {
  ASSERT_FALSE(places().thumbnailClose.isNull()) << "no thumbnail on the twin";
  QStringList before = boardWindows();
  EXPECT_EQ(tapMenuBar(133, 136, "touch_question_help_menu").toStdString(), "") << "Help, About";
  const QString about = newBoardWindow(before, 99);
  ASSERT_FALSE(about.isEmpty()) << "no About box";
  const QRect aboutPlaced = geometryOf(about);
  // The close box: 30 pixels square, 38 from the right and 2 from the top.
  ASSERT_NO_FATAL_FAILURE(tap(aboutPlaced.topLeft() + QPoint(aboutPlaced.width() - 38 + 15, 2 + 15)));
  ASSERT_TRUE(gone(about)) << "the tap on its close box did not close the About box";

  // Where the question's buttons sit, from a box of its texts.
  QMessageBox twin(QMessageBox::Question, fixedText(QStringLiteral("ZEVBoard")),
                   translateText(542, QStringLiteral("Are you delete current page?")),
                   QMessageBox::Ok | QMessageBox::Cancel);
  twin.setAttribute(Qt::WA_DontShowOnScreen);
  twin.show();
  QApplication::processEvents();
  const auto buttonAt = [&](QMessageBox::StandardButton which, const QRect& placed) {
    twin.resize(placed.size());
    twin.layout()->activate();
    QAbstractButton* b = twin.button(which);
    return placed.topLeft() + b->mapTo(&twin, b->rect().center());
  };
  const struct {
    QMessageBox::StandardButton button;
    const char* name;
  } answers[] = {{QMessageBox::Cancel, "Cancel"}, {QMessageBox::Cancel, "Cancel again"}, {QMessageBox::Ok, "OK"}};
  for (const auto& [button, name] : answers) {
    SCOPED_TRACE(name);
    before = boardWindows();
    ASSERT_NO_FATAL_FAILURE(tap(window_ + places().thumbnailClose));
    const QString question = newBoardWindow(before, 50);
    ASSERT_FALSE(question.isEmpty()) << "the tap on the thumbnail's close box asked nothing";
    // Tapped once the window manager has placed it and made it active, as
    // a person taps what she sees; its place from the server: the question
    // is framed, and xdotool's place of a framed window is off by its title.
    testsupport::XServer x;
    QRect placed;
    ASSERT_TRUE(waitFor([&] {
      const testsupport::XRect r = x.geometry(question.toULong());
      const QRect now(r.x, r.y, r.width, r.height);
      const bool steady = now == placed && x.activeWindow() == question.toULong();
      placed = now;
      return steady;
    })) << "the question was never placed and active";
    keep(screen(), QStringLiteral("touch_question_asked"));
    ASSERT_NO_FATAL_FAILURE(tap(buttonAt(button, placed)));
    const bool answered = gone(question);
    keep(screen(), QStringLiteral("touch_question_answered"));
    ASSERT_TRUE(answered) << "the question at " << placed.x() << "," << placed.y() << " took no tap on " << name;
    // The board takes taps after it: Edit opens its menu, and a tap on its
    // title again closes it.
    before = boardWindows();
    ASSERT_NO_FATAL_FAILURE(tap(window_ + places().titles.value(20).center()));
    const QString menu = newBoardWindow(before, 0);
    keep(screen(), QStringLiteral("touch_question_menu_after"));
    ASSERT_FALSE(menu.isEmpty()) << "the board's menu took no tap after the question";
    ASSERT_NO_FATAL_FAILURE(tap(window_ + places().titles.value(20).center()));
    ASSERT_TRUE(gone(menu)) << "the menu took no tap on its title";
  }
  twin.hide();
}

}  // namespace
