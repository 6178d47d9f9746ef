/*
 * Builds two lookup maps from GBK table files. loadFolder reads py.dat and dyz.dat through
 * readTable, and loadSingle and loadPolyphonic split each content on ':' into records and on ','
 * into fields, decoding only the key with fromGbk. Readings stay as raw bytes in the maps and are
 * decoded when pinyinOf looks them up, checking the polyphonic map before the single one. A later
 * record with an existing key replaces the earlier one, since QMap::insert overwrites.
 */
#include "board/shell/input/pinyin.h"

#include <QtCore/QFile>
#include <QtCore/QTextCodec>

#include "board/objects/common/file_helpers.h"

namespace {

QTextCodec* gbk() {
  // Looked up once. When Qt has no GBK codec, fromGbk falls back to Latin-1 so loading still goes
  // on.
  static QTextCodec* codec = QTextCodec::codecForName("GBK");
  return codec;
}

QString fromGbk(const QByteArray& bytes) {
  return gbk() ? gbk()->toUnicode(bytes) : QString::fromLatin1(bytes);
}

// The whole file, or nothing when it is missing, unreadable or too large.
QByteArray readTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  if (file.size() > PinYin::kMaxFileBytes) return QByteArray();
  return file.read(PinYin::kMaxFileBytes);
}

}  // namespace

PinYin::PinYin() { loadFolder(appDirPath()); }

PinYin::PinYin(const QString& folder) { loadFolder(folder); }

void PinYin::loadFolder(const QString& folder) {
  loadSingle(readTable(folder + QStringLiteral("/py.dat")));
  loadPolyphonic(readTable(folder + QStringLiteral("/dyz.dat")));
}

void PinYin::loadSingle(const QByteArray& content) {
  if (content.isEmpty()) return;
  for (const QByteArray& record : content.split(':')) {
    const QList<QByteArray> fields = record.split(',');
    if (fields.size() != 2) continue;
    single_.insert(fromGbk(fields[0]), fields[1]);
  }
}

void PinYin::loadPolyphonic(const QByteArray& content) {
  if (content.isEmpty()) return;
  for (const QByteArray& record : content.split(':')) {
    QList<QByteArray> fields = record.split(',');
    if (fields.size() < 2) continue;
    const QString key = fromGbk(fields.takeFirst());
    // fields now holds only the readings, in file order, after takeFirst removed the key.
    polyphonic_.insert(key, fields);
  }
}

QStringList PinYin::pinyinOf(const QString& character) const {
  QStringList readings;
  const auto poly = polyphonic_.constFind(character);
  if (poly != polyphonic_.constEnd()) {
    for (const QByteArray& r : *poly) readings << fromGbk(r);
    return readings;
  }
  const auto one = single_.constFind(character);
  if (one != single_.constEnd()) readings << fromGbk(*one);
  return readings;
}
