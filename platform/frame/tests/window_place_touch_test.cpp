// The window place keeper on a real X server with a touch screen: the test
// program's own windows shown on an Xorg of its own, touched through the
// server's touch driver as a board's frame touches them.
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtCore/QProcess>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/frame/touch_focus.h"
#include "platform/frame/window_place.h"
#include "testing/support/openbox.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"
#include "testing/support/touch_screen_app.h"
#include "testing/support/touch_server.h"

namespace {

// The server, and the application on it, for the whole program: a
// QApplication is made once per process.
testsupport::TouchXServer*& g_server = testsupport::OnATouchScreen::server;
QApplication*& g_app = testsupport::OnATouchScreen::app;
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new testsupport::OnATouchScreen("tests"));

bool waitFor(const std::function<bool()>& done) {
  return testsupport::PollUntil(done, testsupport::Scaled(30000),
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// A connection of the test's own, as the window manager's would be.
class X {
 public:
  X() : c_(xcb_connect(g_server->name().c_str(), nullptr)) {}
  ~X() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }
  QPoint place(QWidget* w) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_generic_error_t* error = nullptr;
    auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, xcb_window_t(w->winId()), root, 0, 0),
                                              &error);
    const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
    std::free(r);
    std::free(error);
    return p;
  }
  // The notice a window manager sends when it moves a frame: this one
  // claims the window sits at the screen's corner, where the toolkit then
  // believes it is, as after a manager's first configure read too early.
  void claimCorner(QWidget* w) {
    xcb_configure_notify_event_t notice{};
    notice.response_type = XCB_CONFIGURE_NOTIFY;
    notice.event = notice.window = xcb_window_t(w->winId());
    notice.x = 0;
    notice.y = 0;
    notice.width = uint16_t(w->width());
    notice.height = uint16_t(w->height());
    xcb_send_event(c_, 0, notice.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notice));
    xcb_flush(c_);
  }
  // Whether the server still has the window.
  bool exists(xcb_window_t w) {
    xcb_generic_error_t* error = nullptr;
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), &error);
    std::free(r);
    std::free(error);
    return r != nullptr;
  }
  // Taken off the screen and put back, as a manager's minimise and restore.
  void remap(QWidget* w) {
    xcb_unmap_window(c_, xcb_window_t(w->winId()));
    xcb_map_window(c_, xcb_window_t(w->winId()));
    xcb_flush(c_);
  }

  // The map notices the toolkit has read: a remap is not behind it until its
  // notice is, however exposed the window still looks.
  struct Maps : QAbstractNativeEventFilter {
    int n = 0;
    bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
      if (type == "xcb_generic_event_t" && (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_MAP_NOTIFY)
        ++n;
      return false;
    }
  };

 private:
  xcb_connection_t* c_;
};

class TouchedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    NORVASH_NEEDS_INSTALLED(g_app != nullptr, "Xorg with the dummy video and inputtest input drivers");
    ASSERT_TRUE(x_.ok());
    touch_ = g_server->touch();
    ASSERT_NE(touch_, nullptr) << "no touch driver; see " << g_server->logPath();
    auto* layout = new QVBoxLayout(&window_);
    button_ = new QPushButton(QStringLiteral("Open Video"), &window_);
    button_->setMinimumSize(200, 80);
    layout->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, [this] { ++clicks_; });
    window_.winId();
    window_.windowHandle()->installEventFilter(&ends_);
    window_.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    window_.setGeometry(540, 150, 400, 300);
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed() && x_.place(&window_) == QPoint(540, 150); }));
  }
  // The middle of the button on the screen, where the server has it.
  QPoint onButton() { return QPoint(540, 150) + button_->mapTo(&window_, button_->rect().center()); }
  void misplace() {
    // From the right place, so that the claim is seen to be taken.
    window_.setGeometry(QRect(QPoint(540, 150), window_.size()));
    ASSERT_TRUE(waitFor([&] { return x_.place(&window_) == QPoint(540, 150); }));
    x_.claimCorner(&window_);
    ASSERT_TRUE(waitFor([&] { return window_.geometry().topLeft() == QPoint(0, 0); }));
    ASSERT_EQ(x_.place(&window_), QPoint(540, 150));
  }

  // Touch ends delivered to the window.
  struct Ends : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::TouchEnd) ++n;
      return false;
    }
  } ends_;
  X x_;
  testsupport::TouchScreen* touch_ = nullptr;
  QWidget window_;
  QPushButton* button_ = nullptr;
  int clicks_ = 0;
};

