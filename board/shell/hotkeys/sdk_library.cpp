/*
 * Opens the device library with dlopen from a given folder and wraps the handle, so lookups and
 * unloading go through SdkLibrary.
 */
#include "board/shell/hotkeys/sdk_library.h"

#include <dlfcn.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace hotkeys {
namespace {

class DlopenLibrary : public SdkLibrary {
 public:
  explicit DlopenLibrary(void* handle) : handle_(handle) {}
  ~DlopenLibrary() override { unload(); }
  void* symbol(const char* name) override { return handle_ ? ::dlsym(handle_, name) : nullptr; }
  void unload() override {
    // Clearing the handle makes a second unload do nothing, such as the destructor's after an
    // explicit one.
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<SdkLibrary> loadSdkLibrary(const QString& folder, QString* error) {
  void* handle = nullptr;
  const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(kSdkFileName));
  if (QFileInfo(path).isAbsolute()) {
    handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
      const char* e = ::dlerror();
      *error = QString::fromLocal8Bit(e ? e : "cannot be loaded");
    }
  }
  // Returned even when dlopen failed; the null handle then makes every symbol null.
  return std::make_unique<DlopenLibrary>(handle);
}

}  // namespace hotkeys
