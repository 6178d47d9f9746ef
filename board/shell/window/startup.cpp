#include "board/shell/window/startup.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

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

void leaveAllEventLoops() {
  // First, so that a box opened in answer to a cancel does not wait.
  QCoreApplication::exit(0);
  // Each step closes the topmost; one that refuses to close is hidden, and
  // one that stays even so is left to the loops' return.
  while (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    if (QApplication::activePopupWidget() == popup) popup->hide();
    if (QApplication::activePopupWidget() == popup) break;
  }
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (QApplication::activeModalWidget() == modal) modal->hide();
    if (QApplication::activeModalWidget() == modal) break;
  }
}
