// The frame's hotkeys and the key relay's codes on the main window: the relay
// sends over the message bus, the hotkeys come from the device library.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "board/scene/page_scene.h"
#include "board/shell/hotkeys/board_keys.h"
#include "board/shell/hotkeys/frame_hotkeys.h"
#include "board/shell/hotkeys/hotkey_message.h"
#include "board/shell/hotkeys/sdk_library.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/window/whiteboard.h"
#include "platform/clock.h"
#include "platform/msgbus/msgbus.h"
#include "platform/prompts/fake_prompts.h"
#include "platform/starter/fake_program_starter.h"
#include "relay/board_sender.h"
#include "testing/sim/sim_bus_fixture.h"

namespace {

// For every window of this test program: a private lock and bus folder, an
// in-process bus and a device library without functions, unless a test puts
// others in place.
class PrivateBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(locks_.isValid());
    qputenv("NORVASH_LOCK_DIR", QFile::encodeName(locks_.path()));
    qputenv("NORVASH_PROC_ROOT", QFile::encodeName(procs_.path()));
    WhiteBoard::setMessageBusForTesting(&bus);
    WhiteBoard::setSdkLoaderForTesting(noLibrary);
  }
  static std::unique_ptr<hotkeys::SdkLibrary> noLibrary() {
    return std::make_unique<hotkeys::FunctionTableLibrary>(std::map<std::string, void*>());
  }
  static platform::msgbus::FakeBus bus;

 private:
  QTemporaryDir locks_, procs_;
};
platform::msgbus::FakeBus PrivateBusEnvironment::bus;
const auto* const kBusEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

template <typename F>
bool spinUntil(F done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

class WindowKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setConfigPath(dir_.filePath("config.ini"));
  }
  void TearDown() override { resetLanguageTable(); }
  QTemporaryDir dir_;
  FakePrompts prompts_;
  platform::FakeProgramLauncher starter_;
};

// The relay in this process on a clock it moves itself, so no send is a
// debounce drop; each send returns once the window has acted.
class Relay {
 public:
  explicit Relay(platform::msgbus::Bus& bus) : sender_(bus, clock_) {}
  bool send(int code) {
    clock_.Advance(150);
    return sender_.SendBoardCommand(code);
  }

 private:
  platform::ManualClock clock_;
  relay::BoardSender sender_;
};

TEST_F(WindowKeysTest, RelayCodesReachTheWindowOverTheBus) {
  WhiteBoard w;
  GraphicsView* v = w.graphicsView();
  ASSERT_NE(w.busId(), 0);
  EXPECT_EQ(PrivateBusEnvironment::bus.FindWindow(platform::msgbus::kWhiteBoardTitle), w.busId());
  Relay relay(PrivateBusEnvironment::bus);

  v->dispatchAction(196);  // shape-recognising pen, mode 8
  ASSERT_EQ(v->drawMode(), 8);
  ASSERT_TRUE(relay.send(123));
  EXPECT_EQ(v->drawMode(), 24);
  ASSERT_TRUE(relay.send(124));
  EXPECT_EQ(v->drawMode(), 8);

  // Twice: the second remembers the eraser.
  relay.send(123);
  relay.send(123);
  relay.send(124);
  EXPECT_EQ(v->drawMode(), 24);

  // In the object eraser nothing happens.
  v->dispatchAction(231);
  ASSERT_EQ(v->drawMode(), 21);
  relay.send(123);
  EXPECT_EQ(v->drawMode(), 21);
  relay.send(124);
  EXPECT_EQ(v->drawMode(), 24);

  // Code 8: a new page in the dark green page colour.
  const int pages = v->pages().size();
  relay.send(8);
  ASSERT_EQ(v->pages().size(), pages + 1);
  EXPECT_EQ(v->currentPage()->pageColor(), QColor(0, 70, 15));

  const bool menus = v->popupMenusEnabled;
  relay.send(125);
  EXPECT_EQ(v->popupMenusEnabled, !menus);

  // 0 and 200 do nothing.
  const int mode = v->drawMode();
  relay.send(0);
  relay.send(200);
  EXPECT_EQ(v->pages().size(), pages + 1);
  EXPECT_EQ(v->drawMode(), mode);
  EXPECT_EQ(v->popupMenusEnabled, !menus);
}

