// What the toolkit's own layout of handed text costs, kind by kind, beside
// what the rule for handed text makes of it: the figures its weights come
// from. Each case lays out a fresh document whole (a bare QTextDocument, or
// the text window's and formula field's kinds of editor) and reports the
// rule's estimate ("judged", in milliseconds) and whether the rule takes it.
//
//   one long line          plain text of N characters without a line break
//   paragraphs             the same characters in lines of 80
//   descendant rules       a <style> of R rules "div p span.cK" over E spans
//   class rules            a <style> of R rules ".cK" over E paragraphs
//   nested tables          one cell of text inside tables D deep
//   list items             N items of one list
#include <benchmark/benchmark.h>

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsTextItem>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include "board/objects/common/handed_text.h"

namespace {

QString longLine(int chars) {
  QString s;
  s.reserve(chars);
  while (s.size() < chars) s += QStringLiteral("word ");
  s.truncate(chars);
  return s;
}

QString oneWord(int chars) { return QString(chars, QLatin1Char('x')); }

QString paragraphs(int chars) {
  QString s;
  s.reserve(chars + chars / 80);
  int line = 0;
  while (s.size() < chars) {
    s += QStringLiteral("word ");
    line += 5;
    if (line >= 80) {
      s += QLatin1Char('\n');
      line = 0;
    }
  }
  return s;
}

QString styled(int rules, int elements, bool descendant) {
  QString s = QStringLiteral("<html><head><style>");
  for (int r = 0; r < rules; ++r)
    s += descendant ? QStringLiteral("div p span.c%1 { color: #%2; }\n").arg(r).arg(r % 0xfff, 3, 16, QLatin1Char('0'))
                    : QStringLiteral(".c%1 { color: #%2; font-weight: bold; }\n").arg(r).arg(r % 0xfff, 3, 16, QLatin1Char('0'));
  s += QStringLiteral("</style></head><body><div>");
  for (int e = 0; e < elements; ++e)
    s += descendant ? QStringLiteral("<p><span class=\"c%1\">text %2</span></p>\n").arg(e % std::max(rules, 1)).arg(e)
                    : QStringLiteral("<p class=\"c%1\">text %2</p>\n").arg(e % std::max(rules, 1)).arg(e);
  s += QStringLiteral("</div></body></html>");
  return s;
}

// `elements` spans inside `depth` nested divs, under descendant rules whose
// last part takes every span and whose first part no ancestor matches: each
// check walks up every ancestor.
QString deepDescendants(int rules, int depth, int elements) {
  QString s = QStringLiteral("<html><head><style>");
  for (int r = 0; r < rules; ++r) s += QStringLiteral("table td span { color: #%1; }\n").arg(r % 0xfff, 3, 16, QLatin1Char('0'));
  s += QStringLiteral("</style></head><body>");
  for (int d = 0; d < depth; ++d) s += QStringLiteral("<div>");
  for (int e = 0; e < elements; ++e) s += QStringLiteral("<span class=\"c%1\">t</span> ").arg(e % std::max(rules, 1));
  for (int d = 0; d < depth; ++d) s += QStringLiteral("</div>");
  return s + QStringLiteral("</body></html>");
}

QString nestedTables(int depth) {
  QString s;
  for (int d = 0; d < depth; ++d) s += QStringLiteral("<table border=1><tr><td>cell ");
  s += QStringLiteral("the text inside");
  for (int d = 0; d < depth; ++d) s += QStringLiteral("</td></tr></table>");
  return s;
}

QString listItems(int items) {
  QString s = QStringLiteral("<ol>");
  for (int i = 0; i < items; ++i) s += QStringLiteral("<li>item %1</li>").arg(i);
  return s + QStringLiteral("</ol>");
}

// A bare document, the text window's and cell editor's kind of editor, the
// formula field's, and a page's text item (laid out as the page does: its
// text as HTML, then again at its ideal width).
enum class Host { Document, TextEdit, PlainTextEdit, PageItem };

void layOut(benchmark::State& state, const QString& text, bool rich, Host host) {
  const handedtext::Judgement judged = handedtext::judge(text, rich);
  for (auto _ : state) {
    switch (host) {
      case Host::Document: {
        QTextDocument doc;
        if (rich)
          doc.setHtml(text);
        else
          doc.setPlainText(text);
        doc.setTextWidth(doc.idealWidth() + 2);
        benchmark::DoNotOptimize(doc.size());
        break;
      }
      case Host::TextEdit: {
        QTextEdit edit;
        edit.resize(600, 400);
        edit.show();
        if (rich)
          edit.setHtml(text);
        else
          edit.setPlainText(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(edit.document()->size());
        break;
      }
      case Host::PageItem: {
        QGraphicsTextItem item;
        item.setTextWidth(500);
        item.setHtml(text);
        item.setTextWidth(item.document()->idealWidth() + 2);
        benchmark::DoNotOptimize(item.boundingRect());
        break;
      }
      case Host::PlainTextEdit: {
        QPlainTextEdit edit;
        edit.resize(600, 400);
        edit.show();
        edit.setPlainText(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
        break;
      }
    }
  }
  state.counters["judged_ms"] = double(judged.cost.millis());
  state.counters["fits"] = judged.fits() ? 1 : 0;
  state.counters["chars"] = text.size();
}

void BM_LongLine(benchmark::State& state) {
  layOut(state, longLine(int(state.range(0))), false, Host(state.range(1)));
}
BENCHMARK(BM_LongLine)
    ->ArgNames({"chars", "host"})
    ->ArgsProduct({{16384, 65536, 131072, 262144}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_OneWord(benchmark::State& state) {
  layOut(state, oneWord(int(state.range(0))), state.range(1) == 3, Host(state.range(1)));
}
BENCHMARK(BM_OneWord)
    ->ArgNames({"chars", "host"})
    ->ArgsProduct({{16384, 32768, 65536, 131072}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DeepDescendants(benchmark::State& state) {
  layOut(state, deepDescendants(int(state.range(0)), int(state.range(1)), int(state.range(2))), true, Host::Document);
}
BENCHMARK(BM_DeepDescendants)
    ->ArgNames({"rules", "depth", "elements"})
    ->ArgsProduct({{5, 20}, {50, 200}, {1000, 4000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Paragraphs(benchmark::State& state) {
  layOut(state, paragraphs(int(state.range(0))), false, Host(state.range(1)));
}
BENCHMARK(BM_Paragraphs)
    ->ArgNames({"chars", "host"})
    ->ArgsProduct({{65536, 524288}, {0, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DescendantRules(benchmark::State& state) {
  layOut(state, styled(int(state.range(0)), int(state.range(1)), true), true, Host::Document);
}
BENCHMARK(BM_DescendantRules)
    ->ArgNames({"rules", "elements"})
    ->ArgsProduct({{1, 20, 100}, {500, 2000, 5000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ClassRules(benchmark::State& state) {
  layOut(state, styled(int(state.range(0)), int(state.range(1)), false), true, Host(state.range(2)));
}
BENCHMARK(BM_ClassRules)
    ->ArgNames({"rules", "elements", "host"})
    ->ArgsProduct({{100, 1000, 4000}, {500, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_NestedTables(benchmark::State& state) {
  layOut(state, nestedTables(int(state.range(0))), true, Host::Document);
}
BENCHMARK(BM_NestedTables)->ArgName("depth")->DenseRange(8, 16, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ListItems(benchmark::State& state) {
  layOut(state, listItems(int(state.range(0))), true, Host::Document);
}
BENCHMARK(BM_ListItems)->ArgName("items")->Arg(500)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
