// The view's handwriting link over a fake bus (and once with a real
// recogniser program), the formula panel through a fake, and speech.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QUndoStack>

#include "board/objects/math_object.h"
#include "board/objects/text_object.h"
#include "board/shell/document/document_file.h"
#include "board/shell/input/formula_input.h"
#include "board/shell/input/text_input.h"
#include "board/shell/view/tests/view_test_util.h"
#include "board/shell/view/view_host.h"
#include "platform/msgbus/msgbus.h"
#include "platform/speech/speech.h"
#include "platform/starter/program_starter.h"
#include "testing/support/timing.h"

namespace {

using platform::msgbus::FakeBus;
using platform::msgbus::Message;

// Records the programs the view would start, and starts none (or, with a
// folder, starts them from there).
class StartingHost : public ViewHost {
 public:
  explicit StartingHost(QWidget* window) : window_(window) {}
  QWidget* mainWindow() override { return window_; }
  // Each name is recorded. With no folder it reports success without starting anything, so a test
  // can see that the view asked for the recogniser without a program appearing.
  bool startProgram(const QString& name) override {
    starts << name;
    return folder.isEmpty() ? true : platform::startProgram(folder, name);
  }
  QStringList starts;
  QString folder;

 private:
  QWidget* window_;
};

class HandwritingTest : public viewtest::ViewFixture {
 protected:
  // The view gets the recording host and the fake bus before any test body runs, so runScrivlet's
  // starts and requests go to them.
  void SetUp() override {
    ViewFixture::SetUp();
    host = std::make_unique<StartingHost>(window.get());
    view->setHost(host.get());
    view->setMessageBus(&bus);
  }
  // The recogniser's endpoint is dropped first, taking it off the bus before the fixture tears
  // down the view.
  void TearDown() override {
    recogniser.reset();
    ViewFixture::TearDown();
  }
  // Puts a Scrivlet endpoint on the fake bus and keeps each message it gets, with the milliseconds
  // since clock started, for the retry tests to measure. Until this runs the view finds no
  // recogniser.
  void registerRecogniser() {
    recogniser = bus.Register("Scrivlet", [this](const Message& m) {
      requests.append(m);
      requestTimes.append(clock.elapsed());
      return int64_t(1);
    }, nullptr);
  }
  // The recogniser's answer, as it would send it.
  void answer(const std::string& bytes) {
    // A failing ASSERT here leaves only this helper, so the calling test goes on and fails on its
    // own later checks.
    ASSERT_NE(view->scrivletEndpointId(), 0);
    EXPECT_TRUE(bus.SendMessage(view->scrivletEndpointId(), 0x004A, 0, 0, bytes, 1000).ok());
  }
  QList<TextObject*> texts() const {
    QList<TextObject*> out;
    for (BaseObject* o : page(0)->objectList())
      if (auto* t = qobject_cast<TextObject*>(o)) out << t;
    return out;
  }

  FakeBus bus;
  std::unique_ptr<StartingHost> host;
  std::unique_ptr<platform::msgbus::Endpoint> recogniser;
  QList<Message> requests;
  QList<qint64> requestTimes;
  QElapsedTimer clock;
};

// With the recogniser already on the bus, row 121 sends one request and starts no program. The
// request is message 2135 with wParam 1001 and the view's endpoint id as lParam, where the answer
// is sent back.
TEST_F(HandwritingTest, WindowPresentGetsOneRequestAndNothingStarts) {
  registerRecogniser();
  view->dispatchAction(121);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].msg, 2135u);
  EXPECT_EQ(requests[0].wParam, 1001);
  EXPECT_EQ(requests[0].lParam, view->scrivletEndpointId());
  EXPECT_NE(requests[0].lParam, 0);
  EXPECT_TRUE(host->starts.isEmpty());
}

