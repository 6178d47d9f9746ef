// Feeds arbitrary bytes to the page reader, as a document or a classroom
// page would: the page that comes back (whole, or cut short where the record
// broke off) replays its recording to the end and is written again, both
// ways.
#include <cstdint>
#include <memory>

#include "board/scene/fuzz/fuzz_page_fixture.h"
#include "board/scene/page_scene.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzpage::setUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  {
    BoardDataStream in(bytes);
    std::unique_ptr<PageScene> page(readPage(in, nullptr));
    // Undo every recorded step, then apply them all again.
    page->startPlayback();
    page->stopPlayback();
    QByteArray again;
    BoardDataStream out(&again, QIODevice::WriteOnly);
    writePage(out, page.get());
    page->writeForSending(out);
  }
  fuzzpage::cleanUp();
  return 0;
}
