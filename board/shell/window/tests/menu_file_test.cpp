/*
 * The tests feed parseMenuFile hand-built XML and check how it turns menus and toolbars into
 * entries. Whether an action with id 0 becomes a separator depends on where it stands, ids that do
 * not parse read 0, and nesting stops at two levels. The first two sections are taken by position,
 * while floatToolbars is found by name. A wrong root or broken XML gives an invalid result, and
 * readMenuFile is checked on a missing path and on a folder.
 */
#include "board/shell/window/menu_file.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a document whose root is main, with the menus section first and an optional toolbars
// section second. A null `toolbars` leaves the second section out, which the "no toolbar section"
// case relies on. Passing "" still writes an empty menus element, so toolbar-only cases keep
// toolbars in second place.
QByteArray wrap(const char* menus, const char* toolbars = nullptr) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><main><menus>";
  xml += menus;
  xml += "</menus>";
  if (toolbars) {
    xml += "<toolbars>";
    xml += toolbars;
    xml += "</toolbars>";
  }
  xml += "</main>";
  return xml;
}

// Each case pairs a document with a check on parseMenuFile's result, and the loop at the end runs
// all of them.
TEST(MenuFile, SeparatorsAndNestingByPlace) {
  struct Case {
    const char* what;
    QByteArray xml;
    std::function<void(const MenuFile&)> check;
  } cases[] = {
      {"id 0 under a menu is a separator whatever its caption",
       wrap(R"(<menu caption="m" id="1"><action caption="Open" id="0" icon="x.png"/><action caption="a" id="3"/></menu>)"),
       [](const MenuFile& f) {
         // An ASSERT inside the lambda returns only from that lambda, so a failure skips the rest
         // of this case while the other cases still run.
         ASSERT_EQ(f.menus.size(), 1);
         ASSERT_EQ(f.menus[0].entries.size(), 2);
         EXPECT_TRUE(f.menus[0].entries[0].separator);
         EXPECT_FALSE(f.menus[0].entries[1].separator);
         EXPECT_EQ(f.menus[0].entries[1].id, 3);
       }},
      {"id 0 under a toolbar is a button with id 0",
       wrap("", R"(<toolbar caption="t" id="5"><action caption="Separator" id="0" icon=""/></toolbar>)"),
       [](const MenuFile& f) {
         ASSERT_EQ(f.toolbars.size(), 1);
         ASSERT_EQ(f.toolbars[0].entries.size(), 1);
         EXPECT_FALSE(f.toolbars[0].entries[0].separator);
         EXPECT_EQ(f.toolbars[0].entries[0].id, 0);
         EXPECT_EQ(f.toolbars[0].entries[0].caption, "Separator");
       }},
      {"id 0 in a toolbar button's submenu is a separator",
       wrap("", R"(<toolbar caption="t" id="5"><action caption="g" id="110" icon="g.png"><action caption="a" id="111"/><action caption="b" id="0"/><action caption="c" id="114"/></action></toolbar>)"),
       [](const MenuFile& f) {
         // A toolbar button with child actions becomes a submenu. Inside it an id-0 action is a
         // separator, the opposite of the rule for the toolbar's own buttons.
         const MenuFileEntry& g = f.toolbars[0].entries[0];
         EXPECT_TRUE(g.submenu);
         EXPECT_EQ(g.icon, "g.png");
         ASSERT_EQ(g.entries.size(), 3);
         EXPECT_FALSE(g.entries[0].separator);
         EXPECT_TRUE(g.entries[1].separator);
         EXPECT_EQ(g.entries[2].id, 114);
       }},
      {"id 0 in a menu's submenu is an entry with id 0",
       wrap(R"(<menu caption="m" id="20"><action caption="s" id="30"><action caption="Separator" id="0"/><action caption="l" id="31"/></action></menu>)"),
       [](const MenuFile& f) {
         // The opposite of the toolbar case: directly under a menu, id 0 is a separator, but
         // inside a menu entry's submenu it stays an ordinary entry.
         const MenuFileEntry& s = f.menus[0].entries[0];
         EXPECT_TRUE(s.submenu);
         ASSERT_EQ(s.entries.size(), 2);
         EXPECT_FALSE(s.entries[0].separator);
         EXPECT_EQ(s.entries[0].id, 0);
         EXPECT_EQ(s.entries[0].caption, "Separator");
       }},
      {"a bad or missing id reads 0",
       wrap(R"(<menu caption="m" id="x1"><action caption="a" id="12abc"/><action caption="b"/><action caption="c" id=" 7"/><action caption="d" id="0x10"/></menu>)"),
       [](const MenuFile& f) {
         // The menu's "x1" reads 0 like the entries' ids. "12abc", a missing id and "0x10" at
         // indexes 0, 1 and 3 all read 0, while " 7" with a leading space still reads 7.
         EXPECT_EQ(f.menus[0].id, 0);
         // Bad ids are 0, so under a menu they become separators.
         for (int i : {0, 1, 3}) EXPECT_TRUE(f.menus[0].entries[i].separator) << i;
         EXPECT_EQ(f.menus[0].entries[2].id, 7);
       }},
      {"a third nesting level is ignored",
       wrap("", R"(<toolbar caption="t" id="5"><action caption="g" id="90"><action caption="s" id="91"><action caption="deep" id="92"/></action></action></toolbar>)"),
       [](const MenuFile& f) {
         // Action 92 sits one level too deep and is dropped. Its parent s then keeps no entries
         // and is not marked as a submenu, although it had a child in the XML.
         const MenuFileEntry& g = f.toolbars[0].entries[0];
         ASSERT_EQ(g.entries.size(), 1);
         EXPECT_FALSE(g.entries[0].submenu);
         EXPECT_TRUE(g.entries[0].entries.isEmpty());
       }},
      {"newline 1 breaks, anything else continues",
       wrap("", R"(<toolbar caption="a" id="1" newline="1"/><toolbar caption="b" id="2" newline="0"/><toolbar caption="c" id="3" newline="yes"/><toolbar caption="d" id="4"/>)"),
       [](const MenuFile& f) {
         // Only the exact text "1" sets newline. "0", "yes" and a missing attribute all leave it
         // false.
         ASSERT_EQ(f.toolbars.size(), 4);
         EXPECT_TRUE(f.toolbars[0].newline);
         EXPECT_FALSE(f.toolbars[1].newline);
         EXPECT_FALSE(f.toolbars[2].newline);
         EXPECT_FALSE(f.toolbars[3].newline);
       }},
      {"sections are taken by position, not by name",
       QByteArray(R"(<main><first><menu caption="m" id="1"/></first><second><toolbar caption="t" id="2"/></second><floatToolbars/></main>)"),
       [](const MenuFile& f) {
         // The root's first child is read as menus and its second as toolbars, whatever their tag
         // names.
         EXPECT_TRUE(f.valid);
         ASSERT_EQ(f.menus.size(), 1);
         ASSERT_EQ(f.toolbars.size(), 1);
         EXPECT_EQ(f.toolbars[0].id, 2);
       }},
      {"floating toolbars are found by name, wherever they stand",
       QByteArray(R"(<main><a/><b/><c/><floatToolbars><toolbar caption="top" id="1001" left="1"><action caption="p" id="180" icon="x.png"><action caption="w" id="181"/><action caption="Separator" id="0"/></action></toolbar><toolbar caption="bottom" id="1002"/></floatToolbars><floatToolbars><toolbar id="9"/></floatToolbars></main>)"),
       [](const MenuFile& f) {
         // The first floatToolbars element is found even in fourth place. The second one, holding
         // id 9, is ignored, so two toolbars come out, not three.
         EXPECT_TRUE(f.hasFloatToolbarSection);
         ASSERT_EQ(f.floatToolbars.size(), 2);  // the first section only
         EXPECT_EQ(f.floatToolbars[0].id, 1001);
         EXPECT_EQ(f.floatToolbars[1].id, 1002);
         ASSERT_EQ(f.floatToolbars[0].entries.size(), 1);
         const MenuFileEntry& page = f.floatToolbars[0].entries[0];
         EXPECT_TRUE(page.submenu);
         ASSERT_EQ(page.entries.size(), 2);
         EXPECT_TRUE(page.entries[1].separator);
       }},
      {"no floating toolbars",
       wrap(R"(<menu caption="m" id="1"/>)"),
       [](const MenuFile& f) {
         EXPECT_FALSE(f.hasFloatToolbarSection);
         EXPECT_TRUE(f.floatToolbars.isEmpty());
       }},
      {"no toolbar section",
       wrap(R"(<menu caption="m" id="1"/>)"),
       [](const MenuFile& f) {
         EXPECT_TRUE(f.valid);
         EXPECT_TRUE(f.hasMenuSection);
         EXPECT_FALSE(f.hasToolbarSection);
       }},
      {"a wrong root builds nothing",
       QByteArray(R"(<menus><menu caption="m" id="1"/></menus>)"),
       [](const MenuFile& f) {
         // The menu element here is well formed, yet with a root other than main nothing is built.
         EXPECT_FALSE(f.valid);
         EXPECT_TRUE(f.menus.isEmpty());
       }},
      {"broken XML builds nothing",
       QByteArray(R"(<main><menus><menu caption="m" id="1"></main>)"),
       [](const MenuFile& f) { EXPECT_FALSE(f.valid); }},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's description to every failure reported inside its check.
    SCOPED_TRACE(c.what);
    c.check(parseMenuFile(c.xml));
  }
}

TEST(MenuFile, UnreadableFileIsNotValid) {
  // Both a path that does not exist and an existing folder, here the temporary directory, give a
  // result that is not valid.
  EXPECT_FALSE(readMenuFile(QStringLiteral("/nonexistent/main_ch.xml")).valid);
  QTemporaryDir dir;
  EXPECT_FALSE(readMenuFile(dir.path()).valid);  // a folder
}

}  // namespace
