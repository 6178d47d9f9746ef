// Text someone hands the board (a paste, a drop, a text file, the
// recogniser's answer, the markup of a lesson's or a class message's
// objects) is laid out whole on the board's thread, and what that costs
// grows with more than its size: a table cell costs what a line of text
// does, each level of tables nested in tables doubles the cost of everything
// inside it, list items and deep nesting cost more than their length, a run
// of characters with no place to break a line costs the square of its
// length once it wraps, and each style rule is checked against every element
// it might style, walking up the ancestors for a descendant selector. So
// every route that lays out handed text judges it here first, by one rule
// counted in a single cheap pass before any layout; text that does not fit
// goes in nowhere, and the person is told why (sayRefused).
// bench/handed_text_bench.cpp times the toolkit's own layout of each kind.
#pragma once

#include <QtCore/QMimeData>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QDataStream;
class QWidget;

namespace handedtext {

// Characters, each inside nested tables counted once per cell it repeats
// in (twice for a table in a table, four times a level deeper, ...).
constexpr qint64 kMaxChars = 512 * 1024;
// Blocks: every tag and line break, weighted as the characters are; a
// table cell counts 4, a list item 16, a picture 32. The densest kinds at
// the bound (cells, lines, list items, pictures) cost about what 512 KiB of
// table rows do.
constexpr qint64 kMaxBlocks = 32 * 1024;
// Elements open inside one another (the parser looks back through them all
// at each tag).
constexpr int kMaxDepth = 512;
// What the runs without a break and the style rules may cost one layout, in
// milliseconds of one core: the page lays a text out about three times (as
// it goes in, at its width, and as it is written), and a loaded core gives
// the board half its time, so this keeps the board answering within 10 s.
constexpr qint64 kMaxMillis = 1500;
// A run of characters without a place to break costs its length squared
// (each wrapped line looks through the rest of the run): one of 128 Ki
// characters takes 1.0 to 1.4 s to lay out in an editor 600 pixels wide.
constexpr double kMillisPerRunSquare = 1400.0 / (131072.0 * 131072.0);
// A style rule checked against an element costs about two steps up the
// ancestors; 4000 class rules over 2000 paragraphs take 1.6 s, 20
// descendant rules over 4000 spans 200 deep 1.7 s.
constexpr double kMillisPerStyleStep = 0.0001;

// Where the text comes from. Markup a lesson or a class message holds was
// written by the board from a document it laid out: the toolkit's export
// of it spells out each block's format in its tags (a one-letter table cell
// comes back some 25 times as long), opens a paragraph in each cell and
// puts a line break between tags, so the characters in tags are bound at 32
// times the characters, the blocks at 4 times and the text's own characters
// at twice the bounds of handed text. Depth,
// runs and style rules cost what they cost wherever the text came from.
enum class Source { Handed, Saved };
constexpr qint64 kSavedTextFactor = 2;
constexpr qint64 kSavedMarkupFactor = 32;
constexpr qint64 kSavedBlocksFactor = 4;

struct Cost {
  // Every character, weighted; of them, those inside tags.
  qint64 chars = 0;
  qint64 markup = 0;
  qint64 blocks = 0;
  int depth = 0;
  // The longest run of characters without a place to break a line.
  qint64 run = 0;
  // Each run's length squared, weighted as its characters are.
  double runWork = 0;
  // Style rules checked against elements, and steps up their ancestors.
  qint64 styleSteps = 0;
  // The layout's time on one core, estimated from the runs and the style
  // rules (characters, blocks and depth have bounds of their own).
  qint64 millis() const;
};

// The first bound passed, if any.
enum class Over { Nothing, Characters, Blocks, Depth, Run, Style };

struct Judgement {
  Cost cost;
  Over over = Over::Nothing;
  bool fits() const { return over == Over::Nothing; }
};

// What `text` costs, as HTML when `rich`, else as plain text. Counting stops
// once a bound is passed.
Cost costOf(const QString& text, bool rich, Source source = Source::Handed);
Judgement judge(const QString& text, bool rich, Source source = Source::Handed);
bool fits(const QString& text, bool rich);

// Every form of text `data` carries (Qt's own rich text, HTML, plain text),
// any of which an editor may take, judged: the first that does not fit.
Judgement judge(const QMimeData* data);
bool fits(const QMimeData* data);

// Why text was refused, in the interface's language; empty when it fits.
QString reason(const Judgement& judgement);
// Says once, as a notice over `parent` through the board's prompts, that
// handed text was not added and why. Every route the rule guards says it so.
void sayRefused(QWidget* parent, const Judgement& judgement);

// Collects the refusals of the markup read while it lives (innermost one
// open on this thread), so that the reader of a lesson or a class message
// can name each refused object while the rest goes in.
class RefusedLog {
 public:
  RefusedLog();
  ~RefusedLog();
  RefusedLog(const RefusedLog&) = delete;
  RefusedLog& operator=(const RefusedLog&) = delete;
  // One line per refused object: its kind and why.
  const QStringList& refused() const { return refused_; }

 private:
  friend bool readMarkup(QDataStream& s, QString& text, bool rich, const QString& kind, qint64 maxChars);
  QStringList refused_;
  RefusedLog* outer_;
};

// The one reader of every object record's markup (a text's or link's HTML,
// a formula, a table cell's text): the string as readString reads it, then
// judged as saved markup; a text that does not fit leaves `text` empty, marks the record
// damaged (its object is dropped, the stream stays in step) and is noted in
// the RefusedLog open, naming `kind` ("A text") and why.
bool readMarkup(QDataStream& s, QString& text, bool rich, const QString& kind, qint64 maxChars);
bool readMarkup(QDataStream& s, QString& text, bool rich, const QString& kind);

// Its writer keeps the reader's judgement: markup the reader would refuse
// is not written (refuseWrite, naming `kind` and why), nor past `maxChars`.
bool writeMarkup(QDataStream& s, const QString& text, bool rich, const QString& kind, qint64 maxChars,
                 QString (*what)());

// Refusals as the lines of one message after `intro`: the first ten, then
// how many more.
QString leftOutText(const QString& intro, const QStringList& refused);
// Says them, as sayRefused does; nothing when there are none.
void sayLeftOut(QWidget* parent, const QString& intro, const QStringList& refused);

}  // namespace handedtext
