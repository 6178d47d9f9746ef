// What the office import and export share: a private working folder per
// run, the boxes they show, and the converter's results checked and read back.
#pragma once

#include <QtCore/QString>

class QWidget;

namespace office {

// A folder of its own for one conversion, made 0700 inside the board's
// temporary folder and deleted with all it holds when this goes, on every
// path. Nothing is ever written under a fixed name in a shared folder.
class WorkFolder {
 public:
  WorkFolder();
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  bool isValid() const { return !path_.isEmpty(); }
  QString path() const { return path_; }

 private:
  QString path_;
};

// The largest document or presentation taken in.
constexpr qint64 kMaxInputBytes = 1024LL * 1024 * 1024;

// Copies `file` into the working folder as a new unique id plus its suffix
// in lower case; the converter sees only this copy, by absolute path. Empty
// when it cannot be copied.
QString copyInput(const QString& file, const QString& work);
// A regular file, not a link, of 1 to maxBytes bytes.
bool isResultFile(const QString& path, qint64 maxBytes);
// The information box titled "Error" with one of the fixed texts.
void showError(QWidget* parent, const char* text);

}  // namespace office
