// The device library as the board binds it: loaded once by absolute path,
// each export looked up by name where it is used. Tests put a table of their
// own functions in its place.
#pragma once

#include <QtCore/QString>

#include <map>
#include <memory>
#include <string>

#include "NorvashSDK.h"

namespace hotkeys {

class SdkLibrary {
 public:
  virtual ~SdkLibrary() = default;
  // The export of that name, or null (missing, or the library is not loaded).
  virtual void* symbol(const char* name) = 0;
  // Unloads; every symbol is null afterwards. No callback runs once it returns.
  virtual void unload() = 0;

  template <typename Fn>
  Fn bind(const char* name) {
    return reinterpret_cast<Fn>(symbol(name));
  }
};

// The library's file name inside the program folder.
inline constexpr char kSdkFileName[] = "libNorvashSDK.so";

// dlopen of `folder` + "/libNorvashSDK.so", never a bare name that the
// loader would search for. A library that does not load gives an object
// whose symbols are all null; *error then says why.
std::unique_ptr<SdkLibrary> loadSdkLibrary(const QString& folder, QString* error = nullptr);

// A table of functions by export name.
class FunctionTableLibrary : public SdkLibrary {
 public:
  explicit FunctionTableLibrary(std::map<std::string, void*> functions)
      : functions_(std::move(functions)) {}
  void* symbol(const char* name) override {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second;
  }
  void unload() override {
    functions_.clear();
    ++unloads;
  }
  int unloads = 0;

 private:
  std::map<std::string, void*> functions_;
};

}  // namespace hotkeys
