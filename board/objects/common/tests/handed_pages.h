// Handed text of the kinds that cost most to lay out, of a given size, each
// beginning with `mark` so that a test finds what went in.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <vector>

#include "board/objects/common/handed_text.h"

namespace handedpages {

// A page of table rows of `size` bytes, as an office program or a browser
// copies a table: the kind the byte bound was set for.
inline QByteArray tableRows(qint64 size, const QByteArray& mark) {
  QByteArray page = "<html><body><table border=1>\n<tr><td>" + mark + "</td><td></td><td></td></tr>\n";
  const QByteArray end = "</table></body></html>\n";
  for (int n = 1; page.size() + end.size() < size; ++n)
    page += "<tr><td>Row " + QByteArray::number(n) +
            "</td><td>the quick brown fox jumps over the lazy dog, and then once more over the lazy dog, who by now has had quite enough of the fox and its jumping</td>"
            "<td>while the lazy dog sleeps on in the warm sun and never once looks up at the fox, nor at the sky, nor at the children who come by on their way home</td></tr>\n";
  page.truncate(int(size - end.size()));
  return page + end;
}

// A table of one-letter cells (a line break or two to make up the count)
// of exactly `blocks` blocks: the densest kind the block bound was set for.
inline QByteArray denseCells(qint64 blocks, const QByteArray& mark) {
  // <table>, <tr> and the mark's cell
  qint64 counted = 2 + 4;
  QByteArray page = "<table><tr><td>" + mark + "</td>";
  for (; counted + 4 <= blocks; counted += 4) page += "<td>x</td>";
  for (; counted < blocks; ++counted) page += "\n";
  return page + "</tr></table>";
}

// Plain text of exactly `chars` characters in lines of `width`.
inline QString plainLines(qint64 chars, const QString& mark, int width = 64) {
  QString text = mark + QLatin1Char('\n');
  const QString line = QString(width - 1, QLatin1Char('a')) + QLatin1Char('\n');
  while (text.size() < chars) text += line;
  text.truncate(int(chars));
  return text;
}

inline QString repeated(const char* piece, qint64 n) {
  QString s;
  s.reserve(int(n * qint64(qstrlen(piece))));
  for (qint64 i = 0; i < n; ++i) s += QLatin1String(piece);
  return s;
}

// A list of `items` items, each a letter.
inline QString listItems(qint64 items, const QString& mark) { return mark + "<ul>" + repeated("<li>x", items) + "</ul>"; }

// A paragraph of `count` pictures (of no source: each a frame).
inline QString pictures(qint64 count, const QString& mark) { return "<p>" + mark + repeated("<img>", count) + "</p>"; }

// `cells` one-letter cells in a table three tables deep.
inline QString nestedCells(qint64 cells, const QString& mark) {
  return repeated("<table><tr><td>", 3) + mark + "</td>" + repeated("<td>x</td>", cells) +
         repeated("</tr></table></td>", 2) + "</tr></table>";
}

// `depth` elements open inside one another, and in the deepest `lines`
// lines of a letter each: every tag is parsed that deep.
inline QString deepLines(qint64 depth, qint64 lines, const QString& mark) {
  return repeated("<div>", depth) + mark + repeated("x<br>", lines) + repeated("</div>", depth);
}

// Exactly `chars` characters of words: no run without a break is long.
inline QString words(qint64 chars) {
  QString s;
  s.reserve(int(chars) + 8);
  while (s.size() < chars) s += QLatin1String("words ");
  s.truncate(int(chars));
  return s;
}

// The mark, then one line of `run` characters without a place to break it.
inline QString longLine(qint64 run, const QString& mark) { return mark + QLatin1Char(' ') + QString(int(run), 'x'); }

// `spans` spans 100 elements deep under 20 descendant rules whose last part
// takes every span and whose first part no ancestor matches: the parser
// walks up every ancestor for each rule at each span.
inline QString descendantRules(qint64 spans, const QString& mark) {
  QString s = QStringLiteral("<html><head><style>");
  for (int r = 0; r < 20; ++r) s += QStringLiteral("table td span { color: #%1; }\n").arg(r * 7, 3, 10, QLatin1Char('0'));
  s += QStringLiteral("</style></head><body>") + repeated("<div>", 100) + mark;
  for (qint64 e = 0; e < spans; ++e) s += QStringLiteral("<span>t</span> ");
  return s + repeated("</div>", 100) + QStringLiteral("</body></html>");
}

// `rules` class rules, as an office program writes them, over 1000
// paragraphs each naming one: every rule is checked at every element.
inline QString classRules(qint64 rules, const QString& mark) {
  QString s = QStringLiteral("<html><head><style>\n");
  for (qint64 r = 0; r < rules; ++r) s += QStringLiteral(".c%1 { margin: 0; font-size: 11pt; }\n").arg(r);
  s += QStringLiteral("</style></head><body><p>") + mark + QStringLiteral("</p>");
  for (int e = 0; e < 1000; ++e) s += QStringLiteral("<p class=\"c%1\">A line</p>\n").arg(e % std::max<qint64>(rules, 1));
  return s + QStringLiteral("</body></html>");
}

// The mark in one cell inside `depth` tables nested in one another.
inline QString nestedTables(qint64 depth, const QString& mark) {
  return repeated("<table border=1><tr><td>cell ", depth) + mark + repeated("</td></tr></table>", depth);
}

// The largest `n` up to `limit` for which `make(n)` fits the rule (`make`
// grows with `n`): the page of its kind at the bound.
inline qint64 largestFitting(const std::function<QString(qint64)>& make, qint64 limit, bool rich = true,
                             handedtext::Source source = handedtext::Source::Handed) {
  qint64 lo = 0, hi = limit;
  while (lo < hi) {
    const qint64 mid = lo + (hi - lo + 1) / 2;
    if (handedtext::judge(make(mid), rich, source).fits()) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The kinds of handed text whose cost lies in their layout, each of a
// count `n` (and beginning with or holding a mark): what every route of the
// rule is tried with, just within and just over.
struct LayoutKind {
  const char* name;
  bool rich;
  std::function<QString(qint64, const QString&)> make;
  qint64 limit;  // a count well over the bound (of saved markup too)
};

inline std::vector<LayoutKind> layoutKinds() {
  return {
      {"plain lines", false, [](qint64 n, const QString& m) { return plainLines(n, m); }, 4 * handedtext::kMaxChars},
      {"a long plain line", false, longLine, handedtext::kMaxChars},
      {"a long line in HTML", true, [](qint64 n, const QString& m) { return "<p>" + longLine(n, m) + "</p>"; },
       handedtext::kMaxChars},
      {"table rows", true, [](qint64 n, const QString& m) { return QString::fromUtf8(tableRows(n, m.toUtf8())); },
       4 * handedtext::kMaxChars},
      {"descendant rules", true, descendantRules, 100000},
      {"class rules", true, classRules, 100000},
      {"nested tables", true, nestedTables, 40},
  };
}

// The count of a kind just within the rule (the next is over it).
inline qint64 justWithin(const LayoutKind& kind, const QString& mark,
                         handedtext::Source source = handedtext::Source::Handed) {
  return largestFitting([&](qint64 n) { return kind.make(n, mark); }, kind.limit, kind.rich, source);
}

}  // namespace handedpages
