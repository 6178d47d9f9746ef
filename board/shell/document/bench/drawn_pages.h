// The benches' document: pages of handwriting-like pencil strokes, the same
// for the save and open of a document and for the board opening it.
#pragma once

#include <QtCore/QList>

class PageScene;

namespace benchpages {

constexpr int kStrokes = 300;  // a page
constexpr int kPoints = 80;    // a stroke

// `count` pages of `strokes` strokes each, each left once drawn as the view
// leaves it for the next; the caller owns them.
QList<PageScene*> drawnPages(int count, int strokes = kStrokes);

}  // namespace benchpages