TEST_F(WindowKeysTest, Code11MinimisesThenMaximisesOutsideFullScreen) {
  hotkeys::BoardCommands::setMaximisedFlagForTesting(true);
  WhiteBoard w;
  w.show();
  Relay relay(PrivateBusEnvironment::bus);
  // The requested state: there is no window manager to carry it out.
  relay.send(11);
  EXPECT_TRUE(w.windowState() & Qt::WindowMinimized);
  relay.send(11);
  EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
  EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
}

// In full screen the same code folds the floating toolbar to its logo with
// the board hidden, and back.
TEST_F(WindowKeysTest, Code11InFullScreenCollapsesAndExpandsTheFloatingToolbar) {
  hotkeys::BoardCommands::setMaximisedFlagForTesting(true);
  WhiteBoard w;
  w.show();
  QAction full(nullptr);
  full.setData(80);
  w.actionClicked(&full);
  ASSERT_TRUE(w.floatToolbar());
  Relay relay(PrivateBusEnvironment::bus);
  ASSERT_TRUE(relay.send(11));
  EXPECT_TRUE(w.floatToolbar()->isCollapsed());
  EXPECT_TRUE(w.floatToolbar()->isVisible());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.windowState() & Qt::WindowMinimized);
  ASSERT_TRUE(relay.send(11));
  EXPECT_FALSE(w.floatToolbar()->isCollapsed());
  EXPECT_EQ(w.floatToolbar()->size(), QSize(462, 142));
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.isFullScreen());
}