// The toolkit believes the window sits at (0, 0) while it is at (540, 150):
// a tap on the button reaches it only when the keeper reads the touch.
TEST_F(TouchedWindow, ATapOnAMisplacedWindowLandsWhereItIsAimed) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    std::unique_ptr<platform::WindowPlaceKeeper> keeper(kept ? new platform::WindowPlaceKeeper : nullptr);
    if (keeper) qApp->installEventFilter(keeper.get());
    ASSERT_NO_FATAL_FAILURE(misplace());
    const int before = clicks_;
    ASSERT_TRUE(touch_->tap(onButton().x(), onButton().y()));
    if (kept) {
      EXPECT_TRUE(waitFor([&] { return clicks_ == before + 1; })) << "the tap did not reach the button";
      EXPECT_EQ(window_.geometry().topLeft(), QPoint(540, 150));
      // A popup or a point made global from the window is right again.
      EXPECT_EQ(button_->mapToGlobal(QPoint(0, 0)), QPoint(540, 150) + button_->mapTo(&window_, QPoint(0, 0)));
    } else {
      // The touch's end reached the window: its click would have come by now.
      const int ended = ends_.n;
      EXPECT_TRUE(waitFor([&] { return ends_.n > ended; }));
      QCoreApplication::processEvents();
      EXPECT_EQ(clicks_, before) << "the tap landed although the toolkit misplaced the window";
      EXPECT_EQ(window_.geometry().topLeft(), QPoint(0, 0));
    }
    // The window never moved on the screen.
    EXPECT_EQ(x_.place(&window_), QPoint(540, 150));
  }
}

// A window in its right place: taps act and nothing moves, however many.
TEST_F(TouchedWindow, ATapOnAWindowInItsPlaceMovesNothing) {
  platform::WindowPlaceKeeper keeper;
  qApp->installEventFilter(&keeper);
  int moves = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* count) : n(count) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Move) ++*n;
      return false;
    }
  } counter(&moves);
  window_.installEventFilter(&counter);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(touch_->tap(onButton().x(), onButton().y()));
    EXPECT_TRUE(waitFor([&] { return clicks_ == i; }));
  }
  // A second finger while the first is down is not read either.
  ASSERT_TRUE(touch_->down(0, onButton().x(), onButton().y()));
  ASSERT_TRUE(touch_->down(1, onButton().x() + 20, onButton().y()));
  ASSERT_TRUE(touch_->up(1, onButton().x() + 20, onButton().y()));
  ASSERT_TRUE(touch_->up(0, onButton().x(), onButton().y()));
  EXPECT_TRUE(waitFor([&] { return clicks_ == 4; }));
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(window_.geometry().topLeft(), QPoint(540, 150));
  EXPECT_EQ(x_.place(&window_), QPoint(540, 150));
}

// A window the toolkit misplaced is told its place when it is mapped again,
// with no press or touch: as the window manager's frame is in place by then.
TEST_F(TouchedWindow, AMisplacedWindowIsToldItsPlaceWhenMapped) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    std::unique_ptr<platform::WindowPlaceKeeper> keeper(kept ? new platform::WindowPlaceKeeper : nullptr);
    if (keeper) qApp->installEventFilter(keeper.get());
    ASSERT_NO_FATAL_FAILURE(misplace());
    X::Maps maps;
    qApp->installNativeEventFilter(&maps);
    x_.remap(&window_);
    const bool remapped = waitFor(
        [&] { return maps.n > 0 && window_.windowHandle()->isExposed() && x_.place(&window_) == QPoint(540, 150); });
    qApp->removeNativeEventFilter(&maps);
    ASSERT_TRUE(remapped);
    // The map notice has reached the toolkit once a round trip behind it is back.
    QCoreApplication::processEvents();
    if (kept) EXPECT_TRUE(waitFor([&] { return window_.geometry().topLeft() == QPoint(540, 150); }));
    else EXPECT_EQ(window_.geometry().topLeft(), QPoint(0, 0));
  }
}

