// What the side dock's pages share: the board view they work on, found
// through their parents (the dock, then the main window), and picture icons
// read at icon size.
#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QIcon>

class GraphicsView;
class QWidget;

// The board view beside the nearest ancestor of `widget` that holds one as a
// direct child (the main window's central widget); null when there is none.
GraphicsView* boardViewOf(const QWidget* widget);

// The picture at `path` read straight at a size that fits `box` (aspect
// kept), so a folder of large photos never holds a whole photo; a null icon
// when it does not read.
QIcon pictureIcon(const QString& path, const QSize& box);
