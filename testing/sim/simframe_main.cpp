// norvash_simframe: runs a simulated touch frame on the simulated HID bus, so
// the tools can be tried without a frame. Runs until SIGINT or SIGTERM.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim/simulated_frame.h"

namespace {

// The help text is printed for --help, after bad arguments, and as the answer to the help command;
// its command list names the words that RunCommand and RunKnobCommand accept.
const char kUsage[] =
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
    "  --seed N                   seed of the scan noise (default 1)\n"
    "  --still                    scan values without noise\n"
    "  --shared-node              all collections behind one node, as hidraw\n"
    "  --screen WxH               the screen the frame is on (default 1920x1080): its\n"
    "                             factory 2-point record fits it\n"
    "  --control FIFO             also read commands from FIFO (made mode 0600); a line\n"
    "                             \"@ANSWER COMMAND...\" gets its answer in the FIFO ANSWER,\n"
    "                             ending with \"end ok\" or \"end error\"\n"
    "  --verbose                  print each request and the replies\n"
    "Commands on standard input, one per line (numbers decimal or 0x hex):\n"
    "  hotkey ZONE [ACTION]       a hotkey press (action 1 by default)\n"
    "  touch X Y                  a touch at a device point (zone lookup)\n"
    "  point STATE X Y            a point while zones are positioned\n"
    "  pen S1 .. S6               pen-box slots as the tool shows them (1-256; 2 shows the\n"
    "                             grey pen); the report carries each value - 1\n"
    "  contact X Y [ID [UP]]      a contact on the touch collection (0..32767)\n"
    "  mouse DX DY [BUTTONS]      a pointer report on the mouse collection (-127..127)\n"
    "  flood COUNT                COUNT touch reports at full rate\n"
    "  raw BYTE ...               any input report\n"
    "  noise on|off [SEED]        scan values vary from read to read\n"
    "  shift X|Y CHANNEL [off]    a receiver out of line reads 2\n"
    "  shade X Y | shade off      a finger shades the scan around these channels\n"
    "  fault GROUP SUB [drop] [delay MS] [status S] [echo] [dup N] [unplug] [times N]\n"
    "                             fault knobs of an application request (FD)\n"
    "  bootfault SUB ...          the same for a bootloader request (FB A0 SUB)\n"
    "  clearfaults                every request normal again\n"
    "  refuse on|off              host writes fail\n"
    "  failblock K|off            the K-th firmware block is not answered\n"
    "  rejectimage on|off         the bootloader refuses announcements\n"
    "  unplug | plug | status | help | quit\n";

void Usage(FILE* to) { std::fputs(kUsage, to); }

// Accepts only a whole hexadecimal string up to FFFF, so "0216" gives 0x216. Trailing characters,
// an empty string or overflow return false and leave *out untouched, so "12g" fails.
bool ParseHex16(const char* s, uint16_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(s, &end, 16);
  if (errno || !end || *end || end == s || v > 0xFFFF) return false;
  *out = uint16_t(v);
  return true;
}

// Prints the tag, then the bytes in hex with trailing zero bytes cut, but it always keeps the
// first three (or all n when fewer). For example, the five bytes 01 02 00 00 00 print as " 01 02
// 00".
void PrintBytes(const char* tag, const uint8_t* b, size_t n) {
  std::printf("%s", tag);
  size_t last = n;
  while (last > 3 && b[last - 1] == 0) --last;  // trailing zeros say nothing
  for (size_t i = 0; i < last; ++i) std::printf(" %02X", b[i]);
  std::printf("\n");
}

// Base 0 lets in decimal, 0x hex and leading-zero octal, so "0x10" gives 16 and "010" gives 8.
// Negative values, trailing text and values above max are refused.
bool ParseNumber(const std::string& s, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 0);
  if (errno || !end || *end || end == s.c_str() || v < 0 || v > max) return false;
  *out = v;
  return true;
}

constexpr char kUnknown[] = "error: unknown command or wrong arguments (try help)";

// Maps on or 1 to true and off or 0 to false; any other word returns false and leaves *on as it
// was.
bool OnOff(const std::string& w, bool* on) {
  if (w == "on" || w == "1") *on = true;
  else if (w == "off" || w == "0") *on = false;
  else return false;
  return true;
}

