// Pieces of the board's start-up that tests can run without a window.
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
