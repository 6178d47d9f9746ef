// Pieces of the board's start and end that tests can run without the program.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The plug-in search path: the program folder's "plugins/platforms", the
// folder itself, "plugins/imageformats" and "plugins", those that exist, in
// that order, then the toolkit's own folders. `programDir` comes from the
// program's file (/proc/self/exe), never argv[0] or the current folder.
QStringList pluginSearchPaths(const QString& programDir, const QStringList& toolkitPaths);

// The skin stored under "BaseConfig/skin" in the configuration file, the
// blue one when none is stored.
QString storedSkin();

// What TERM and INT start: every open menu and dialog is cancelled, as a
// user's Escape would, and every running event loop, the program's own
// included, is asked to return with 0. Loops that the cancelled dialogs'
// callers start on the way out return at once. The caller ends the program
// once its own loop has returned: never under a dialog's loop, whose parent
// the end may delete.
void leaveAllEventLoops();