// Commands with words as well as numbers: the fault knobs, the scan motion
// and the mouse (signed). True when `cmd` was one of them (answered here).
bool RunKnobCommand(simframe::SimulatedFrame& frame, const std::string& cmd,
                    const std::vector<std::string>& w, std::string& answer) {
  // Follows the same parsing rule as ParseNumber but adds a lower bound, so signed values such as
  // mouse deltas parse.
  auto num = [](const std::string& s, long lo, long hi, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (errno || !end || *end || end == s.c_str() || v < lo || v > hi) return false;
    *out = v;
    return true;
  };
  // ok turns false on any bad argument; note, when set, is answered in place of "ok".
  bool ok = true;
  const char* note = nullptr;
  if (cmd == "mouse") {
    long dx = 0, dy = 0, buttons = 0;
    ok = (w.size() == 2 || w.size() == 3) && num(w[0], -127, 127, &dx) && num(w[1], -127, 127, &dy) &&
         (w.size() < 3 || num(w[2], 0, 0xFF, &buttons));
    // A false result from MousePointer gets a note rather than an error.
    if (ok && !frame.MousePointer(uint8_t(buttons), int8_t(dx), int8_t(dy)))
      note = "in the bootloader: nothing sent";
  } else if (cmd == "noise") {
    bool on = false;
    long seed = 1;
    ok = !w.empty() && w.size() <= 2 && OnOff(w[0], &on) &&
         (w.size() < 2 || num(w[1], 0, 0x7FFFFFFF, &seed));
    if (ok) {
      frame.WithModel([&](simframe::FrameModel& m) {
        simframe::ScanMotion s = m.scanMotion();
        s.noise = on;
        // Without a seed argument, the seed already in the model's scan motion is kept, because s
        // starts as a copy of scanMotion().
        if (w.size() > 1) s.seed = uint32_t(seed);
        m.SetScanMotion(s);
      });
    }
  } else if (cmd == "shift") {
    long ch = 0;
    // Two words mark the receiver as shifted; a third word "off" passes false to
    // SetReceiverShifted. Only X, x, Y and y are accepted as the axis.
    ok = (w.size() == 2 || (w.size() == 3 && w[2] == "off")) && (w[0] == "X" || w[0] == "x" ||
                                                                 w[0] == "Y" || w[0] == "y") &&
         num(w[1], 0, 0xFFFF, &ch);
    if (ok) {
      const bool x = w[0] == "X" || w[0] == "x";
      frame.WithModel([&](simframe::FrameModel& m) { m.SetReceiverShifted(x, int(ch), w.size() == 2); });
    }
  } else if (cmd == "shade") {
    long x = 0, y = 0;
    // "shade off" clears the scan touch; any other form needs exactly two channel numbers up to
    // 0xFFFF.
    if (w.size() == 1 && w[0] == "off") {
      frame.WithModel([](simframe::FrameModel& m) { m.SetScanTouch(std::nullopt); });
    } else {
      ok = w.size() == 2 && num(w[0], 0, 0xFFFF, &x) && num(w[1], 0, 0xFFFF, &y);
      if (ok) {
        frame.WithModel([&](simframe::FrameModel& m) {
          m.SetScanTouch(simframe::FrameModel::ScanTouch{int(x), int(y), 2});
        });
      }
    }
  } else if (cmd == "fault" || cmd == "bootfault") {
    const bool boot = cmd == "bootfault";
    // bootfault has no group word, so group stays 0xA0 and its first word is the sub; fault takes
    // the group and then the sub. For example, "fault 0x10 2 drop" keys (kAppReportId, 0x10, 2)
    // and "bootfault 2 drop" keys (kBootReportId, 0xA0, 2).
    long group = 0xA0, sub = 0;
    size_t i = 0;
    ok = w.size() >= (boot ? 1u : 2u);
    if (ok && !boot) ok = num(w[i++], 0, 0xFF, &group);
    if (ok) ok = num(w[i++], 0, 0xFF, &sub);
    simframe::FaultKnobs k;
    // Each remaining word is a knob. delay, status, dup, times and oversize take the next word as
    // their value. A missing or out-of-range value, or an unknown word, fails the whole command,
    // and then no fault is set.
    while (ok && i < w.size()) {
      const std::string& key = w[i++];
      long v = 0;
      // arg consumes the following word when there is one; with none left it returns false.
      auto arg = [&](long lo, long hi) { return i < w.size() && num(w[i++], lo, hi, &v); };
      if (key == "drop") k.dropReply = true;
      else if (key == "echo") k.echoRequest = true;
      else if (key == "unplug") k.unplugOnReceipt = true;
      else if (key == "delay" && arg(0, 60000)) k.delayMs = int(v);
      else if (key == "status" && arg(0, 0xFF)) k.status = uint8_t(v);
      else if (key == "dup" && arg(0, 100)) k.duplicates = int(v);
      else if (key == "times" && arg(-1, 1000000)) k.times = int(v);
      else if (key == "oversize" && arg(0, 0xFF)) k.oversizeCount = uint8_t(v);
      else ok = false;
    }
    if (ok) {
      // All knobs parsed from this line go in with one SetFault call and replace whatever that key
      // had before.
      frame.SetFault(simframe::RequestKey(boot ? simframe::kBootReportId : simframe::kAppReportId,
                                          uint8_t(group), uint8_t(sub)),
                     k);
    }
  } else if (cmd == "clearfaults") {
    // Besides the request faults, this also resets failblock, rejectimage and refuse; noise, shift
    // and shade stay as they are.
    ok = w.empty();
    if (ok) {
      frame.ClearFaults();
      frame.WithModel([](simframe::FrameModel& m) {
        m.SetFailBlock(std::nullopt);
        m.SetRejectAnnouncement(false);
      });
      frame.SetRefuseWrites(false);
    }
  } else if (cmd == "refuse") {
    bool on = false;
    ok = w.size() == 1 && OnOff(w[0], &on);
    if (ok) frame.SetRefuseWrites(on);
  } else if (cmd == "failblock") {
    long k = 0;
    // "off" clears the failing block; a number from 0 to 1000000 sets it.
    ok = w.size() == 1 && (w[0] == "off" || num(w[0], 0, 1000000, &k));
    if (ok) {
      frame.WithModel([&](simframe::FrameModel& m) {
        m.SetFailBlock(w[0] == "off" ? std::nullopt : std::optional<int>(int(k)));
      });
    }
  } else if (cmd == "rejectimage") {
    bool on = false;
    ok = w.size() == 1 && OnOff(w[0], &on);
    if (ok) frame.WithModel([&](simframe::FrameModel& m) { m.SetRejectAnnouncement(on); });
  } else {
    // Returning false passes the command on to RunCommand's numeric-only handling.
    return false;
  }
  // A parse failure takes precedence over any note.
  answer += !ok ? kUnknown : note ? note : "ok";
  return true;
}

