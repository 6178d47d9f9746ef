#include "board/objects/common/language.h"

#include "board/objects/common/file_helpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QSettings>

#include <memory>

namespace {

const QString kEnglish = QStringLiteral("English");

struct LanguageTable {
  QStringList files;
  QString current = kEnglish;
  std::unique_ptr<QSettings> selection;  // Language.ini
  std::unique_ptr<QSettings> language;   // the selected language file
};

LanguageTable& table() {
  static LanguageTable t;
  return t;
}

std::unique_ptr<QSettings> openLanguageFile(const QString& path) {
  auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
  s->setIniCodec("UTF-8");
  return s;
}

QString baseNameOf(const QString& path) {
  const QString name = fileNameOf(path);
  const int dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

void storeSelection(const QString& name) {
  LanguageTable& t = table();
  if (!t.selection) return;
  t.selection->setValue(QStringLiteral("Language/Description"), name);
  t.selection->sync();
}

}  // namespace

void loadLanguage(const QString& folder) {
  LanguageTable& t = table();
  t.language.reset();
  t.files = filesWithSuffix(folder, QStringLiteral(".dll"));
  t.selection = std::make_unique<QSettings>(folder + QStringLiteral("/Language.ini"), QSettings::IniFormat);
  t.current = t.selection->value(QStringLiteral("Language/Description"), kEnglish).toString();
  for (const QString& path : t.files) {
    auto file = openLanguageFile(path);
    if (file->value(QStringLiteral("Title/Description"), kEnglish).toString() == t.current) {
      t.language = std::move(file);
      break;
    }
  }
  storeSelection(t.current);
}

QString translateText(int id, const QString& defaultText) {
  const LanguageTable& t = table();
  if (!t.language) return defaultText;
  const QString text = t.language->value(QStringLiteral("Text/") + QString::number(id), defaultText).toString();
  return text.isEmpty() ? defaultText : text;
}

QString currentLanguage() { return table().current; }

bool isChineseLanguage() { return table().current == ZEV_CHINESE_LANGUAGE; }

QStringList languageList() {
  QStringList names;
  for (const QString& path : table().files) names << baseNameOf(path);
  return names;
}

void setLanguage(const QString& name) {
  LanguageTable& t = table();
  for (const QString& path : t.files) {
    if (baseNameOf(path) != name) continue;
    t.current = name;
    t.language = openLanguageFile(path);
    storeSelection(name);
    if (QCoreApplication* app = QCoreApplication::instance())
      QCoreApplication::postEvent(app, new QEvent(QEvent::LanguageChange));
    return;
  }
}

void resetLanguageTable() {
  LanguageTable& t = table();
  t.language.reset();
  t.selection.reset();
  t.files.clear();
  t.current = kEnglish;
}
