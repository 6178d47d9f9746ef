// Files the board writes under a name a person chose (a document, an
// export, a print to a file) are written here, one way for all. The name is
// judged first: something there that is no regular file (a named pipe, a
// device, a folder) is refused, looked at but never opened, so no open can
// stop the board's thread. The output goes to a temporary file beside the
// name; every write is checked, a short one tried again so that the system
// gives its reason, and the file is put in place only when it is whole.
// Whatever was at the name before stays as it was on every failure.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

class QIODevice;

class WholeFile {
 public:
  explicit WholeFile(const QString& name);
  ~WholeFile();  // an output not committed is thrown away
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Judges the name and makes the temporary file beside it; false with
  // why() when either fails.
  bool open();
  // Where the output goes, once open() succeeded.
  QIODevice* device();
  // Every byte written out and the file put in place of the name; false
  // with why() when anything failed, the temporary file then gone.
  bool commit();
  // Throws the output away; commit() then fails.
  void cancel();
  // The first failure, in the system's words where it gave them.
  QString why() const;

  // Tests: writes fail once this many bytes went through (negative: never).
  void failWritesAfterForTesting(qint64 bytes);

 private:
  class Device;
  QString name_;
  std::unique_ptr<Device> device_;
  QString why_;
  qint64 failAfter_ = -1;
};

// Why nothing but a regular file may be written at `name`: empty when
// nothing is there or a regular file is (a link counts as what it points
// to). Looked at, never opened.
QString refusedWriteTarget(const QString& name);

// For a regular file at `name` that may be written but whose folder takes
// no new file, so no temporary file can be made beside it: its space for
// `bytes` is reserved before any byte of it is overwritten, and when that
// fails the file stays byte for byte as it was. Only then is it
// overwritten, cut to the new length and flushed, each step checked. Never
// opens anything but a regular file, and never by a blocking open. False
// with the system's reason in `why`.
bool overwriteInPlace(const QString& name, const QByteArray& bytes, QString* why);
