// Text someone hands the board (a paste, a drop, a text file) is laid out
// whole on the board's thread, and what that costs grows with more than its
// size: a table cell costs what a line of text does, each level of tables
// nested in tables doubles the cost of everything inside it, list items and
// deep nesting cost more than their length. So every route that lays out
// handed text judges it here first, by one rule counted in a single cheap
// pass before any layout; text that does not fit goes in nowhere.
#pragma once

#include <QtCore/QMimeData>
#include <QtCore/QString>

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

struct Cost {
  qint64 chars = 0;
  qint64 blocks = 0;
  int depth = 0;
};

// What `text` costs, as HTML when `rich`, else as plain text. Counting stops
// once a bound is passed.
Cost costOf(const QString& text, bool rich);
bool fits(const QString& text, bool rich);

// Whether every form of text `data` carries (Qt's own rich text, HTML,
// plain text), any of which an editor may take, fits.
bool fits(const QMimeData* data);

}  // namespace handedtext
