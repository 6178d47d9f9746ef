// Pinyin of Chinese characters from the two tables beside the program:
// "py.dat" (one reading per character) and "dyz.dat" (the readings of
// polyphonic characters). Both are GBK text, records joined by ':' and fields
// by ','; nothing is trimmed. A lookup prefers the polyphonic table.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class PinYin : public QObject {
 public:
  // Loads both tables from the application folder.
  PinYin();
  // Loads both tables from `folder` (tests).
  explicit PinYin(const QString& folder);

  // The readings of one character: the polyphonic table's, else the single
  // table's one, else none.
  QStringList pinyinOf(const QString& character) const;

  // The tables' readers, on the whole content of a file.
  void loadSingle(const QByteArray& content);
  void loadPolyphonic(const QByteArray& content);

  // A table file larger than this is not read: the shipped ones are a few
  // hundred kilobytes.
  static constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;

 private:
  void loadFolder(const QString& folder);

  QMap<QString, QByteArray> single_;
  QMap<QString, QList<QByteArray>> polyphonic_;
};
