// Linked files and addresses, printing, pinyin, reading aloud, the circles of
// a triangle, the text window's documents, the link dialog and the cell
// editor's guard.
#include <QtCore/QFile>
#include <QtCore/QMetaObject>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QUndoStack>

#include <cmath>

#include "board/objects/figure_object.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/shell/view/link_rules.h"
#include "board/shell/view/tests/view_test_util.h"
#include "platform/opener/fake_desktop_opener.h"

namespace {

using viewtest::ViewFixture;

class Links : public ViewFixture {
 protected:
  // Writes the bytes to the name under configDir and returns its full path. Permissions are set to
  // owner read and write, with owner execute added only when asked, so the two script cases differ
  // in that one bit. EXPECT_TRUE on the open makes a failed write show up against the case instead
  // of passing unnoticed.
  QString file(const QString& name, const QByteArray& bytes, bool executable = false) {
    const QString path = configDir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) p |= QFile::ExeOwner;
    f.setPermissions(p);
    return path;
  }
  // Wraps openLinker so each case reads as a link type plus a target string.
  void follow(int type, QString target) { view->openLinker(type, target); }

  // The cases read its opened list to see which URLs reached the desktop, and clear it before each
  // case.
  platform::FakeDesktopOpener opener;
};

// Builds the 84 bytes (7 + 9 + 4 + 64) written to the file that has no suffix, so that case can
// only be refused for its contents and never for its name.
QByteArray elfHeader() {
  QByteArray b("\x7f" "ELF\x02\x01\x01", 7);
  b.append(QByteArray(9, '\0'));
  b.append(QByteArray("\x02\x00\x3e\x00", 4));
  b.append(QByteArray(64, '\0'));
  return b;
}

// Each case writes a file and follows it as a file link. A case either hands exactly the file's
// local URL to the opener with no message, or is refused with exactly one information prompt. The
// missing file does neither. The capitalised PPT suffix reaches the desktop opener and not the
// presentation overlay.
TEST_F(Links, FileLinksOpenOnlyWhatRunsNoCode) {
  const QString pdf = file("notes.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
  struct Case {
    const char* name;
    QString path;
    bool opened;
    bool refused;
  } cases[] = {
      {"pdf", pdf, true, false},
      {"script with an execute bit", file("run.sh", "#!/bin/sh\necho hi\n", true), false, true},
      {"script without one", file("tool.sh", "#!/bin/sh\necho hi\n"), false, true},
      {"ELF without a suffix", file("program", elfHeader()), false, true},
      {"desktop entry", file("app.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n"), false, true},
      {"Java archive", file("app.jar", QByteArray("PK\x03\x04", 4) + QByteArray(30, '\0')), false, true},
      {"Windows program", file("setup.exe", QByteArray("MZ\x90\x00", 4) + QByteArray(60, '\0')), false, true},
      {"missing", configDir.filePath("gone.pdf"), false, false},
      {"PPT in capitals goes to the desktop", file("talk.PPT", "x"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the opener and taking the prompt count first makes both checks below measure this
    // case alone.
    opener.opened.clear();
    const int messages = prompts.count(FakePrompts::Kind::Information);
    follow(LinkerFile, c.path);
    // Compares the whole list, so a second URL or a non-local URL fails as well.
    EXPECT_EQ(opener.opened, c.opened ? QList<QUrl>{QUrl::fromLocalFile(c.path)} : QList<QUrl>());
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information) - messages, c.refused ? 1 : 0);
    // A refusal must carry the application title checked here, not just any message.
    if (c.refused) EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, "ZEVBoard");
  }
}

