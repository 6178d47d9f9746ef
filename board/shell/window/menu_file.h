// The board's menu file (":/UI/main_ch.xml"): root `main`, whose first child
// element is the menu section and whose second is the toolbar section, taken
// by position. Each `menu` or `toolbar` holds `action` elements (caption, id,
// icon); an action with children holds one submenu level, deeper levels are
// not read. The floating toolbars come from the root's first child named
// `floatToolbars`, read like the toolbar section. Id 0 is a separator directly under a menu and inside the submenu
// of a toolbar button; elsewhere it is an ordinary entry with id 0.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

struct MenuFileEntry {
  int id = 0;
  QString caption;
  QString icon;  // file name under ":/UI/Icon/"; may be empty
  bool separator = false;
  bool submenu = false;  // had children: the entries below form its submenu
  QVector<MenuFileEntry> entries;
};

struct MenuFileSection {
  int id = 0;
  QString caption;
  bool newline = false;  // toolbars: a toolbar break before this one
  QVector<MenuFileEntry> entries;
};

struct MenuFile {
  bool valid = false;  // opened, parsed, and the root is `main`
  bool hasMenuSection = false;
  bool hasToolbarSection = false;
  QVector<MenuFileSection> menus;
  QVector<MenuFileSection> toolbars;
  bool hasFloatToolbarSection = false;
  QVector<MenuFileSection> floatToolbars;
};

// A missing or bad id reads 0.
MenuFile parseMenuFile(const QByteArray& xml);
// Reads at most a few megabytes; an unreadable or larger file is not valid.
MenuFile readMenuFile(const QString& path);