TEST_F(WindowKeysTest, RelayOnAnotherThreadOverTheSocketBus) {
  QTemporaryDir locks;
  const QByteArray old = qgetenv("NORVASH_LOCK_DIR");
  qputenv("NORVASH_LOCK_DIR", QFile::encodeName(locks.path()));
  auto socketBus = platform::msgbus::OpenSocketBus();
  WhiteBoard::setMessageBusForTesting(socketBus.get());
  {
    WhiteBoard w;
    ASSERT_NE(w.busId(), 0);
    GraphicsView* v = w.graphicsView();
    const int pages = v->pages().size();
    // Tabulon's side: its own bus object, a send that waits for the board.
    auto relayBus = platform::msgbus::OpenSocketBus();
    auto sent = std::async(std::launch::async, [&] {
      Relay relay(*relayBus);
      return relay.send(10) && relay.send(10);
    });
    ASSERT_TRUE(spinUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(v->pages().size(), pages + 2);
  }
  // The window's endpoint left with it.
  EXPECT_EQ(socketBus->FindWindow(platform::msgbus::kWhiteBoardTitle), 0);
  WhiteBoard::setMessageBusForTesting(&PrivateBusEnvironment::bus);
  qputenv("NORVASH_LOCK_DIR", old);
}

// The relay program reads the simulated frame and sends to this window over
// the socket bus. Each key goes once the window has acted on the one before
// and 100 ms more have passed, so none is a debounce drop.
TEST_F(WindowKeysTest, TabulonRelaysTheFramesKeysToTheWindow) {
  QTemporaryDir locks;
  const QByteArray old = qgetenv("NORVASH_LOCK_DIR");
  qputenv("NORVASH_LOCK_DIR", QFile::encodeName(locks.path()));
  simframe::ScopedSimFrame sim(simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set);
  ASSERT_TRUE(sim.ok());
  auto socketBus = platform::msgbus::OpenSocketBus();
  WhiteBoard::setMessageBusForTesting(socketBus.get());
  {
    WhiteBoard w;
    GraphicsView* v = w.graphicsView();
    QProcess tabulon;
    tabulon.start(QStringLiteral(TABULON_PROGRAM), QStringList());
    ASSERT_TRUE(tabulon.waitForStarted(5000));
    // Reading the vendor and the touch collection.
    ASSERT_TRUE(spinUntil([&] { return sim.frame->OpenConnections() >= 2; }, 10000));
    auto key = [&](std::initializer_list<uint8_t> head) {
      uint8_t r[64] = {};
      std::copy(head.begin(), head.end(), r);
      sim.frame->SendNow(0, r, sizeof r);
    };
    auto settle = [] { QTest::qWait(150); };

    const int pages = v->pages().size();
    key({2, 0x80, 0, 0, 0, 0x1E, 4 + 10, 0, 0, 0, 0});  // code 10: new white page
    ASSERT_TRUE(spinUntil([&] { return v->pages().size() == pages + 1; }));
    settle();
    v->dispatchAction(196);
    key({2, 0x80, 0, 0, 2, 0x22, 0x08, 0, 0, 0, 1});  // 123: large point eraser
    ASSERT_TRUE(spinUntil([&] { return v->drawMode() == 24; }));
    settle();
    key({2, 0x80, 0, 0, 2, 0x22, 9, 0, 0, 0, 0});  // 124: the pen again
    EXPECT_TRUE(spinUntil([&] { return v->drawMode() == 8; }));
    settle();
    key({0xA1, 0xFF, 0xFF, 0, 0, 33, 0x23});  // numbered key 33 -> 11 -> code 10
    EXPECT_TRUE(spinUntil([&] { return v->pages().size() == pages + 2; }));
    tabulon.kill();
    tabulon.waitForFinished(5000);
  }
  WhiteBoard::setMessageBusForTesting(&PrivateBusEnvironment::bus);
  qputenv("NORVASH_LOCK_DIR", old);
}

TEST_F(WindowKeysTest, ShiftLettersRunCodesAndArrowsTurnPages) {
  WhiteBoard w;
  GraphicsView* v = w.graphicsView();
  v->dispatchAction(231);
  QTest::keyClick(&w, Qt::Key_S, Qt::ShiftModifier);  // code 18: pencil, then blue
  EXPECT_EQ(v->drawMode(), 2);
  EXPECT_EQ(v->penColor(), QColor(Qt::blue));
  QTest::keyClick(&w, Qt::Key_A, Qt::ShiftModifier);  // nothing
  EXPECT_EQ(v->drawMode(), 2);

  v->newPage();
  v->newPage();
  ASSERT_EQ(v->currentIndex(), 2);
  QTest::keyClick(&w, Qt::Key_Right);
  EXPECT_EQ(v->currentIndex(), 1);
  QTest::keyClick(&w, Qt::Key_Up);
  EXPECT_EQ(v->currentIndex(), 0);
  QTest::keyClick(&w, Qt::Key_Left);
  EXPECT_EQ(v->currentIndex(), 1);
  QTest::keyClick(&w, Qt::Key_Down);
  EXPECT_EQ(v->currentIndex(), 2);
}

// Keys typed into a field of the board's own window that the field lets go
// by (an Escape, an arrow at the text's end, a Delete with nothing after
// the cursor) are the field's: they run none of the board's commands,
// which keys typed on the board itself still run.
TEST_F(WindowKeysTest, KeysTypedIntoAFieldRunNoBoardCommand) {
  WhiteBoard w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  GraphicsView* v = w.graphicsView();
  v->newPage();
  v->newPage();
  v->gotoPage(1);
  QTextEdit* field = v->cellEditor();
  const struct {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier},      {"Right", Qt::Key_Right, Qt::NoModifier},
              {"Down", Qt::Key_Down, Qt::NoModifier},          {"Left", Qt::Key_Left, Qt::NoModifier},
              {"Up", Qt::Key_Up, Qt::NoModifier},              {"Delete", Qt::Key_Delete, Qt::NoModifier},
              {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier}, {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier}};
  for (const auto& [name, key, modifiers] : keys) {
    SCOPED_TRACE(name);
    field->setPlainText(QStringLiteral("x"));
    field->show();
    field->setFocus();
    // The cursor at the end for the keys that move on, at the start for those that move back.
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(key == Qt::Key_Left || key == Qt::Key_Up ? QTextCursor::Start : QTextCursor::End);
    field->setTextCursor(cursor);
    const int questions = prompts_.count(FakePrompts::Kind::Question);
    QTest::keyClick(field, Qt::Key(key), modifiers);
    EXPECT_EQ(v->currentIndex(), 1) << "the page changed";
    EXPECT_EQ(v->pages().size(), 3u) << "the pages changed";
    EXPECT_EQ(prompts_.count(FakePrompts::Kind::Question), questions) << "the board asked to exit";
    EXPECT_TRUE(w.isVisible());
  }
  field->hide();
  // On the board itself they still act.
  v->setFocus();
  QTest::keyClick(v, Qt::Key_Right);
  EXPECT_EQ(v->currentIndex(), 0);
}

