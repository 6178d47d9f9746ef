// Feeds arbitrary bytes to the document reader, as Open would: the pages
// that come back (whole, or the last cut short) are written again as a
// document and freed.
#include <QtCore/QBuffer>

#include <cstdint>

#include "board/objects/common/safe_stream.h"
#include "board/scene/fuzz/fuzz_page_fixture.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/document_file.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzpage::setUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), int(size));
    buffer.open(QIODevice::ReadOnly);
    docfile::ReadResult read = docfile::readDocument(&buffer, nullptr);
    if (read.refused() && !read.pages.isEmpty()) __builtin_trap();  // a refused file builds nothing
    if (!read.refused()) {
      QByteArray again;
      BoardDataStream out(&again, QIODevice::WriteOnly);
      docfile::writeDocument(out, read.savedSize, read.pages);
    }
    qDeleteAll(read.pages);
  }
  fuzzpage::cleanUp();
  return 0;
}
