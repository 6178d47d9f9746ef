// The command dispatcher: one row per id, checked on the view and on every
// page, pages added later included; forwarding rows by their effect on the
// current page; cancelled dialogs; the keys.
#include <QtCore/QFile>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QUndoStack>

#include <functional>

#include "board/objects/combine_object.h"
#include "board/objects/figure_object.h"
#include "board/scene/animate_manager.h"
#include "board/scene/base_tool.h"
#include "board/scene/recorder.h"
#include "board/shell/view/tests/view_test_util.h"

namespace {

using viewtest::ViewFixture;

// The drawing settings of the view or of one page.
struct Settings {
  // mode and shape are plain ints compared as numbers; figure rows set mode 11 and line rows mode
  // 12, the only two modes under which a page's shape is expected to follow the view's.
  int mode;
  int shape;
  QColor pen;
  QColor fill;
  double width;
  double transparency;
  int style;
  // Every field must match exactly, the doubles included, so a width or transparency row passes
  // only if the view and each page hold the value the row gives, such as 0.7 for id 338.
  bool operator==(const Settings& o) const {
    return mode == o.mode && shape == o.shape && pen == o.pen && fill == o.fill && width == o.width &&
           transparency == o.transparency && style == o.style;
  }
};

// Lets gtest print both sides of a failed EXPECT_EQ; colours print with alpha first, so fill 311
// (black with alpha 0) and fill 312 (opaque black) can be told apart in the output.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "mode " << s.mode << " shape " << s.shape << " pen " << s.pen.name(QColor::HexArgb).toStdString()
            << " fill " << s.fill.name(QColor::HexArgb).toStdString() << " width " << s.width << " transparency "
            << s.transparency << " style " << s.style;
}

// Reads the view through its accessors; the overload below reads a page's fields directly, so one
// Settings compares both.
Settings of(const GraphicsView* v) {
  return {v->drawMode(), v->shapeKind(), v->penColor(), v->fillColor(), v->penWidth(), v->transparency(),
          v->lineStyle()};
}

// penWidth is converted to double so a page's width compares with the view's double width; row
// 265, for instance, expects 7 on both.
Settings of(const PageScene* p) {
  return {p->drawMode, p->shapeKind, p->penColor, p->fillColor, double(p->penWidth), p->transparence, p->lineStyle};
}

class Dispatch : public ViewFixture {
 protected:
  // The fixture's page and the two made here give three pages, and going to index 1 makes the
  // middle one current. Page rows can then move both ways, and the every-page checks cover pages
  // before and after the current one.
  void SetUp() override {
    ViewFixture::SetUp();
    view->newPage();
    view->newPage();
    view->gotoPage(1);
  }
  // Settings the view starts with here.
  Settings start() const { return of(view); }
};

struct Row {
  int id;
  // What the row changes, applied to the settings before it.
  std::function<void(Settings&)> change;
};

auto mode(int m) {
  return [m](Settings& s) { s.mode = m; };
}
// A figure row selects mode 11 and the given shape kind together; line rows do the same with mode
// 12.
auto figure(int kind) {
  return [kind](Settings& s) {
    s.mode = 11;
    s.shape = kind;
  };
}
auto line(int kind) {
  return [kind](Settings& s) {
    s.mode = 12;
    s.shape = kind;
  };
}
auto pen(QColor c) {
  return [c](Settings& s) { s.pen = c; };
}
auto fill(QColor c) {
  return [c](Settings& s) { s.fill = c; };
}
auto width(double w) {
  return [w](Settings& s) { s.width = w; };
}
auto alpha(double a) {
  return [a](Settings& s) { s.transparency = a; };
}
auto style(int st) {
  return [st](Settings& s) { s.style = st; };
}
// For ids expected to change nothing, such as 0, the unknown ids 1001 and -7, and the cancelled
// colour dialogs.
auto nothing() {
  return [](Settings&) {};
}