// Replaces the openPresentation peer with a recorder. A .pptx file link must reach it with its
// path and must leave the desktop opener untouched.
TEST_F(Links, PresentationsGoToTheOverlay) {
  QStringList shown;
  view->peers().openPresentation = [&](const QString& path) { shown << path; };
  const QString pptx = file("talk.pptx", "PK");
  follow(LinkerFile, pptx);
  EXPECT_EQ(shown, QStringList{pptx});
  EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(Links, WebLinksOpenForBrowserAndMailSchemesOnly) {
  struct Case {
    const char* link;
    const char* opened;  // null: refused
  } cases[] = {
      {"http://example.com/a?b=c", "http://example.com/a?b=c"},
      {"https://example.com/", "https://example.com/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"www.example.com", "http://www.example.com"},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"/etc/passwd", nullptr},
      {"ftp://example.com/x", nullptr},
      {"http://", nullptr},
      {"", nullptr},
  };
  // A running total of information prompts, brought up to date after each case so the check
  // compares against this case's start.
  int messages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    opener.opened.clear();
    follow(LinkerWeb, c.link);
    // ASSERT rather than EXPECT so first() below is never called on an empty list.
    ASSERT_EQ(opener.opened.size(), c.opened ? 1 : 0);
    if (c.opened) EXPECT_EQ(opener.opened.first().toString(), c.opened);
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), messages + (c.opened ? 0 : 1));
    messages = prompts.count(FakePrompts::Kind::Information);
  }
}

// Page links name the page's id, not its index: page(1)'s id moves the view from index 0 to 1. A
// non-numeric id and an id no page has leave the view on index 2. An unknown link type such as 7
// also leaves it there, and no case reaches the desktop opener.
TEST_F(Links, PageLinksGoToThePageWithThatId) {
  view->newPage();
  view->newPage();
  const int id = page(1)->pageId();
  view->gotoPage(0);
  follow(LinkerPage, QString::number(id));
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_TRUE(view->isModified());
  for (const char* nothing : {"abc", "999999999"}) {
    view->gotoPage(2);
    follow(LinkerPage, nothing);
    EXPECT_EQ(view->currentIndex(), 2) << nothing;
  }
  follow(7, QString::number(id));
  EXPECT_EQ(view->currentIndex(), 2);
  EXPECT_TRUE(opener.opened.isEmpty());
}

// --- Print ------------------------------------------------------------------------------

