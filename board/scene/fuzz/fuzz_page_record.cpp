// Feeds arbitrary bytes to the page reader, as a document or a classroom
// page would (see fuzzpage::runPageRecord).
#include <cstdint>

#include "board/scene/fuzz/fuzz_page_fixture.h"
#include "board/scene/fuzz/fuzz_page_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzpage::setUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzpage::runPageRecord(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
  fuzzpage::cleanUp();
  return 0;
}
