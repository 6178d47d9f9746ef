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
#include "board/objects/math_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"

// The web engine and fontconfig keep caches in memory they no longer point
// to; leaks of our own objects are still reported (allocated from our code).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Media records restore their files under the temporary folder: a folder
  // of this run's own, emptied after every input.
  QByteArray scratch = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zev-fuzz-XXXXXX"));
  if (::mkdtemp(scratch.data())) {
    qputenv("TMPDIR", scratch);
    static const QString folder = QFile::decodeName(scratch);
    std::atexit([] { QDir(folder).removeRecursively(); });
  }
  // Kept for the whole run (and reachable, so not a leak at exit).
  static QApplication* app = new QApplication(*argc, *argv);
  (void)app;
  // The web engine, the media player and the fonts set up process-wide
  // caches on first use; made here, before any input, so that leak checking
  // does not blame them on one.
  for (int type : {int(MathObjectType), int(UrlObjectType), int(FlashObjectType), int(VideoObjectType),
                   int(AudioObjectType), int(TextObjectType), int(LinkerObjectType)}) {
    std::unique_ptr<BaseObject> object(createObject(type));
    if (auto* math = qobject_cast<MathObject*>(object.get())) {
      math->setMathML(QStringLiteral("<math><mfrac><mi>a</mi><mn>2</mn></mfrac></math>"));
    }
    QByteArray bytes;
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    writeObject(out, object.get());
    BoardDataStream in(bytes);
    std::unique_ptr<BaseObject> again(readObject(in));
  }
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
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const QString restored = privateTempRoot();
  if (!restored.isEmpty()) QDir(restored).removeRecursively();
  return 0;
}
