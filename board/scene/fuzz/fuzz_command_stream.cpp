// Feeds arbitrary bytes to the recording reader of a page holding a few
// objects of known ids, so the steps read find what they name (see
// fuzzpage::runCommandStream).
#include <cstdint>

#include "board/scene/fuzz/fuzz_page_fixture.h"
#include "board/scene/fuzz/fuzz_page_run.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzpage::setUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzpage::runCommandStream(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
  fuzzpage::cleanUp();
  return 0;
}
