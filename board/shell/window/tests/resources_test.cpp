// The shipped menu file, function catalogue, style sheets, pictures and
// language files against the ids and names the board relies on.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <gtest/gtest.h>

#include <algorithm>

#include "board/objects/common/language.h"
#include "board/resources/board_resources.h"
#include "board/shell/window/menu_file.h"

namespace {

// "id: entries" with "|" for a separator and "id(...)" for a submenu.
QString describe(const QVector<MenuFileEntry>& entries) {
  // The tokens are joined by single spaces, so entries 2, 3, a separator and 4 give "2 3 | 4".
  QStringList parts;
  for (const MenuFileEntry& e : entries) {
    if (e.separator) {
      parts << "|";
    } else if (e.submenu) {
      // The recursion nests parentheses for deeper submenus, for example "30(31 35(36))". An empty
      // submenu prints as "30()".
      parts << QString::number(e.id) + "(" + describe(e.entries) + ")";
    } else {
      parts << QString::number(e.id);
    }
  }
  return parts.join(' ');
}

QStringList describe(const QVector<MenuFileSection>& sections) {
  QStringList out;
  // The result has one string per section, in file order, so comparing whole QStringLists also
  // checks how many sections there are and their order. A section flagged newline reads, for
  // example, "408 newline: 101 ...".
  for (const MenuFileSection& s : sections)
    out << QString::number(s.id) + (s.newline ? " newline" : "") + ": " + describe(s.entries);
  return out;
}

// Both ends are included, so range(251, 256) gives "251 252 253 254 255 256". When from is greater
// than to, the result is an empty string.
QString range(int from, int to) {
  QStringList ids;
  for (int i = from; i <= to; ++i) ids << QString::number(i);
  return ids.join(' ');
}

// The board's resources are registered first, then the menu file is read from its ":/UI" resource
// path.
MenuFile shipped() {
  initBoardResources();
  return readMenuFile(":/UI/main_ch.xml");
}

// Each section must come out as one exact string, so an entry moved across a separator, or a
// submenu that gains or loses an action, fails this check. For example, "30(31 32 33 34)" is
// submenu 30 holding four actions.
TEST(ShippedMenuFile, MenusAsListed) {
  const MenuFile f = shipped();
  // The parse must succeed before the menus are compared; a failed read would otherwise show up
  // only as a confusing list mismatch.
  ASSERT_TRUE(f.valid);
  const QStringList want = {
      "1: 2 3 | 4 5 6 7 | 8 10",
      "20: 21 22 | 23 24 25 26 | 30(31 32 33 34) 35(36 37 38 39) 46(47 48) | 28 29 52 53 55",
      "70: 71 74 72 73 | 78 79 | 81 80",
      "417: 191 192 201 193 194 195 196 197 199 | 231 232 233 235 150",
      "90: 91 95 | 101 100 106 104 | 107 108 109 103",
      "110: 111 112 113 350(355 354) | 114 115 116 117 | 119 121 118 125 122 123 126",
      "130: 131 132",
      "390: 391 392",
      "395: 396 397",
      "133: 134 136",
  };
  // EXPECT_EQ on two QStringLists prints both lists when they differ, which shows which section
  // changed.
  EXPECT_EQ(describe(f.menus), want);
}

TEST(ShippedMenuFile, ToolbarsAsListed) {
  const MenuFile f = shipped();
  // In toolbar form, menu 110 lists 355 and 354 flat instead of under submenu 350, and adds 124,
  // which the menu does not have.
  const QString tools = "110(111 112 113 355 354 | 114 115 116 117 | 119 121 118 125 122 123 124 126)";
  // The range() calls expand the long colour, width and style groups, so "250(" + range(251, 256)
  // + ")" stands for six consecutive actions.
  const QStringList want = {
      "1: 3 4",
      "405: 180(181 185 184 124) 190(191 192 201 193 194 195 196 197 199) 230(231 232 233 235 150) 250(" +
          range(251, 256) + ") 210(211 213 214 215 216 217 218 228 223 224 225 226 227) 90(101 100 106 107 108 104 109 103) " +
          tools,
      "406: 290(" + range(291, 300) + ") 260(" + range(261, 269) + ") 280(" + range(281, 285) +
          ") 330(332 334 336 338 340 341) 310(" + range(311, 320) + ")",
      "407: 91 191 192 201 193 196 231 233 235 150",
      "408 newline: 101 100 104 111 112 355 119 121 123 124",
      "70: 72 73 78 79",
      "20: 49 50 21 22 23 25 47",
      "409: 404 242 80",
  };
  // The toolbars come from the same parse as the menus; only the section read differs.
  EXPECT_EQ(describe(f.toolbars), want);
}

// The floating toolbars are read by the same parser, and the test also checks their "left"
// attribute and the caption and icon names of single actions.
TEST(ShippedMenuFile, FloatingToolbarsAndTellingCaptions) {
  initBoardResources();
  QFile file(":/UI/main_ch.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(&file));
  const QDomElement floats = doc.documentElement().firstChildElement("floatToolbars");
  ASSERT_FALSE(floats.isNull());
  // The floating toolbars read like a toolbar section.
  QByteArray wrapped = "<main><menus/>";
  QString text;
  QTextStream ts(&text);
  // The element is written with an indent of 0 into text. It keeps its own tag and its toolbar
  // children.
  floats.save(ts, 0);
  // The saved element is put inside a root element after an empty menus element, so parseMenuFile
  // gets a whole document to read.
  wrapped += text.toUtf8() + "</main>";
  const MenuFile f = parseMenuFile(wrapped);
  const QStringList want = {
      "1001: 180(181 185 184) 190(191 192 201 193 194 195 196 197 199) 230(231 232 233 235 150) 250(" + range(251, 256) +
          ") 210(211 213 214 215 216 217 218 228 223 224 225 226 227) 90(101 100 106 107 108 104 109 103) "
          "110(111 112 113 355 354 | 114 115 116 117 | 119 125 121 118 122 123 124 126) 290(" +
          range(291, 300) + ") 330(332 334 336 338 340 341) 260(" + range(261, 269) + ") 280(" + range(281, 285) + ")",
      "1002: 49 50 21 22 72 73 78 79 242 404 81",
  };
  EXPECT_EQ(describe(f.toolbars), want);
  const QDomNodeList bars = floats.elementsByTagName("toolbar");
  // Only the first two toolbar elements are checked: the first must carry left="1" and the second
  // left="0".
  EXPECT_EQ(bars.at(0).toElement().attribute("left"), "1");
  EXPECT_EQ(bars.at(1).toElement().attribute("left"), "0");

  // Actions are keyed by their id; when two actions share an id, the later one in the file wins.
  QHash<int, QString> captions, icons;
  const QDomNodeList all = doc.elementsByTagName("action");
  for (int i = 0; i < all.size(); ++i) {
    const QDomElement e = all.at(i).toElement();
    // An action with no id attribute gives toInt() == 0, so it lands on key 0, which is what the
    // "Separator" check below reads.
    captions[e.attribute("id").toInt()] = e.attribute("caption");
    icons[e.attribute("id").toInt()] = e.attribute("icon");
  }
  // QHash::operator[] inserts an empty string for an id that no action has, so a missing action
  // fails here against its expected caption. It does not crash.
  EXPECT_EQ(captions[232], QString::fromUtf8("点擦除"));
  EXPECT_EQ(captions[233], QString::fromUtf8("点擦除"));
  // The captions and icon names are compared exactly as the file spells them, since the board
  // looks them up by these strings.
  EXPECT_EQ(captions[295], "LakeBule");
  EXPECT_EQ(captions[291], "White");
  EXPECT_EQ(captions[281], "LineStype1");
  EXPECT_EQ(captions[285], "LineStype5");
  EXPECT_EQ(captions[264], "5");
  EXPECT_EQ(captions[336], "50");
  EXPECT_EQ(captions[0], "Separator");
  EXPECT_EQ(icons[79], "view_zommout.png");
  EXPECT_EQ(icons[109], "insert_andio.png");
  EXPECT_EQ(icons[191], "pen_pencil.png");
}

// Only actions with a non-empty icon attribute are listed. A file that does not open or does not
// parse gives an empty list.
QStringList iconNames(const QString& xmlPath) {
  QFile file(xmlPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QDomDocument doc;
  doc.setContent(&file);
  QStringList out;
  const QDomNodeList all = doc.elementsByTagName("action");
  for (int i = 0; i < all.size(); ++i) {
    const QString icon = all.at(i).toElement().attribute("icon");
    if (!icon.isEmpty()) out << icon;
  }
  return out;
}

// Each entry of the function catalogue must use the same icon as the menu action with its id, and
// the entries must appear in the order given below.
TEST(ShippedResources, FunctionCatalogueInOrderWithTheMenuIcons) {
  initBoardResources();
  QFile file(":/UI/qup_config.xml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(&file));
  EXPECT_EQ(doc.documentElement().tagName(), "functions");
  QStringList ids;
  QHash<int, QString> menuIcons;
  {
    QFile menu(":/UI/main_ch.xml");
    menu.open(QIODevice::ReadOnly);
    QDomDocument m;
    m.setContent(&menu);
    const QDomNodeList all = m.elementsByTagName("action");
    for (int i = 0; i < all.size(); ++i)
      menuIcons[all.at(i).toElement().attribute("id").toInt()] = all.at(i).toElement().attribute("icon");
  }
  // Only direct children of the root element are visited, in document order.
  for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    ids << e.attribute("id");
    // For an id the menu file lacks, value() gives an empty string, so a catalogue entry with an
    // icon but no matching menu action fails. An entry with no icon on either side passes.
    EXPECT_EQ(e.attribute("icon"), menuIcons.value(e.attribute("id").toInt())) << e.attribute("id").toStdString();
  }
  // The order is checked as one comma-joined string, so a swap of two neighbours fails just as a
  // missing id does.
  EXPECT_EQ(ids.join(','), "191,192,193,195,196,231,233,150,251,211,213,214,215,216,49,50,21,22,23,25,47,78,79");
}

// Every resource path is gathered from three places: the icons of both XML files, the literals in
// the board's sources, and the names listed here. The resource file must then hold each of them.
TEST(ShippedResources, EveryPicturePathResolves) {
  initBoardResources();
  QSet<QString> paths;
  for (const QString& xml : {QStringLiteral(":/UI/main_ch.xml"), QStringLiteral(":/UI/qup_config.xml")})
    for (const QString& icon : iconNames(xml)) paths << ":/UI/Icon/" + icon;
  // Paths written in the board's sources.
  const QRegularExpression literal(R"re(":/UI/([A-Za-z]+/)?[A-Za-z0-9_]+\.[a-z]+")re");
  // The walk goes over every .cpp and .h under board, recursively.
  QDirIterator it(QStringLiteral(ZEV_SOURCE_DIR "/board"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  int files = 0;
  while (it.hasNext()) {
    const QString source = it.next();
    // Test code and resource tools are left out, so only paths the running board can ask for are
    // required to exist.
    if (source.contains("/tests/") || source.contains("/resources/tools/")) continue;
    QFile f(source);
    if (!f.open(QIODevice::ReadOnly)) continue;
    ++files;
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = literal.globalMatch(text); m.hasNext();) {
      // captured(0) includes both quotes, which mid(1).chopped(1) strip, so the literal
      // "\":/UI/Icon/wait.png\"" becomes ":/UI/Icon/wait.png".
      const QString path = m.next().captured(0).mid(1).chopped(1);
      if (!path.endsWith('/')) paths << path;
    }
  }
  // This floor keeps a wrong ZEV_SOURCE_DIR, which would find no files, from passing with nothing
  // checked. The check on paths.size() below does the same for the path set.
  EXPECT_GT(files, 50);
  // Named by the window and the panels beside the code above.
  for (const char* name : {"appIcon.png", "sys_skin.png", "sys_minsize.png", "sys_maxsize.png", "sys_close.png",
                           "drop_down.png", "wait.png", "appdownload.png", "zqdownload.png", "toolbarLogo.png"})
    paths << QStringLiteral(":/UI/Icon/") + name;
  for (const char* sheet : {"custom_golden", "custom_blue", "custom_pink", "custom_orange", "custom_green", "custom"})
    paths << QStringLiteral(":/UI/%1.qss").arg(sheet);
  EXPECT_GT(paths.size(), 150);
  // Each missing path is reported on its own with its name.
  for (const QString& p : paths) EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
}

// All six sheets must share the common rules listed in the inner loop. They differ only where the
// table says: their gradient accent, whether they have the floatable toolbar border, and the first
// class of their widget selector list.
TEST(ShippedResources, StyleSheetsShareOneTemplate) {
  initBoardResources();
  struct Sheet {
    const char* file;
    const char* accent;
    bool floatableBorder;
    const char* firstClass;
  } sheets[] = {
      {"custom_golden", "rgb(220, 218, 239)", false, "AppDownloadDlg"},
      {"custom_blue", "rgb(140, 174, 252)", true, "AppDownloadDlg"},
      {"custom_pink", "rgb(234, 186, 238)", false, "AppDownloadDlg"},
      {"custom_orange", "rgba(225, 193, 30, 241)", false, "AppDownloadDlg"},
      {"custom_green", "rgba(30, 225, 90, 241)", false, "AppDownloadDlg"},
      {"custom", "rgb(214, 188, 111)", false, "CustomToolbar"},
  };
  for (const Sheet& s : sheets) {
    QFile f(QStringLiteral(":/UI/%1.qss").arg(s.file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << s.file;
    const QString qss = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(qss.contains(QString("stop:0 ") + s.accent)) << s.file;
    // The comparison is with a bool, so the floatable rule must be present in custom_blue and
    // absent from every other sheet.
    EXPECT_EQ(qss.contains("QToolBar[floatable=\"true\"]"), s.floatableBorder) << s.file;
    EXPECT_TRUE(qss.contains(QString(s.firstClass) + ", ")) << s.file;
    // The "PageList, ListWidgetEx" selector must appear in the "custom" sheet alone.
    EXPECT_EQ(qss.contains("PageList, ListWidgetEx"), QString(s.file) == "custom") << s.file;
    for (const char* rule : {"QMainWindow {", "QMenuBar {", "QMenu::item {", "padding: 4px 55px 4px 34px;",
                             "image: url(:/UI/Icon/drop_down.png);", "QMessageBox, QInputDialog {"})
      EXPECT_TRUE(qss.contains(rule)) << s.file << " " << rule;
  }
}

// --- Every text id the code looks up --------------------------------------------------

// A board source with its comments removed; string and character literals
// stay whole (a "//" inside an address is no comment).
QString withoutComments(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
    if (c == '/' && next == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
    } else if (c == '/' && next == '*') {
      i += 2;
      while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) ++i;
      // This leaves i on the closing '/', and the for loop's ++i moves past it. An unterminated
      // block runs to the end of the text.
      ++i;
      out += ' ';
    } else if (c == '"' || c == '\'') {
      out += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        // A backslash and the character after it are copied as a pair, so an escaped quote does
        // not end the literal.
        if (text[i] == '\\') out += text[i++];
        out += text[i];
      }
      // An unterminated literal gets no closing quote.
      if (i < text.size()) out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The arguments of the call whose "(" is at `open`, split at its own commas.
QStringList callArguments(const QString& text, int open) {
  QStringList args;
  QString current;
  int depth = 0;
  for (int i = open; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '"' || c == '\'') {
      current += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') current += text[i++];
        current += text[i];
      }
      current += c;
      continue;
    }
    if (c == '(' || c == '{' || c == '[') {
      // The call's own "(" is not copied into the first argument. Inner brackets are copied.
      if (depth++ > 0) current += c;
    } else if (c == ')' || c == '}' || c == ']') {
      if (--depth == 0) {
        // A final argument that is blank after trimming is dropped, so both "f()" and "f(a, )" end
        // without an empty last entry.
        if (!current.trimmed().isEmpty()) args << current.trimmed();
        return args;
      }
      current += c;
    } else if (c == ',' && depth == 1) {
      args << current.trimmed();
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

// Only plain decimal digits count, so "-1", "0x10" and "ID" fall through to the indirect-lookup
// table.
bool isNumber(const QString& s) { return QRegularExpression(R"(^\d+$)").match(s).hasMatch(); }

struct Source {
  // This relative path is what kIndirect and kBarsFromData compare against, for example
  // "board/shell/window/whiteboard.cpp".
  QString path;  // relative to the source tree
  QString code;  // comments removed
};

// Tests and resource tools are skipped here, as in EveryPicturePathResolves. Files that do not
// open are passed over silently.
QVector<Source> boardSources() {
  QVector<Source> out;
  const QString root = QStringLiteral(ZEV_SOURCE_DIR "/");
  QDirIterator it(root + "board", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains("/tests/") || path.contains("/resources/tools/")) continue;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    out.push_back({path.mid(root.size()), withoutComments(QString::fromUtf8(f.readAll()))});
  }
  return out;
}

// Where the ids of a lookup that does not name its id come from.
enum class IdsFrom {
  Table,       // rows "{id, "text"..." of the same file
  SetState,    // the file's setState(id, ...) calls
  MenuFiles,   // the menu file and the function catalogue
  Bars,        // every MenuEx / ToolbarEx id and listed action id
  Definition,  // the lookup itself
};

// The expression must equal the trimmed first argument character for character, so a respaced or
// renamed expression turns the call into an unknown lookup.
struct IndirectLookup {
  const char* file;
  const char* expression;
  IdsFrom from;
};

// Every translateText call whose first argument is not a number. A new one
// fails the walk below until it is listed here with where its ids come from.
const IndirectLookup kIndirect[] = {
    {"board/objects/common/language.h", "int id", IdsFrom::Definition},
    {"board/objects/common/language.cpp", "int id", IdsFrom::Definition},
    {"board/objects/common/menu_ex.cpp", "id_", IdsFrom::Bars},
    {"board/objects/common/menu_ex.cpp", "a->data().toInt()", IdsFrom::Bars},
    {"board/objects/common/toolbar_ex.cpp", "id_", IdsFrom::Bars},
    {"board/objects/common/toolbar_ex.cpp", "a->data().toInt()", IdsFrom::Bars},
    {"board/objects/audio_object.cpp", "buttons[i].textId", IdsFrom::Table},
    {"board/objects/video_object.cpp", "spec[i].textId", IdsFrom::Table},
    {"board/scene/animate_config.cpp", "t.id", IdsFrom::Table},
    {"board/scene/instruments/protractor.cpp", "it.text", IdsFrom::Table},
    {"board/classroom/overlay/ppt_toolbar.cpp", "id", IdsFrom::MenuFiles},
    {"board/classroom/overlay/ppt_toolbar.cpp", "e.id", IdsFrom::Table},
    {"board/classroom/capture/video_editor.cpp", "textId", IdsFrom::SetState},
    {"board/shell/window/whiteboard.cpp", "b.id", IdsFrom::Table},
    {"board/shell/window/whiteboard.cpp", "s.id", IdsFrom::Table},
    {"board/shell/window/whiteboard.cpp", "id", IdsFrom::Table},
    {"board/shell/window/float_toolbar.cpp", "e.id", IdsFrom::Table},
    {"board/shell/panels/resources_lib.cpp", "r.id", IdsFrom::Table},
    {"board/shell/panels/res_pannel.cpp", "t.id", IdsFrom::Table},
    {"board/shell/dialogs/qup_config.cpp", "id", IdsFrom::MenuFiles},
    {"board/shell/view/view_menus.cpp", "e.id", IdsFrom::Table},
};

// Menus and toolbars built from the menu file or a table of the same file.
const char* const kBarsFromData[] = {
    "board/shell/window/whiteboard.cpp",
    "board/shell/window/float_toolbar.cpp",
    "board/shell/view/view_menus.cpp",
};

// Every text id the board's code looks up: the numbers it passes to
// translateText, the ids of the tables and files it passes on, and the ids
// of its menus, toolbars and their actions (retranslated through the same
// lookup). Lookups that name no number must be listed in kIndirect; `unknown`
// gets those that are not. Id 0 stands for no text (separators, untitled
// bars) and is left out.
QSet<int> lookedUpIds(QStringList* unknown) {
  // tableRow matches "{12, \"" and "{12, u8\"", and captures 12. setState captures the first
  // number passed to setState.
  QSet<int> ids;
  const QRegularExpression tableRow(R"re(\{\s*(\d+)\s*,\s*(?:u8)?")re");
  const QRegularExpression setState(R"re(\bsetState\s*\(\s*(\d+))re");
  // This flag is kept across all files, and the two XML files are read once after the walk if any
  // lookup anywhere needs them.
  bool menuFiles = false;
  for (const Source& source : boardSources()) {
    const QString& code = source.code;
    bool table = false;
    for (auto m = QRegularExpression(R"(\btranslateText\s*\()").globalMatch(code); m.hasNext();) {
      // capturedEnd() - 1 is the position of the "(" that the pattern ends with.
      const QStringList args = callArguments(code, m.next().capturedEnd() - 1);
      if (args.isEmpty()) continue;
      if (isNumber(args[0])) {
        ids << args[0].toInt();
        continue;
      }
      bool known = false;
      // The loop does not stop at the first match, so each matching row adds what its kind of
      // lookup brings.
      for (const IndirectLookup& l : kIndirect) {
        if (source.path != QLatin1String(l.file) || args[0] != QLatin1String(l.expression)) continue;
        known = true;
        // One Table lookup in a file takes every "{n, \"" row of that whole file, not only the
        // rows that call reads.
        table |= l.from == IdsFrom::Table;
        menuFiles |= l.from == IdsFrom::MenuFiles || l.from == IdsFrom::Bars;
        if (l.from == IdsFrom::SetState)
          for (auto s = setState.globalMatch(code); s.hasNext();) ids << s.next().captured(1).toInt();
      }
      // An unlisted lookup is reported with its file and arguments, which is what the test prints.
      if (!known) *unknown << source.path + ": translateText(" + args.join(", ") + ")";
    }
    // Table rows are gathered once per file after all of its calls, so two Table lookups in one
    // file do not double the work.
    if (table)
      for (auto r = tableRow.globalMatch(code); r.hasNext();) ids << r.next().captured(1).toInt();
    // Menus and toolbars look up their own id and their listed actions' ids.
    if (source.path.contains("/menu_ex.") || source.path.contains("/toolbar_ex.")) continue;
    // Every plain-number argument of a MenuEx or ToolbarEx call counts as an id. A bar with no
    // number is allowed only in the files listed in kBarsFromData.
    for (auto m = QRegularExpression(R"(\b(?:MenuEx|ToolbarEx)\s*\()").globalMatch(code); m.hasNext();) {
      const QStringList args = callArguments(code, m.next().capturedEnd() - 1);
      bool named = false;
      for (const QString& a : args) {
        if (isNumber(a)) {
          ids << a.toInt();
          named = true;
        }
      }
      bool fromData = false;
      for (const char* file : kBarsFromData) fromData |= source.path == QLatin1String(file);
      if (!named && !fromData) *unknown << source.path + ": bar(" + args.join(", ") + ")";
    }
    for (auto m = QRegularExpression(R"(\baddAction\s*\()").globalMatch(code); m.hasNext();) {
      const QStringList args = callArguments(code, m.next().capturedEnd() - 1);
      // Only a call with two or more arguments whose last one is a plain number adds an id.
      if (args.size() >= 2 && isNumber(args.last())) ids << args.last().toInt();
    }
  }
  // The menu and catalogue ids are read only when some lookup depends on them, through a MenuFiles
  // or Bars entry.
  if (menuFiles) {
    initBoardResources();
    for (const QString& xml : {QStringLiteral(":/UI/main_ch.xml"), QStringLiteral(":/UI/qup_config.xml")}) {
      QFile file(xml);
      file.open(QIODevice::ReadOnly);
      QDomDocument doc;
      doc.setContent(&file);
      for (const char* tag : {"menu", "toolbar", "action"}) {
        const QDomNodeList all = doc.elementsByTagName(tag);
        // A menu, toolbar or action with no id attribute adds 0, which the removal below drops.
        for (int i = 0; i < all.size(); ++i) ids << all.at(i).toElement().attribute("id").toInt();
      }
    }
  }
  // Id 0 is removed last, so it never counts as looked up, whatever source added it.
  ids.remove(0);
  return ids;
}

TEST(ShippedResources, TheIdWalkFindsEveryKindOfLookup) {
  QStringList unknown;
  const QSet<int> ids = lookedUpIds(&unknown);
  // Comparing the joined list to "" puts every unknown lookup, one per line, into the failure
  // message.
  EXPECT_EQ(unknown.join('\n').toStdString(), "") << "lookups whose ids the walk does not know";
  // A floor of 250 ids guards against a walk that silently found too little.
  EXPECT_GT(ids.size(), 250);
  // One of each kind: literal, table, setState, bar id, listed action, menu file, catalogue.
  for (int id : {543, 241, 623, 589, 432, 402, 240, 100, 586, 405, 1001, 1002, 191, 553})
    EXPECT_TRUE(ids.contains(id)) << id;
  // Its parsing: comments go, strings stay, arguments split at their own commas.
  EXPECT_EQ(withoutComments("a(\"http://x\"); // b(1)\n/* c(2) */d('/')"), "a(\"http://x\"); \n d('/')");
  // The quoted "a,b" and the nested call check that the split happens only at top-level commas.
  const QString call = "f(g(1, 2), {3, \"a,b\"}, 'x', 4)";
  EXPECT_EQ(callArguments(call, 1), (QStringList{"g(1, 2)", "{3, \"a,b\"}", "'x'", "4"}));
}

TEST(ShippedResources, BothLanguagesHaveEveryLookedUpText) {
  QTemporaryDir dir;
  // The language files are copied into a temporary folder, and loadLanguage reads from that copy.
  for (const QString& name : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
    ASSERT_TRUE(QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + name, dir.filePath(name)));
  QStringList unknown;
  QList<int> ids = lookedUpIds(&unknown).values();
  // Sorting makes the missing ids print in ascending order.
  std::sort(ids.begin(), ids.end());
  loadLanguage(dir.path());
  // Exactly two languages must load from the folder.
  EXPECT_EQ(languageList().size(), 2);
  for (const QString& language : {QStringLiteral("English"), QString::fromUtf8("简体中文")}) {
    setLanguage(language);
    ASSERT_EQ(currentLanguage(), language);
    QStringList missing;
    for (int id : ids)
      if (translateText(id, "\x01") == "\x01") missing << QString::number(id);
    EXPECT_EQ(missing.join(' ').toStdString(), "") << language.toStdString();
  }
  // After the loop the current language is the second one, so these two checks read the Chinese
  // table.
  EXPECT_EQ(translateText(543, ""), QString::fromUtf8("是否退出软件？"));
  EXPECT_EQ(translateText(405, ""), QString::fromUtf8("常用工具集"));
  setLanguage("English");
  EXPECT_EQ(translateText(79, ""), "Zoom Out");
  EXPECT_EQ(translateText(405, ""), "Common Toolset");
  EXPECT_EQ(translateText(586, ""), "Capture Image");
  // The language table is cleared so later tests start without the languages loaded here.
  resetLanguageTable();
}

}  // namespace
