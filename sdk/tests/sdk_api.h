// The library as a host sees it: loaded by absolute path with dlopen and
// bound by name, as the board binds it.
#pragma once

#include <dlfcn.h>

#include <string>

#include "NorvashSDK.h"

namespace sdktest {

// Unload clears handle but leaves the function pointers as they were; they must not be called
// again until Load succeeds.
struct SdkApi {
  void* handle = nullptr;
  // Holds dlerror's text, or one " missing" and a name for each export that dlsym did not find.
  std::string error;

  PFN_DLLGetDeviceInfo GetDeviceInfo = nullptr;
  PFN_DLLGetHotKeyInfo GetHotKeyInfo = nullptr;
  PFN_DLLSetHotKeyInfo SetHotKeyInfo = nullptr;
  PFN_DLLVoidCommand OpenHotKey = nullptr;
  PFN_DLLVoidCommand CloseHotKey = nullptr;
  PFN_DLLVoidCommand StartHotKeyCal = nullptr;
  PFN_DLLVoidCommand StopHotKeyCal = nullptr;
  PFN_DLLSetHotKeyCallBack SetHotKeyCallBack = nullptr;
  PFN_DLLSetHotKeyCalPointCallBack SetHotKeyCalPointCallBack = nullptr;
  PFN_DLLSetPenStatusCallBack SetPenStatusCallBack = nullptr;
  PFN_DLLGetPenStatus GetPenStatus = nullptr;
  PFN_DLLGetCalibrationMode GetCalibrationMode = nullptr;
  PFN_DLLSetCalibrationMode SetCalibrationMode = nullptr;
  PFN_DLLVoidCommand ResetCalibration = nullptr;
  PFN_DLLDeviceCalibration DeviceCalibration = nullptr;
  // The nine-point adjuster has the same signature as the two-point one.
  PFN_DLLDeviceCalibration DeviceCalibration9 = nullptr;
  PFN_DLLVoidCommand SaveCalibration = nullptr;
  PFN_DLLVoidCommand SaveCalibration9 = nullptr;
  PFN_DLLVoidCommand StartCalibration = nullptr;
  PFN_DLLVoidCommand EndCalibration = nullptr;

  // True when the library was loaded and every export was found.
  bool Load(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here. RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = ::dlerror();
      error = e ? e : "dlopen failed";
      return false;
    }
    bool ok = true;
    // Casts to the exact pointer type of the member passed in. Binding continues after a miss, so
    // error lists every missing name.
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
      if (!fn) {
        error += std::string(" missing ") + name;
        ok = false;
      }
    };
    bind(GetDeviceInfo, "DLLGetDeviceInfo");
    bind(GetHotKeyInfo, "DLLGetHotKeyInfo");
    bind(SetHotKeyInfo, "DLLSetHotKeyInfo");
    bind(OpenHotKey, "DLLOpenHotKey");
    bind(CloseHotKey, "DLLCloseHotKey");
    bind(StartHotKeyCal, "DLLStartHotKeyCal");
    bind(StopHotKeyCal, "DLLStopHotKeyCal");
    bind(SetHotKeyCallBack, "DLLSetHotKeyCallBack");
    bind(SetHotKeyCalPointCallBack, "DLLSetHotKeyCalPointCallBack");
    bind(SetPenStatusCallBack, "DLLSetPenStatusCallBack");
    bind(GetPenStatus, "DLLGetPenStatus");
    bind(GetCalibrationMode, "DLLGetCalibrationMode");
    bind(SetCalibrationMode, "DLLSetCalibrationMode");
    bind(ResetCalibration, "DLLResetCalibration");
    bind(DeviceCalibration, "DLLDeviceCalibration");
    bind(DeviceCalibration9, "DLLDeviceCalibration9");
    bind(SaveCalibration, "DLLSaveCalibration");
    bind(SaveCalibration9, "DLLSaveCalibration9");
    bind(StartCalibration, "DLLStartCalibration");
    bind(EndCalibration, "DLLEndCalibration");
    return ok;
  }

  // dlclose; true when it succeeded.
  bool Unload() {
    // With nothing loaded, Unload counts as success, so calling it twice is harmless.
    if (!handle) return true;
    // dlclose returns 0 on success; handle is dropped either way.
    const int rc = ::dlclose(handle);
    handle = nullptr;
    return rc == 0;
  }

  // Whether the library is still mapped into the process.
  static bool StillLoaded(const std::string& path) {
    // RTLD_NOLOAD returns a handle only if the library is already mapped. That handle raises the
    // reference count, so the dlclose below releases it.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    ::dlclose(h);
    return true;
  }
};

}  // namespace sdktest
