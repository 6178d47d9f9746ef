/*
 * Drives BoardSender through a FakeBus and a ManualClock, so each test sets the time of every send
 * exactly, while a Board records the codes that arrive. Together the cases pin the debounce. A try
 * 80 ms after the last one is dropped, and one 100 ms after goes through. The interval restarts
 * from every try, including tries dropped for timing, for a missing board or for a hung one. The
 * last case repeats two sends over the socket bus.
 */
#include <gtest/gtest.h>

#include <vector>

#include "relay/board_sender.h"
#include "testing/support/scoped_env.h"

namespace relay {
namespace {

using platform::msgbus::FakeBus;
using platform::msgbus::Message;

struct Board {
  // Registers under the board's title so sends reach this endpoint; every message must be the
  // hotkey message with lParam 0, and the code travels in wParam.
  explicit Board(FakeBus& bus) {
    ep = bus.Register(platform::msgbus::kWhiteBoardTitle, [this](const Message& m) {
      EXPECT_EQ(m.msg, kBoardHotkeyMessage);
      EXPECT_EQ(m.lParam, 0);
      codes.push_back(m.wParam);
      return 0;
    }, nullptr);
  }
  std::vector<int64_t> codes;
  std::unique_ptr<platform::msgbus::Endpoint> ep;
};

TEST(BoardSenderTest, DebounceCountsFromTheLastAttempt) {
  FakeBus bus;
  Board board(bus);
  platform::ManualClock clock;
  BoardSender sender(bus, clock);
  EXPECT_TRUE(sender.SendBoardCommand(123));  // 0 ms
  clock.Advance(50);
  EXPECT_FALSE(sender.SendBoardCommand(124));  // 50 ms: dropped
  clock.Advance(80);
  // Still dropped: the interval counts from the dropped try at 50 ms, not from the send at 0.
  EXPECT_FALSE(sender.SendBoardCommand(125));  // 130 ms: 80 after the last try
  clock.Advance(100);
  EXPECT_TRUE(sender.SendBoardCommand(-2));
  EXPECT_EQ(board.codes, (std::vector<int64_t>{123, -2}));
}

TEST(BoardSenderTest, NoBoardDropsAtOnceAndStillStartsTheInterval) {
  FakeBus bus;
  platform::ManualClock clock;
  BoardSender sender(bus, clock);
  EXPECT_FALSE(sender.SendBoardCommand(8));
  // With no board registered nothing goes on the bus, yet this try starts the interval, so the try
  // at 50 ms is dropped too.
  EXPECT_EQ(bus.SendCount(), 0);
  Board board(bus);
  clock.Advance(50);
  EXPECT_FALSE(sender.SendBoardCommand(8));
  clock.Advance(100);
  EXPECT_TRUE(sender.SendBoardCommand(8));
  EXPECT_EQ(board.codes, (std::vector<int64_t>{8}));
}

TEST(BoardSenderTest, AHungBoardCountsAsDroppedAndLaterSendsGoThrough) {
  FakeBus bus;
  Board board(bus);
  platform::ManualClock clock;
  BoardSender sender(bus, clock);
  // While hung the send fails and records nothing; 100 ms later the same code arrives exactly
  // once.
  bus.SetHung(board.ep->Id(), true);
  EXPECT_FALSE(sender.SendBoardCommand(11));
  bus.SetHung(board.ep->Id(), false);
  clock.Advance(100);
  EXPECT_TRUE(sender.SendBoardCommand(11));
  EXPECT_EQ(board.codes, (std::vector<int64_t>{11}));
}

TEST(BoardSenderTest, SendsOverTheSocketBus) {
  char tmpl[] = "/tmp/relay-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // Sets NORVASH_LOCK_DIR to a fresh folder for the socket bus opened in the block below; the
  // folder is removed only after that block has closed the bus and the endpoint.
  const testsupport::ScopedEnv locks("NORVASH_LOCK_DIR", tmpl);
  {
    auto bus = platform::msgbus::OpenSocketBus();
    std::vector<int64_t> codes;
    auto ep = bus->Register(platform::msgbus::kWhiteBoardTitle, [&](const Message& m) {
      codes.push_back(m.wParam);
      return 0;
    }, nullptr);
    ASSERT_TRUE(ep);
    platform::ManualClock clock;
    BoardSender sender(*bus, clock);
    EXPECT_TRUE(sender.SendBoardCommand(123));
    clock.Advance(100);
    EXPECT_TRUE(sender.SendBoardCommand(-1));
    EXPECT_EQ(codes, (std::vector<int64_t>{123, -1}));
  }
  std::string cmd = std::string("rm -rf ") + tmpl;
  (void)!std::system(cmd.c_str());
}

}  // namespace
}  // namespace relay
