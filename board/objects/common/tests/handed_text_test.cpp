// The one rule for handed text: each bound just kept and just passed, for
// plain text and HTML, the weight of nested tables and of list items, and
// the clipboard's forms judged together.
#include "board/objects/common/handed_text.h"

#include <QtCore/QMimeData>
#include <gtest/gtest.h>

#include <functional>

#include "board/objects/common/safe_stream.h"
#include "board/objects/common/tests/handed_pages.h"

namespace {

using namespace handedtext;

QString repeated(const char* piece, qint64 n) {
  QString s;
  for (qint64 i = 0; i < n; ++i) s += QLatin1String(piece);
  return s;
}

// `inner` as the only cell of `levels` tables nested in one another.
QString nestedTables(int levels, const QString& inner) {
  return repeated("<table><tr><td>", levels) + inner + repeated("</td></tr></table>", levels);
}

TEST(HandedText, EachBoundIsKeptJustWithinAndPassedJustOver) {
  const struct Row {
    const char* name;
    std::function<QString(qint64)> make;  // content of the given count
    qint64 within;                        // the largest count that fits
    bool rich;
  } rows[] = {
      {"plain characters", handedpages::words, kMaxChars, false},
      {"HTML characters", handedpages::words, kMaxChars, true},
      {"plain lines of 64", [](qint64 n) { return handedpages::plainLines(n, "m"); }, kMaxChars, false},
      {"plain line breaks", [](qint64 n) { return repeated("x\n", n); }, kMaxBlocks, false},
      {"line breaks in HTML", [](qint64 n) { return repeated("x\n", n); }, kMaxBlocks, true},
      {"separators", [](qint64 n) { return QString(int(n), QChar::ParagraphSeparator); }, kMaxBlocks, false},
      {"table rows of bytes", [](qint64 n) { return QString::fromUtf8(handedpages::tableRows(n, "m")); }, kMaxChars,
       true},
      {"dense cells", [](qint64 n) { return QString::fromUtf8(handedpages::denseCells(n, "m")); }, kMaxBlocks, true},
      // <ul> and the rest of the blocks in items
      {"list items", [](qint64 n) { return "<ul>" + repeated("<li>x", n); }, (kMaxBlocks - 1) / 16, true},
      {"pictures", [](qint64 n) { return repeated("<img>", n); }, kMaxBlocks / 32, true},
      {"paragraphs", [](qint64 n) { return repeated("<p>x</p>", n); }, kMaxBlocks, true},
      {"nested elements", [](qint64 n) { return repeated("<div>", n) + "x"; }, kMaxDepth, true},
      {"nested in upper case", [](qint64 n) { return repeated("<SPAN>", n) + "x"; }, kMaxDepth, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(fits(row.make(row.within), row.rich));
    EXPECT_FALSE(fits(row.make(row.within + 1), row.rich));
  }
}

// Elements the parser closes by itself, or that hold nothing, do not nest:
// an old page of unclosed paragraphs is no deep page.
TEST(HandedText, ElementsClosedByThemselvesDoNotNest) {
  EXPECT_TRUE(fits(repeated("<p>x", 4 * kMaxDepth), true));
  EXPECT_TRUE(fits(repeated("x<br>", 4 * kMaxDepth), true));
  EXPECT_TRUE(fits(repeated("<div>x</div>", 4 * kMaxDepth), true));
  EXPECT_EQ(costOf(repeated("<b>x</b>", 100), true).depth, 1);
}

// Each level of tables in tables doubles what everything inside costs: a
// few hundred bytes twenty deep take minutes to lay out.
TEST(HandedText, NestedTablesWeighDoubleAtEachLevel) {
  const QString cells = repeated("<td>x</td>", 1000);
  const qint64 one = costOf(nestedTables(1, cells), true).blocks;
  const qint64 three = costOf(nestedTables(3, cells), true).blocks;
  EXPECT_GE(three, 4 * one - 16);
  EXPECT_LE(three, 4 * one + 16);
  const qint64 text = costOf(nestedTables(2, QString(1000, QLatin1Char('x'))), true).chars;
  EXPECT_GE(text, 2000);
  EXPECT_LE(text, 2000 + 2 * 64);
  const QString deep = nestedTables(20, QStringLiteral("x"));
  EXPECT_LT(deep.size(), 1000);
  EXPECT_FALSE(fits(deep, true));
  EXPECT_TRUE(fits(nestedTables(4, repeated("<td>x</td>", 100)), true));
  // Closed again, the weight falls back.
  EXPECT_TRUE(fits(nestedTables(12, "x") + repeated("<p>x", 1000), true));
}

// What the toolkit's layout costs beyond characters, tags and nesting: a
// run without a place to break a line (its square), and style rules checked
// at every element they may style. Each kind is refused just over the
// estimate's bound, for the reason that it is, and the pages that froze the
// board are refused while ordinary pages of the same kinds go in.
TEST(HandedText, LayoutCostsAreJudgedByWhatTheyCost) {
  const QString mark = QStringLiteral("mark");
  const struct {
    const char* name;
    Over over;
  } expected[] = {{"plain lines", Over::Characters},    {"a long plain line", Over::Run},
                  {"a long line in HTML", Over::Run},   {"table rows", Over::Characters},
                  {"descendant rules", Over::Style},    {"class rules", Over::Style},
                  {"nested tables", Over::Blocks}};
  const std::vector<handedpages::LayoutKind> kinds = handedpages::layoutKinds();
  ASSERT_EQ(kinds.size(), std::size(expected));
  for (size_t k = 0; k < kinds.size(); ++k) {
    const handedpages::LayoutKind& kind = kinds[k];
    SCOPED_TRACE(kind.name);
    const qint64 n = handedpages::justWithin(kind, mark);
    ASSERT_GT(n, 0);
    ASSERT_LT(n, kind.limit);
    const Judgement within = judge(kind.make(n, mark), kind.rich);
    const Judgement over = judge(kind.make(n + 1, mark), kind.rich);
    EXPECT_TRUE(within.fits());
    EXPECT_EQ(over.over, expected[k].over);
    EXPECT_FALSE(reason(over).isEmpty());
    EXPECT_TRUE(reason(within).isEmpty());
  }
  // A break anywhere ends a run: spaces, lines, paragraphs, and each
  // character of a script written without spaces.
  const QString run(100000, QLatin1Char('x'));
  EXPECT_EQ(costOf(run + " " + run, false).run, 100000);
  EXPECT_EQ(costOf(run + "<p>" + run, true).run, 100000);
  EXPECT_EQ(costOf(run + "<b>" + run, true).run, 200000);
  EXPECT_EQ(costOf(QString(200000, QChar(0x4E2D)), false).run, 0);
  // The style sheet's own text is no run.
  EXPECT_EQ(costOf("<style>" + run + run + "</style><p>x</p>", true).run, 1);
}

TEST(HandedText, TheBoardsFreezingPagesAreRefusedAndOrdinaryPagesGoIn) {
  using handedpages::repeated;
  // One line of 520,008 characters, as pasted and typed into the formula.
  const QString line(520008, QLatin1Char('x'));
  EXPECT_EQ(judge(line, false).over, Over::Run);
  EXPECT_EQ(judge(line, true).over, Over::Run);
  // 247 KB under 20 descendant rules, nested as deep as the rule lets.
  QString descendant = "<style>";
  for (int r = 0; r < 20; ++r) descendant += QStringLiteral("div table span.k%1 { color: red }\n").arg(r);
  descendant += "</style>" + repeated("<div>", 400);
  while (descendant.size() < 247000) descendant += QLatin1String("<span class=k1>word</span> ");
  EXPECT_EQ(judge(descendant, true).over, Over::Style);
  // 445 KB of office HTML with 12,000 class rules.
  QString office = "<html><head><style>\n";
  for (int r = 0; r < 12000; ++r) office += QStringLiteral("p.MsoC%1 { margin: 0cm; }\n").arg(r);
  office += "</style></head><body>";
  for (int e = 0; office.size() < 445000; ++e)
    office += QStringLiteral("<p class=MsoC%1><span>Line %1 of the lesson</span></p>\n").arg(e);
  EXPECT_EQ(judge(office, true).over, Over::Style);
  // Tables 22 deep in 2.6 KB.
  QString deep = handedpages::nestedTables(22, QStringLiteral("x"));
  while (deep.size() < 2600) deep += QLatin1Char(' ');
  EXPECT_FALSE(fits(deep, true));

  // A few pages of office HTML: a style sheet of 200 rules (class,
  // element and descendant ones), 3000 paragraphs of spans.
  QString pages = "<html><head><style>\n@font-face { font-family: Cambria; }\n"
                  "@page WordSection1 { size: 595pt 842pt; }\n";
  for (int r = 0; r < 150; ++r) pages += QStringLiteral("p.MsoStyle%1, li.MsoStyle%1 { margin: 0cm; }\n").arg(r);
  for (int r = 0; r < 50; ++r) pages += QStringLiteral("div.Section%1 p span { color: #333; }\n").arg(r);
  pages += "</style></head><body><div class=Section1>";
  for (int e = 0; e < 3000; ++e)
    pages += QStringLiteral("<p class=MsoStyle%1><span lang=EN-GB>A sentence of the lesson, %2.</span></p>\n")
                 .arg(e % 150)
                 .arg(e);
  pages += "</div></body></html>";
  const Judgement ordinary = judge(pages, true);
  EXPECT_TRUE(ordinary.fits()) << ordinary.cost.millis() << " ms";
  // A long paragraph with line breaks, as plain text and as HTML.
  QString paragraph;
  for (int l = 0; l < 4000; ++l) paragraph += handedpages::words(100) + QLatin1Char('\n');
  EXPECT_TRUE(fits(paragraph, false));
  EXPECT_TRUE(fits("<p>" + QString(paragraph).replace(QLatin1Char('\n'), QLatin1String("<br>")) + "</p>", true));
}

// The reader of every object's markup: a refused text leaves the record
// damaged (so its object is dropped while the stream stays in step), and
// each refusal is named in the log open, the innermost only.
TEST(HandedText, ReadMarkupDropsARefusedRecordAndNamesIt) {
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    writeString(out, QStringLiteral("<p>fine</p>"), StreamLimits::kMaxStringChars, [] { return QString(); });
    writeString(out, QString(200000, QLatin1Char('x')), StreamLimits::kMaxStringChars, [] { return QString(); });
    writeString(out, QStringLiteral("after"), StreamLimits::kMaxStringChars, [] { return QString(); });
  }
  BoardDataStream in(bytes);
  RefusedLog outer;
  RefusedLog log;
  QString text;
  {
    RecordScope record(in);
    ASSERT_TRUE(readMarkup(in, text, true, QStringLiteral("A text")));
    EXPECT_EQ(text, QStringLiteral("<p>fine</p>"));
    EXPECT_FALSE(record.damaged());
    ASSERT_TRUE(readMarkup(in, text, false, QStringLiteral("A formula")));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(record.damaged());
  }
  ASSERT_TRUE(readMarkup(in, text, false, QStringLiteral("A table")));
  EXPECT_EQ(text, QStringLiteral("after"));
  ASSERT_EQ(log.refused().size(), 1);
  EXPECT_TRUE(log.refused()[0].contains(QLatin1String("A formula")));
  EXPECT_TRUE(log.refused()[0].contains(QLatin1String("200,000")));
  EXPECT_TRUE(outer.refused().isEmpty());
  // Without a record open, a refusal is a corrupt stream.
  BoardDataStream alone(bytes);
  ASSERT_TRUE(readMarkup(alone, text, true, QStringLiteral("A text")));
  EXPECT_FALSE(readMarkup(alone, text, false, QStringLiteral("A text")));

  const QStringList many = QStringList() << "1" << "2" << "3" << "4" << "5" << "6" << "7" << "8" << "9" << "10"
                                         << "11" << "12";
  const QStringList said = leftOutText(QStringLiteral("intro"), many).split(QLatin1Char('\n'));
  ASSERT_EQ(said.size(), 12);
  EXPECT_EQ(said.first(), QStringLiteral("intro"));
  EXPECT_EQ(said[10], QStringLiteral("10"));
  EXPECT_TRUE(said.last().contains(QLatin1String("2")));
}

// Any form an editor may take counts: a form within the bound does not let
// one over it through.
TEST(HandedText, EveryFormOnTheClipboardMustFit) {
  const QString over = handedpages::words(kMaxChars + 1);
  const QString small = QStringLiteral("small");
  QMimeData both;
  both.setHtml(small);
  both.setText(small);
  EXPECT_TRUE(fits(&both));
  QMimeData htmlOver;
  htmlOver.setHtml(over);
  htmlOver.setText(small);
  EXPECT_FALSE(fits(&htmlOver));
  QMimeData textOver;
  textOver.setHtml(small);
  textOver.setText(over);
  EXPECT_FALSE(fits(&textOver));
  QMimeData qtRich;
  qtRich.setData(QStringLiteral("application/x-qrichtext"), nestedTables(20, "x").toUtf8());
  EXPECT_FALSE(fits(&qtRich));
  QMimeData none;
  none.setData(QStringLiteral("application/x-other"), over.toUtf8());
  EXPECT_TRUE(fits(&none));
  EXPECT_TRUE(fits(static_cast<const QMimeData*>(nullptr)));
}

}  // namespace
