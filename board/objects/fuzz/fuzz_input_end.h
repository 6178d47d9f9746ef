// What the fuzzers that read board objects do after every input, apart from
// their set-up (fuzz_qt_setup.h) so that tests can run an input the same way.
#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"

namespace fuzzqt {

// What was handed to the event loop to delete, the files restored from the
// input, and its ids: an input that leaves memory behind has the fuzzer look
// for leaks after it (a scan of the whole process), and the ids in use would
// grow by every object each input made.
inline void finishInput() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // What is in the folder, not the folder: making and removing it for every
  // input cost more than most inputs.
  const QString restored = privateTempRoot();
  if (!restored.isEmpty()) {
    const QDir folder(restored);
    for (const QFileInfo& entry :
         folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
      if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
      else QFile::remove(entry.filePath());
    }
  }
  forgetIds();
}

}  // namespace fuzzqt
