/*
 * Finds the board's settings files and reads the function chooser's two id lists from
 * qup_config.ini, which sits beside the configuration file.
 */
#include "board/objects/config_files.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"

namespace {

const QString kAllKey = QStringLiteral("QupConfig/All");
const QString kSelectedKey = QStringLiteral("QupConfig/QupSelected");
const QString kDefaultAll = QStringLiteral("192,195,196,150,251,211,213,214,215,216,49,21,22,23,25,47,78,79");
const QString kDefaultSelected = QStringLiteral("191,193,50,231,233");

QStringList storedIds(const QString& key, const QString& fallback) {
  QSettings settings(qupConfigPath(), QSettings::IniFormat);
  const QVariant v = settings.value(key, fallback);
  const QString text = v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
  // Empty parts stay: "191,,193" gives three ids, the middle one empty, and an empty stored text
  // gives one empty id.
  return text.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

}  // namespace

QString boardConfigFile() {
  const QString path = configPath();
  return path.isEmpty() ? appDirPath() + QStringLiteral("/config.ini") : path;
}

QString qupConfigPath() {
  // absolutePath drops the file name, so a configuration at /x/config.ini gives /x/qup_config.ini.
  return QFileInfo(boardConfigFile()).absolutePath() + QStringLiteral("/qup_config.ini");
}

QStringList qupOfferedIds() { return storedIds(kAllKey, kDefaultAll); }

QStringList qupSelectedIds() { return storedIds(kSelectedKey, kDefaultSelected); }