// Runs one command line: its answer (the last line "ok", a note, or an
// error beginning "error:"); *quit for "quit".
std::string RunCommand(simframe::SimulatedFrame& frame, const std::string& line, bool* quit) {
  *quit = false;
  std::istringstream in(line);
  std::string cmd;
  // A blank line does nothing and answers "ok".
  if (!(in >> cmd)) return "ok";
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  std::string answer;
  // Knob commands take words and signed numbers, so they run before the rule below that every
  // argument is a number from 0 to 0xFFFF.
  if (RunKnobCommand(frame, cmd, words, answer)) return answer;
  std::vector<long> n;
  for (const std::string& word : words) {
    long v = 0;
    // Any word that is not such a number answers this error before the command is looked at, so
    // even "quit x" or "help x" fails here.
    if (!ParseNumber(word, 0xFFFF, &v)) return "error: not a number: " + word;
    n.push_back(v);
  }
  // want checks that there are lo to hi arguments and that every one is at most max. For example,
  // want(1, 2, 0xFF) takes "hotkey 3" and "hotkey 3 2" but refuses "hotkey 300".
  auto want = [&](size_t lo, size_t hi, long max) {
    if (n.size() < lo || n.size() > hi) return false;
    for (long v : n) {
      if (v > max) return false;
    }
    return true;
  };
  bool ok = true;
  const char* note = nullptr;  // said instead of "ok"
  // A command whose arguments fail want falls through the chain to the final else and gets the
  // unknown-command error.
  if (cmd == "quit" || cmd == "exit") {
    *quit = true;
    return "stopping";
  } else if (cmd == "help") {
    answer = kUsage;
  } else if (cmd == "hotkey" && want(1, 2, 0xFF)) {
    // Without an action argument the action is 1.
    frame.PressHotkey(uint8_t(n[0]), uint8_t(n.size() > 1 ? n[1] : 1), 0, 0);
  } else if (cmd == "touch" && want(2, 2, 0xFFFF)) {
    if (!frame.TouchAt(uint16_t(n[0]), uint16_t(n[1]))) note = "no active zone there: nothing sent";
  } else if (cmd == "point" && want(3, 3, 0xFFFF) && n[0] <= 0xFF) {
    if (!frame.SendCalibrationPoint(uint8_t(n[0]), uint16_t(n[1]), uint16_t(n[2])))
      note = "not positioning zones: nothing sent";
  } else if (cmd == "pen" && want(1, 6, 0x100) && std::find(n.begin(), n.end(), 0) == n.end()) {
    // Slot values as the tool shows them; the frame reports each less one.
    std::vector<uint8_t> bytes;
    // Slots are limited to 1..256, since 0 is refused above, so v - 1 always fits a byte: 256
    // becomes 0xFF and 1 becomes 0.
    for (long v : n) bytes.push_back(uint8_t(v - 1));
    frame.SetPenSlots(bytes);
  } else if (cmd == "contact" && want(2, 4, 0x7FFF) && (n.size() < 3 || n[2] <= 0xFF)) {
    // ID defaults to 0. A nonzero fourth argument passes false as the second argument; otherwise
    // true is passed.
    if (!frame.TouchContact(uint8_t(n.size() > 2 ? n[2] : 0), !(n.size() > 3 && n[3]),
                            uint16_t(n[0]), uint16_t(n[1])))
      note = "in the bootloader: nothing sent";
  } else if (cmd == "flood" && want(1, 1, 100000)) {
    // Each report is built by the model and sent straight away with SendNow. IDs cycle through
    // 0..9 and coordinates step by 97 and 61 modulo 0x8000, so i = 2 gives id 2 at (194, 122). An
    // empty result ends the flood early.
    for (long i = 0; i < n[0]; ++i) {
      const auto r = frame.WithModel([&](simframe::FrameModel& m) {
        return m.TouchContact(uint8_t(i % 10), true, uint16_t((i * 97) % 0x8000), uint16_t((i * 61) % 0x8000));
      });
      if (r.empty()) break;
      frame.SendNow(r[0].collection, r[0].data.data(), r[0].length);
    }
  } else if (cmd == "raw" && want(1, simframe::kReportSize, 0xFF)) {
    // From 1 to kReportSize byte values, each at most 0xFF, become one injected report.
    const std::vector<uint8_t> bytes(n.begin(), n.end());
    frame.Inject(bytes.data(), bytes.size());
  } else if (cmd == "unplug" && n.empty()) {
    frame.Unplug();
  } else if (cmd == "plug" && n.empty()) {
    frame.Plug();
  } else if (cmd == "status" && n.empty()) {
    frame.WaitIdle(2000);  // an unplug or plug just asked for has happened
    // The status line is built inside a single WithModel call, so all the model fields are read
    // together.
    frame.WithModel([&](simframe::FrameModel& m) {
      const auto id = m.CurrentIdentity();
      char text[512];
      // snprintf cuts the line at 511 characters if it were ever longer.
      std::snprintf(text, sizeof text,
                  "%s %04x:%04x version %04x, %s; touch mode %d, test mode %d, output mode %d, "
                  "rotation %d, reverse %d, calibration mode %d%s, zones %s%s, requests %zu\n",
                  m.mode() == simframe::FrameModel::Mode::Bootloader ? "bootloader" : "application",
                  id.vendorId, id.productId, id.versionNumber,
                  frame.Plugged() ? "plugged" : "unplugged", m.touchMode(), m.testMode() ? 1 : 0,
                  m.outputMode(), m.rotation(), m.reverse(), m.calibrationMode(),
                  m.inCalibration() ? " (calibrating)" : "", m.hotkeysOn() ? "on" : "off",
                  m.positioning() ? " (positioning)" : "", m.log().size());
      answer = text;
    });
  } else {
    ok = false;
  }
  if (!ok) return kUnknown;
  // help answers with the usage text alone, trailing newlines cut and no "ok". Every other answer
  // ends with the note or "ok", so status gives its line, a newline and then "ok".
  if (cmd == "help") return answer.substr(0, answer.find_last_not_of('\n') + 1);
  return answer + (note ? note : "ok");
}