TEST_F(WindowKeysTest, ClosingRemovesTheEndpointAndStopsTheHotkeys) {
  WhiteBoard w;
  w.show();
  ASSERT_TRUE(w.frameHotkeys());
  prompts_.answers = {true, false};
  EXPECT_TRUE(w.close());
  EXPECT_EQ(w.busId(), 0);
  EXPECT_EQ(PrivateBusEnvironment::bus.FindWindow(platform::msgbus::kWhiteBoardTitle), 0);
  EXPECT_EQ(w.frameHotkeys(), nullptr);
  // A hotkey still queued does nothing.
  const int mode = w.graphicsView()->drawMode();
  w.hotKey(5);
  EXPECT_EQ(w.graphicsView()->drawMode(), mode);
}

TEST_F(WindowKeysTest, Key2StartsTheTestToolOfTheLanguageWhenItIsThere) {
  loadLanguage([&] {
    const QString folder = dir_.filePath("Language");
    QDir().mkpath(folder);
    for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, folder + "/" + name);
    return folder;
  }());
  QTemporaryDir program;
  WhiteBoard::setProgramFolderForTesting(program.path());
  WhiteBoard w;
  starter_.starts.clear();
  w.hotKey(2);
  EXPECT_TRUE(starter_.starts.isEmpty());
  for (const char* name : {"Pellary_QX.1.12.0407.CH", "Pellary_QX.1.12.0407.EN"}) {
    QFile f(program.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
  }
  w.hotKey(2);
  ASSERT_EQ(starter_.starts.size(), 1);
  EXPECT_EQ(starter_.starts[0].path, program.filePath("Pellary_QX.1.12.0407.EN"));
  setLanguage(QString::fromUtf8("简体中文"));
  w.hotKey(2);
  ASSERT_EQ(starter_.starts.size(), 2);
  EXPECT_EQ(starter_.starts[1].path, program.filePath("Pellary_QX.1.12.0407.CH"));
  WhiteBoard::setProgramFolderForTesting(QString());
}