// A window that goes on a mouse press, as a close box does: closed and
// deleted after (a window deleted on close), or hidden only.
class GoesOnPress : public QWidget {
 public:
  explicit GoesOnPress(bool deleted) : deleted_(deleted) {
    if (deleted) setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    if (deleted_) close();
    else hide();
  }

 private:
  bool deleted_;
};

// A window that takes touches itself, as the board's page does.
class TouchPad : public QWidget {
 public:
  TouchPad() {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  }
  int ends = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate) return true;
    if (e->type() == QEvent::TouchEnd) {
      ++ends;
      return true;
    }
    return QWidget::event(e);
  }
};

// A window gone on a touch's press is gone before the finger lifts (a close
// box, a dialog ended and deleted by its caller, a menu closed by a tap
// beside it): every later tap on another window still acts.
TEST_F(TouchedWindow, TapsActAfterAWindowWentOnATouchsPress) {
  platform::WindowPlaceKeeper keeper;
  qApp->installEventFilter(&keeper);
  enum Route { kClosed, kClosedLiftedLate, kHidden, kMenu, kBesideAHeldTouch };
  const QPoint press(200, 650), beside(1500, 900);
  TouchPad pad;
  pad.setGeometry(1000, 600, 200, 100);
  const struct {
    Route route;
    const char* name;
  } routes[] = {{kClosed, "closed and deleted"},
                {kClosedLiftedLate, "closed and deleted, lifted once the server destroyed it"},
                {kHidden, "hidden only"},
                {kMenu, "a menu closed by a tap beside it and deleted"},
                {kBesideAHeldTouch, "closed and deleted while another finger rests on a touch window"}};
  for (const auto& [route, name] : routes) {
    SCOPED_TRACE(name);
    QPointer<QWidget> going;
    if (route == kMenu) {
      auto* menu = new QMenu;
      menu->addAction(QStringLiteral("Open Video"));
      menu->popup(QPoint(100, 600));
      going = menu;
    } else {
      going = new GoesOnPress(route != kHidden);
      going->setGeometry(100, 600, 200, 100);
      going->show();
    }
    ASSERT_TRUE(waitFor([&] { return going->windowHandle()->isExposed(); }));
    if (route == kBesideAHeldTouch) {
      pad.show();
      ASSERT_TRUE(waitFor([&] { return pad.windowHandle()->isExposed() && x_.place(&pad) == QPoint(1000, 600); }));
      ASSERT_TRUE(touch_->down(1, 1100, 650));
    }
    const xcb_window_t x = xcb_window_t(going->winId());
    const QPoint at = route == kMenu ? beside : press;
    ASSERT_TRUE(touch_->down(0, at.x(), at.y()));
    ASSERT_TRUE(waitFor([&] { return !going || !going->isVisible(); })) << "the press did not reach the window";
    // A menu closed by a press beside it is deleted by its caller, as a
    // menu run for one choice is.
    if (route == kMenu) delete going.data();
    // Lifted once the server too has destroyed the window: it then sends no end.
    if (route == kClosedLiftedLate) ASSERT_TRUE(waitFor([&] { return !going && !x_.exists(x); }));
    ASSERT_TRUE(touch_->up(0, at.x(), at.y()));
    if (route == kBesideAHeldTouch) {
      ASSERT_TRUE(touch_->up(1, 1100, 650));
      EXPECT_TRUE(waitFor([&] { return pad.ends == 1; })) << "the touch held beside lost its end";
      pad.hide();
    }
    const int before = clicks_;
    for (int i = 1; i <= 2; ++i) {
      ASSERT_TRUE(touch_->tap(onButton().x(), onButton().y()));
      EXPECT_TRUE(waitFor([&] { return clicks_ == before + i; })) << "tap " << i << " after did not act";
    }
    delete going.data();
  }
}

}  // namespace

