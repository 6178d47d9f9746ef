// The document file without any UI: the frame (version, the saved scene
// size, the page count) around the page records. The view's Open and Save,
// the fuzz target and the benchmark all go through here.
//
// Reading never touches the view's state: pages come back built (as children
// of the given view, so they reach its slots) and the caller adds them, or
// deletes them when it refuses the file. The caller owns every page returned.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

#include "board/objects/common/safe_stream.h"

class PageScene;
class QDataStream;
class QGraphicsView;
class QIODevice;

namespace docfile {

constexpr int kVersion = 20160726;
// A count above this is no document of ours: refused as destroyed. The
// board adds no page past it, and the writer writes none.
constexpr int kMaxPages = 10000;
// The document filter of every dialog.
inline QString filter() { return QStringLiteral("Lumaslate(*.lmz)"); }

enum class ReadStatus {
  Ok,
  NewerVersion,  // refused: made by a newer program
  Destroyed,     // refused: bad version, truncated header, bad size or count
  Damaged,       // opened: the body broke off, or records were dropped
};

struct Header {
  qint32 version = 0;
  QSizeF savedSize;
  qint32 pageCount = 0;
};

// Reads and checks the header; the stream is left just behind it.
ReadStatus readHeader(QDataStream& in, Header& header);

struct ReadResult {
  ReadStatus status = ReadStatus::Destroyed;
  QSizeF savedSize;
  // Whole pages, and the one the damage cut short (with what it held before).
  QList<PageScene*> pages;
  // Complete records the page readers dropped.
  int droppedRecords = 0;
  // Embedded files that could not be restored, each with the reason.
  QList<EmbeddedFileNote> unrestored;
  // Of those, the objects whose markup the rule for handed text refused,
  // each named with its page and why ("Page 2: A text was left out: ...").
  QStringList refusedMarkup;
  // The body broke off before its end.
  bool brokenOff = false;
  bool refused() const { return status == ReadStatus::NewerVersion || status == ReadStatus::Destroyed; }
};

// Reads a whole document. A refused file gives no pages. Reading stops at the
// end of the data, whatever the count announced. `progress`, when given, is
// told the pages read and the count announced after each page.
ReadResult readDocument(QIODevice* device, QGraphicsView* view,
                        const std::function<void(int read, int count)>& progress = {});

// Writes the frame and every page; false when the stream failed. What the
// reader would refuse or drop (more than kMaxPages pages, a record past a
// limit of its reader) is not written: false, with the limit named in
// `refused`. Embedded files that had to be left out are named in `leftOut`.
bool writeDocument(QDataStream& out, const QSizeF& size, const QList<PageScene*>& pages,
                   QString* refused = nullptr, QList<EmbeddedFileNote>* leftOut = nullptr);
// The text naming the page limit, for the save and for New Page.
QString tooManyPagesText(qint64 pages);

// Knobs for the save tests: a write that fails after so many bytes, a commit
// that fails. Both off by default.
struct SaveFaults {
  qint64 failWriteAfter = -1;
  bool failCommit = false;
};
void setSaveFaultsForTesting(const SaveFaults& faults);

// Writes the document to `path` through a temporary file renamed over the old
// one only when everything was written. Where the folder takes no new file but
// the file may be written, the whole document is made in memory and written
// over the file only once the file's room for it is reserved. Nothing that is
// no regular file is written. False, the old file intact, with a reason in
// `error` (the system's where it gave one). Where embedded files had to be
// left out, `keepWithout` is asked (with their names and reasons) before
// anything replaces the file; without it, or when it says no, nothing is
// written: false, with `error` empty when it said no.
using KeepWithout = std::function<bool(const QList<EmbeddedFileNote>& leftOut)>;
bool saveDocumentFile(const QString& path, const QSizeF& size, const QList<PageScene*>& pages,
                      QString* error = nullptr, const KeepWithout& keepWithout = {});
// The reason a save gives where files would be left out and none may be.
QString leftOutText(const QList<EmbeddedFileNote>& leftOut);

}  // namespace docfile
