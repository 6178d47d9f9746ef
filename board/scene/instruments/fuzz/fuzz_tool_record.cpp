// Feeds arbitrary bytes to the six instrument readers, as a page record
// would: the first byte picks the instrument (101 to 106), the rest is its
// record. Every instrument that comes back is written again.
#include <QtWidgets/QApplication>

#include <cstdint>
#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/scene/base_tool.h"
#include "board/scene/instruments/instruments.h"

// Font set-up keeps caches that leak checking would blame on an input.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(*argc, *argv);  // kept for the whole run
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int id = 101 + data[0] % 6;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1), int(size - 1));
  BoardDataStream in(bytes);
  int dropped = 0;
  std::unique_ptr<BaseTool> tool(readInstrument(in, id, &dropped));
  if (tool) {
    QByteArray out;
    BoardDataStream s(&out, QIODevice::WriteOnly);
    tool->write(s);
  }
  return 0;
}
