// The one rule for handed text: each bound just kept and just passed, for
// plain text and HTML, the weight of nested tables and of list items, and
// the clipboard's forms judged together.
#include "board/objects/common/handed_text.h"

#include <QtCore/QMimeData>
#include <gtest/gtest.h>

#include <functional>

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
      {"plain characters", [](qint64 n) { return QString(int(n), QLatin1Char('x')); }, kMaxChars, false},
      {"HTML characters", [](qint64 n) { return QString(int(n), QLatin1Char('x')); }, kMaxChars, true},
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

// Any form an editor may take counts: a form within the bound does not let
// one over it through.
TEST(HandedText, EveryFormOnTheClipboardMustFit) {
  const QString over(int(kMaxChars + 1), QLatin1Char('x'));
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
