// norvash_simframe: runs a simulated touch frame on the simulated HID bus, so
// the tools can be tried without a frame. Runs until SIGINT or SIGTERM.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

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
               "  --verbose                  print each request and the replies\n"
               "Commands on standard input, one per line (numbers decimal or 0x hex):\n"
               "  hotkey ZONE [ACTION]       a hotkey press (action 1 by default)\n"
               "  touch X Y                  a touch at a device point (zone lookup)\n"
               "  point STATE X Y            a point while zones are positioned\n"
               "  pen S1 .. S6               pen-box slot states (sent as a report)\n"
               "  raw BYTE ...               any input report\n"
               "  unplug | plug | status | help | quit\n");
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

bool ParseNumber(const std::string& s, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno || !end || *end || end == s.c_str() || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// Runs one command line; false for "quit".
bool RunCommand(simframe::SimulatedFrame& frame, const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return true;
  std::vector<long> n;
  for (std::string word; in >> word;) {
    long v = 0;
    if (!ParseNumber(word, 0xFFFF, &v)) {
      std::printf("error: not a number: %s\n", word.c_str());
      return true;
    }
    n.push_back(v);
  }
  auto want = [&](size_t lo, size_t hi, long max) {
    if (n.size() < lo || n.size() > hi) return false;
    for (long v : n) {
      if (v > max) return false;
    }
    return true;
  };
  bool ok = true;
  const char* note = nullptr;  // said instead of "ok"
  if (cmd == "quit" || cmd == "exit") {
    return false;
  } else if (cmd == "help") {
    Usage(stdout);
  } else if (cmd == "hotkey" && want(1, 2, 0xFF)) {
    frame.PressHotkey(uint8_t(n[0]), uint8_t(n.size() > 1 ? n[1] : 1), 0, 0);
  } else if (cmd == "touch" && want(2, 2, 0xFFFF)) {
    if (!frame.TouchAt(uint16_t(n[0]), uint16_t(n[1]))) note = "no active zone there: nothing sent";
  } else if (cmd == "point" && want(3, 3, 0xFFFF) && n[0] <= 0xFF) {
    if (!frame.SendCalibrationPoint(uint8_t(n[0]), uint16_t(n[1]), uint16_t(n[2])))
      note = "not positioning zones: nothing sent";
  } else if (cmd == "pen" && want(1, 6, 0xFF)) {
    frame.SetPenSlots(std::vector<uint8_t>(n.begin(), n.end()));
  } else if (cmd == "raw" && want(1, simframe::kReportSize, 0xFF)) {
    const std::vector<uint8_t> bytes(n.begin(), n.end());
    frame.Inject(bytes.data(), bytes.size());
  } else if (cmd == "unplug" && n.empty()) {
    frame.Unplug();
  } else if (cmd == "plug" && n.empty()) {
    frame.Plug();
  } else if (cmd == "status" && n.empty()) {
    frame.WaitIdle(2000);  // an unplug or plug just asked for has happened
    frame.WithModel([&](simframe::FrameModel& m) {
      const auto id = m.CurrentIdentity();
      std::printf("%s %04x:%04x version %04x, %s; touch mode %d, test mode %d, output mode %d, "
                  "rotation %d, reverse %d, calibration mode %d%s, zones %s%s, requests %zu\n",
                  m.mode() == simframe::FrameModel::Mode::Bootloader ? "bootloader" : "application",
                  id.vendorId, id.productId, id.versionNumber,
                  frame.Plugged() ? "plugged" : "unplugged", m.touchMode(), m.testMode() ? 1 : 0,
                  m.outputMode(), m.rotation(), m.reverse(), m.calibrationMode(),
                  m.inCalibration() ? " (calibrating)" : "", m.hotkeysOn() ? "on" : "off",
                  m.positioning() ? " (positioning)" : "", m.log().size());
    });
  } else {
    ok = false;
  }
  std::printf("%s\n", !ok ? "error: unknown command or wrong arguments (try help)" : note ? note : "ok");
  std::fflush(stdout);
  return true;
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

  // Block the stop signals before any thread starts, so that only the signalfd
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

  // Runs until a stop signal or "quit". Standard input carries commands;
  // at its end (or when it cannot be read) only the signals count.
  signal(SIGTTIN, SIG_IGN);  // a background job then reads EIO instead of stopping
  const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::fprintf(stderr, "norvash_simframe: signalfd: %s\n", std::strerror(errno));
    return 1;
  }
  bool readCommands = true;
  std::string pending;
  for (bool running = true; running;) {
    struct pollfd fds[2] = {{sigFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, readCommands ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (!readCommands || fds[1].revents == 0) continue;
    char buf[512];
    const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      readCommands = false;
      continue;
    }
    pending.append(buf, size_t(got));
    for (size_t nl; running && (nl = pending.find('\n')) != std::string::npos;) {
      running = RunCommand(*frame, pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    if (pending.size() > 4096) pending.clear();  // no line is that long
  }
  ::close(sigFd);
  frame.reset();
  std::printf("norvash_simframe: stopped\n");
  return 0;
}