// Rows run in order, each on the settings the one before left, so a row is checked only for its
// own change.
TEST_F(Dispatch, EverySettingRowReachesTheViewAndEveryPage) {
  // Order matters: a row's expected value is whatever the row before left, plus its own change. So
  // 191 after 190 expects mode 2 again, and each width row moves only the width.
  const Row rows[] = {
      {0, nothing()},   {1, nothing()},   {422, nothing()}, {123, nothing()}, {1001, nothing()}, {-7, nothing()},
      {49, mode(20)},   {50, mode(26)},   {104, mode(17)},  {105, mode(18)},  {190, mode(2)},    {191, mode(2)},
      {192, mode(5)},   {193, mode(6)},   {195, mode(4)},   {196, mode(8)},   {199, mode(9)},    {201, mode(32)},
      {230, mode(21)},  {231, mode(21)},  {232, mode(23)},  {233, mode(24)},  {235, mode(25)},   {210, figure(0)},
      {214, figure(0)}, {213, figure(1)}, {215, figure(2)}, {216, figure(3)}, {211, figure(4)},  {218, figure(6)},
      {217, figure(7)}, {228, figure(8)}, {223, figure(13)}, {225, figure(14)}, {224, figure(15)}, {226, figure(16)},
      {227, figure(17)}, {250, line(0)},  {251, line(0)},   {252, line(1)},   {253, line(2)},    {254, line(3)},
      {255, line(4)},   {256, line(5)},   {261, width(1)},  {262, width(2)},  {263, width(3)},   {264, width(5)},
      {265, width(7)},  {266, width(9)},  {267, width(15)}, {268, width(20)}, {269, width(30)},  {281, style(0)},
      {282, style(1)},  {283, style(2)},  {284, style(3)},  {285, style(4)},
      {291, pen(QColor(255, 255, 255))},  {292, pen(QColor(0, 0, 0))},     {293, pen(QColor(0, 0, 255))},
      {294, pen(QColor(0, 255, 0))},      {295, pen(QColor(0, 226, 218))},  {296, pen(QColor(226, 128, 0))},
      {297, pen(QColor(255, 0, 0))},      {298, pen(QColor(226, 0, 218))},  {299, pen(QColor(255, 255, 0))},
      {311, fill(QColor(0, 0, 0, 0))},    {312, fill(QColor(0, 0, 0))},     {313, fill(QColor(0, 0, 255))},
      {314, fill(QColor(0, 255, 0))},     {315, fill(QColor(0, 226, 218))}, {316, fill(QColor(226, 128, 0))},
      {317, fill(QColor(255, 0, 0))},     {318, fill(QColor(226, 0, 218))}, {319, fill(QColor(255, 255, 0))},
      {332, alpha(0.1)}, {334, alpha(0.3)}, {336, alpha(0.5)}, {338, alpha(0.7)}, {340, alpha(0.9)}, {341, alpha(1.0)},
      // Cancelled colour dialogs change nothing.
      {300, nothing()}, {320, nothing()},
  };
  // Start from values no row gives, so every change shows.
  view->dispatchAction(313);
  view->dispatchAction(296);
  view->dispatchAction(266);
  view->dispatchAction(338);
  view->dispatchAction(284);
  // After these six the view has 313's blue fill, 296's orange pen, width 9, transparency 0.7,
  // style 3, and figure mode 11 with shape 15. The first rows therefore start from a figure mode.
  view->dispatchAction(224);
  for (const Row& r : rows) {
    // The expectation is read back from the view each time, so a failing row is reported under its
    // own id and does not make every later row fail with it.
    Settings expected = of(view);
    r.change(expected);
    view->dispatchAction(r.id);
    EXPECT_EQ(of(view), expected) << "id " << r.id;
    // Every page must carry the view's settings, not only the current one.
    for (PageScene* p : view->pages()) {
      Settings onPage = expected;
      onPage.shape = p->shapeKind;  // only figure and line modes set it on the page
      // Outside figure and line modes a page keeps whatever shape it had, so the check takes the
      // page's own; in mode 11 or 12 the page's shape must equal the view's.
      if (expected.mode == 11 || expected.mode == 12) onPage.shape = expected.shape;
      EXPECT_EQ(of(p), onPage) << "id " << r.id << " page " << view->pages().indexOf(p);
    }
    // A page made now draws with the same settings.
    PageScene* later = view->newPage();
    Settings onLater = expected;
    // A new page has its shape checked only in figure and line modes; every other field must equal
    // the view's.
    onLater.shape = later->shapeKind;
    if (expected.mode == 11 || expected.mode == 12) onLater.shape = expected.shape;
    EXPECT_EQ(of(later), onLater) << "new page after id " << r.id;
    // Deleting the extra page keeps three pages for the next row, so the page indices in failure
    // messages stay 0 to 2.
    view->deletePage(later);
  }
  // Only rows 300 and 320 ask for a colour, hence two. The first asked is expected to open on
  // white, even though row 299 had just set a yellow pen.
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Color), 2);
  EXPECT_EQ(prompts.requests.first().initial, QColor(Qt::white));
}