TEST_F(ViewFixture, PrintRendersOnlyThePageShown) {
  // Three pages with index 1 shown. The first dispatch of action 8 declines the print prompt, so
  // the prompt is counted but no PDF appears.
  view->newPage();
  view->newPage();
  view->gotoPage(1);
  const QString pdf = configDir.filePath("out.pdf");
  prompts.printChoices = {false};
  view->dispatchAction(8);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Print), 1);
  EXPECT_FALSE(QFile::exists(pdf));

  // The fake accepts with PDF output into a file.
  prompts.printChoices = {true};
  // Kept so the redirect can forward the print call and the fixture's fake can be put back
  // afterwards.
  Prompts* fake = &prompts;
  // Only print does real work here: it points the printer at out as PDF and then forwards to the
  // fixture's fake, which accepts. Every other prompt answers empty, false or 0.
  struct Redirect final : Prompts {
    Prompts* inner;
    QString out;
    std::optional<QString> openFile(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    std::optional<QColor> color(QWidget*, const QColor&, const QString&) override { return {}; }
    std::optional<QString> text(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    void information(QWidget*, const QString&, const QString&) override {}
    void notice(QWidget*, const QString&, const QString&) override {}
    std::optional<SaveChoice> saveFile(QWidget*, const QString&, const QString&, const QString&,
                                       const QString&, SaveSuffix) override {
      return {};
    }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    bool print(QWidget* parent, QPrinter* printer) override {
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(out);
      return inner->print(parent, printer);
    }
    int exec(QDialog*) override { return 0; }
    void sharedColor(QObject*, const QColor&, std::function<void(const QColor&)>) override {}
  } redirect;
  redirect.inner = fake;
  redirect.out = pdf;
  // Swapped in only around this one dispatch and restored right after, so later steps and teardown
  // see the fixture's fake.
  setPrompts(&redirect);
  view->dispatchAction(8);
  setPrompts(fake);
  QFile out(pdf);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray bytes = out.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Counts page objects with a newline, carriage return or space after "/Type /Page", which leaves
  // out "/Type /Pages". Exactly one page out of three means only the page shown was printed.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1);
}

// --- Text menu: pinyin and reading aloud --------------------------------------------------

class TextMenu : public ViewFixture {
 protected:
  // Wraps the plain text in a temporary document, gives it to a new TextObject and adds that
  // object through the page's push path.
  TextObject* addText(const QString& plain, const QRectF& rect) {
    auto* text = new TextObject;
    text->setRect(rect);
    QTextDocument doc(plain);
    text->setDocument(&doc);
    page(0)->pushAddObject(text, true);
    return text;
  }
  // The newest object is the last in objectList. This returns null when the page is empty or when
  // the last object is not a TextObject.
  TextObject* newestText() const {
    const QList<BaseObject*> objects = page(0)->objectList();
    return objects.isEmpty() ? nullptr : qobject_cast<TextObject*>(objects.last());
  }
};

// The pinyinOf stub gives two readings for one character, one for another, and none for the rest.
// The expected results use only the first reading and keep characters that have no reading: "a中"
// becomes "a zhong". Markup characters come out as literal text.
TEST_F(TextMenu, PinyinWritesTheReadingsBelowTheText) {
  view->peers().pinyinOf = [](QChar c) {
    if (c == QChar(0x4e2d)) return QStringList{"zhong", "zhòng"};
    if (c == QChar(0x6587)) return QStringList{"wen"};
    return QStringList();
  };
  struct Case {
    QString text;
    QString pinyin;
  } cases[] = {
      {QString::fromUtf8("a中"), QString::fromUtf8("a zhong")},
      {QString::fromUtf8("中文"), "zhong wen"},
      {"<b>&", "<b>&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    TextObject* source = addText(c.text, QRectF(100, 200, 80, 30));
    // The item offset of (5, 7) makes the position check prove that the item's position is added
    // to the rect.
    source->setPos(5, 7);
    view->setMenuText(source);
    view->dispatchAction(419);
    TextObject* written = newestText();
    // The written reading must be a new object, not the source text changed in place.
    ASSERT_NE(written, source);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->document()->toPlainText(), c.pinyin);
    // 10 below the bottom-left corner, wherever the text fitted its height.
    const QRectF r = source->rect();
    // With the rect unchanged this would be (5 + 100, 7 + 230 + 10) = (105, 247). r is read after
    // the action because the text may refit its height.
    EXPECT_EQ(written->mapToScene(written->rect().topLeft()), QPointF(5 + r.left(), 7 + r.bottom() + 10));
  }
  // No text under the menu, or an empty one: nothing.
  const int count = page(0)->objectList().size();
  view->setMenuText(addText("", QRectF(0, 0, 10, 10)));
  view->dispatchAction(419);
  view->setMenuText(nullptr);
  view->dispatchAction(419);
  EXPECT_EQ(page(0)->objectList().size(), count + 1);
}

// The speakText stub records what it is given. Action 418 passes the menu text's plain text once.
// After newPage, the text's page is no longer shown, so the second dispatch speaks nothing.
TEST_F(TextMenu, ReadingAloudHandsThePlainTextToTheVoice) {
  QStringList spoken;
  view->peers().speakText = [&](const QString& t) { spoken << t; };
  TextObject* text = addText("hello board", QRectF(0, 0, 100, 20));
  view->setMenuText(text);
  view->dispatchAction(418);
  EXPECT_EQ(spoken, QStringList{"hello board"});
  // Not on the page shown: nothing.
  view->newPage();
  view->dispatchAction(418);
  EXPECT_EQ(spoken.size(), 1);
}

// --- Triangle menu --------------------------------------------------------------------------

class TriangleCircles : public ViewFixture {
 protected:
  // Creates the figure with an empty rect and then sets each corner in turn, so any three points
  // can be tried despite the figure kind.
  FigureObject* triangle(const QList<QPointF>& corners) {
    FigureObject* f = page(0)->createFigure(FigureIsoscelesTriangle, QRectF());
    for (int i = 0; i < corners.size(); ++i) f->setAnglePoint(i, corners[i]);
    page(0)->pushAddObject(f, true);
    return f;
  }
  // Returns the new object only when the action added exactly one. It returns null when none or
  // several were added, or when the new object is not a FigureObject.
  FigureObject* circle(int id) {
    const int before = page(0)->objectList().size();
    view->dispatchAction(id);
    if (page(0)->objectList().size() != before + 1) return nullptr;
    return qobject_cast<FigureObject*>(page(0)->objectList().last());
  }
};

// For the 3-4-5 right triangle, the circumcircle is centred on the hypotenuse midpoint (2, 1.5)
// with radius 5/2 = 2.5. The incircle has radius (3 + 4 - 5)/2 = 1 at (1, 1). After the transform
// these radii are 75 and 30. Clearing the undo stack first lets a count of 1 show that each circle
// is one undo step.
TEST_F(TriangleCircles, ThreeFourFiveTriangleTurnedAndScaled) {
  // Corners (0,0), (4,0), (0,3) scaled by 30, turned 25 degrees, moved to (400, 300).
  QTransform t;
  t.translate(400, 300);
  t.rotate(25);
  t.scale(30, 30);
  FigureObject* f = triangle({t.map(QPointF(0, 0)), t.map(QPointF(4, 0)), t.map(QPointF(0, 3))});
  view->setMenuFigure(f);
  struct Case {
    int id;
    QPointF centre;  // before the transform
    double radius;   // before the scale
  } cases[] = {{420, {2, 1.5}, 2.5}, {421, {1, 1}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    page(0)->undoStack()->clear();
    FigureObject* made = circle(c.id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->figureKind(), FigureFreePath);
    EXPECT_EQ(page(0)->undoStack()->count(), 1);
    // A circle's bounding box keeps its centre and size under rotation, so it can be compared with
    // t.map(centre) and the radius times 30.
    const QRectF r = made->outline().boundingRect();
    const QPointF want = t.map(c.centre);
    EXPECT_NEAR(r.center().x(), want.x(), 0.05);
    EXPECT_NEAR(r.center().y(), want.y(), 0.05);
    EXPECT_NEAR(r.width() / 2, c.radius * 30, 0.05);
    EXPECT_NEAR(r.height() / 2, c.radius * 30, 0.05);
  }
}

// Figure -> Triangle drawn with the mouse in each direction, then Incircle:
// a circle on the page that touches the three sides from inside.
TEST_F(TriangleCircles, IncircleOfATriangleDrawnWithTheFigurePen) {
  // Builds a scene mouse event with its position, last position and press position. The button is
  // set only on press and release, and held buttons stay down until release. The event is sent
  // straight to the page.
  const auto mouse = [this](QEvent::Type type, QPointF pos, QPointF last, QPointF down) {
    QGraphicsSceneMouseEvent e(type);
    e.setScenePos(pos);
    e.setScreenPos(pos.toPoint());
    e.setLastScenePos(last);
    e.setButtonDownScenePos(Qt::LeftButton, down);
    e.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    QCoreApplication::sendEvent(page(0), &e);
  };
  // Returns (u-o)×(v-o). Its sign gives the turn direction of o, u, v, and its size is twice the
  // triangle's area.
  const auto cross = [](QPointF o, QPointF u, QPointF v) {
    return (u.x() - o.x()) * (v.y() - o.y()) - (u.y() - o.y()) * (v.x() - o.x());
  };
  // Four drags across the same 200 by 180 box, one along each diagonal direction, so the drawn
  // corners come out in different orders and orientations.
  const QPointF drags[][2] = {
      {{800, 430}, {1000, 610}}, {{1000, 610}, {800, 430}}, {{1000, 430}, {800, 610}}, {{800, 610}, {1000, 430}}};
  for (const auto& d : drags) {
    SCOPED_TRACE(testing::Message() << "drag from (" << d[0].x() << "," << d[0].y() << ")");
    // Emptying the page first lets a count of 1 identify the triangle just drawn.
    page(0)->pushDeleteObjects(page(0)->objectList());
    view->dispatchAction(211);  // Figure -> Triangle
    QPointF last = d[0];
    mouse(QEvent::GraphicsSceneMousePress, d[0], last, d[0]);
    // Five equal steps from the press point to the release point, each reporting the previous step
    // as its last position.
    for (int i = 1; i <= 5; ++i) {
      const QPointF at = d[0] + (d[1] - d[0]) * i / 5;
      mouse(QEvent::GraphicsSceneMouseMove, at, last, d[0]);
      last = at;
    }
    mouse(QEvent::GraphicsSceneMouseRelease, d[1], last, d[0]);
    ASSERT_EQ(page(0)->objectList().size(), 1);
    auto* f = qobject_cast<FigureObject*>(page(0)->objectList().first());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->figureKind(), FigureIsoscelesTriangle);
    view->setMenuFigure(f);
    FigureObject* made = circle(421);
    ASSERT_NE(made, nullptr) << "no circle on the page";
    const QRectF r = made->outline().boundingRect();
    EXPECT_NEAR(r.width(), r.height(), 0.05);
    const double radius = r.width() / 2;
    EXPECT_GT(radius, 20);
    const QPointF o = r.center();
    // anglePoint is in item coordinates, so each corner is mapped to the scene before it is
    // compared with the circle.
    const QPointF k[3] = {f->mapToScene(f->anglePoint(0)), f->mapToScene(f->anglePoint(1)),
                          f->mapToScene(f->anglePoint(2))};
    // The distance from o to each side's line, |cross(u, v, o)| divided by the side length, must
    // equal the radius. A sign matching the triangle's turn puts o on the inner side of every
    // side.
    const double turn = cross(k[0], k[1], k[2]);
    for (int i = 0; i < 3; ++i) {
      const QPointF u = k[i], v = k[(i + 1) % 3];
      EXPECT_NEAR(std::fabs(cross(u, v, o)) / std::hypot(v.x() - u.x(), v.y() - u.y()), radius, 0.05) << "side " << i;
      EXPECT_GT(cross(u, v, o) * turn, 0) << "inside, side " << i;
    }
  }
}

// Collinear, all-coincident and two-coincident corners give neither circle. A valid triangle then
// gives one, loses it once vertex 2 lies on the base, and gets its corner back afterwards.
TEST_F(TriangleCircles, DegenerateTrianglesAndDeletedTargetsAddNothing) {
  const QList<QList<QPointF>> degenerate = {
      {{0, 0}, {100, 100}, {200, 200}},
      {{50, 50}, {50, 50}, {50, 50}},
      {{10, 10}, {10, 10}, {300, 40}},
  };
  for (const QList<QPointF>& corners : degenerate) {
    view->setMenuFigure(triangle(corners));
    EXPECT_EQ(circle(420), nullptr);
    EXPECT_EQ(circle(421), nullptr);
  }
  // A vertex dragged onto the line between the others.
  FigureObject* f = triangle({{0, 0}, {200, 0}, {100, 100}});
  view->setMenuFigure(f);
  ASSERT_NE(circle(420), nullptr);
  f->setAnglePoint(2, QPointF(100, 0));
  EXPECT_EQ(circle(420), nullptr);
  f->setAnglePoint(2, QPointF(100, 100));
  // The page with the target deleted.
  view->newPage();
  view->deletePage(page(0));
  ASSERT_EQ(view->pages().size(), 1);
  const int before = view->currentPage()->objectList().size();
  view->dispatchAction(420);
  view->dispatchAction(421);
  EXPECT_EQ(view->currentPage()->objectList().size(), before);
}

// --- Text window and link dialog -------------------------------------------------------------

class FakeTextWindow : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Each document given to setDocument, in call order.
  QList<QTextDocument*> documents;
 signals:
  // Emitted by the test as a finished text input.
  void textInput(QTextDocument* document);
  void scrivlet();
 public slots:
  void setDocument(QTextDocument* document) { documents << document; }
};

