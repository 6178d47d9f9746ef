#include "board/objects/common/whole_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/support/small_fs.h"

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Bytes of no pattern a file system could fold.
QByteArray noise(int size, unsigned seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = char(seed >> 16);
  }
  return b;
}

bool isFifo(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A named pipe with its reading end held open here: an open for writing
// would not block, so whether one happened shows in what the pipe got.
class Pipe {
 public:
  explicit Pipe(const QString& path) : path_(path) {
    ok_ = ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
    if (ok_) reader_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ok_ = reader_ >= 0;
  }
  ~Pipe() {
    if (reader_ >= 0) ::close(reader_);
  }
  bool ok() const { return ok_; }
  // Nothing came through, and the name is still the pipe.
  bool untouched() const {
    char c;
    return isFifo(path_) && ::read(reader_, &c, 1) <= 0;
  }

 private:
  QString path_;
  bool ok_ = false;
  int reader_ = -1;
};

// Writes `bytes` through a WholeFile in pieces as the PDF engine does; the
// reason when it fails.
std::optional<QString> writeWhole(const QString& name, const QByteArray& bytes) {
  WholeFile file(name);
  if (!file.open()) return file.why();
  for (int at = 0; at < bytes.size(); at += 1000) file.device()->write(bytes.constData() + at, qMin(1000, bytes.size() - at));
  if (!file.commit()) return file.why();
  return std::nullopt;
}

// Every name that cannot take the file: refused with the system's reason,
// whatever was there before left as it was, no temporary file left behind,
// and a named pipe never opened.
TEST(WholeFile, ANameThatCannotTakeTheFileKeepsWhatWasThere) {
  const QByteArray earlier = noise(5000, 1);
  const QByteArray output = noise(300 * 1024, 2);
  struct Case {
    const char* name;
    std::function<QString(testsupport::SmallFs&)> prepare;  // the name written
    const char* reason;
  };
  const Case cases[] = {
      {"full file system",
       [&](testsupport::SmallFs& fs) {
         const QString name = QString::fromStdString(fs.path()) + "/out.pdf";
         EXPECT_TRUE(writeFile(name, earlier));
         EXPECT_TRUE(fs.fill()) << fs.error();
         return name;
       },
       "No space left on device"},
      // The system takes part of a write, then refuses the rest.
      {"nearly full file system",
       [&](testsupport::SmallFs& fs) {
         const QString name = QString::fromStdString(fs.path()) + "/out.pdf";
         EXPECT_TRUE(writeFile(name, earlier));
         EXPECT_TRUE(writeFile(QString::fromStdString(fs.path()) + "/room", QByteArray(40000, 'r')));
         EXPECT_TRUE(fs.fill()) << fs.error();
         EXPECT_TRUE(QFile::remove(QString::fromStdString(fs.path()) + "/room"));
         return name;
       },
       "No space left on device"},
      {"read-only file system",
       [&](testsupport::SmallFs& fs) {
         const QString name = QString::fromStdString(fs.path()) + "/out.pdf";
         EXPECT_TRUE(writeFile(name, earlier));
         EXPECT_TRUE(fs.makeReadOnly()) << fs.error();
         return name;
       },
       "Read-only file system"},
      {"folder",
       [&](testsupport::SmallFs& fs) {
         const QString name = QString::fromStdString(fs.path()) + "/out.pdf";
         EXPECT_TRUE(QDir().mkdir(name));
         return name;
       },
       "Is a directory"},
      {"device", [&](testsupport::SmallFs&) { return QStringLiteral("/dev/null"); }, "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SmallFs fs(256 * 1024);
    ASSERT_TRUE(fs.ok()) << fs.error();
    const QString name = c.prepare(fs);
    const QStringList before = entries(QString::fromStdString(fs.path()));
    const std::optional<QString> why = writeWhole(name, output);
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(why->toStdString(), c.reason);
    if (QFileInfo(name).isFile()) {
      EXPECT_EQ(readAll(name), earlier);
    }
    EXPECT_EQ(entries(QString::fromStdString(fs.path())), before);
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Pipe pipe(dir.filePath("pipe.png"));
  ASSERT_TRUE(pipe.ok());
  EXPECT_EQ(writeWhole(dir.filePath("pipe.png"), output).value_or("written").toStdString(), "Not a regular file");
  EXPECT_TRUE(pipe.untouched());
  EXPECT_EQ(entries(dir.path()), QStringList{"pipe.png"});
}

// Where there is room, the file is the output whole, put in place of the
// earlier one.
TEST(WholeFile, WithRoomTheFileIsTheOutputWhole) {
  testsupport::SmallFs fs(1024 * 1024);
  ASSERT_TRUE(fs.ok()) << fs.error();
  const QString name = QString::fromStdString(fs.path()) + "/page.png";
  ASSERT_TRUE(writeFile(name, noise(5000, 3)));
  const QByteArray output = noise(600 * 1024, 4);
  EXPECT_EQ(writeWhole(name, output).value_or("written").toStdString(), "written");
  EXPECT_EQ(readAll(name), output);
  EXPECT_EQ(entries(QString::fromStdString(fs.path())), QStringList{"page.png"});
}

// Written over in place only once its room is reserved: on a full file
// system the file stays byte for byte; nothing but a regular file is opened.
TEST(WholeFile, OverwriteInPlaceKeepsTheFileWhenItCannotBeWhole) {
  const QByteArray earlier = noise(6000, 5);
  struct Case {
    const char* name;
    int newSize;
    bool fill;
    bool written;
    const char* reason;
  };
  const Case cases[] = {
      {"grows on a full file system", 64 * 1024, true, false, "No space left on device"},
      {"shrinks on a full file system", 3000, true, true, ""},
      {"grows with room", 64 * 1024, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SmallFs fs(256 * 1024);
    ASSERT_TRUE(fs.ok()) << fs.error();
    const QString name = QString::fromStdString(fs.path()) + "/lesson.lmz";
    ASSERT_TRUE(writeFile(name, earlier));
    if (c.fill) {
      ASSERT_TRUE(fs.fill()) << fs.error();
    }
    const QByteArray output = noise(c.newSize, 6);
    QString why;
    EXPECT_EQ(overwriteInPlace(name, output, &why), c.written);
    EXPECT_EQ(why.toStdString(), c.reason);
    EXPECT_EQ(readAll(name), c.written ? output : earlier);
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Pipe pipe(dir.filePath("pipe.lmz"));
  ASSERT_TRUE(pipe.ok());
  QString why;
  EXPECT_FALSE(overwriteInPlace(dir.filePath("pipe.lmz"), "new", &why));
  EXPECT_EQ(why.toStdString(), "Not a regular file");
  EXPECT_TRUE(pipe.untouched());
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.lmz"));
  EXPECT_FALSE(overwriteInPlace(dir.filePath("folder.lmz"), "new", &why));
  EXPECT_EQ(why.toStdString(), "Is a directory");
}

}  // namespace
