// Phone datagrams from two loopback sources through the parser, the pairing
// and the picture reassembly (see phone_run.h for the input's form).
#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>

#include "board/classroom/phone/fuzz/phone_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QApplication(*argc, *argv);
  // Refusals and image reader complaints are expected here by the thousand.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  phonefuzz::runPhoneDatagrams(data, size);
  return 0;
}
