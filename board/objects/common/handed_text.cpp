#include "board/objects/common/handed_text.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cmath>

#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "platform/prompts/prompts.h"

namespace handedtext {
namespace {

bool lineBreak(QChar c) {
  return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
         c == QChar::LineSeparator;
}

// A place the layout may break a line: white space, and the scripts written
// without spaces (each of their characters may end a line).
bool breakable(QChar c) {
  const ushort u = c.unicode();
  if (u == ' ' || u == '\t' || lineBreak(c) || u == 0x3000) return true;
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF);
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

// Elements that end the line before them: a run without a break ends there.
bool endsLine(const QString& name) {
  return oneOf(name, {"br", "p", "div", "li", "td", "th", "tr", "table", "ul", "ol", "dl", "dt", "dd", "h1", "h2",
                      "h3", "h4", "h5", "h6", "pre", "hr", "blockquote", "center", "body", "html"});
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

// The rules of the text's style sheets, by the element name their last part
// asks for ("" for any element), counted as the parser checks them: every
// rule that may style an element is checked against it, and one with an
// ancestor part walks up the element's ancestors.
struct StyleRules {
  qint64 any = 0;
  qint64 anyWithAncestors = 0;
  QHash<QString, qint64> named;
  QHash<QString, qint64> namedWithAncestors;
  bool empty() const { return any == 0 && named.isEmpty(); }

  void addSelector(const QString& selector) {
    const QString s = selector.trimmed();
    if (s.isEmpty()) return;
    int i = s.size();
    while (i > 0 && !s.at(i - 1).isSpace() && s.at(i - 1) != QLatin1Char('>') && s.at(i - 1) != QLatin1Char('+') &&
           s.at(i - 1) != QLatin1Char('~'))
      --i;
    const bool ancestors = i > 0;
    int end = i;
    while (end < s.size() && (s.at(end).isLetterOrNumber() || s.at(end) == QLatin1Char('-') ||
                              s.at(end) == QLatin1Char('_')))
      ++end;
    const QString name = s.mid(i, end - i).toLower();
    if (name.isEmpty()) {
      ++any;
      if (ancestors) ++anyWithAncestors;
    } else {
      ++named[name];
      if (ancestors) ++namedWithAncestors[name];
    }
  }

  // Rules in `css`: each selector of a group before a block; the blocks of
  // at-rules other than @media are skipped, comments too.
  void addSheet(const QString& css) {
    const int n = css.size();
    int start = 0;
    int skipDepth = 0;  // inside a skipped at-rule's blocks
    for (int i = 0; i < n; ++i) {
      const QChar c = css.at(i);
      if (c == QLatin1Char('/') && i + 1 < n && css.at(i + 1) == QLatin1Char('*')) {
        const int close = css.indexOf(QLatin1String("*/"), i + 2);
        i = close < 0 ? n : close + 1;
        start = i + 1;
        continue;
      }
      if (c == QLatin1Char('{')) {
        const QString head = css.mid(start, i - start).trimmed();
        if (skipDepth > 0) {
          ++skipDepth;
        } else if (head.startsWith(QLatin1Char('@'))) {
          if (!head.startsWith(QLatin1String("@media"), Qt::CaseInsensitive)) skipDepth = 1;
        } else {
          for (const QString& selector : head.split(QLatin1Char(','))) addSelector(selector);
          // The declarations: up to the block's end.
          const int close = css.indexOf(QLatin1Char('}'), i + 1);
          i = close < 0 ? n : close;
        }
        start = i + 1;
      } else if (c == QLatin1Char('}')) {
        if (skipDepth > 0) --skipDepth;
        start = i + 1;
      } else if (c == QLatin1Char(';') && skipDepth == 0) {
        start = i + 1;  // an at-rule without a block (@import, @charset)
      }
    }
  }

  qint64 stepsFor(const QString& name, qint64 ancestors) const {
    const qint64 checks = any + named.value(name);
    const qint64 walks = anyWithAncestors + namedWithAncestors.value(name);
    return 2 * checks + walks * ancestors;
  }
};

// Every <style> element's sheet; the parser takes them wherever they are.
StyleRules styleRulesOf(const QString& text) {
  StyleRules rules;
  static const QString kOpen = QStringLiteral("<style");
  static const QString kClose = QStringLiteral("</style");
  int at = text.indexOf(kOpen, 0, Qt::CaseInsensitive);
  while (at >= 0) {
    const int begin = text.indexOf(QLatin1Char('>'), at);
    if (begin < 0) break;
    int end = text.indexOf(kClose, begin, Qt::CaseInsensitive);
    if (end < 0) end = text.size();
    rules.addSheet(text.mid(begin + 1, end - begin - 1));
    at = text.indexOf(kOpen, end, Qt::CaseInsensitive);
  }
  return rules;
}

Over overOf(const Cost& c, Source source) {
  if (source == Source::Handed ? c.chars > kMaxChars
                               : c.chars - c.markup > kSavedTextFactor * kMaxChars ||
                                     c.markup > kSavedMarkupFactor * kMaxChars)
    return Over::Characters;
  if (c.blocks > (source == Source::Handed ? 1 : kSavedBlocksFactor) * kMaxBlocks) return Over::Blocks;
  if (c.depth > kMaxDepth) return Over::Depth;
  if (c.millis() <= kMaxMillis) return Over::Nothing;
  return c.runWork * kMillisPerRunSquare >= c.styleSteps * kMillisPerStyleStep ? Over::Run : Over::Style;
}

}  // namespace

qint64 Cost::millis() const {
  return qint64(std::ceil(runWork * kMillisPerRunSquare + double(styleSteps) * kMillisPerStyleStep));
}

Cost costOf(const QString& text, bool rich, Source source) {
  Cost cost;
  // Whole text over the bound: no need to look inside.
  const qint64 most = source == Source::Handed ? kMaxChars : (kSavedTextFactor + kSavedMarkupFactor) * kMaxChars;
  if (text.size() > most) {
    cost.chars = text.size();
    return cost;
  }
  const StyleRules rules = rich ? styleRulesOf(text) : StyleRules();
  const int n = text.size();
  int tables = 0;
  int open = 0;
  qint64 weight = 1;
  qint64 run = 0;
  bool inStyle = false;
  const auto endRun = [&] {
    if (run == 0) return;
    cost.run = std::max(cost.run, run);
    cost.runWork += double(weight) * double(run) * double(run);
    run = 0;
  };
  for (int i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    cost.chars += weight;
    if (lineBreak(c)) cost.blocks += weight;
    const bool tag = rich && c == QLatin1Char('<');
    if (!tag) {
      // A style sheet's text is no line of the page.
      if (inStyle) continue;
      if (breakable(c)) {
        endRun();
      } else {
        ++run;
      }
      continue;
    }
    int j = i + 1;
    const bool end = j < n && text.at(j) == QLatin1Char('/');
    if (end) ++j;
    const int begin = j;
    while (j < n && j - begin < 16 && text.at(j).unicode() < 128 && text.at(j).isLetterOrNumber()) ++j;
    if (j == begin) {
      ++run;  // a lone "<" is a character of the text
      continue;
    }
    const QString name = text.mid(begin, j - begin).toLower();
    if (name == QLatin1String("style")) inStyle = !end;
    if (endsLine(name)) endRun();
    if (end) {
      if (name == QLatin1String("table") && tables > 0) --tables;
      if (nests(name) && open > 0) --open;
    } else {
      cost.blocks += weight * blockWeight(name);
      if (!rules.empty()) cost.styleSteps += rules.stepsFor(name, open + 2 * tables);
      if (name == QLatin1String("table")) ++tables;
      if (nests(name)) cost.depth = std::max(cost.depth, ++open);
    }
    // Nested tables lay out what they hold again for each level.
    weight = qint64(1) << std::min(std::max(tables - 1, 0), 30);
    // The tag itself: its characters are counted as they come, but are no
    // part of a run.
    const int close = text.indexOf(QLatin1Char('>'), j);
    const int last = close < 0 ? n - 1 : close;
    cost.chars += weight * (last - i);
    cost.markup += weight * (last - i + 1);
    i = last;
    if (overOf(cost, source) != Over::Nothing) return cost;
  }
  endRun();
  return cost;
}

Judgement judge(const QString& text, bool rich, Source source) {
  Judgement j;
  j.cost = costOf(text, rich, source);
  j.over = overOf(j.cost, source);
  return j;
}

bool fits(const QString& text, bool rich) { return judge(text, rich).fits(); }

Judgement judge(const QMimeData* data) {
  if (!data) return {};
  static const QString kQtRich = QStringLiteral("application/x-qrichtext");
  if (data->hasFormat(kQtRich)) {
    const Judgement j = judge(QString::fromUtf8(data->data(kQtRich)), true);
    if (!j.fits()) return j;
  }
  if (data->hasHtml()) {
    const Judgement j = judge(data->html(), true);
    if (!j.fits()) return j;
  }
  if (data->hasText()) return judge(data->text(), false);
  return {};
}

bool fits(const QMimeData* data) { return judge(data).fits(); }

QString reason(const Judgement& j) {
  const QLocale locale;
  switch (j.over) {
    case Over::Nothing:
      return QString();
    case Over::Characters:
      return translateText(740, QStringLiteral("It holds more than %1 characters.")).arg(locale.toString(kMaxChars));
    case Over::Blocks:
      return translateText(741, QStringLiteral("It holds more than %1 lines, table cells, list items and pictures."))
          .arg(locale.toString(kMaxBlocks));
    case Over::Depth:
      return translateText(742, QStringLiteral("Its elements lie more than %1 deep inside one another."))
          .arg(kMaxDepth);
    case Over::Run:
    case Over::Style: {
      const QString what =
          j.over == Over::Run
              ? translateText(743, QStringLiteral("It has a run of %1 characters without a place to break the line."))
                    .arg(locale.toString(j.cost.run))
              : translateText(744, QStringLiteral("Its style sheet has too many rules for its elements."));
      return what + QLatin1Char(' ') +
             translateText(745, QStringLiteral("Laying it out would keep the board busy for too long."));
    }
  }
  return QString();
}

void sayRefused(QWidget* parent, const Judgement& j) {
  if (j.fits()) return;
  prompts().notice(parent, fixedText(QStringLiteral("ZEVBoard")),
                   translateText(746, QStringLiteral("The text was not added: %1")).arg(reason(j)));
}

namespace {
thread_local RefusedLog* gLogs = nullptr;
}  // namespace

RefusedLog::RefusedLog() : outer_(gLogs) { gLogs = this; }
RefusedLog::~RefusedLog() { gLogs = outer_; }

bool readMarkup(QDataStream& s, QString& text, bool rich, const QString& kind, qint64 maxChars) {
  if (!readString(s, text, maxChars)) return false;
  const Judgement j = judge(text, rich, Source::Saved);
  if (j.fits()) return true;
  text.clear();
  if (gLogs) gLogs->refused_.append(translateText(747, QStringLiteral("%1 was left out: %2")).arg(kind, reason(j)));
  return markDamaged(s);
}

bool readMarkup(QDataStream& s, QString& text, bool rich, const QString& kind) {
  return readMarkup(s, text, rich, kind, StreamLimits::kMaxStringChars);
}

bool writeMarkup(QDataStream& s, const QString& text, bool rich, const QString& kind, qint64 maxChars,
                 QString (*what)()) {
  if (text.size() <= maxChars) {
    const Judgement j = judge(text, rich, Source::Saved);
    if (!j.fits()) {
      refuseWrite(s, kind + QStringLiteral(": ") + reason(j));
      return false;
    }
  }
  return writeString(s, text, maxChars, what);
}

QString leftOutText(const QString& intro, const QStringList& refused) {
  constexpr int kShown = 10;
  QStringList lines{intro};
  lines += refused.mid(0, kShown);
  if (refused.size() > kShown)
    lines += translateText(754, QStringLiteral("... and %1 more.")).arg(refused.size() - kShown);
  return lines.join(QLatin1Char('\n'));
}

void sayLeftOut(QWidget* parent, const QString& intro, const QStringList& refused) {
  if (refused.isEmpty()) return;
  prompts().notice(parent, fixedText(QStringLiteral("ZEVBoard")), leftOutText(intro, refused));
}

}  // namespace handedtext