// The makeTextInput peer counts its calls and builds a FakeTextWindow. Action 101 must make it and
// show it. changeText must then hand over the edited document without making a second window.
TEST_F(ViewFixture, TextWindowIsMadeOnceAndItsDocumentsBecomeTexts) {
  window->move(130, 70);
  window->show();
  view->move(40, 25);
  int made = 0;
  FakeTextWindow* text = nullptr;
  view->peers().makeTextInput = [&](GraphicsView* parent) {
    ++made;
    text = new FakeTextWindow(parent);
    text->setGeometry(300, 200, 200, 100);
    return text;
  };
  view->dispatchAction(101);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  QTextDocument edited("old");
  view->changeText(&edited);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(text->documents, QList<QTextDocument*>{&edited});

  // After action 190, emitting textInput must add one TextObject with that text. Its top-left lies
  // 10 above the window's origin in scene coordinates, and the draw mode becomes 20.
  view->dispatchAction(190);
  QTextDocument doc("new text");
  emit text->textInput(&doc);
  const QList<BaseObject*> objects = page(0)->objectList();
  ASSERT_EQ(objects.size(), 1);
  auto* object = qobject_cast<TextObject*>(objects.first());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->document()->toPlainText(), "new text");
  // Maps the window's origin to global, then to view, then to scene coordinates. Moving both the
  // window and the view makes each step count.
  const QPointF want = view->mapToScene(view->mapFromGlobal(text->mapToGlobal(QPoint(0, 0))));
  EXPECT_EQ(object->rect().topLeft(), want - QPointF(0, 10));
  EXPECT_EQ(view->drawMode(), 20);
}

