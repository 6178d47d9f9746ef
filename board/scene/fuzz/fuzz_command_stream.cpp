// Feeds arbitrary bytes to the recording reader of a page holding a few
// objects of known ids, so the steps read find what they name: the steps
// that come back are replayed (all undone, all applied again) and written
// again.
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <cstdint>
#include <memory>

#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/scene/fuzz/fuzz_page_fixture.h"
#include "board/scene/fuzz/fuzz_page_objects.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzpage::setUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  {
    PageScene page;
    fuzzpage::addKnownObjects(&page);
    BoardDataStream in(bytes);
    page.recorder()->read(in);
    page.startPlayback();
    page.stopPlayback();
    QByteArray again;
    BoardDataStream out(&again, QIODevice::WriteOnly);
    page.recorder()->write(out);
  }
  fuzzpage::cleanUp();
  return 0;
}