TEST_F(Dispatch, ChosenColoursAreTaken) {
  // The prompts hand out the queued colours in the order asked: 300 takes the first as the pen and
  // 320 the second as the fill, on the view and on every page.
  prompts.colors = {QColor(10, 20, 30), QColor(40, 50, 60)};
  view->dispatchAction(300);
  view->dispatchAction(320);
  EXPECT_EQ(view->penColor(), QColor(10, 20, 30));
  EXPECT_EQ(view->fillColor(), QColor(40, 50, 60));
  for (PageScene* p : view->pages()) {
    EXPECT_EQ(p->penColor, QColor(10, 20, 30));
    EXPECT_EQ(p->fillColor, QColor(40, 50, 60));
  }
}

// Row 194 with no file queued counts as a cancel. It puts the view and all pages in mode 20, the
// mode Shift+W gives for selecting below.
TEST_F(Dispatch, PenPictureModesAskForAPicture) {
  // Cancelled: every page selects.
  view->dispatchAction(194);
  EXPECT_EQ(view->drawMode(), 20);
  for (PageScene* p : view->pages()) EXPECT_EQ(p->drawMode, 20);
  ASSERT_EQ(prompts.count(FakePrompts::Kind::OpenFile), 1);
  // Each row opens its own folder under the application directory (194 the texturePen folder, 197
  // the objectPen folder), both with the same image filter.
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->detail, appDirPath() + "/Media/texturePen");
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->filter, "images(*.jpg;*.png;*.bmp;*.gif;*.wmf)");
  // A file that is not there is a cancel too.
  prompts.files = {configDir.filePath("missing.png")};
  // missing.png was never written, so the chosen path does not exist and mode 20 stays.
  view->dispatchAction(197);
  EXPECT_EQ(view->drawMode(), 20);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::OpenFile)->detail, appDirPath() + "/Media/objectPen");
  // A picture: every page, and pages made later, draw with it.
  QPixmap picture(6, 4);
  picture.fill(Qt::magenta);
  const QString file = configDir.filePath("pen.png");
  // A real 6 x 4 file is written so that the loaded texture's size proves every page took this
  // picture.
  ASSERT_TRUE(picture.save(file));
  prompts.files = {file};
  view->dispatchAction(197);
  // A loaded picture switches to mode 7, a mode none of the setting rows gives.
  EXPECT_EQ(view->drawMode(), 7);
  for (PageScene* p : view->pages()) {
    EXPECT_EQ(p->drawMode, 7);
    EXPECT_EQ(p->penTexture.size(), QSize(6, 4));
  }
  EXPECT_EQ(view->newPage()->penTexture.size(), QSize(6, 4));
  // Other modes never ask.
  const int asked = prompts.count(FakePrompts::Kind::OpenFile);
  // Row 192, plain mode 5 in the rows test, must not open a file prompt.
  view->dispatchAction(192);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::OpenFile), asked);
}

