// Received classroom datagrams: several per input, each from one of four
// loopback sources, through the decoder, the reassembler and the payload
// readers (see datagram_run.h for the input's form).
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>

#include "board/classroom/classroom/fuzz/datagram_run.h"
#include "board/objects/common/safe_stream.h"

// The web engine and fontconfig keep caches in memory they no longer point
// to; leaks of our own objects are still reported (allocated from our code).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\nleak:libfontconfig.so\n";
}

namespace {
QGraphicsView* view = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Media records restore their files under the temporary folder: a folder
  // of this run's own, emptied after every input.
  QByteArray scratch = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zev-fuzz-XXXXXX"));
  if (::mkdtemp(scratch.data())) {
    qputenv("TMPDIR", scratch);
    static const QString folder = QFile::decodeName(scratch);
    std::atexit([] { QDir(folder).removeRecursively(); });
  }
  // Kept for the whole run (and reachable, so not a leak at exit).
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  view = new QGraphicsView;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller cap keeps a run's memory to what an input could really carry.
  classroom::Reassembler::Limits limits;
  limits.maxTotal = 4 * 1024 * 1024;
  classroomfuzz::runDatagrams(data, size, view, limits);
  // Pages and players hand some of their parts to the event loop to delete.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QString restored = privateTempRoot();
  if (!restored.isEmpty()) QDir(restored).removeRecursively();
  return 0;
}