// A window that opens a modal on a mouse press, as a question asked on a
// press of a thumbnail's close box: a message box, a dialog modal to its
// window only, or a file dialog. `whileOpen` runs in the modal's own loop.
class AsksOnPress : public QWidget {
 public:
  enum Kind { kMessageBox, kWindowModal, kFileDialog };
  Kind kind = kMessageBox;
  QPointer<QDialog> asked;
  std::function<void()> whileOpen;
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override {
    ++presses;
    std::unique_ptr<QDialog> dialog;
    if (kind == kMessageBox) {
      dialog.reset(new QMessageBox(QMessageBox::Question, QStringLiteral("Zev"), QStringLiteral("Delete the page?"),
                                   QMessageBox::Ok | QMessageBox::Cancel, this));
    } else if (kind == kFileDialog) {
      auto* files = new QFileDialog(this, QStringLiteral("Open"));
      files->setOption(QFileDialog::DontUseNativeDialog);
      dialog.reset(files);
    } else {
      dialog.reset(new QDialog(this));
      auto* layout = new QVBoxLayout(dialog.get());
      auto* close = new QPushButton(QStringLiteral("Close"), dialog.get());
      close->setMinimumSize(200, 80);
      layout->addWidget(close);
      QObject::connect(close, &QPushButton::clicked, dialog.get(), &QDialog::reject);
      dialog->setWindowModality(Qt::WindowModal);
    }
    asked = dialog.get();
    if (whileOpen) QTimer::singleShot(0, whileOpen);
    dialog->exec();
  }
};

// The button a tap ends the modal with.
QAbstractButton* closing(QDialog* dialog) {
  if (auto* box = qobject_cast<QMessageBox*>(dialog)) return box->button(QMessageBox::Cancel);
  if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) return buttons->button(QDialogButtonBox::Cancel);
  return dialog->findChild<QPushButton*>();
}

// A modal opened on a touch's press has the finger lift over the window it
// blocks. After a window went under an earlier press (the toolkit's X layer
// then lists that touch for good, and numbers no touch anew), the toolkit
// made no mouse of any later touch: the modal took no tap and, once shut
// otherwise, neither did anything else. Each kind of modal takes the tap
// that ends it, and the window under it takes the next.
TEST_F(TouchedWindow, AModalOpenedUnderTheFingerTakesTapsAndSoDoesAllAfterIt) {
  platform::WindowPlaceKeeper keeper;
  qApp->installEventFilter(&keeper);
  // A window closed on the press: the touch the X layer keeps.
  {
    QPointer<QWidget> going = new GoesOnPress(true);
    going->setGeometry(100, 600, 200, 100);
    going->show();
    ASSERT_TRUE(waitFor([&] { return going->windowHandle()->isExposed(); }));
    ASSERT_TRUE(touch_->tap(200, 650));
    ASSERT_TRUE(waitFor([&] { return !going; })) << "the tap did not close the window";
  }
  AsksOnPress asking;
  asking.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  asking.setGeometry(1000, 150, 400, 300);
  asking.show();
  ASSERT_TRUE(waitFor([&] { return asking.windowHandle()->isExposed() && x_.place(&asking) == QPoint(1000, 150); }));
  const QPoint press(1200, 300);
  // Lifted early: the finger is up before the program reads its press, as
  // on a busy machine; the toolkit then has the lift queued behind it.
  const struct {
    AsksOnPress::Kind kind;
    bool liftedEarly;
    const char* name;
  } kinds[] = {{AsksOnPress::kMessageBox, false, "a question"},
               {AsksOnPress::kWindowModal, false, "a dialog modal to its window"},
               {AsksOnPress::kFileDialog, false, "a file dialog"},
               {AsksOnPress::kMessageBox, true, "a question, lifted before the program took the press"},
               {AsksOnPress::kWindowModal, true, "a dialog modal to its window, lifted before the program took the press"}};
  for (const auto& [kind, liftedEarly, name] : kinds) {
    SCOPED_TRACE(name);
    asking.kind = kind;
    const int presses = asking.presses;
    bool tapped = false;
    asking.whileOpen = [&] {
      // Up once the modal shows under the finger, after a finger's hold.
      const bool shown = waitFor([&] { return asking.asked && asking.asked->windowHandle() && asking.asked->windowHandle()->isExposed(); });
      if ((liftedEarly || touch_->up(0, press.x(), press.y())) && shown) {
        QAbstractButton* button = closing(asking.asked);
        const QPoint at = button ? button->mapToGlobal(button->rect().center()) : QPoint();
        tapped = button && touch_->tap(at.x(), at.y()) && waitFor([&] { return !asking.asked->isVisible(); });
      }
      if (asking.asked && asking.asked->isVisible()) asking.asked->reject();
    };
    ASSERT_TRUE(touch_->down(0, press.x(), press.y()));
    if (liftedEarly) ASSERT_TRUE(touch_->up(0, press.x(), press.y()));
    ASSERT_TRUE(waitFor([&] { return asking.presses == presses + 1 && !asking.asked; })) << "the press opened nothing";
    EXPECT_TRUE(tapped) << "the modal took no tap";
    const int before = clicks_;
    ASSERT_TRUE(touch_->tap(onButton().x(), onButton().y()));
    EXPECT_TRUE(waitFor([&] { return clicks_ == before + 1; })) << "no tap acted after the modal";
  }
  asking.whileOpen = nullptr;
}

