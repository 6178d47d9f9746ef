// Feeds arbitrary bytes to readObject, as a page record, the clipboard or a
// classroom datagram would: objects are read one after another until the
// stream fails (a dropped one is passed over), and every object that comes back is written again. (Painting
// damaged objects is covered by the unit tests; font set-up inside the
// toolkit keeps caches that leak checking would blame on an input.)
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/fuzz/fuzz_qt_setup.h"
#include "board/objects/math_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzqt::startApplication(argc, argv);
  fuzzqt::warmObjectCaches();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  BoardDataStream in(bytes);
  // A dropped object leaves the stream Ok and the next one is read, as a page does.
  for (int i = 0; i < 8 && ok(in) && !in.atEnd(); ++i) {
    BaseObject* object = readObject(in);
    if (!object) continue;
    QByteArray again;
    BoardDataStream out(&again, QIODevice::WriteOnly);
    writeObject(out, object);
    deleteObjectTree(object);
  }
  // Pages and players hand some of their parts to the event loop to delete.
  fuzzqt::finishInput();
  return 0;
}
