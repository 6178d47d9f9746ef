/*
 * Loads the interface's texts from language files in one folder and answers lookups by id.
 * loadLanguage lists the folder's ".dll" files, reads the chosen name from Language.ini, and opens
 * files until one's Title/Description matches it. All of this lives in one process-wide table.
 * translateText looks up "Text/<id>" in that file, falling back to the caller's default.
 * setLanguage switches by a file's base name, stores the choice and posts a LanguageChange event,
 * and resetLanguageTable returns the table to English with nothing loaded.
 */
#include "board/objects/common/language.h"

#include "board/objects/common/file_helpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSettings>

#include <memory>

namespace {

const QString kEnglish = QStringLiteral("English");

// A language file: "[Section]" lines and "key=value" lines. Values are read
// whole: QSettings would split one at commas into a list and end it at ";",
// and language texts have both. A value may be written in double quotes;
// backslash escapes (\\ \" \n \t \r) are honoured either way.
class LanguageFile {
 public:
  static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

  explicit LanguageFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened, or one over kMaxBytes, keeps no values, so every lookup in it
    // gives its fallback.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) return;
    QString text = QString::fromUtf8(file.read(kMaxBytes));
    // A leading byte order mark is dropped so it does not end up in the first line's key or
    // section name.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QString section;
    for (const QStringRef& raw : text.splitRef(QLatin1Char('\n'))) {
      const QString line = raw.trimmed().toString();
      if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        section = line.mid(1, line.size() - 2).trimmed();
        continue;
      }
      const int eq = line.indexOf(QLatin1Char('='));
      // eq <= 0 skips lines with no "=" and lines that start with one, which would give an empty
      // key.
      if (eq <= 0) continue;
      // Keys are stored as "Section/key": a line "695=Hello" under "[Text]" becomes "Text/695",
      // and one before any section becomes "/695".
      const QString key = section + QLatin1Char('/') + line.left(eq).trimmed();
      // When a key repeats, the first value read is kept and later ones are ignored.
      if (!values_.contains(key)) values_.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
  }

  QString value(const QString& key, const QString& fallback) const { return values_.value(key, fallback); }

 private:
  static QString unescape(QString v) {
    // Only the one outer pair of quotes is stripped, so the value "a\tb" in quotes gives a, a tab,
    // b.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
      const QChar c = v[i];
      // A lone backslash at the very end of a value is kept as it is.
      if (c != QLatin1Char('\\') || i + 1 == v.size()) {
        out += c;
        continue;
      }
      const QChar e = v[++i];
      if (e == QLatin1Char('n')) {
        out += QLatin1Char('\n');
      } else if (e == QLatin1Char('t')) {
        out += QLatin1Char('\t');
      } else if (e == QLatin1Char('r')) {
        out += QLatin1Char('\r');
      } else {
        out += e;  // \\, \" and anything else stand for themselves
      }
    }
    return out;
  }

  QHash<QString, QString> values_;
};

struct LanguageTable {
  QStringList files;
  QString current = kEnglish;
  std::unique_ptr<QSettings> selection;     // Language.ini
  std::unique_ptr<LanguageFile> language;  // the selected language file
};

LanguageTable& table() {
  static LanguageTable t;
  return t;
}

std::unique_ptr<LanguageFile> openLanguageFile(const QString& path) { return std::make_unique<LanguageFile>(path); }

QString baseNameOf(const QString& path) {
  const QString name = fileNameOf(path);
  const int dot = name.indexOf(QLatin1Char('.'));
  // The base name ends at the first dot, so "Deutsch.v2.dll" gives "Deutsch".
  return dot < 0 ? name : name.left(dot);
}

void storeSelection(const QString& name) {
  LanguageTable& t = table();
  // Nothing is stored before loadLanguage has opened Language.ini.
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
  // A stored name with a comma comes back as a list: joined, it is whole again.
  const QVariant stored = t.selection->value(QStringLiteral("Language/Description"), kEnglish);
  t.current = stored.type() == QVariant::StringList ? stored.toStringList().join(QStringLiteral(", ")) : stored.toString();
  for (const QString& path : t.files) {
    auto file = openLanguageFile(path);
    if (file->value(QStringLiteral("Title/Description"), kEnglish) == t.current) {
      t.language = std::move(file);
      break;
    }
  }
  // The name is written back even when no file matched, so a name read as a list is saved as one
  // joined string.
  storeSelection(t.current);
}

QString translateText(int id, const QString& defaultText) {
  const LanguageTable& t = table();
  if (!t.language) return defaultText;
  const QString text = t.language->value(QStringLiteral("Text/") + QString::number(id), defaultText);
  // An empty translation also falls back to the default text.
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
  // An unknown name changes nothing: no file is opened, nothing is stored and no event is posted.
  for (const QString& path : t.files) {
    if (baseNameOf(path) != name) continue;
    t.current = name;
    t.language = openLanguageFile(path);
    storeSelection(name);
    // The event is posted rather than sent, so widgets handle it from the event loop after this
    // returns. It is skipped when no application object exists.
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