TEST_F(ViewFixture, LinkDialogSetsTheLinkOfTheOneSelectedObject) {
  auto* a = new TextObject;
  a->setRect(QRectF(10, 10, 100, 20));
  page(0)->pushAddObject(a, true);
  LinkChoice seen;
  int runs = 0;
  bool accept = false;
  // The stub counts runs, overwrites the link with page link "42" and trigger 1, and returns
  // accept. So a cancelled dialog must leave the object's link as it was.
  view->peers().editLink = [&](GraphicsView*, LinkChoice& link) {
    ++runs;
    seen = link;
    link = {LinkerPage, "42", 1};
    return accept;
  };
  // With nothing selected, the dialog never runs.
  view->dispatchAction(55);  // nothing selected
  EXPECT_EQ(runs, 0);
  a->setSelected(true);
  view->dispatchAction(55);
  EXPECT_EQ(runs, 1);
  // A rejected dialog keeps the link type the new text already had.
  EXPECT_EQ(a->linkerType(), LinkerWeb);  // cancelled
  accept = true;
  view->dispatchAction(55);
  EXPECT_EQ(a->linkerType(), LinkerPage);
  EXPECT_EQ(a->linker(), "42");
  EXPECT_EQ(a->linkerTrigger(), 1);
}

// --- Cell editor ----------------------------------------------------------------------------

