// norvash_simframe: runs a simulated touch frame on the simulated HID bus, so
// the tools can be tried without a frame. Runs until SIGINT or SIGTERM.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/sim/simulated_frame.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: norvash_simframe [options] [DIR]\n"
               "Runs a simulated touch frame in DIR (default: $NORVASH_SIM_HID).\n"
               "DIR is created (mode 0700) when missing; it must belong to you and\n"
               "not be writable by group or others.\n"
               "  --name NAME                device name in DIR (default frame)\n"
               "  --vid HEX, --pid HEX       USB vendor and product id (default 1101, 0001)\n"
               "  --version HEX              firmware and HID version (default 0216)\n"
               "  --bootloader-version HEX   HID version of the bootloader (default 1606)\n"
               "  --model TEXT               model text\n"
               "  --pen-slots 4|6            pen-box slots (default 6)\n"
               "  --verbose                  print each request and the replies\n");
}

bool ParseHex16(const char* s, uint16_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 16);
  if (errno || !end || *end || end == s || v > 0xFFFF) return false;
  *out = uint16_t(v);
  return true;
}

void PrintBytes(const char* tag, const uint8_t* b, size_t n) {
  std::printf("%s", tag);
  size_t last = n;
  while (last > 3 && b[last - 1] == 0) --last;  // trailing zeros say nothing
  for (size_t i = 0; i < last; ++i) std::printf(" %02X", b[i]);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  simframe::FrameInfo info;
  std::string name = "frame";
  std::string dir;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* opt) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "norvash_simframe: %s needs a value\n", opt);
        std::exit(2);
      }
      return argv[++i];
    };
    auto hex = [&](const char* opt, uint16_t* out) {
      if (!ParseHex16(value(opt), out)) {
        std::fprintf(stderr, "norvash_simframe: %s takes a hexadecimal number up to FFFF\n", opt);
        std::exit(2);
      }
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--name") {
      name = value("--name");
    } else if (a == "--vid") {
      hex("--vid", &info.vendorId);
    } else if (a == "--pid") {
      hex("--pid", &info.productId);
    } else if (a == "--version") {
      hex("--version", &info.firmwareVersion);
      info.hidVersion = info.firmwareVersion;
    } else if (a == "--bootloader-version") {
      hex("--bootloader-version", &info.bootloaderVersion);
    } else if (a == "--model") {
      info.model = value("--model");
    } else if (a == "--pen-slots") {
      const std::string v = value("--pen-slots");
      if (v != "4" && v != "6") {
        std::fprintf(stderr, "norvash_simframe: --pen-slots takes 4 or 6\n");
        return 2;
      }
      info.penSlots = std::atoi(v.c_str());
    } else if (a == "--verbose") {
      verbose = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "norvash_simframe: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    } else if (dir.empty()) {
      dir = a;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (dir.empty()) {
    const char* env = std::getenv("NORVASH_SIM_HID");
    if (env) dir = env;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "norvash_simframe: no folder given and NORVASH_SIM_HID is not set\n");
    Usage(stderr);
    return 2;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "norvash_simframe: cannot create %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // Block the stop signals before any thread starts, so that only sigwait
  // below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto frame = simframe::SimulatedFrame::Start(dir, name, info);
  if (!frame) {
    std::fprintf(stderr,
                 "norvash_simframe: cannot start the frame in %s (the folder must be yours, "
                 "not writable by group or others, and the name free)\n",
                 dir.c_str());
    return 1;
  }
  if (verbose) {
    frame->SetObserver([](const uint8_t* req, size_t len, const std::vector<simframe::Report>& out) {
      PrintBytes("<-", req, len < simframe::kReportSize ? len : simframe::kReportSize);
      for (const simframe::Report& r : out) {
        if (r.kind == simframe::Report::Kind::Input) PrintBytes("->", r.data.data(), r.data.size());
        else if (r.kind == simframe::Report::Kind::Unplug) std::printf("-- unplug in %d ms\n", r.delayMs);
        else std::printf("-- plug as %04x:%04x in %d ms\n", r.identity.vendorId, r.identity.productId, r.delayMs);
      }
      std::fflush(stdout);
    });
  }
  std::printf("norvash_simframe: frame \"%s\" %04x:%04x running in %s\n", name.c_str(),
              info.vendorId, info.productId, dir.c_str());
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  frame.reset();
  std::printf("norvash_simframe: stopped\n");
  return 0;
}
