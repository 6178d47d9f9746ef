// Set-up shared by the page fuzzers (see fuzz_qt_setup.h).
#pragma once

#include "board/objects/fuzz/fuzz_qt_setup.h"

namespace fuzzpage {

inline void setUp(int* argc, char*** argv) {
  fuzzqt::startApplication(argc, argv);
  fuzzqt::warmObjectCaches();
}

inline void cleanUp() { fuzzqt::finishInput(); }

}  // namespace fuzzpage
