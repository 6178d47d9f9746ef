// Handed text of the kinds that cost most to lay out, of a given size, each
// beginning with `mark` so that a test finds what went in.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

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

// Plain text of exactly `chars` characters in lines of 64.
inline QString plainLines(qint64 chars, const QString& mark) {
  QString text = mark + QLatin1Char('\n');
  const QString line = QString(63, QLatin1Char('a')) + QLatin1Char('\n');
  while (text.size() < chars) text += line;
  text.truncate(int(chars));
  return text;
}

}  // namespace handedpages
