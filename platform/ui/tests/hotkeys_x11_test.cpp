// The hotkeys' own X connection when its X server ends under it, as at a
// log-out: Xlib must not end the program from inside a call that meets the
// loss (its default), least of all from the service's destructor while the
// program is already in its exit.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/services.h"
#include "testing/support/scoped_env.h"
#include "testing/support/x_server.h"

namespace {

enum class MetBy { Reading, AGrab, TheEnd };

struct LossCase {
  const char* name;
  MetBy metBy;
};

const LossCase kLossCases[] = {
    {"reading its connection", MetBy::Reading},
    {"a grab", MetBy::AGrab},
    {"its end", MetBy::TheEnd},
};

TEST(X11HotKeys, AServerEndingUnderItLeavesTheProgramRunningWithNothingGrabbed) {
  for (const LossCase& c : kLossCases) {
    SCOPED_TRACE(c.name);
    testsupport::OwnXServer server;
    ASSERT_TRUE(server.start("640x480x24")) << "no X server of the test's own";
    std::unique_ptr<ui::HotKeyService> keys;
    {
      const testsupport::ScopedEnv display("DISPLAY", server.name().c_str());
      keys = ui::MakeX11HotKeyService();
    }
    std::vector<int> pressed;
    keys->SetSink([&](int id) { pressed.push_back(id); });
    ASSERT_TRUE(keys->Grab(7, ui::MOD_ALT, 'Q'));
    ASSERT_TRUE(keys->Grab(8, ui::MOD_CONTROL | ui::MOD_SHIFT, ui::VK_F1 + 4));
    // Returns once the server has exited: its end is on the connection.
    server.end();
    switch (c.metBy) {
      case MetBy::Reading:
        // The connection reads as ready: its reader meets the loss.
        QCoreApplication::processEvents();
        EXPECT_FALSE(keys->Grab(9, ui::MOD_ALT, 'W'));
        break;
      case MetBy::AGrab:
        EXPECT_FALSE(keys->Grab(9, ui::MOD_ALT, 'W'));
        // Reading after the loss reads nothing.
        QCoreApplication::processEvents();
        break;
      case MetBy::TheEnd:
        break;
    }
    keys->Release(7);
    keys.reset();
    EXPECT_TRUE(pressed.empty());
  }
}

}  // namespace
