/*
 * Sets up and tears down a private simulated HID bus. The constructor makes a temporary 0700
 * folder, builds the bus on it, installs it as the default and can export its path. The destructor
 * undoes these steps in reverse order.
 */
#include "testing/sim/sim_bus_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace simframe {

ScopedSimBus::ScopedSimBus(Env env) {
  std::error_code ec;
  std::string tmpl = std::filesystem::temp_directory_path(ec).string();
  if (ec || tmpl.empty()) tmpl = "/tmp";
  tmpl += "/norvash-sim-XXXXXX";
  // On failure dir_ and bus_ stay empty, so ok() is false and the destructor does nothing.
  if (!::mkdtemp(tmpl.data())) return;
  dir_ = tmpl;
  // mkdtemp already makes it 0700; say so in case of an odd umask policy.
  ::chmod(dir_.c_str(), 0700);
  bus_ = platform::MakeSimulatedHidBus(dir_);
  if (!bus_) return;
  platform::SetDefaultHidBusForTesting(bus_.get());
  if (env == Env::Set) {
    if (const char* old = ::getenv("NORVASH_SIM_HID")) oldEnv_ = old;
    ::setenv("NORVASH_SIM_HID", dir_.c_str(), 1);
    envSet_ = true;
  }
}

ScopedSimBus::~ScopedSimBus() {
  if (bus_) platform::SetDefaultHidBusForTesting(nullptr);
  if (envSet_) {
    if (oldEnv_) ::setenv("NORVASH_SIM_HID", oldEnv_->c_str(), 1);
    else ::unsetenv("NORVASH_SIM_HID");
  }
  bus_.reset();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

}  // namespace simframe
