// Set-up shared by the fuzzers that read board objects: an offscreen
// application and a scratch folder for restored media files. Include it in
// one source per fuzzer (it defines the leak suppressions).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <stdlib.h>

#include <cstdlib>
#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/fuzz/fuzz_input_end.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/math_object.h"
#include "board/objects/object_factory.h"

// The web engine and fontconfig keep caches in memory they no longer point
// to, and glib's own start-up (when the library is loaded) leaves a block
// unreferenced; leaks of our own objects are still reported (allocated from
// our code).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt5WebKit.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\n";
}

namespace fuzzqt {

inline void startApplication(int* argc, char*** argv) {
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
}

// The web engine, the media player and the fonts set up process-wide caches
// on first use; made before any input, so that leak checking does not blame
// them on one.
inline void warmObjectCaches() {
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
}

}  // namespace fuzzqt
