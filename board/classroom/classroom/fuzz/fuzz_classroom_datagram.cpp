// Received classroom datagrams: several per input, each from one of four
// loopback sources, through the decoder, the reassembler and the payload
// readers (see datagram_run.h for the input's form).
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>

#include "board/classroom/classroom/fuzz/datagram_run.h"

namespace {

QGraphicsView* view() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_classroom_datagram";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
  static QGraphicsView* v = new QGraphicsView;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small caps keep a run's memory to what the input could really carry.
  classroom::Reassembler::Limits limits;
  limits.maxTotal = 4 * 1024 * 1024;
  classroomfuzz::runDatagrams(data, size, view(), limits);
  return 0;
}
