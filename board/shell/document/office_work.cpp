/*
 * Gives each office conversion a private working folder that mkdtemp creates under tempDir() and
 * that the destructor deletes with everything in it. copyInput brings a size-capped source file
 * into that folder under a fresh name. isResultFile vets what comes back from the converter, and
 * showError reports failures.
 */
#include "board/shell/document/office_work.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdlib.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

namespace office {

WorkFolder::WorkFolder() {
  const QString base = tempDir();  // private to this user, ends in "/"
  if (base.isEmpty()) return;
  QByteArray name = QFile::encodeName(base + QStringLiteral("office-XXXXXX"));
  // mkdtemp replaces the XXXXXX in place and creates the folder. On failure path_ stays empty, so
  // isValid() is false and the destructor deletes nothing.
  if (::mkdtemp(name.data())) path_ = QFile::decodeName(name);
}

WorkFolder::~WorkFolder() {
  // Entries are removed, never followed: a link inside leads nowhere.
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

QString copyInput(const QString& file, const QString& work) {
  const QFileInfo info(file);
  if (!info.isFile() || info.size() > kMaxInputBytes) return QString();
  const QString suffix = info.suffix().toLower();
  // For example, "Deck.PPTX" becomes work + "/<id>.pptx", and a file without a suffix gets no dot.
  const QString copy = work + QLatin1Char('/') + QString::number(newUniqueId()) +
                       (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
  return QFile::copy(file, copy) ? copy : QString();
}

bool isResultFile(const QString& path, qint64 maxBytes) {
  const QFileInfo info(path);
  return info.isFile() && !info.isSymLink() && info.size() > 0 && info.size() <= maxBytes;
}

void showError(QWidget* parent, const char* text) {
  prompts().information(parent, fixedText(QStringLiteral("Error")), QString::fromLatin1(text));
}

}  // namespace office
