/*
 * Tests the hotkey and board-code tables by running each input against a target that logs every
 * call, so the expected effect is the comma-joined log. The code tests also cover state kept in
 * BoardCommands and in the process-wide maximised flag.
 */
#include "board/shell/hotkeys/board_keys.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace hotkeys {
namespace {

// Records what the keys do, in order, as short words.
class RecordingTarget : public BoardTarget {
 public:
  QStringList log;
  bool fullScreen = false;
  // This is the draw mode reported to the commands; each eraser case sets its own before running.
  int mode = 2;

  void dispatch(int id) override { log << QString::number(id); }
  void startTestTool() override { log << "tool"; }
  void closeWindow() override { log << "close"; }
  void toggleDock() override { log << "dock"; }
  void setPageMode(int m) override { log << QString("page mode %1").arg(m); }
  void resetRoam() override { log << "reset roam"; }
  void newPage(const QColor& c) override { log << "page " + c.name(); }
  bool fullScreenMode() const override { return fullScreen; }
  void toggleFloatToolbar() override { log << "float toolbar"; }
  void showMinimized() override { log << "minimise"; }
  void showMaximized() override { log << "maximise"; }
  void setPenWidth(double w) override { log << QString("width %1").arg(w); }
  int drawMode() const override { return mode; }
  void setDrawMode(int m) override {
    mode = m;
    log << QString("mode %1").arg(m);
  }
  void togglePopupMenus() override { log << "menus"; }
};

// A fresh target per key keeps only that key's calls in the result; an empty string means the key
// did nothing.
QString run(int key) {
  RecordingTarget t;
  runHotkey(key, t);
  return t.log.join(",");
}

TEST(HotkeyTable, EachKeyRunsItsCommand) {
  const struct {
    int key;
    const char* effect;
  } rows[] = {
      {1, "119"},   {2, "tool"},  {3, "49"},   {4, "191"},  {5, "196"},     {6, "194"},
      {7, "193"},   {8, "231"},   {9, "112"},  {10, "21"},  {11, "91"},     {12, "72"},
      {13, "73"},   {14, "3"},    {15, "50"},  {16, "close"}, {30, "191,297"}, {31, "191,292"},
      {32, "191,293"}, {33, "231"}, {0, ""},   {17, ""},    {29, ""},       {34, ""},
      {-1, ""},
  };
  // The rows cover keys 1 to 16 and 30 to 33, plus the neighbours 0, 17, 29, 34 and -1, which must
  // log nothing.
  for (const auto& r : rows) EXPECT_EQ(run(r.key), r.effect) << "key " << r.key;
}

// One target and one BoardCommands serve all the codes, so state from an earlier code carries into
// the later ones.
QString runCodes(std::initializer_list<uint32_t> codes, RecordingTarget& t, BoardCommands& c) {
  for (uint32_t code : codes) c.run(code, t);
  return t.log.join(",");
}

TEST(BoardCodeTable, EachCodeRunsItsAction) {
  const struct {
    uint32_t code;
    const char* effect;
  } rows[] = {
      {1, "dock"},          {2, "page mode 26"},   {3, "reset roam"},   {4, "78"},
      {5, "79"},            {6, "72"},             {7, "73"},           {8, "page #00460f"},
      {9, "page #000000"},  {10, "91"},            {12, "231"},         {13, "191"},
      {14, "195"},          {15, "192"},           {16, "193"},         {17, "191,292"},
      {18, "191,293"},      {19, "191,width 2"},   {20, "191,width 6"}, {120, "191,297"},
      {121, "191,292"},     {122, "191,293"},      {123, "233"},        {124, "mode 2"},
      {125, "menus"},       {0, ""},               {21, ""},            {119, ""},
      {126, ""},            {200, ""},             {0xFFFFFFFFu, ""},
  };
  // Each row gets a fresh target and fresh commands, so no row sees state left by another.
  for (const auto& r : rows) {
    RecordingTarget t;
    BoardCommands c;
    EXPECT_EQ(runCodes({r.code}, t, c), r.effect) << "code " << r.code;
  }
}

TEST(BoardCodeTable, Code11TogglesTheFloatingToolbarInFullScreenElseMinimisesAndMaximises) {
  // The flag belongs to the process, so the test sets it first instead of relying on what an
  // earlier test left.
  BoardCommands::setMaximisedFlagForTesting(true);
  RecordingTarget t;
  BoardCommands c;
  // With the flag set, 11 minimises and clears it; with it clear, 11 maximises and sets it.
  // Starting from true, three presses go true, false, true, false.
  EXPECT_EQ(runCodes({11, 11, 11}, t, c), "minimise,maximise,minimise");
  EXPECT_FALSE(BoardCommands::maximisedFlag());
  // The flag belongs to the process, not to one set of commands.
  RecordingTarget t2;
  BoardCommands c2;
  EXPECT_EQ(runCodes({11}, t2, c2), "maximise");
  RecordingTarget full;
  full.fullScreen = true;
  // In full screen, code 11 toggles the toolbar and leaves the flag as c2 left it.
  EXPECT_EQ(runCodes({11, 11}, full, c), "float toolbar,float toolbar");
  EXPECT_TRUE(BoardCommands::maximisedFlag());
  // Puts the flag back to a known value for later tests.
  BoardCommands::setMaximisedFlagForTesting(true);
}

TEST(BoardCodeTable, EraserCodesRememberAndRestoreTheMode) {
  {
    // 123 then 124: the pen comes back.
    RecordingTarget t;
    t.mode = 8;
    BoardCommands c;
    c.run(123, t);
    t.mode = 24;  // what 233 sets
    c.run(124, t);
    EXPECT_EQ(t.mode, 8);
  }
  {
    // 123 twice: the second remembers the eraser's own mode.
    RecordingTarget t;
    t.mode = 8;
    BoardCommands c;
    c.run(123, t);
    t.mode = 24;
    c.run(123, t);
    c.run(124, t);
    EXPECT_EQ(t.mode, 24);
    EXPECT_EQ(c.rememberedMode(), 24);
  }
  {
    // In the object eraser (21) 123 does nothing and remembers nothing.
    RecordingTarget t;
    t.mode = 21;
    BoardCommands c;
    EXPECT_EQ(runCodes({123}, t, c), "");
    // The remembered mode stays at its starting value of 2.
    EXPECT_EQ(c.rememberedMode(), 2);
  }
}

}  // namespace
}  // namespace hotkeys
