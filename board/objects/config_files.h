// Where the board keeps its settings files, and the function chooser's id
// lists, which the main window's chooser writes and the presentation overlay
// reads; both sides sit above the objects.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The configuration file: configPath(), else "/config.ini" in the program folder.
QString boardConfigFile();
// "qup_config.ini" in the folder of the configuration file.
QString qupConfigPath();
// The stored id lists, with their defaults, split at "," keeping empty parts.
// A value written without quotes ("191,193") reads as a list; it counts the
// same as the quoted text.
QStringList qupOfferedIds();
QStringList qupSelectedIds();