// Writes a command's answer into the private FIFO the sender named, then
// the end line; a path that is not such a FIFO of ours gets nothing.
void Answer(const std::string& path, const std::string& text) {
  // With O_NONBLOCK, open fails at once when nobody has the FIFO open for reading. O_NOFOLLOW
  // refuses a final symbolic link, so only a sender already waiting on the named path is answered.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Only a FIFO owned by this effective user, with no group or other permission bits, is written
  // to; anything else is closed unwritten.
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
    // An answer starting with "error:" ends with "end error"; any other answer ends with "end ok".
    const bool failed = text.rfind("error:", 0) == 0;
    std::string all = text + "\nend " + (failed ? "error" : "ok") + "\n";
    // The sender reads as we write; a sender that stopped reading loses
    // the rest rather than holding the frame up.
    size_t done = 0;
    // idle counts consecutive would-block or interrupted writes, 10 ms apart, so a stalled reader
    // is given up after about one second. Any other write error stops the loop at once.
    for (int idle = 0; done < all.size() && idle < 100;) {
      const ssize_t w = ::write(fd, all.data() + done, all.size() - done);
      if (w > 0) {
        done += size_t(w);
        idle = 0;
      } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        ++idle;
        ::usleep(10000);
      } else {
        break;
      }
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  simframe::FrameInfo info;
  std::string name = "frame";
  std::string dir;
  bool verbose = false;
  bool noise = true;
  uint32_t seed = 1;
  std::string control;
  // Options and at most one folder argument may come in any order; a second non-option argument is
  // a usage error.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // value returns the argument after opt and advances i past it, exiting with status 2 when none
    // is left.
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
      // --version sets the firmware and the HID version to the same value.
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
    } else if (a == "--still") {
      noise = false;
    } else if (a == "--seed") {
      // --seed is read with base 0 and without checks, so text that is not a number gives 0.
      seed = uint32_t(std::strtoul(value("--seed"), nullptr, 0));
    } else if (a == "--shared-node") {
      info.sharedNode = true;
    } else if (a == "--screen") {
      const char* v = value("--screen");
      int w = 0, h = 0;
      char end = 0;
      // The trailing %c catches extra text: sscanf must fill exactly the two sizes, so "1920x1080"
      // passes and "1920x1080p" fails.
      if (std::sscanf(v, "%dx%d%c", &w, &h, &end) != 2 || w < 300 || h < 300 || w > 30000 || h > 30000) {
        std::fprintf(stderr, "norvash_simframe: --screen takes WIDTHxHEIGHT, 300 to 30000 pixels each\n");
        return 2;
      }
      info.screenWidth = w;
      info.screenHeight = h;
    } else if (a == "--control") {
      control = value("--control");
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
  // A folder given on the command line wins over NORVASH_SIM_HID.
  if (dir.empty()) {
    const char* env = std::getenv("NORVASH_SIM_HID");
    if (env) dir = env;
  }
  if (dir.empty()) {
    std::fprintf(stderr, "norvash_simframe: no folder given and NORVASH_SIM_HID is not set\n");
    Usage(stderr);
    return 2;
  }
  // An existing folder is used as it is; only a mkdir failure other than EEXIST stops here.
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

  // A null result from Start ends the program with status 1.
  auto frame = simframe::SimulatedFrame::Start(dir, name, info);
  if (!frame) {
    std::fprintf(stderr,
                 "norvash_simframe: cannot start the frame in %s (the folder must be yours, "
                 "not writable by group or others, and the name free)\n",
                 dir.c_str());
    return 1;
  }
  // The program plays a live frame: scan values move unless asked not to.
  frame->WithModel([&](simframe::FrameModel& m) {
    // This motion replaces the model's own: noise unless --still, with the --seed value.
    simframe::ScanMotion motion;
    motion.noise = noise;
    motion.seed = seed;
    m.SetScanMotion(motion);
  });
  if (verbose) {
    // The observer prints each request, capped at kReportSize bytes, and then each report it
    // produced. An input report prints as bytes, an unplug prints with its delay, and anything
    // else prints as a plug with its new identity.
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
  // The signalfd delivers the SIGINT and SIGTERM blocked above as readable input for poll, rather
  // than as interruptions.
  const int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (sigFd < 0) {
    std::fprintf(stderr, "norvash_simframe: signalfd: %s\n", std::strerror(errno));
    return 1;
  }
  // The control FIFO: our own write end keeps it from reporting the end of
  // input each time a sender closes it.
  int controlFd = -1, controlKeep = -1;
  if (!control.empty()) {
    // An existing FIFO at the path is reused; the checks after open reject anything that is not a
    // private FIFO of this user.
    if (::mkfifo(control.c_str(), 0600) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "norvash_simframe: cannot make %s: %s\n", control.c_str(), std::strerror(errno));
      return 1;
    }
    // With O_NONBLOCK, the read end opens without waiting for a writer.
    controlFd = ::open(control.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (controlFd < 0 || ::fstat(controlFd, &st) != 0 || !S_ISFIFO(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
      std::fprintf(stderr, "norvash_simframe: %s is not a private FIFO of yours\n", control.c_str());
      return 1;
    }
    controlKeep = ::open(control.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  // readCommands turns false once standard input ends or fails; its poll slot then gets fd -1,
  // which poll ignores.
  bool readCommands = true;
  // pending holds the unfinished line of each source: index 0 for standard input and index 1 for
  // the control FIFO.
  std::string pending[2];
  for (bool running = true; running;) {
    struct pollfd fds[3] = {{sigFd, POLLIN, 0},
                            {readCommands ? STDIN_FILENO : -1, POLLIN, 0},
                            {controlFd, POLLIN, 0}};
    // poll waits with no timeout. EINTR retries, and any other failure leaves the loop and shuts
    // down as a stop signal would.
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A pending stop signal wins over any command input in the same wakeup.
    if (fds[0].revents & POLLIN) break;
    for (int k = 0; k < 2 && running; ++k) {
      const int fd = k == 0 ? STDIN_FILENO : controlFd;
      // A source is skipped when it is off (fd -1, which includes having no --control) or had no
      // event.
      if (fds[1 + k].fd < 0 || fds[1 + k].revents == 0) continue;
      char buf[512];
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of input or a read error on standard input stops reading it for good; on the control
      // FIFO it is only skipped.
      if (got <= 0) {
        if (k == 0) readCommands = false;
        continue;
      }
      pending[k].append(buf, size_t(got));
      // Complete lines run in arrival order; a quit stops both the rest of the buffer and the
      // outer loop.
      for (size_t nl; running && (nl = pending[k].find('\n')) != std::string::npos;) {
        std::string line = pending[k].substr(0, nl);
        pending[k].erase(0, nl + 1);
        // "@ANSWER COMMAND...": the answer also goes to the FIFO ANSWER.
        std::string answerTo;
        if (!line.empty() && line[0] == '@') {
          const size_t space = line.find(' ');
          // The answer path is the text after '@' up to the first space, so "@reply status" sends
          // the status answer to reply. A line with no space has no command and runs as a blank
          // line answering "ok".
          answerTo = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
          line = space == std::string::npos ? std::string() : line.substr(space + 1);
        }
        bool quit = false;
        const std::string answer = RunCommand(*frame, line, &quit);
        // Every answer is printed on standard output, whichever source sent the command.
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
        if (!answerTo.empty()) Answer(answerTo, answer);
        running = !quit;
      }
      if (pending[k].size() > 4096) pending[k].clear();  // no line is that long
    }
  }
  // Shutdown closes both FIFO ends and unlinks the control path, even when the FIFO existed before
  // start.
  if (controlKeep >= 0) ::close(controlKeep);
  if (controlFd >= 0) {
    ::close(controlFd);
    ::unlink(control.c_str());
  }
  ::close(sigFd);
  // The frame is stopped before the final message, so "stopped" is printed only after it is gone.
  frame.reset();
  std::printf("norvash_simframe: stopped\n");
  return 0;
}