TEST_F(HandwritingTest, AbsentRecogniserIsStartedAndAskedOnceAtTheRetry) {
  clock.start();
  // With no recogniser yet, runScrivlet asks the host to start Scrivlet and sends nothing.
  view->runScrivlet();
  EXPECT_EQ(host->starts, QStringList{"Scrivlet"});
  EXPECT_TRUE(requests.isEmpty());
  // It shows its window half a second later.
  QTimer::singleShot(500, view, [this] { registerRecogniser(); });
  // Polls every 20 ms for up to a scaled minute. The request comes from the view's retry timer,
  // not from registering. 949 follows from a one-second retry: 1000 less 5 % is 950, less one
  // millisecond of rounding. Since the recogniser appeared at 500 ms, the request waited for the
  // timer.
  ASSERT_TRUE(testsupport::PollUntil([&] { return requests.size() == 1; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  // A coarse timer may fire 5 % early, and each reading drops its fraction
  // of a millisecond.
  EXPECT_GE(requestTimes[0], 949);
  EXPECT_EQ(requests[0].lParam, view->scrivletEndpointId());
  // The timer stopped: no second request.
  QTest::qWait(1300);
  // After 1.3 s more there is still one request and one start: once the retry has asked, it does
  // not repeat.
  EXPECT_EQ(requests.size(), 1);
  EXPECT_EQ(host->starts.size(), 1);
}

TEST_F(HandwritingTest, SecondRequestRestartsTheInterval) {
  clock.start();
  view->runScrivlet();
  QTest::qWait(600);
  const qint64 second = clock.elapsed();
  // The second runScrivlet at about 600 ms restarts the wait, so the retry falls near 1600 ms, not
  // 1000 ms.
  view->runScrivlet();
  registerRecogniser();
  ASSERT_TRUE(testsupport::PollUntil([&] { return requests.size() == 1; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  // One retry, a full interval after the second request (less a coarse
  // timer's 5 % and a millisecond of rounding between the two readings).
  EXPECT_GE(requestTimes[0], second + 949);
  // A further 1.2 s, longer than the interval, must bring no second request.
  QTest::qWait(1200);
  EXPECT_EQ(requests.size(), 1);
}

TEST_F(HandwritingTest, RecogniserThatNeverComesIsNotAskedAgain) {
  // With no recogniser by the retry at about one second, the view stops trying. A recogniser that
  // registers at 1.3 s is still not asked 1.3 s later.
  view->runScrivlet();
  QTest::qWait(1300);
  registerRecogniser();
  QTest::qWait(1300);
  EXPECT_TRUE(requests.isEmpty());
}

TEST_F(HandwritingTest, Answers) {
  registerRecogniser();
  view->runScrivlet();
  // Recorded so the view's later move can be shown not to shift what its corner maps to in the
  // scene.
  const QPointF topLeft = view->mapToScene(QPoint(0, 0));

  // Nothing in the answer: nothing happens.
  answer(std::string());
  EXPECT_TRUE(texts().isEmpty());

  // Into an open text window, appended to its text.
  auto* window = new TextInput(view);
  // An open text input window takes the answer: its ab plus cd becomes abcd, and no object is
  // made.
  view->setTextInputWindow(window);
  window->show();
  window->setText(QStringLiteral("ab"));
  answer("cd");
  EXPECT_EQ(window->text(), QStringLiteral("abcd"));
  EXPECT_TRUE(texts().isEmpty());
  window->hide();

  // No window: a text object 300, 200 in from the view's parent's corner.
  view->move(0, 40);
  // With the view moved 40 down in its parent, 300, 200 from the parent's corner is 300, 160 in
  // the view. The text's top-left is therefore that point plus the scene point under the view's
  // corner.
  answer("hello");
  ASSERT_EQ(texts().size(), 1);
  EXPECT_EQ(texts()[0]->sceneRect().topLeft(), QPointF(300, 160) + view->mapToScene(QPoint(0, 0)));
  EXPECT_EQ(view->mapToScene(QPoint(0, 0)), topLeft);
  EXPECT_EQ(texts()[0]->document()->toPlainText(), QStringLiteral("hello"));
  // The text object is added as an undoable step on the page.
  EXPECT_TRUE(page(0)->canUndo());

  // Invalid UTF-8 decodes with replacement characters.
  answer(std::string("a\xff\xfe" "b"));
  // Bytes ff and fe are not valid UTF-8. The text keeps a and b at its ends with at least one
  // replacement character between, whatever their count.
  ASSERT_EQ(texts().size(), 2);
  const QString decoded = texts()[1]->document()->toPlainText();
  EXPECT_TRUE(decoded.startsWith('a') && decoded.endsWith('b')) << decoded.toStdString();
  EXPECT_TRUE(decoded.contains(QChar(QChar::ReplacementCharacter)));
}

// Row 101 opens the text window, whose keyboard() asks the recogniser once; the answer then
// becomes the window's text, ok.
TEST_F(HandwritingTest, TextWindowsHandwritingButtonAsks) {
  registerRecogniser();
  view->dispatchAction(101);
  auto* window = qobject_cast<TextInput*>(view->textInputWindow());
  ASSERT_TRUE(window);
  window->keyboard();
  ASSERT_EQ(requests.size(), 1);
  answer("ok");
  EXPECT_EQ(window->text(), QStringLiteral("ok"));
}

TEST_F(HandwritingTest, OtherMessagesAreIgnored) {
  registerRecogniser();
  view->runScrivlet();
  // A message shaped like the view's own request (2135 with wParam 1001), sent to the view's
  // endpoint, makes no text.
  EXPECT_TRUE(bus.SendMessage(view->scrivletEndpointId(), 2135, 1001, 0, "text", 1000).ok());
  EXPECT_TRUE(texts().isEmpty());
}

// Untimed: the real recogniser stand-in, started from its folder, answers over the desktop's bus.
TEST_F(HandwritingTest, EndToEndWithARecogniserProgram) {
  // A bus client of the test's own only looks for the Scrivlet window. The test stops at once if a
  // recogniser is already running, since its answers could not be told apart.
  auto probe = platform::msgbus::OpenSocketBus();
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->FindWindow("Scrivlet"), 0) << "a recogniser is already running";
  GraphicsView* real = view;
  real->setMessageBus(nullptr);  // the desktop's bus
  // With a folder set, the host really starts the program from there.
  host->folder = QStringLiteral(FAKE_SCRIVLET_DIR);
  real->runScrivlet();
  ASSERT_EQ(host->starts.size(), 1);
  ASSERT_TRUE(testsupport::PollUntil([&] { return probe->FindWindow("Scrivlet") != 0; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  // If no text has come by the time the program's window is found, ask again, so a request sent
  // before the program was listening is not the only one.
  if (texts().isEmpty()) real->runScrivlet();
  ASSERT_TRUE(testsupport::PollUntil([&] { return texts().size() == 1; }, testsupport::Scaled(60000), [] { QTest::qWait(20); }));
  // The expected text is what the recogniser program sends back.
  EXPECT_EQ(texts()[0]->document()->toPlainText(), QStringLiteral("手写"));
}

// --- Formula input ---

class FakeFormula : public FormulaInput {
 public:
  using FormulaInput::FormulaInput;
  // Records the rectangle and owner the view places it with, and shows no real panel.
  void setPlacement(const QRect& r, QWidget* o) override {
    rect = r;
    owner = o;
  }
  void show() override {
    ++shows;
    visible = true;
  }
  void hide() override { visible = false; }
  void clear() override { ++clears; }
  // Emits the panel's event signal as a user action would, with an id such as Close or Insert and
  // optional MathML.
  void send(int id, const QString& mathml = QString()) { emit event(id, mathml); }
  QRect rect;
  QWidget* owner = nullptr;
  int shows = 0;
  int clears = 0;
  bool visible = false;
};

class FormulaTest : public viewtest::ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    // The view builds its formula panel through this maker, so each build is counted and fake
    // always points at the newest one.
    setFormulaInputMaker([this](QObject* parent) {
      ++made;
      fake = new FakeFormula(parent);
      return fake;
    });
  }
  void TearDown() override {
    // Resets the maker so later tests get the normal panel.
    setFormulaInputMaker(nullptr);
    ViewFixture::TearDown();
  }
  QList<MathObject*> formulas() const {
    QList<MathObject*> out;
    for (BaseObject* o : page(0)->objectList())
      if (auto* m = qobject_cast<MathObject*>(o)) out << m;
    return out;
  }
  int made = 0;
  FakeFormula* fake = nullptr;
};

const QString kFormula = QStringLiteral("<math><mi>a</mi><mo>+</mo><mi>b</mi></math>");

TEST_F(FormulaTest, ShownAtItsPlaceAndKeptBetweenUses) {
  // Row 122 builds the panel once, placed at 200, 100 with size 600 x 500 and the main window as
  // owner. Close hides and clears it, and the next 122 shows the same panel again.
  view->dispatchAction(122);
  ASSERT_EQ(made, 1);
  EXPECT_EQ(fake->rect, QRect(200, 100, 600, 500));
  EXPECT_EQ(fake->owner, window.get());
  EXPECT_TRUE(fake->visible);
  fake->send(FormulaInput::Close);
  EXPECT_FALSE(fake->visible);
  EXPECT_EQ(fake->clears, 1);
  view->dispatchAction(122);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(fake->shows, 2);
  EXPECT_TRUE(fake->visible);
}

TEST_F(FormulaTest, InsertPutsAFormulaAtThePressPointWithoutUndoStep) {
  view->dispatchAction(122);
  const QPointF press = page(0)->pressPoint();
  EXPECT_EQ(press, QPointF(400, 300));
  fake->send(FormulaInput::Insert, kFormula);
  ASSERT_EQ(formulas().size(), 1);
  MathObject* m = formulas()[0];
  EXPECT_EQ(m->mathML().isEmpty(), false);
  // Font size 26, movable, with its top-left at the press point 400, 300.
  EXPECT_EQ(m->fontSize(), 26);
  EXPECT_EQ(m->sceneRect().topLeft(), press);
  // The laid-out formula, not the 200 x 100 it was placed with, sets the size.
  EXPECT_GT(m->rect().width(), 0);
  EXPECT_TRUE(m->flags() & QGraphicsItem::ItemIsMovable);
  // Inserting the formula adds no undo step, and the panel hides and is cleared once, as on Close.
  EXPECT_FALSE(page(0)->canUndo());
  EXPECT_FALSE(fake->visible);
  EXPECT_EQ(fake->clears, 1);
}

TEST_F(FormulaTest, ClearAndRefusedMarkupChangeNothing) {
  view->dispatchAction(122);
  // Clear, the bare id 2, and markup that is not MathML each leave the page empty and the panel
  // open; the view calls clear() on the panel for none of them.
  fake->send(FormulaInput::Clear);
  fake->send(2);
  fake->send(FormulaInput::Insert, QStringLiteral("<b>not maths</b>"));
  EXPECT_TRUE(formulas().isEmpty());
  EXPECT_TRUE(fake->visible);
  EXPECT_EQ(fake->clears, 0);
  EXPECT_FALSE(page(0)->canUndo());
}

TEST_F(FormulaTest, NoPanelShowsNothingAndIsTriedAgain) {
  // A maker that returns null leaves nothing shown. The view keeps no panel and calls the maker
  // again on the next 122, so made reaches 2.
  setFormulaInputMaker([this](QObject*) -> FormulaInput* {
    ++made;
    return nullptr;
  });
  view->dispatchAction(122);
  view->dispatchAction(122);
  EXPECT_EQ(made, 2);
}

// --- Speech ---

class SpeechTest : public viewtest::ViewFixture {};

TEST_F(SpeechTest, SpeakTextGoesToTheProcessVoice) {
  platform::speech::FakeVoice voice;
  platform::speech::SetProcessVoiceForTesting(&voice);
  // The empty text reaches the voice as nothing, while text starting with -w is passed on
  // unchanged as words to speak.
  view->speakText(QStringLiteral("你好 board"));
  view->speakText(QString());
  view->speakText(QStringLiteral("-w x.wav"));
  platform::speech::SetProcessVoiceForTesting(nullptr);
  EXPECT_EQ(voice.Texts(), (std::vector<std::string>{"你好 board", "-w x.wav"}));
}

}  // namespace

namespace {

// The rich-text window editing an object whose page goes away.
class TextWindowTest : public viewtest::ViewFixture {};

TEST_F(TextWindowTest, DeletingTheEditedObjectsPageDetachesTheWindow) {
  auto* window = new TextInput(view);
  PageScene* second = view->newPage();
  second->insertText(QStringLiteral("on the page"), QPointF(10, 10));
  ASSERT_EQ(second->objectList().size(), 1);
  auto* text = qobject_cast<TextObject*>(second->objectList().first());
  ASSERT_TRUE(text);
  // The window edits a text object's own document on a second page, and the page is then deleted
  // with an edit made.
  window->setDocument(text->document());
  window->show();
  QTest::keyClicks(window->editor(), QStringLiteral("x"));
  view->deletePage(second);
  // Objects queued for deferred deletion are destroyed only here, so the checks see the page and
  // its objects actually gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->editingObject());
  // Shown again, the detached window edits its own text, which holds just y.
  window->show();
  QTest::keyClicks(window->editor(), QStringLiteral("y"));
  EXPECT_EQ(window->text(), QStringLiteral("y"));
  // Closing the detached window emits textInput once.
  QSignalSpy emitted(window, &TextInput::textInput);
  window->close();
  EXPECT_EQ(emitted.count(), 1);
}

}  // namespace

namespace {

class InputPeersTest : public viewtest::ViewFixture {};

TEST_F(InputPeersTest, TextCommandOpensTheWindowAndItsTextBecomesAnObject) {
  // Row 101 shows the text window, and closing it turns what was typed into one text object. A
  // second 101 reuses the same window, emptied.
  view->dispatchAction(101);
  auto* window = qobject_cast<TextInput*>(view->textInputWindow());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  QTest::keyClicks(window->editor(), QStringLiteral("typed"));
  window->close();
  QList<TextObject*> texts;
  for (BaseObject* o : page(0)->objectList())
    if (auto* t = qobject_cast<TextObject*>(o)) texts << t;
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(texts[0]->document()->toPlainText(), QStringLiteral("typed"));
  view->dispatchAction(101);
  EXPECT_EQ(view->textInputWindow(), window);
  EXPECT_TRUE(window->text().isEmpty());
}

TEST_F(InputPeersTest, EditingAnObjectsTextThroughTheWindow) {
  page(0)->insertText(QStringLiteral("old"), QPointF(50, 50));
  auto* text = qobject_cast<TextObject*>(page(0)->objectList().first());
  ASSERT_TRUE(text);
  // changeText opens the window on the object's own document, so edits go straight into the
  // object; the cursor is moved to the end to append.
  view->changeText(text->document());
  auto* window = qobject_cast<TextInput*>(view->textInputWindow());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->editingObject());
  window->editor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(window->editor(), QStringLiteral(" new"));
  window->close();
  EXPECT_EQ(text->document()->toPlainText(), QStringLiteral("old new"));
  // Closing updates the object in place rather than adding a second one.
  EXPECT_EQ(page(0)->objectList().size(), 1);
}

// Text typed in the window and not yet an object, the window up: every way
// the page is written or printed takes the text as the page shows it, and
// leaves the page, its history and the tool as they were; the window goes on
// with its own text, and its close makes the one object and the one step.
TEST_F(InputPeersTest, EveryWriteOfThePageTakesTheWindowsNewTextAndKeepsTheTool) {
  const auto saveAs = [this](const QString& name) {
    // Queues the one answer the save prompt gives: a path in the test's config folder.
    prompts.saves = {SaveChoice{configDir.filePath(name), QString()}};
  };
  const struct {
    const char* name;
    int command;
    QString file;  // the document written, read back; empty: none
  } rows[] = {
      {"save", 4, "saved.lmz"},          {"save as", 5, "saved_as.lmz"}, {"export as pdf", 7, "page.pdf"},
      {"export as png", 7, "page.png"}, {"print", 8, QString()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh view owned by the unique_ptr, so one write's state cannot carry into
    // the next.
    auto* v = new GraphicsView(window.get());
    const std::unique_ptr<GraphicsView> owned(v);
    v->dispatchAction(193);  // the highlighter
    // Row 193 is mode 6 in the dispatch rows; it is kept to check that the write leaves the tool
    // alone.
    const int tool = v->drawMode();
    v->dispatchAction(101);
    auto* input = qobject_cast<TextInput*>(v->textInputWindow());
    ASSERT_TRUE(input);
    QTest::keyClicks(input->editor(), QStringLiteral("typed words"));
    // Counted while the typed text exists only in the window.
    const int steps = v->currentPage()->undoStack()->count();
    // Printing answers its prompt with true; the other rows save to the row's file.
    if (row.command == 8) prompts.printChoices = {true};
    else saveAs(row.file);
    v->dispatchAction(row.command);

    const auto texts = [&] {
      QList<TextObject*> found;
      for (BaseObject* o : v->currentPage()->objectList())
        if (auto* t = qobject_cast<TextObject*>(o)) found << t;
      return found;
    };
    EXPECT_TRUE(texts().isEmpty()) << "the write left the text on the page";
    EXPECT_EQ(v->currentPage()->undoStack()->count(), steps) << "the write made an undo step";
    EXPECT_EQ(v->drawMode(), tool) << "the tool changed";
    // An lmz file is read back and must hold the typed words as its only text, while pdf and png
    // are only checked not to be empty.
    if (row.file.endsWith(QLatin1String(".lmz"))) {
      QFile f(configDir.filePath(row.file));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      const docfile::ReadResult read = docfile::readDocument(&f, nullptr);
      QStringList written;
      for (PageScene* p : read.pages)
        for (BaseObject* o : p->objectList())
          if (auto* t = qobject_cast<TextObject*>(o)) written << t->document()->toPlainText();
      // The read pages belong to the caller here and are deleted after their texts are collected.
      qDeleteAll(read.pages);
      EXPECT_EQ(written.join('|').toStdString(), "typed words") << "the file's texts";
    } else if (!row.file.isEmpty()) {
      EXPECT_GT(QFileInfo(configDir.filePath(row.file)).size(), 0);
    }

    // The window goes on showing its own text with the cursor at its end.
    EXPECT_TRUE(input->isVisible());
    EXPECT_FALSE(input->editingObject());
    EXPECT_EQ(input->text().toStdString(), "typed words");
    QTest::keyClicks(input->editor(), QStringLiteral(" more"));
    // Closing now makes the one object with both parts of the text, and the one undo step.
    input->close();
    ASSERT_EQ(texts().size(), 1);
    EXPECT_EQ(texts().first()->document()->toPlainText().toStdString(), "typed words more");
    EXPECT_EQ(v->currentPage()->undoStack()->count(), steps + 1);
  }
}

TEST_F(InputPeersTest, PinyinFromTheGeneratedTablesAndSpeechToTheVoice) {
  // pinyinOf must be set: 0x554A gives a, and a Latin letter gives nothing.
  ASSERT_TRUE(view->peers().pinyinOf);
  EXPECT_EQ(view->peers().pinyinOf(QChar(0x554A)), QStringList{"a"});  // 啊
  EXPECT_TRUE(view->peers().pinyinOf(QChar('x')).isEmpty());
  platform::speech::FakeVoice voice;
  platform::speech::SetProcessVoiceForTesting(&voice);
  view->peers().speakText(QStringLiteral("read me"));
  platform::speech::SetProcessVoiceForTesting(nullptr);
  EXPECT_EQ(voice.Texts(), std::vector<std::string>{"read me"});
}

}  // namespace