TEST_F(ViewFixture, CellEditorSpansTheCellAndIgnoresADeletedTable) {
  // The editor's geometry must run from 2 pixels inside the cell's top-left to 1 pixel in from its
  // right edge at its bottom, all mapped into view coordinates.
  window->show();
  TableObject* t = page(0)->createTable(QRectF(20, 20, 300, 150));
  page(0)->pushAddObject(t, true);
  ASSERT_TRUE(t->setCurrentCellAt(t->cellRects().first().center()));
  view->tableText(t);
  const QRect cell = t->currentCellSceneRect();
  const QRect want = QRectF(QPointF(view->mapFromScene(QPointF(cell.left() + 2, cell.top() + 2))),
                            QPointF(view->mapFromScene(QPointF(cell.right() - 1, cell.bottom()))))
                         .toRect();
  EXPECT_EQ(view->cellEditor()->geometry(), want);
  // The table's page deleted while the editor is open: its text goes nowhere.
  view->cellEditor()->setPlainText("lost with its page");
  view->newPage();
  view->gotoPage(0);
  view->tableText(t);
  view->cellEditor()->setPlainText("lost with its page");
  view->deletePage(page(0));
  EXPECT_TRUE(view->cellEditor()->isHidden());
  view->commitCellEditor();
  view->tableText(nullptr);
  EXPECT_TRUE(view->cellEditor()->isHidden());
}

}  // namespace

#include "view_commands_test.moc"