// --- A tap gives the keyboard ------------------------------------------------------------------

// Each kind of window that takes typing, under openbox, the keyboard with
// another window of the program first: a tap into its field gives the
// window the keyboard, and what is typed then goes into the field.
TEST(TappedField, TakesTheKeyboardAsAClickDoes) {
  NORVASH_NEEDS_INSTALLED(g_app != nullptr, "Xorg with the dummy video and inputtest input drivers");
  NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("xdotool"), {"version"}) == 0, "xdotool");
  NORVASH_NEEDS_INSTALLED(QProcess::execute(QStringLiteral("openbox"), {"--version"}) == 0, "openbox");
  testsupport::TouchScreen* touch = g_server->touch();
  ASSERT_NE(touch, nullptr) << "no touch driver; see " << g_server->logPath();
  testsupport::Openbox openbox;
  ASSERT_TRUE(openbox.start()) << "openbox did not take the screen";
  platform::TouchFocus focus;
  qApp->installEventFilter(&focus);
  QWidget elsewhere;
  elsewhere.setWindowTitle(QStringLiteral("board"));
  elsewhere.setGeometry(0, 0, 900, 700);
  elsewhere.show();

  enum Kind { kSplash, kTool, kFrameless, kDialog, kFileDialog, kMainWindow };
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {{kSplash, "a frameless splash window, as the text window"},
               {kTool, "a frameless tool window, as the formula panel"},
               {kFrameless, "a frameless window, as the test tools' dialogs"},
               {kDialog, "a dialog's line"},
               {kFileDialog, "a file dialog's name"},
               {kMainWindow, "a window's spin box"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    std::unique_ptr<QWidget> window;
    QWidget* field = nullptr;
    if (kind == kFileDialog) {
      auto* files = new QFileDialog(&elsewhere, QStringLiteral("Save"));
      files->setOption(QFileDialog::DontUseNativeDialog);
      files->setAcceptMode(QFileDialog::AcceptSave);
      window.reset(files);
      field = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    } else {
      window.reset(kind == kDialog ? new QDialog(&elsewhere) : new QWidget);
      if (kind == kSplash) window->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
      if (kind == kTool) window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
      if (kind == kFrameless) window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
      auto* layout = new QVBoxLayout(window.get());
      if (kind == kMainWindow) {
        auto* spin = new QSpinBox(window.get());
        spin->setRange(0, 999999);
        field = spin;
      } else if (kind == kSplash) {
        field = new QTextEdit(window.get());
      } else {
        field = new QLineEdit(window.get());
      }
      field->setMinimumSize(240, 60);
      layout->addWidget(field);
      window->resize(320, 200);
    }
    ASSERT_NE(field, nullptr);
    window->move(1200, 300);
    window->show();
    // Typed first into the window as it shows, then the keyboard goes to
    // the other window, as a tap on the board's toolbar leaves it.
    window->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window.get(); })) << "the window never took the keyboard";
    elsewhere.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &elsewhere; })) << "the keyboard did not go elsewhere";
    const QPoint at = field->mapToGlobal(QPoint(field->width() / 2, field->height() / 2));
    ASSERT_TRUE(touch->tap(at.x(), at.y()));
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == field && QApplication::activeWindow() == window.get(); }))
        << "the tapped field has not the keyboard";
    const QString typed = kind == kMainWindow ? QStringLiteral("4711") : QStringLiteral("Just Idea");
    QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "30", typed});
    const auto text = [&] {
      if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
      if (auto* edit = qobject_cast<QTextEdit*>(field)) return edit->toPlainText();
      return static_cast<QSpinBox*>(field)->cleanText();
    };
    EXPECT_TRUE(waitFor([&] { return text().contains(typed); })) << "the field holds \"" << text().toStdString() << "\"";
  }
  qApp->removeEventFilter(&focus);
}
