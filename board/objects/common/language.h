// The board's text lookup and language table. Every UI text has an integer id;
// its English text stands at the call site as the default.
//
// Language folder: "Language.ini" ([Language] Description = selected name) and
// one UTF-8 INI file per language with the suffix ".dll": [Title] Description
// = the language's name (also the file's base name), [Text] <id> = text.
// Process-wide, UI thread only.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The Chinese language's name; Chinese variants of files and texts go with it.
#define ZEV_CHINESE_LANGUAGE QStringLiteral("\u7b80\u4f53\u4e2d\u6587")

// Builds the table from `folder` (the program's "/Language" folder): lists the
// language files, reads the stored name (default "English"), opens the first
// file whose title equals it, and writes the name back to "Language.ini".
void loadLanguage(const QString& folder);
// The id's text in the selected language, else `defaultText` (also for an empty text).
QString translateText(int id, const QString& defaultText);
// A text shown word for word whatever the language: the program's name and
// the messages it gives as they stand. The board installs no translator for
// the toolkit's tr(), so every other text goes through translateText; the
// language check of the sources holds the board to that.
inline QString fixedText(const QString& text) { return text; }
QString currentLanguage();
// True when the selected language is the Chinese one.
bool isChineseLanguage();
// Base names (up to the first ".") of the language files, in listing order.
QStringList languageList();
// Selects the language file whose base name equals `name` exactly (the first
// one in listing order), stores the choice in "Language.ini" and tells the
// application's windows (QEvent::LanguageChange). Unknown names change nothing.
void setLanguage(const QString& name);
// Back to the state before loadLanguage (tests, reloading).
void resetLanguageTable();
