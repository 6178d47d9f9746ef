// Window-manager closes as a real X server delivers them: a WM_DELETE_WINDOW
// client message to a modal dialog's window, and the icon the main window
// publishes. Runs under Xvfb (x11_close_test.sh); skipped without a display.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "device/device_commands.h"
#include "device/hid_device.h"

#include "platform/ui/dialog.h"
#include "platform/ui/fake_services.h"
#include "testing/sim/sim_bus_fixture.h"
#include "tool/about_dlg.h"
#include "tool/language.h"
#include "tool/main_dlg.h"
#include "tool/tests/tool_waits.h"
#include "tool/tests/x11_main.h"

// Last: Xlib's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using tool_test::Scaled;
using tool_test::WaitUntil;

simframe::ScopedSimFrame* g_sim = nullptr;
// A window's first exposure on a crowded machine.
constexpr int kWindowMs = 60000;

// A connection of its own, as a window manager has.
class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  void SendDeleteWindow(QWidget* w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(w->winId());
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(display_);
  }

  // The window's _NET_WM_ICON values (width, height, pixels, ...).
  std::vector<unsigned long> Icon(QWidget* w) {
    std::vector<unsigned long> values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display_, static_cast<Window>(w->winId()), icon, 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + count);
      XFree(data);
    }
    return values;
  }

 private:
  Display* display_;
};

ui::DialogTemplate BoxTemplate() {
  ui::DialogTemplate t;
  t.id = 501;
  t.style = ui::DialogStyle::Popup;
  t.width = 300;
  t.height = 150;
  t.controls = {
      {1, ui::ControlKind::PushButton, "OK", 10, 110, 75, 25, ui::kVisible},
      {2, ui::ControlKind::PushButton, "Cancel", 100, 110, 75, 25, ui::kVisible},
  };
  return t;
}

class XCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok());
    tool::SetLanguage(tool::Language::Chinese);
    tool_test::PlugBackIn(*g_sim->frame);
    main_ = std::make_unique<tool::CNorvashTestDlg>();
    main_->Create(nullptr);
    main_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get(), Scaled(kWindowMs)));
  }
  void TearDown() override {
    ui::Dialog::SetModalHook(nullptr);
    main_.reset();
  }

  // Runs `dialog` modally over the main window and closes it as a window
  // manager would; returns DoModal's result.
  int CloseByWindowManager(ui::Dialog& dialog) {
    ui::Dialog::SetModalHook([&](ui::Dialog& d) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, Scaled(kWindowMs)));
      x_.SendDeleteWindow(&d);
      // A close that does not end the loop fails instead of hanging.
      QTimer::singleShot(Scaled(30000), &d, [&d] {
        if (d.InModalLoop()) d.EndDialog(-99);
      });
    });
    const int result = dialog.DoModal(main_.get());
    ui::Dialog::SetModalHook(nullptr);
    return result;
  }

  void ExpectHotKeysWork() {
    EXPECT_EQ(ui::ModalDepth(), 0);
    main_->ShowPage(0);
    ASSERT_TRUE(desktop_.hotKeys.Press(tool::kHotKeyPenBox));
    EXPECT_TRUE(WaitUntil([&] { return main_->penTestPage.isVisible(); }));
  }

  XClient x_;
  ui::FakeDesktop desktop_;
  std::unique_ptr<tool::CNorvashTestDlg> main_;
};

TEST_F(XCloseTest, DeleteWindowCancelsATestDialogAndTheAboutBox) {
  {
    ui::Dialog box(BoxTemplate());
    EXPECT_EQ(CloseByWindowManager(box), ui::IDCANCEL);
    EXPECT_FALSE(box.isVisible());
  }
  ExpectHotKeysWork();
  {
    tool::CAboutDlg about;
    EXPECT_EQ(CloseByWindowManager(about), ui::IDCANCEL);
  }
  ExpectHotKeysWork();
  // The tool still closes through its close button.
  main_->ClickControl(1018);
  EXPECT_FALSE(main_->isVisible());
  EXPECT_FALSE(main_->chartView.WorkerRunning());
}

TEST_F(XCloseTest, EscapeTypedInTheAboutBoxClosesIt) {
  tool::CAboutDlg about;
  ui::Dialog::SetModalHook([&](ui::Dialog& d) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, Scaled(kWindowMs)));
    QTest::keyClick(&about.okButton, Qt::Key_Escape);
    QTimer::singleShot(Scaled(30000), &d, [&d] {
      if (d.InModalLoop()) d.EndDialog(-99);
    });
  });
  EXPECT_EQ(about.DoModal(main_.get()), ui::IDCANCEL);
  ExpectHotKeysWork();
}

TEST_F(XCloseTest, TheMainWindowPublishesItsIcon) {
  std::vector<unsigned long> icon;
  WaitUntil([&] {
    icon = x_.Icon(main_.get());
    return icon.size() >= 2u + 16 * 16;
  });
  ASSERT_GE(icon.size(), 2u + 16 * 16);
  // Some size of the icon holds the accent colour of the tile.
  bool accent = false;
  for (size_t i = 0; i + 2 < icon.size();) {
    const unsigned long w = icon[i], h = icon[i + 1];
    const size_t n = w * h;
    if (w == 0 || h == 0 || i + 2 + n > icon.size()) break;
    for (size_t p = 0; p < n; ++p) {
      const unsigned long argb = icon[i + 2 + p] & 0xFFFFFFFFul;
      if (argb == 0xFF1986C7ul) accent = true;
    }
    i += 2 + n;
  }
  EXPECT_TRUE(accent);
}

}  // namespace

int main(int argc, char** argv) {
  // The lock folder is the program's own (testing/support), so the tests
  // never meet a running tool.
  return tooltest::RunOnX(argc, argv, [] {
    int rc = 1;
    {
      simframe::ScopedSimFrame sim;
      if (!sim.ok()) return 1;
      g_sim = &sim;
      rc = RUN_ALL_TESTS();
      g_sim = nullptr;
    }
    device::DeviceCommands::DestroyInstance();
    device::HidDevice::DestroyInstance();
    return rc;
  });
}
