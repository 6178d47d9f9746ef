// One input of each page fuzzer, as the fuzz targets and the seed test run
// it; the fuzzers then end the input with fuzzqt::finishInput.
#pragma once

#include <QtCore/QByteArray>

#include <memory>

#include "board/objects/common/safe_stream.h"
#include "board/scene/fuzz/fuzz_page_objects.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"

namespace fuzzpage {

// The bytes as a page record: the page that comes back (whole, or cut short
// where the record broke off) replays its recording to the end and is
// written again, both ways.
inline void runPageRecord(const QByteArray& bytes) {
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

// The bytes as the recording of a page holding the known objects: the steps
// that come back are replayed (all undone, all applied again) and written
// again.
inline void runCommandStream(const QByteArray& bytes) {
  PageScene page;
  addKnownObjects(&page);
  BoardDataStream in(bytes);
  page.recorder()->read(in);
  page.startPlayback();
  page.stopPlayback();
  QByteArray again;
  BoardDataStream out(&again, QIODevice::WriteOnly);
  page.recorder()->write(out);
}

}  // namespace fuzzpage
