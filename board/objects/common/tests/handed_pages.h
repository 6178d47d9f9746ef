// Handed text of the kinds that cost most to lay out, of a given size, each
// beginning with `mark` so that a test finds what went in.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>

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

// The largest `n` up to `limit` for which `make(n)` fits the rule (`make`
// grows with `n`): the page of its kind at the bound.
inline qint64 largestFitting(const std::function<QString(qint64)>& make, qint64 limit) {
  qint64 lo = 0, hi = limit;
  while (lo < hi) {
    const qint64 mid = lo + (hi - lo + 1) / 2;
    if (handedtext::fits(make(mid), true)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

}  // namespace handedpages
