#include "board/shell/window/startup.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include "board/objects/board_globals.h"

QStringList pluginSearchPaths(const QString& programDir, const QStringList& toolkitPaths) {
  QStringList out;
  if (!programDir.isEmpty() && QDir::isAbsolutePath(programDir)) {
    const QString dir = QDir::cleanPath(programDir);
    const QString own[] = {dir + QStringLiteral("/plugins/platforms"), dir, dir + QStringLiteral("/plugins/imageformats"),
                           dir + QStringLiteral("/plugins")};
    for (const QString& p : own)
      if (QFileInfo(p).isDir() && !out.contains(p)) out << p;
  }
  for (const QString& p : toolkitPaths)
    if (!out.contains(p)) out << p;
  return out;
}

QString storedSkin() {
  QSettings config(configPath(), QSettings::IniFormat);
  return config.value(QStringLiteral("BaseConfig/skin"), QStringLiteral(":/UI/custom_blue.qss")).toString();
}