// Forwarding rows: the current page does the work, the others keep still.
TEST_F(Dispatch, ForwardingRowsActOnTheCurrentPage) {
  // page(0) is not current (index 1 is), and every case runs on a fresh page, so page(0)'s object
  // and tool counts show whether a row reached another page. The checks on p rely on newPage
  // making the new page current, since dispatch acts on the current page.
  PageScene* other = page(0);
  auto figureOn = [](PageScene* p, QRectF r) {
    // Adds figure kind 0 through pushAddObject with true, which leaves an undo step on the page;
    // case 21 undoes that step.
    FigureObject* f = p->createFigure(0, r);
    p->pushAddObject(f, true);
    return f;
  };
  struct Case {
    int id;
    std::function<void(PageScene*)> setUp;
    std::function<bool(PageScene*)> done;
  };
  auto twoSelected = [&](PageScene* p) {
    figureOn(p, QRectF(10, 10, 50, 50))->setSelected(true);
    figureOn(p, QRectF(200, 100, 50, 50))->setSelected(true);
  };
  auto oneSelected = [&](PageScene* p) { figureOn(p, QRectF(10, 10, 50, 50))->setSelected(true); };
  auto count = [](int n) { return [n](PageScene* p) { return p->objectList().size() == n; }; };
  // Taken off the page: out of its list, or at least out of the scene.
  auto noneShown = [](PageScene* p) {
    for (BaseObject* o : p->objectList())
      if (o->scene() == p) return false;
    return true;
  };
  // Rows 111 to 117 each expect exactly one tool on a page that started empty.
  auto tools = [](int n) { return [n](PageScene* p) { return p->toolList().size() == n; }; };
  // done is checked on the fresh page after dispatch. 21 must leave a redo, 22 redo an undone add,
  // 26 add a second object and 28 lock the first. 31 must line up left edges, 47 combine two
  // objects into one, and 52 and 53 hide and show again. 78 and 79 scale an object by 1.25 and
  // 0.8, and 150 takes everything off.
  const Case cases[] = {
      {21, [&](PageScene* p) { figureOn(p, QRectF(0, 0, 9, 9)); }, [](PageScene* p) { return p->canRedo(); }},
      {22, [&](PageScene* p) { figureOn(p, QRectF(0, 0, 9, 9)); p->undo(); }, [](PageScene* p) { return p->canUndo() && !p->canRedo(); }},
      {24, oneSelected, noneShown},
      {26, oneSelected, count(2)},
      {28, oneSelected, [](PageScene* p) { return p->objectList().first()->isLocked(); }},
      {29, oneSelected, noneShown},
      {31, twoSelected, [](PageScene* p) { return p->objectList()[1]->sceneBoundingRect().left() == p->objectList()[0]->sceneBoundingRect().left(); }},
      {36, twoSelected, [](PageScene* p) { return p->canUndo(); }},
      {47, twoSelected, [](PageScene* p) { return p->objectList().size() == 1 && p->objectList().first()->objectType() == CombineObjectType; }},
      {52, oneSelected, [](PageScene* p) { return p->hasHiddenObjects(); }},
      {53, [&](PageScene* p) { oneSelected(p); p->hideSelected(); }, [](PageScene* p) { return !p->hasHiddenObjects(); }},
      {78, [&](PageScene* p) { figureOn(p, QRectF(10, 10, 50, 50)); },
       [](PageScene* p) { return qFuzzyCompare(p->objectList().first()->sceneTransform().m11(), 1.25); }},
      {79, [&](PageScene* p) { figureOn(p, QRectF(10, 10, 50, 50)); },
       [](PageScene* p) { return qFuzzyCompare(p->objectList().first()->sceneTransform().m11(), 0.8); }},
      {111, nullptr, tools(1)}, {112, nullptr, tools(1)}, {114, nullptr, tools(1)},
      {115, nullptr, tools(1)}, {116, nullptr, tools(1)}, {117, nullptr, tools(1)},
      {150, [&](PageScene* p) { figureOn(p, QRectF(0, 0, 9, 9)); }, noneShown},
  };
  for (const Case& c : cases) {
    PageScene* p = view->newPage();
    // The tool cases have no setUp and start on an empty page.
    if (c.setUp) c.setUp(p);
    // Counted after setUp, which touches only p, and before the dispatch.
    const int otherObjects = other->objectList().size();
    const int otherTools = other->toolList().size();
    view->dispatchAction(c.id);
    EXPECT_TRUE(c.done(p)) << "id " << c.id;
    EXPECT_EQ(other->objectList().size(), otherObjects) << "id " << c.id;
    EXPECT_EQ(other->toolList().size(), otherTools) << "id " << c.id;
    // Deleting p keeps three pages for the next case.
    view->deletePage(p);
  }
}

// Copy (23) then paste (25) go through the clipboard, and the paste must leave two objects on the
// same page.
TEST_F(Dispatch, CopyAndPasteThroughTheClipboard) {
  PageScene* p = view->currentPage();
  FigureObject* f = p->createFigure(0, QRectF(10, 10, 40, 40));
  p->pushAddObject(f, true);
  f->setSelected(true);
  view->dispatchAction(23);
  view->dispatchAction(25);
  EXPECT_EQ(p->objectList().size(), 2);
}

