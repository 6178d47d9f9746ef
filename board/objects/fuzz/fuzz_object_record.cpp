// Feeds arbitrary bytes to readObject, as a page record, the clipboard or a
// classroom datagram would: objects are read one after another until the
// stream fails, and every object that comes back is written again. (Painting
// damaged objects is covered by the unit tests; font set-up inside the
// toolkit keeps caches that leak checking would blame on an input.)
#include <QtWidgets/QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept for the whole run (and reachable, so not a leak at exit).
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  BoardDataStream in(bytes);
  for (int i = 0; i < 8 && ok(in) && !in.atEnd(); ++i) {
    std::unique_ptr<BaseObject> object(readObject(in));
    if (!object) break;
    QByteArray again;
    BoardDataStream out(&again, QIODevice::WriteOnly);
    writeObject(out, object.get());
  }
  return 0;
}