// The device library and the simulated frame: a press in zone 20 picks the
// shape-recognising pen (command 196).
TEST_F(WindowKeysTest, FrameHotkeyPressRunsItsCommandOnTheBoard) {
  simframe::ScopedSimFrame sim(simframe::FrameInfo(), simframe::ScopedSimBus::Env::Set);
  ASSERT_TRUE(sim.ok());
  WhiteBoard::setSdkLoaderForTesting([] {
    QString error;
    auto lib = hotkeys::loadSdkLibrary(QStringLiteral(NORVASH_SDK_FOLDER), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return lib;
  });
  // Every hotkey the library hands over, counted on its reader thread. Made
  // before the board connects, so a key is counted before the board's queued
  // call is posted: once the board has run it, the count is final.
  // The counter's context ends its connection on every way out of the test.
  std::atomic<int> keys{0};
  QObject counter;
  QObject::connect(hotkeys::HotkeyMessage::instance(), &hotkeys::HotkeyMessage::hotKey, &counter,
                   [&keys](int) { ++keys; }, Qt::DirectConnection);
  {
    WhiteBoard w;
    ASSERT_TRUE(w.setupHotkey());
    EXPECT_TRUE(sim.frame->WithModel([](simframe::FrameModel& m) { return m.hotkeysOn(); }));
    GraphicsView* v = w.graphicsView();
    ASSERT_NE(v->drawMode(), 8);
    sim.frame->PressHotkey(20, 0, 1, 1);  // a release: nothing
    sim.frame->PressHotkey(20, 1, 1, 1);
    EXPECT_TRUE(spinUntil([&] { return v->drawMode() == 8; }));
    // The press came after the release: only the press reached the board.
    EXPECT_EQ(keys.load(), 1);
  }
  WhiteBoard::setSdkLoaderForTesting(PrivateBusEnvironment::noLibrary);
}

// A lock folder others may write to is refused by the device library and the
// bus alike (every device call answers 41): the window says so once at its
// start, naming the folder, in its language; the hotkey set-up's failed
// tries add nothing. A private folder: not a word.
TEST_F(WindowKeysTest, RefusedLockFolderIsSaidOnceAtStart) {
  QTemporaryDir base;  // private: nobody else reaches the folder inside
  ASSERT_TRUE(base.isValid());
  const QString locks = base.filePath("locks");
  ASSERT_TRUE(QDir().mkdir(locks));
  const QByteArray folder = QFile::encodeName(locks);
  const QByteArray old = qgetenv("NORVASH_LOCK_DIR");
  qputenv("NORVASH_LOCK_DIR", folder);
  // A copy: choosing a language writes the folder's settings.
  loadLanguage([&] {
    const QString copy = dir_.filePath("Language");
    QDir().mkpath(copy);
    for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, copy + "/" + name);
    return copy;
  }());
  const struct {
    const char* name;
    mode_t mode;
    QString language;
    QString says;  // empty: nothing is said
  } cases[] = {
      {"private", 0700, QStringLiteral("English"), QString()},
      {"open to others, English", 0777, QStringLiteral("English"), QStringLiteral("is not a private folder of this user")},
      {"open to others, Chinese", 0777, QString::fromUtf8("简体中文"), QString::fromUtf8("不是本用户的私有文件夹")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(folder.constData(), c.mode), 0);
    setLanguage(c.language);
    prompts_.requests.clear();
    {
      WhiteBoard w;
      for (int i = 0; i < 3; ++i) w.frameHotkeys()->tick();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      if (c.says.isEmpty()) {
        EXPECT_EQ(prompts_.count(FakePrompts::Kind::Notice), 0);
        EXPECT_EQ(prompts_.count(FakePrompts::Kind::Information), 0);
        continue;
      }
      ASSERT_EQ(prompts_.count(FakePrompts::Kind::Notice), 1);
      EXPECT_EQ(prompts_.count(FakePrompts::Kind::Information), 0);
      QString text = prompts_.last(FakePrompts::Kind::Notice)->detail;
      EXPECT_TRUE(text.contains(locks + QLatin1Char(' ') + c.says)) << text.toStdString();
      if (c.language != QLatin1String("English")) {
        // Apart from the folder's name, not one word of English.
        text.remove(locks);
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar ch) { return ch.isLetter() && ch.unicode() < 128; }))
            << text.toStdString();
      }
    }
  }
  ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
  qputenv("NORVASH_LOCK_DIR", old);
}

}  // namespace
