// The document frame around the page records; see document_file.h.
#include "board/shell/document/document_file.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

#include <cmath>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/whole_file.h"
#include "board/scene/page_scene.h"

namespace docfile {

namespace {

// Fault settings shared by every later saveDocumentFile call; the defaults make no write fail
// early and no commit fail.
SaveFaults g_faults;

// NaN and infinities fail isfinite, and zero or negatives fail the second test, so only sizes such
// as 1024.0 pass.
bool positiveFinite(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

ReadStatus readHeader(QDataStream& in, Header& header) {
  // Reset first so that any early return leaves a default header with version 0 and count 0.
  header = Header();
  if (!readValue(in, header.version)) return ReadStatus::Destroyed;
  // A newer version is checked before the exact match: 20160727 gives NewerVersion, but 20150101
  // gives Destroyed.
  if (header.version > kVersion) return ReadStatus::NewerVersion;
  if (header.version != kVersion) return ReadStatus::Destroyed;
  double width = 0, height = 0;
  if (!readValue(in, width) || !readValue(in, height) || !readValue(in, header.pageCount))
    return ReadStatus::Destroyed;
  // A size of 0, a negative or a non-finite one would scale the view to nothing.
  if (!positiveFinite(width) || !positiveFinite(height)) return ReadStatus::Destroyed;
  // Zero pages passes, so an empty document opens; 10001 is refused.
  if (header.pageCount < 0 || header.pageCount > kMaxPages) return ReadStatus::Destroyed;
  header.savedSize = QSizeF(width, height);
  return ReadStatus::Ok;
}

ReadResult readDocument(QIODevice* device, QGraphicsView* view, const std::function<void(int, int)>& progress) {
  ReadResult result;
  if (!device) return result;
  BoardDataStream in(device);
  const FixedSizeScope fixedSize(in);
  // Its restore failures are collected only after the loop, so it must live across every page
  // read.
  const EmbeddedFileNotes files;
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
    // Made anew for each page, so the refusals it collects belong to page i, shown to the user
    // counted from 1.
    const handedtext::RefusedLog refused;
    PageScene* page = readPage(in, view);
    for (const QString& what : refused.refused())
      result.refusedMarkup.append(translateText(752, QStringLiteral("Page %1: %2")).arg(i + 1).arg(what));
    // The page is kept even when the stream failed while reading it, so the page cut short still
    // returns with what it held.
    result.pages.append(page);
    result.droppedRecords += page->droppedOnRead();
    if (!ok(in)) {
      damaged = true;
      break;
    }
    if (progress) progress(i + 1, header.pageCount);
  }
  result.brokenOff = damaged;
  // For example, a count of 3 with data ending after 2 pages gives 2 pages, brokenOff true and
  // Damaged; whole pages with dropped records also give Damaged.
  if (damaged || result.droppedRecords > 0) result.status = ReadStatus::Damaged;
  result.unrestored = files.restoreFailures();
  return result;
}

QString tooManyPagesText(qint64 pages) {
  return overLimitText(translateText(696, QStringLiteral("Pages")), pages, kMaxPages);
}

bool writeDocument(QDataStream& out, const QSizeF& size, const QList<PageScene*>& pages, QString* refused,
                   QList<EmbeddedFileNote>* leftOut) {
  const WriteLimits limits(out);
  const EmbeddedFileNotes files;
  // Each return goes through here, so the limit reason and left-out files are reported on every
  // path.
  const auto done = [&] {
    if (refused) *refused = limits.reason();
    if (leftOut) *leftOut = files.leftOut();
    return ok(out);
  };
  // Checked before the frame, so no header promising an unreadable count is written.
  if (pages.size() > kMaxPages) {
    refuseWrite(out, tooManyPagesText(pages.size()));
    return done();
  }
  // The field order and widths must match readHeader: qint32 version, two doubles, qint32 count.
  out << qint32(kVersion) << double(size.width()) << double(size.height()) << qint32(pages.size());
  for (PageScene* page : pages) {
    // Stops at the first stream failure instead of writing pages into a failed stream.
    if (!ok(out)) break;
    writePage(out, page);
  }
  return done();
}

void setSaveFaultsForTesting(const SaveFaults& faults) { g_faults = faults; }

QString leftOutText(const QList<EmbeddedFileNote>& leftOut) {
  return translateText(768, QStringLiteral("These files cannot be read and would be left out of the lesson:\n%1"))
      .arg(EmbeddedFileNotes::lines(leftOut));
}

bool saveDocumentFile(const QString& path, const QSizeF& size, const QList<PageScene*>& pages, QString* error,
                      const KeepWithout& keepWithout) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // Nothing the lesson held is dropped unasked: false when it would be.
  const auto mayLeaveOut = [&](const QList<EmbeddedFileNote>& leftOut) {
    // With no left-out files the save goes on. Otherwise it needs the caller's consent, and a
    // refusal leaves error empty to tell it apart from a failure.
    if (leftOut.isEmpty()) return true;
    if (!keepWithout) {
      fail(leftOutText(leftOut));
      return false;
    }
    if (keepWithout(leftOut)) return true;
    fail(QString());
    return false;
  };
  if (path.isEmpty()) return fail(QStringLiteral("no file name"));
  // A folder we may not create files in, holding a file we may write (a
  // shared class folder): no temporary file can go beside it.
  const QByteArray encoded = QFile::encodeName(path);
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  // In place only when the folder refuses new files but the file itself is writable.
  const bool inPlace = ::access(folder.constData(), W_OK) != 0 && ::access(encoded.constData(), W_OK) == 0;
  WholeFile file(path);
  file.failWritesAfterForTesting(g_faults.failWriteAfter);
  if (!file.open()) {
    if (!inPlace || !refusedWriteTarget(path).isEmpty()) return fail(file.why());
    // The whole document first: what goes into the file is known before
    // its old bytes are touched.
    QByteArray bytes;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      BoardDataStream out(&buffer);
      QString refused;
      QList<EmbeddedFileNote> leftOut;
      // Everything is written into memory first, so a refused or failed write never touches the
      // old file.
      if (!writeDocument(out, size, pages, &refused, &leftOut))
        return fail(refused.isEmpty() ? QStringLiteral("write failed") : refused);
      if (!mayLeaveOut(leftOut)) return false;
    }
    QString why;
    if (!overwriteInPlace(path, bytes, &why)) return fail(why);
    return true;
  }
  BoardDataStream out(file.device());
  QString refused;
  QList<EmbeddedFileNote> leftOut;
  if (!writeDocument(out, size, pages, &refused, &leftOut)) {
    // The reason is taken in order: the writer's refusal, then the file's error, then a generic
    // text.
    const QString why = refused.isEmpty() ? file.why() : refused;
    file.cancel();
    return fail(why.isEmpty() ? QStringLiteral("write failed") : why);
  }
  if (!mayLeaveOut(leftOut)) {
    file.cancel();
    return false;
  }
  // Checked after the whole document is written, so tests see a failure at the last step with the
  // old file kept.
  if (g_faults.failCommit) {
    file.cancel();
    return fail(QStringLiteral("injected commit failure"));
  }
  if (!file.commit()) return fail(file.why());
  return true;
}

}  // namespace docfile
