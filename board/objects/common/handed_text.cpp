#include "board/objects/common/handed_text.h"

#include <algorithm>

namespace handedtext {
namespace {

bool over(const Cost& c) { return c.chars > kMaxChars || c.blocks > kMaxBlocks || c.depth > kMaxDepth; }

bool lineBreak(QChar c) {
  return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
         c == QChar::LineSeparator;
}

bool oneOf(const QString& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == QLatin1String(n)) return true;
  return false;
}

// Elements that hold nothing, and those the parser closes by itself at the
// next of their kind: neither nests.
bool nests(const QString& name) {
  return !oneOf(name, {"br", "img", "hr", "input", "meta", "link", "area", "base", "col", "embed", "param", "source",
                       "track", "wbr", "p", "li", "td", "th", "tr", "dt", "dd", "option", "thead", "tbody", "tfoot",
                       "colgroup"});
}

// What an element costs against a paragraph, as measured: a table cell
// four times as much, a list item (Qt numbers the list anew at each) and a
// picture (a paragraph of them is broken into lines anew at each) many times.
qint64 blockWeight(const QString& name) {
  if (name == QLatin1String("td") || name == QLatin1String("th")) return 4;
  if (name == QLatin1String("li")) return 16;
  if (name == QLatin1String("img")) return 32;
  return 1;
}

}  // namespace

Cost costOf(const QString& text, bool rich) {
  Cost cost;
  // Whole text over the bound: no need to look inside.
  if (text.size() > kMaxChars) {
    cost.chars = text.size();
    return cost;
  }
  const int n = text.size();
  int tables = 0;
  int open = 0;
  qint64 weight = 1;
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    cost.chars += weight;
    if (lineBreak(c)) cost.blocks += weight;
    if (!rich || c != QLatin1Char('<')) continue;
    int j = i + 1;
    const bool end = j < n && text.at(j) == QLatin1Char('/');
    if (end) ++j;
    const int begin = j;
    while (j < n && j - begin < 16 && text.at(j).unicode() < 128 && text.at(j).isLetterOrNumber()) ++j;
    if (j == begin) continue;
    const QString name = text.mid(begin, j - begin).toLower();
    if (end) {
      if (name == QLatin1String("table") && tables > 0) --tables;
      if (nests(name) && open > 0) --open;
    } else {
      cost.blocks += weight * blockWeight(name);
      if (name == QLatin1String("table")) ++tables;
      if (nests(name)) cost.depth = std::max(cost.depth, ++open);
    }
    // Nested tables lay out what they hold again for each level.
    weight = qint64(1) << std::min(std::max(tables - 1, 0), 30);
    if (over(cost)) return cost;
  }
  return cost;
}

bool fits(const QString& text, bool rich) { return !over(costOf(text, rich)); }

bool fits(const QMimeData* data) {
  if (!data) return true;
  static const QString kQtRich = QStringLiteral("application/x-qrichtext");
  if (data->hasFormat(kQtRich) && !fits(QString::fromUtf8(data->data(kQtRich)), true)) return false;
  if (data->hasHtml() && !fits(data->html(), true)) return false;
  return !data->hasText() || fits(data->text(), false);
}

}  // namespace handedtext
