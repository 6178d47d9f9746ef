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
#include "board/objects/fuzz/fuzz_qt_setup.h"

namespace {
QGraphicsView* view = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzqt::startApplication(argc, argv);
  view = new QGraphicsView;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller cap keeps a run's memory to what an input could really carry.
  classroom::Reassembler::Limits limits;
  limits.maxTotal = 4 * 1024 * 1024;
  classroomfuzz::runDatagrams(data, size, view, limits);
  // Pages and players hand some of their parts to the event loop to delete.
  fuzzqt::finishInput();
  return 0;
}
