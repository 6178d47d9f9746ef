// The document frame around the page records; see document_file.h.
#include "board/shell/document/document_file.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cmath>

#include "board/objects/common/safe_stream.h"
#include "board/scene/page_scene.h"

namespace docfile {

namespace {

SaveFaults g_faults;

bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

// A save file whose writes can be made to fail (tests only).
class FaultySaveFile final : public QSaveFile {
 public:
  FaultySaveFile(const QString& name, qint64 failAfter) : QSaveFile(name), left_(failAfter) {}

 protected:
  qint64 writeData(const char* data, qint64 len) override {
    if (left_ >= 0) {
      if (len > left_) {
        setErrorString(QStringLiteral("injected write failure"));
        return -1;
      }
      left_ -= len;
    }
    return QSaveFile::writeData(data, len);
  }

 private:
  qint64 left_;
};

}  // namespace

ReadStatus readHeader(QDataStream& in, Header& header) {
  header = Header();
  if (!readValue(in, header.version)) return ReadStatus::Destroyed;
  if (header.version > kVersion) return ReadStatus::NewerVersion;
  if (header.version != kVersion) return ReadStatus::Destroyed;
  double width = 0, height = 0;
  if (!readValue(in, width) || !readValue(in, height) || !readValue(in, header.pageCount))
    return ReadStatus::Destroyed;
  // A size of 0, a negative or a non-finite one would scale the view to nothing.
  if (!positiveFinite(width) || !positiveFinite(height)) return ReadStatus::Destroyed;
  if (header.pageCount < 0 || header.pageCount > kMaxPages) return ReadStatus::Destroyed;
  header.savedSize = QSizeF(width, height);
  return ReadStatus::Ok;
}

ReadResult readDocument(QIODevice* device, QGraphicsView* view) {
  ReadResult result;
  if (!device) return result;
  BoardDataStream in(device);
  const FixedSizeScope fixedSize(in);
  Header header;
  result.status = readHeader(in, header);
  if (result.status != ReadStatus::Ok) return result;
  result.savedSize = header.savedSize;

  bool damaged = false;
  for (int i = 0; i < header.pageCount; ++i) {
    // The count may promise more than the file holds: no page past the data.
    if (in.atEnd()) {
      damaged = true;
      break;
    }
    PageScene* page = readPage(in, view);
    result.pages.append(page);
    result.droppedRecords += page->droppedOnRead();
    if (!ok(in)) {
      damaged = true;
      break;
    }
  }
  if (damaged || result.droppedRecords > 0) result.status = ReadStatus::Damaged;
  return result;
}

bool writeDocument(QDataStream& out, const QSizeF& size, const QList<PageScene*>& pages) {
  out << qint32(kVersion) << double(size.width()) << double(size.height()) << qint32(pages.size());
  for (PageScene* page : pages) {
    if (!ok(out)) return false;
    writePage(out, page);
  }
  return ok(out);
}

void setSaveFaultsForTesting(const SaveFaults& faults) { g_faults = faults; }

bool saveDocumentFile(const QString& path, const QSizeF& size, const QList<PageScene*>& pages, QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (path.isEmpty()) return fail(QStringLiteral("no file name"));
  FaultySaveFile file(path, g_faults.failWriteAfter);
  // A folder we may not create files in, holding a file we may write: the
  // old way, straight into the file.
  const QFileInfo info(path);
  const QFileInfo folder(info.absolutePath());
  file.setDirectWriteFallback(info.exists() && info.isWritable() && folder.isDir() && !folder.isWritable());
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  BoardDataStream out(&file);
  if (!writeDocument(out, size, pages) || file.error() != QFileDevice::NoError) {
    const QString why = file.errorString();
    file.cancelWriting();
    file.commit();  // removes the temporary file
    return fail(why.isEmpty() ? QStringLiteral("write failed") : why);
  }
  if (g_faults.failCommit) file.cancelWriting();
  if (!file.commit()) return fail(g_faults.failCommit ? QStringLiteral("injected commit failure") : file.errorString());
  return true;
}

}  // namespace docfile