// Starting at index 1 of three: 71 goes to the first page, 72 steps back but stops at 0, 74 goes
// to the last, 73 steps on but stops at 2, and 72 then reaches 1. 91 and 181 each add a page right
// after the current one and make it current: 1 to 2, then 2 to 3.
TEST_F(Dispatch, PageRowsMoveAndAddPages) {
  view->dispatchAction(71);
  EXPECT_EQ(view->currentIndex(), 0);
  view->dispatchAction(72);
  EXPECT_EQ(view->currentIndex(), 0);  // stays on the first
  view->dispatchAction(74);
  EXPECT_EQ(view->currentIndex(), 2);
  view->dispatchAction(73);
  EXPECT_EQ(view->currentIndex(), 2);  // stays on the last
  view->dispatchAction(72);
  EXPECT_EQ(view->currentIndex(), 1);
  view->dispatchAction(91);
  EXPECT_EQ(view->pages().size(), 4);
  EXPECT_EQ(view->currentIndex(), 2);
  view->dispatchAction(181);
  EXPECT_EQ(view->pages().size(), 5);
  EXPECT_EQ(view->currentIndex(), 3);
}

// actionClicked takes the command id from the action's data, so data 297 acts like dispatching
// 297, the red pen. The nullptr call has no check after it and only needs to return.
TEST_F(Dispatch, ActionDataIsTheCommandId) {
  QAction action;
  action.setData(297);
  view->actionClicked(&action);
  EXPECT_EQ(view->penColor(), QColor(255, 0, 0));
  view->actionClicked(nullptr);
}

// --- Keys --------------------------------------------------------------------------------

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  // sendEvent delivers the key at once to the view itself, with no focus needed and no turn of the
  // event loop.
  QKeyEvent e(QEvent::KeyPress, k, mods);
  QApplication::sendEvent(w, &e);
}

TEST_F(Dispatch, KeysActOnTheCurrentPage) {
  PageScene* p = view->currentPage();
  FigureObject* f = p->createFigure(0, QRectF(10, 10, 40, 40));
  p->pushAddObject(f, true);
  f->setSelected(true);

  // Ctrl+C and Ctrl+V act like rows 23 and 25, leaving a second object on the current page.
  key(view, Qt::Key_C, Qt::ControlModifier);
  key(view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(p->objectList().size(), 2);

  // Shift+W: select on this page only.
  key(view, Qt::Key_W, Qt::ShiftModifier);
  // The view itself keeps mode 2 along with the other pages, unlike row 194's fall-back to mode
  // 20, which reaches every page.
  EXPECT_EQ(p->drawMode, 20);
  EXPECT_EQ(view->drawMode(), 2);
  EXPECT_EQ(page(0)->drawMode, 2);
  EXPECT_EQ(page(2)->drawMode, 2);

  // Shift+X leaves one tool on the current page.
  key(view, Qt::Key_X, Qt::ShiftModifier);
  EXPECT_EQ(p->toolList().size(), 1);  // the curtain

  key(view, Qt::Key_Y, Qt::ShiftModifier);  // undoes the paste
  EXPECT_TRUE(p->canRedo());

  // The first object is reselected before Delete. Delete is judged like rows 24 and 29, by how
  // many objects are still in the scene, because a removed object may stay in the list.
  p->objectList().first()->setSelected(true);
  const int before = p->objectList().size();
  key(view, Qt::Key_Delete);
  int shown = 0;
  for (BaseObject* o : p->objectList()) shown += o->scene() == p;
  EXPECT_LT(shown, before);

  // Ctrl+Shift+V is neither.
  const int objects = p->objectList().size();
  // The extra Shift keeps Ctrl+V from pasting.
  key(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(p->objectList().size(), objects);

  struct Nav {
    int key;
    int index;
  } const nav[] = {{Qt::Key_Left, 2}, {Qt::Key_Left, 2}, {Qt::Key_Up, 1}, {Qt::Key_Right, 0},
                   {Qt::Key_Right, 0}, {Qt::Key_Down, 1}};
  // From index 1 of three: Left goes to 2 and stops there, Up returns to 1, Right goes to 0 and
  // stops, Down goes to 1. Left and Down move forward, Up and Right move back, and neither wraps.
  for (const Nav& n : nav) {
    key(view, n.key);
    EXPECT_EQ(view->currentIndex(), n.index) << "key " << n.key;
  }
}

}  // namespace
