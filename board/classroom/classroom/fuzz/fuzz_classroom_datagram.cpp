// Received classroom datagrams: several per input, each from one of four
// loopback sources, through the decoder, the reassembler and the payload
// readers (see datagram_run.h for the input's form), and through the teacher
// panel's and the student dialog's handlers, joined or not, granted or not
// (see peers_run.h).
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>

#include "board/classroom/classroom/fuzz/datagram_run.h"
#include "board/classroom/classroom/fuzz/peers_run.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/fuzz/fuzz_qt_setup.h"
#include "platform/prompts/fake_prompts.h"

namespace {
QGraphicsView* view = nullptr;
FakePrompts* fakePrompts = nullptr;  // notices are held, never shown
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzqt::startApplication(argc, argv);
  view = new QGraphicsView;
  fakePrompts = new FakePrompts;
  setPrompts(fakePrompts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A smaller cap keeps a run's memory to what an input could really carry.
  classroom::Reassembler::Limits limits;
  limits.maxTotal = 4 * 1024 * 1024;
  classroomfuzz::runDatagrams(data, size, view, limits);
  classroomfuzz::runPeers(data, size);
  fakePrompts->requests.clear();
  // Pages and players hand some of their parts to the event loop to delete.
  fuzzqt::finishInput();
  return 0;
}
