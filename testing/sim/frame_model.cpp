/*
 * Simulates a touch frame's side of a 64-byte vendor protocol as a single-threaded state machine.
 * HandleReport logs each host request and applies any fault knobs for its key. It then looks the
 * request up in a static table of member-function handlers, and each handler fills a preset reply
 * and may queue bus events such as an unplug and replug. Calibration records, modes, hotkey zones,
 * scan levels and bootloader image state are fields shared by the handlers and by the test-facing
 * setters. The return value lists each resulting event with its delay, in order: stray reports,
 * the reply and its duplicates, then the queued events.
 */
#include "testing/sim/frame_model.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device/report_layout.h"
#include "platform/clock.h"

namespace simframe {
namespace {

// Largest image the bootloader stores; blocks past it are answered but dropped,
// so a runaway sender cannot grow the buffer without bound.
constexpr size_t kMaxPayload = 0x100000;
// A5 00 carries its board strings between b16 and b35; b36 and b37 are fixed.
constexpr size_t kBoardStringsBegin = 16;
constexpr size_t kBoardStringsEnd = 36;

// Reads a little-endian word, so bytes 0x34 then 0x12 give 0x1234. The caller must keep at + 1
// inside the 64 bytes.
uint16_t Le16(const Bytes64& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
// Inverse of Le16: writes the low byte first.
void PutLe16(Bytes64& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v & 0xFF);
  b[at + 1] = uint8_t(v >> 8);
}

// Gives the starting level of a new scan channel, so every area holds plausible, distinct values
// without any setup.
uint8_t DefaultLevel(int area, size_t channel) {
  const int kind = area / 6;  // 0 signal, 1 standard, 2 power
  // Each kind spans six areas in pairs, so direction is 0, 1 or 2. For example, area 7 is kind 1
  // with direction 0 and gives 200 on every channel.
  const int direction = (area % 6) / 2;
  switch (kind) {
    // Area 2, channel 3: direction 1 gives 150 + (21 + 13) % 80 = 184, so signal levels stay
    // within 150..229.
    case 0: return uint8_t(150 + (channel * 7 + size_t(direction) * 13) % 80);
    case 1: return uint8_t(200 + direction);
    // Area 14, channel 10: kind 2, direction 1, gives 90 + (10 + 5) % 40 = 105, so power levels
    // stay within 90..129.
    default: return uint8_t(90 + (channel + size_t(direction) * 5) % 40);
  }
}

}  // namespace

// Maps a known bootloader HID version to its image size. Any other version falls back to 0x7FFF.
size_t BootloaderPayloadLimit(uint16_t bootloaderVersion) {
  size_t image = 0x7FFF;
  switch (bootloaderVersion) {
    case 0x1305: image = 0xD000; break;
    case 0x1410: image = 0xD800; break;
    case 0x1507: image = 0x10000; break;
    case 0x1606: image = 0x20000; break;
    default: break;
  }
  // Subtracts 256 bytes of header, so version 0x1606 allows 0x20000 - 256 = 0x1FF00 payload bytes.
  return image - 256;
}

Report Report::Input(const Bytes64& bytes, int delayMs) {
  Report r;
  r.kind = Kind::Input;
  r.data = bytes;
  r.delayMs = delayMs;
  return r;
}

// Sums the channel counts of the boards named in the string. The default "AAAC" gives 64 * 3 + 48
// = 240 and "AAB" gives 160, matching the default xCount and yCount.
int BoardStringChannels(const std::string& boards) {
  int total = 0;
  for (size_t i = 0; i < boards.size();) {
    const char c = boards[i];
    if (c == 'A') { total += 64; ++i; }
    else if (c == 'B') { total += 32; ++i; }
    else if (c == 'C') { total += 48; ++i; }
    else {
      // Any other character starts a two-character numeric field: "12" adds 12, and a field ending
      // at the string's end, such as a final "5", adds 5.
      int v = 0;
      for (size_t j = i; j < std::min(i + 2, boards.size()); ++j) {
        // Parsing stops at the first non-digit, so a field such as "X7" adds 0 but still consumes
        // both characters.
        if (boards[j] < '0' || boards[j] > '9') break;
        v = v * 10 + (boards[j] - '0');
      }
      total += v;
      i += 2;
    }
  }
  return total;
}

// ---------------------------------------------------------------------------
// The request table: every request the frame answers, with its handler.

const std::vector<RequestSpec>& FrameModel::RequestTable() {
  using M = FrameModel;
  // Built once on first use. FindRequest scans it in order and takes the first match, so a row
  // with a selector has to come before any wildcard row with the same three bytes.
  static const std::vector<RequestSpec> table = {
      {0xFD, 0x04, 0x00, -1, "enter calibration mode", &M::OnEnterCalibration},
      {0xFD, 0x04, 0x01, -1, "leave calibration mode", &M::OnLeaveCalibration},
      {0xFD, 0xA1, 0x01, 0x01, "write 2-point calibration", &M::OnWriteCal2},
      {0xFD, 0xA1, 0x01, 0x02, "write 9-point calibration", &M::OnWriteCal9},
      {0xFD, 0xA1, 0x02, 0x01, "commit 2-point calibration", &M::OnCommitCal2},
      {0xFD, 0xA1, 0x02, 0x02, "commit 9-point calibration", &M::OnCommitCal9},
      {0xFD, 0xA1, 0x03, 0x01, "read 2-point calibration", &M::OnReadCal2},
      {0xFD, 0xA1, 0x03, 0x02, "read 9-point calibration", &M::OnReadCal9},
      {0xFD, 0xA1, 0x04, -1, "reset calibration", &M::OnResetCal},
      {0xFD, 0xA1, 0x05, -1, "get calibration mode", &M::OnGetCalMode},
      {0xFD, 0xA1, 0x06, -1, "set calibration mode", &M::OnSetCalMode},
      {0xFD, 0xA2, 0x09, -1, "initialise the scan", &M::OnInitScan},
      {0xFD, 0xA2, 0x12, -1, "calibration state flag", &M::OnCalState},
      {0xFD, 0xA3, 0x00, -1, "identity", &M::OnIdentity},
      {0xFD, 0xA3, 0x01, -1, "model text", &M::OnModel},
      {0xFD, 0xA4, 0x00, -1, "set report mode", &M::OnSetReportMode},
      {0xFD, 0xA4, 0x04, -1, "get report mode", &M::OnGetReportMode},
      {0xFD, 0xA4, 0x16, -1, "set output mode", &M::OnSetOutputMode},
      {0xFD, 0xA4, 0x17, -1, "get output mode", &M::OnGetOutputMode},
      {0xFD, 0xA5, 0x00, -1, "geometry", &M::OnGeometry},
      {0xFD, 0xA5, 0x01, -1, "read a scan block", &M::OnScanBlock},
      {0xFD, 0xA7, 0x00, 0x02, "set rotation", &M::OnSetRotation},
      {0xFD, 0xA7, 0x02, -1, "get rotation", &M::OnGetRotation},
      {0xFD, 0xA7, 0x04, -1, "get reverse mounting", &M::OnGetReverse},
      {0xFD, 0xA7, 0x05, -1, "set reverse mounting", &M::OnSetReverse},
      {0xFD, 0xA8, 0x00, -1, "jump to the bootloader", &M::OnJump},
      {0xFD, 0xA8, 0x08, -1, "LED switch", &M::OnLed},
      {0xFD, 0xA8, 0x10, -1, "extended identity", &M::OnExtendedIdentity},
      {0xFD, 0xAB, 0x00, -1, "write a hotkey zone", &M::OnWriteZone},
      {0xFD, 0xAB, 0x01, -1, "read a hotkey zone", &M::OnReadZone},
      {0xFD, 0xAB, 0x03, -1, "hotkey zones on or off", &M::OnZonesOnOff},
      {0xFD, 0xAB, 0x04, -1, "zone positioning on or off", &M::OnPositioning},
      {0xFD, 0xAC, 0x01, -1, "read the pen box", &M::OnReadPenBox},
      {0xFB, 0xA0, 0x00, -1, "bootloader probe", &M::OnProbe},
      {0xFB, 0xA0, 0x01, -1, "announce a firmware image", &M::OnAnnounce},
      {0xFB, 0xA0, 0x02, -1, "firmware data block", &M::OnBlock},
      {0xFB, 0xA0, 0x03, -1, "end of image", &M::OnEndOfImage},
  };
  return table;
}

// Needs at least id, group and sub-command. A missing byte 3 counts as selector 0.
const RequestSpec* FrameModel::FindRequest(const uint8_t* req, size_t len) {
  if (len < 3) return nullptr;
  // HandleReport always passes the full 64 bytes, so there the selector is the request's own byte
  // 3.
  const int selector = len > 3 ? req[3] : 0;
  for (const RequestSpec& s : RequestTable()) {
    if (s.id == req[0] && s.group == req[1] && s.sub == req[2] &&
        (s.selector < 0 || s.selector == selector)) {
      return &s;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

FrameModel::FrameModel(FrameInfo info) : info_(std::move(info)) {
  // Active and saved records start equal, so nothing is pending until a write arrives.
  cal2Active_ = cal2Saved_ = DefaultCalData2();
  cal9Active_ = cal9Saved_ = DefaultCalData9();
  // Fixes the pen-box slot count for the model's lifetime; a configured value outside 0..6 is
  // clamped.
  penSlots_.assign(size_t(std::clamp(info_.penSlots, 0, 6)), 0);
  // Sizes the eighteen scan areas from xCount and yCount and fills them with default levels.
  RefitScanAreas();
}

CalData2Wire FrameModel::DefaultCalData2() const {
  // CalibratedRecord2 of the screen with no rotation and no mirror.
  const int i = kTwoPointInset;
  // The clamp keeps both corners in uint16 range and at least twice the inset apart. With 1920 x
  // 1080 the record is (1150, 1150)-(2770, 1930).
  const int w = std::clamp(info_.screenWidth, 2 * i, 0x7FFF - kRawOrigin);
  const int h = std::clamp(info_.screenHeight, 2 * i, 0x7FFF - kRawOrigin);
  return CalData2Wire::FromPoints(uint16_t(kRawOrigin + i), uint16_t(kRawOrigin + i), uint16_t(kRawOrigin + w - i),
                                  uint16_t(kRawOrigin + h - i));
}

// Places the nine points on a 0..0x7FFE grid in the frame's order. For example, P2 at node (2, 2)
// gets (32766, 32766) and P4 gets (16383, 16383).
std::array<uint16_t, 18> FrameModel::DefaultCalData9() {
  std::array<uint16_t, 18> v{};
  for (int p = 0; p < 9; ++p) {
    v[size_t(2 * p)] = uint16_t(kNinePointNodes[p].column * 0x3FFF);
    v[size_t(2 * p + 1)] = uint16_t(kNinePointNodes[p].row * 0x3FFF);
  }
  return v;
}

// Even areas follow xCount and odd areas follow yCount. Growing keeps existing values and gives
// new channels DefaultLevel; shrinking drops the tail.
void FrameModel::RefitScanAreas() {
  for (int area = 0; area < kScanAreas; ++area) {
    const size_t n = (area % 2 == 0) ? info_.xCount : info_.yCount;
    std::vector<uint8_t>& v = scan_[size_t(area)];
    const size_t old = v.size();
    v.resize(n);
    for (size_t ch = old; ch < n; ++ch) v[ch] = DefaultLevel(area, ch);
  }
}

// An out-of-range area is ignored. The vector replaces the levels as given, even if its length
// differs from the channel count.
void FrameModel::SetScanLevels(int area, std::vector<uint8_t> values) {
  if (area < 0 || area >= kScanAreas) return;
  scan_[size_t(area)] = std::move(values);
}

// Installing a script resets its read counter to 0.
void FrameModel::ScriptScanValues(int area, std::vector<std::vector<uint8_t>> sets) {
  if (area < 0 || area >= kScanAreas) return;
  scripts_[size_t(area)] = ScanScript{std::move(sets), 0};
}

void FrameModel::ClearScanScripts() {
  for (ScanScript& s : scripts_) s = ScanScript{};
}

int FrameModel::ScriptedReads(int area) const {
  if (area < 0 || area >= kScanAreas) return 0;
  return scripts_[size_t(area)].reads;
}

void FrameModel::SetScanMotion(const ScanMotion& motion) {
  motion_ = motion;
  rng_.seed(motion.seed);
}

// Keeps at most one entry per (axis, channel) pair: adding a present pair or removing an absent
// one does nothing.
void FrameModel::SetReceiverShifted(bool xAxis, int channel, bool shifted) {
  const auto key = std::make_pair(xAxis, channel);
  auto it = std::find(shifted_.begin(), shifted_.end(), key);
  if (shifted && it == shifted_.end()) shifted_.push_back(key);
  if (!shifted && it != shifted_.end()) shifted_.erase(it);
}

bool FrameModel::receiverShifted(bool xAxis, int channel) const {
  return std::find(shifted_.begin(), shifted_.end(), std::make_pair(xAxis, channel)) !=
         shifted_.end();
}

// Each call with motion on draws from the seeded generator, so the order of reads decides the
// values a test sees.
uint8_t FrameModel::ReadScanValue(int area, size_t channel) {
  // Returns 0 for an unknown area or for a channel past the stored levels.
  if (area < 0 || area >= kScanAreas || channel >= scan_[size_t(area)].size()) return 0;
  const bool xAxis = area % 2 == 0;
  // A shifted receiver returns 2 before noise and touch are applied, so it reads steadily across
  // reads.
  if (receiverShifted(xAxis, int(channel))) return 2;
  int v = scan_[size_t(area)][channel];
  // Noise adds a uniform jitter of at most amplitude. With probability dipPerMille/1000 the value
  // is then replaced by a dip of 20..79.
  if (motion_.noise && motion_.amplitude > 0) {
    std::uniform_int_distribution<int> jitter(-motion_.amplitude, motion_.amplitude);
    v += jitter(rng_);
    std::uniform_int_distribution<int> perMille(0, 999);
    if (perMille(rng_) < motion_.dipPerMille) {
      std::uniform_int_distribution<int> low(20, 79);
      v = low(rng_);
    }
  }
  // A finger shades the signal areas around its channels.
  if (touch_ && area < 6) {
    const int centre = xAxis ? touch_->xChannel : touch_->yChannel;
    const int d = std::abs(int(channel) - centre);
    // The cap rises 15 per channel from the centre. With halfWidth 2 the channel two away is held
    // to at most 60, so the touched channels stay below 80.
    if (d <= touch_->halfWidth) v = std::min(v, 30 + 15 * d);
  }
  // The clamp keeps jitter from wrapping a value past 0 or 255.
  return uint8_t(std::clamp(v, 0, 255));
}

platform::SimDeviceIdentity FrameModel::CurrentIdentity() const {
  platform::SimDeviceIdentity id;
  id.vendorId = info_.vendorId;
  // The bootloader presents a single vendor collection under its own product id and version.
  if (mode_ == Mode::Bootloader) {
    id.productId = kBootloaderProductId;
    id.versionNumber = info_.bootloaderVersion;
    id.collections = 1;
    id.vendorCollection = 1;
  } else {
    id.productId = info_.productId;
    id.versionNumber = info_.hidVersion;
    id.collections = info_.collections;
    id.vendorCollection = info_.vendorCollection;
    // Touch screen and mouse, as a frame declares them; the vendor collection keeps its own.
    id.usages.resize(size_t(std::max(0, info_.collections)));
    // An entry is set only when its collection exists and is not the vendor one. The other entries
    // stay default-constructed.
    if (kMouseCollection <= info_.collections && kMouseCollection != info_.vendorCollection)
      id.usages[kMouseCollection - 1] = {0x01, 0x02};
    if (kTouchCollection <= info_.collections && kTouchCollection != info_.vendorCollection)
      id.usages[kTouchCollection - 1] = {0x0D, 0x04};
  }
  id.sharedNode = info_.sharedNode;
  return id;
}

// Uncommitted calibration is discarded and the calibration, test and positioning flags are
// cleared. Touch, output, rotation, reverse and LED settings survive.
void FrameModel::PowerCycle() {
  cal2Active_ = cal2Saved_;
  cal9Active_ = cal9Saved_;
  inCalibration_ = false;
  testMode_ = false;
  positioning_ = false;
}

// Sets the mode first, so the identity the plug event carries is the new mode's.
void FrameModel::Reenumerate(Mode to, std::vector<Report>& after) {
  mode_ = to;
  if (silentWhileRestarting_)
    silentUntilMs_ = platform::DefaultClock().NowMs() + std::max(plugDelayMs_, unplugDelayMs_);
  PowerCycle();
  Report unplug;
  unplug.kind = Report::Kind::Unplug;
  unplug.delayMs = unplugDelayMs_;
  Report plug;
  plug.kind = Report::Kind::Plug;
  // Taking the maximum keeps the plug from being scheduled before the unplug when a test sets the
  // plug delay shorter.
  plug.delayMs = std::max(plugDelayMs_, unplugDelayMs_);
  plug.identity = CurrentIdentity();
  after.push_back(unplug);
  after.push_back(plug);
}

Bytes64 FrameModel::BaseReport() const {
  Bytes64 b{};
  // Unsolicited vendor reports carry the report id of the present mode.
  b[0] = mode_ == Mode::Bootloader ? kBootReportId : kAppReportId;
  return b;
}

int FrameModel::CountRequests(uint32_t key) const {
  int n = 0;
  for (const LoggedRequest& r : log_) {
    // Requests shorter than three bytes are logged but never counted, since they have no key.
    if (r.length >= 3 && RequestKey(r.bytes[0], r.bytes[1], r.bytes[2]) == key) ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------

std::vector<Report> FrameModel::HandleReport(const uint8_t* data, size_t len) {
  // A refused write never reaches the frame.
  if (refuseWrites_) return {};

  Bytes64 req{};
  // Anything past 64 bytes is cut off and a short request is zero-padded, while the log keeps the
  // length as received.
  if (data) std::memcpy(req.data(), data, std::min(len, kReportSize));
  // Drops the oldest entry once the cap is reached, so the log never exceeds kMaxLoggedRequests.
  if (log_.size() >= kMaxLoggedRequests) log_.pop_front();
  log_.push_back(LoggedRequest{platform::DefaultClock().NowMs(), req, len, false});
  // The entry is marked answered below. Nothing else is appended to the log before that, so the
  // reference stays valid.
  LoggedRequest& entry = log_.back();
  // Short or null requests are logged but get no reply.
  if (len < 3 || !data) return {};

  // Take one application of the request's fault knobs.
  FaultKnobs knobs;
  // The key comes from bytes 0..2. For example, FD A5 01 gives 0xFDA501.
  auto f = faults_.find(RequestKey(req[0], req[1], req[2]));
  // The after count is spent first, with the request handled normally. Only then do applications
  // begin, and times counts down unless it is -1, meaning unlimited. A times of 0 means the knobs
  // are used up.
  if (f != faults_.end() && f->second.after > 0) {
    --f->second.after;
  } else if (f != faults_.end() && f->second.times != 0) {
    knobs = f->second;
    if (f->second.times > 0) --f->second.times;
  }

  std::vector<Report> out;
  // The frame leaves the bus at once, with no reply and no plug event, and uncommitted state is
  // lost.
  if (knobs.unplugOnReceipt) {
    PowerCycle();
    Report r;
    r.kind = Report::Kind::Unplug;
    out.push_back(r);
    return out;
  }

  // The application answers only 0xFD requests, the bootloader only 0xFB.
  const RequestSpec* spec = FindRequest(req.data(), kReportSize);
  // A request whose id belongs to the other mode finds a table row but is not answered.
  const uint8_t expectedId = mode_ == Mode::Bootloader ? kBootReportId : kAppReportId;
  const bool restarting = silentWhileRestarting_ && platform::DefaultClock().NowMs() < silentUntilMs_;
  bool answer = !knobs.ignore && !restarting && spec != nullptr && req[0] == expectedId;

  Bytes64 reply{};
  std::vector<Report> after;
  if (answer) {
    reply[0] = req[0];
    reply[1] = req[1];
    // Presets the success status: sub-command 0x01 is answered with 0x81.
    reply[2] = uint8_t(req[2] + 0x80);
    // Echoes byte 3 only for rows that match on a selector.
    if (spec->selector >= 0) reply[3] = req[3];
    // A handler returning false suppresses the reply. Events it queued in after are still sent.
    answer = (this->*(spec->handle))(req, reply, after);
  }

  // With dropReply the handler has already run, so state changes take effect while the request
  // stays unanswered in the log.
  if (answer && !knobs.dropReply) {
    if (knobs.status) reply[2] = *knobs.status;
    if (knobs.echoRequest) {
      reply[5] = req[1];
      reply[6] = req[2];
    }
    if (knobs.oversizeCount) {
      const uint8_t v = *knobs.oversizeCount;
      switch (RequestKey(req[0], req[1], req[2])) {
        case RequestKey(0xFD, 0xA3, 0x01): reply[3] = v; break;
        case RequestKey(0xFD, 0xA5, 0x01): reply[8] = v; break;
        case RequestKey(0xFD, 0xA5, 0x00):
          // A zero count fills with 'A', so the board strings always run to byte 63 with no
          // terminator.
          std::fill(reply.begin() + kBoardStringsBegin, reply.end(), v ? v : uint8_t('A'));
          break;
        default: break;
      }
    }
    entry.answered = true;
  }

  // A negative knob delay is treated as 0. The same delay shifts stray reports, the reply and any
  // queued bus events.
  const int delay = std::max(0, knobs.delayMs);
  if (knobs.strayBefore) out.push_back(Report::Input(*knobs.strayBefore, delay));
  if (entry.answered) {
    // Sends 1 + duplicates copies; a negative count still sends one.
    for (int i = 0; i <= std::max(0, knobs.duplicates); ++i) {
      out.push_back(Report::Input(reply, delay));
    }
  }
  if (knobs.strayAfter) out.push_back(Report::Input(*knobs.strayAfter, delay));
  // Queued events follow the reply, so a jump's reply goes out before the unplug and plug.
  for (Report& r : after) {
    r.delayMs += delay;
    out.push_back(r);
  }
  return out;
}

// --- calibration -----------------------------------------------------------

bool FrameModel::OnEnterCalibration(const Bytes64&, Bytes64&, std::vector<Report>&) {
  inCalibration_ = true;
  return true;
}

bool FrameModel::OnLeaveCalibration(const Bytes64&, Bytes64&, std::vector<Report>&) {
  inCalibration_ = false;
  return true;
}

bool FrameModel::OnWriteCal2(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  namespace cal = device::layout::cal;
  // Copies the words through the layout accessors into the active record only. A power cycle
  // undoes this until a commit.
  for (int i = 0; i < cal::kCorners2Words; ++i) cal2Active_.corners[size_t(i)] = cal::Corner2Word(i).Get(req.data());
  return true;
}

bool FrameModel::OnWriteCal9(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  namespace cal = device::layout::cal;
  for (int i = 0; i < cal::kValues9; ++i) cal9Active_[size_t(i)] = cal::Value9(i).Get(req.data());
  return true;
}

// Committing makes the active record survive PowerCycle and re-enumeration.
bool FrameModel::OnCommitCal2(const Bytes64&, Bytes64&, std::vector<Report>&) {
  cal2Saved_ = cal2Active_;
  return true;
}

bool FrameModel::OnCommitCal9(const Bytes64&, Bytes64&, std::vector<Report>&) {
  cal9Saved_ = cal9Active_;
  return true;
}

// Reads return the active record, including uncommitted writes.
bool FrameModel::OnReadCal2(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  namespace cal = device::layout::cal;
  for (int i = 0; i < cal::kCorners2Words; ++i) cal::Corner2Word(i).Put(reply.data(), cal2Active_.corners[size_t(i)]);
  return true;
}

bool FrameModel::OnReadCal9(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  namespace cal = device::layout::cal;
  for (int i = 0; i < cal::kValues9; ++i) cal::Value9(i).Put(reply.data(), cal9Active_[size_t(i)]);
  return true;
}

// Resets active and saved records together, so nothing is pending afterwards.
bool FrameModel::OnResetCal(const Bytes64&, Bytes64&, std::vector<Report>&) {
  cal2Active_ = cal2Saved_ = DefaultCalData2();
  cal9Active_ = cal9Saved_ = DefaultCalData9();
  return true;
}

bool FrameModel::OnGetCalMode(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  device::layout::cal::kMode.Put(reply.data(), uint8_t(calMode_));
  return true;
}

bool FrameModel::OnSetCalMode(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  const int m = device::layout::cal::kMode.Get(req.data());
  // Only modes 1 and 2 are stored; other values are answered but ignored.
  if (m == 1 || m == 2) calMode_ = m;
  return true;
}

bool FrameModel::OnInitScan(const Bytes64&, Bytes64&, std::vector<Report>&) {
  ++scanInits_;
  return true;
}

bool FrameModel::OnCalState(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  calStateFlag_ = device::layout::cal::kStateValue.Get(req.data());
  return true;
}

// --- identity and geometry ---------------------------------------------------

bool FrameModel::OnIdentity(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  PutLe16(reply, 8, info_.checksum);
  reply[10] = info_.infoFlag;
  reply[11] = info_.maxPoints;
  // Read back as "%02x%02x&%02x%02x" of b18, b19, b21, b20.
  reply[18] = uint8_t(info_.vendorId >> 8);
  reply[19] = uint8_t(info_.vendorId & 0xFF);
  PutLe16(reply, 20, info_.productId);
  PutLe16(reply, 22, info_.firmwareVersion);
  // At most 20 characters fill bytes 24..43 with no terminator; a shorter string leaves zeros
  // after it.
  const size_t n = std::min<size_t>(info_.buildTime.size(), 20);
  std::memcpy(reply.data() + 24, info_.buildTime.data(), n);
  PutLe16(reply, 46, info_.subVersion);
  return true;
}

bool FrameModel::OnModel(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  // The text fills bytes 5..63, so at most 59 characters; byte 3 holds the length actually sent.
  const size_t n = std::min<size_t>(info_.model.size(), kReportSize - 5);
  reply[3] = uint8_t(n);
  std::memcpy(reply.data() + 5, info_.model.data(), n);
  return true;
}

bool FrameModel::OnGeometry(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  device::layout::geometry::kXCount.Put(reply.data(), info_.xCount);
  device::layout::geometry::kYCount.Put(reply.data(), info_.yCount);
  for (size_t i = 0; i < 6; ++i) reply[10 + i] = info_.levels[i];
  // Both strings with their terminators stay below b36; longer ones are cut.
  size_t at = kBoardStringsBegin;
  for (const std::string* s : {&info_.xBoards, &info_.yBoards}) {
    for (char c : *s) {
      // Stopping one short of the end keeps room for a terminator, so the last character can be at
      // byte 34 and a terminator at 35.
      if (at + 1 >= kBoardStringsEnd) break;
      reply[at++] = uint8_t(c);
    }
    if (at < kBoardStringsEnd) reply[at++] = 0;
  }
  reply[36] = info_.extra36;
  reply[37] = info_.extra37;
  return true;
}

bool FrameModel::OnScanBlock(const Bytes64& req, Bytes64& reply, std::vector<Report>&) {
  namespace scan = device::layout::scan;
  // Reads the area, first channel and wanted count through the scan layout of the request.
  const int area = scan::kArea.Get(req.data());
  const size_t first = scan::kFirst.Get(req.data());
  const size_t wanted = scan::kCount.Get(req.data());
  size_t n = 0;
  if (area < kScanAreas) {
    ScanScript& script = scripts_[size_t(area)];
    if (!script.sets.empty()) {
      // A script takes precedence over the levels and their motion.
      if (first == 0) ++script.reads;
      // With sets {A, B}: the read at 0 serves A, the block at 55 still A, the next read at 0
      // gives B, and every later read stays on B. A block before any read at 0 gets set 0.
      const size_t at = size_t(std::clamp(script.reads - 1, 0, int(script.sets.size()) - 1));
      const std::vector<uint8_t>& v = script.sets[at];
      const size_t avail = first < v.size() ? v.size() - first : 0;
      n = std::min({wanted, size_t(scan::kMaxValues), avail});
      // Scripted values bypass ReadScanValue: no noise, shifting or touch shading applies.
      std::copy_n(v.begin() + std::ptrdiff_t(first), n, reply.begin() + std::ptrdiff_t(scan::kValuesAt));
    } else {
      const std::vector<uint8_t>& v = scan_[size_t(area)];
      const size_t avail = first < v.size() ? v.size() - first : 0;
      // The count is capped by the request, the reply's room and the channels left. A first
      // channel past the end gives 0 values.
      n = std::min({wanted, size_t(scan::kMaxValues), avail});
      for (size_t i = 0; i < n; ++i) reply[scan::kValuesAt + i] = ReadScanValue(area, first + i);
    }
  }
  // An area out of range still gets an answer, with count 0.
  scan::kValueCount.Put(reply.data(), uint8_t(n));
  return true;
}

bool FrameModel::OnExtendedIdentity(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  // Overwrites the preset status with the configured one.
  reply[2] = info_.extendedStatus;
  for (size_t i = 0; i < info_.extended.size(); ++i) reply[5 + i] = info_.extended[i];
  return true;
}

// --- modes -----------------------------------------------------------------

bool FrameModel::OnSetReportMode(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  const uint8_t m = req[5];
  // Values 1..3 set the touch mode; 0xCC and 0xFF switch test mode on and off; anything else is
  // answered and ignored.
  if (m >= 1 && m <= 3) touchMode_ = m;
  else if (m == 0xCC) testMode_ = true;
  else if (m == 0xFF) testMode_ = false;
  return true;
}

bool FrameModel::OnGetReportMode(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  reply[5] = uint8_t(touchMode_);
  return true;
}

bool FrameModel::OnSetOutputMode(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  // Out-of-range values, here above 5, above 3 for rotation and above 1 for reverse, leave the
  // setting unchanged but are still answered.
  if (req[5] <= 5) outputMode_ = req[5];
  return true;
}

bool FrameModel::OnGetOutputMode(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  reply[5] = uint8_t(outputMode_);
  return true;
}

bool FrameModel::OnSetRotation(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  if (req[5] <= 3) rotation_ = req[5];
  return true;
}

bool FrameModel::OnGetRotation(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  reply[5] = uint8_t(rotation_);
  return true;
}

bool FrameModel::OnGetReverse(const Bytes64& req, Bytes64& reply, std::vector<Report>&) {
  if (!info_.reportsReverse) {
    // Only recognisable by the echo of the request's group and sub-command.
    reply[2] = 0x83;
    reply[5] = req[1];
    reply[6] = req[2];
    return true;
  }
  reply[5] = uint8_t(reverse_);
  return true;
}

bool FrameModel::OnSetReverse(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  if (req[5] <= 1) reverse_ = req[5];
  return true;
}

bool FrameModel::OnLed(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  ledOn_ = req[5] != 0;
  return true;
}

bool FrameModel::OnJump(const Bytes64& req, Bytes64&, std::vector<Report>& after) {
  // Any other byte 5 is answered without leaving the application.
  if (req[5] == 1) Reenumerate(Mode::Bootloader, after);
  return true;
}

// --- hotkey zones and pen box ----------------------------------------------

bool FrameModel::OnWriteZone(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  // The zone number is one byte, so it always indexes one of the 256 zones.
  HotkeyZone& z = zones_[req[6]];
  z.enabled = req[7];
  z.x1 = Le16(req, 8);
  z.y1 = Le16(req, 10);
  z.x2 = Le16(req, 12);
  z.y2 = Le16(req, 14);
  return true;
}

bool FrameModel::OnReadZone(const Bytes64& req, Bytes64& reply, std::vector<Report>&) {
  // Reads take the zone number from byte 5 and echo it there.
  const HotkeyZone& z = zones_[req[5]];
  reply[5] = req[5];
  reply[7] = z.enabled;
  PutLe16(reply, 8, z.x1);
  PutLe16(reply, 10, z.y1);
  PutLe16(reply, 12, z.x2);
  PutLe16(reply, 14, z.y2);
  return true;
}

bool FrameModel::OnZonesOnOff(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  hotkeysOn_ = req[5] != 0;
  return true;
}

bool FrameModel::OnPositioning(const Bytes64& req, Bytes64&, std::vector<Report>&) {
  positioning_ = req[5] != 0;
  return true;
}

bool FrameModel::OnReadPenBox(const Bytes64&, Bytes64& reply, std::vector<Report>&) {
  for (size_t i = 0; i < penSlots_.size(); ++i) reply[5 + i] = penSlots_[i];
  return true;
}

std::vector<Report> FrameModel::HotkeyPress(uint8_t zone, uint8_t action, uint16_t x,
                                            uint16_t y) const {
  // The bootloader sends no vendor input reports, and the result is empty there.
  if (mode_ != Mode::Application) return {};
  Bytes64 b = BaseReport();
  b[1] = 0xAB;
  b[2] = 0x02;
  // Byte 4 of 0 marks a hotkey press; CalibrationPoint uses the same AB 02 report with 1.
  b[4] = 0;
  b[5] = action;
  b[6] = zone;
  PutLe16(b, 16, x);
  PutLe16(b, 18, y);
  return {Report::Input(b)};
}

std::vector<Report> FrameModel::TouchAt(uint16_t x, uint16_t y, uint8_t action) const {
  if (!hotkeysOn_) return {};
  // Zones are tested in index order and the first enabled one that holds the point wins. Bounds
  // are inclusive on both sides.
  for (size_t i = 0; i < zones_.size(); ++i) {
    const HotkeyZone& z = zones_[i];
    if (!z.enabled) continue;
    // Zones are written top corner first, so either corner may be the larger.
    const bool inX = x >= std::min(z.x1, z.x2) && x <= std::max(z.x1, z.x2);
    const bool inY = y >= std::min(z.y1, z.y2) && y <= std::max(z.y1, z.y2);
    if (inX && inY) return HotkeyPress(uint8_t(i), action, x, y);
  }
  return {};
}

std::vector<Report> FrameModel::CalibrationPoint(uint8_t state, uint16_t x, uint16_t y) const {
  // Positioning must be switched on by request, and PowerCycle switches it off again.
  if (mode_ != Mode::Application || !positioning_) return {};
  Bytes64 b = BaseReport();
  b[1] = 0xAB;
  b[2] = 0x02;
  b[4] = 1;
  b[5] = state;
  PutLe16(b, 6, x);
  PutLe16(b, 8, y);
  return {Report::Input(b)};
}

std::vector<Report> FrameModel::SetPenSlots(const std::vector<uint8_t>& slots) {
  // The slot count stays as constructed: extra values are ignored and missing ones become 0.
  for (size_t i = 0; i < penSlots_.size(); ++i) penSlots_[i] = i < slots.size() ? slots[i] : 0;
  // The slots change in any mode, but the status report is empty in the bootloader.
  return PenBoxStatus();
}

std::vector<Report> FrameModel::PenBoxStatus() const {
  if (mode_ != Mode::Application) return {};
  Bytes64 b = BaseReport();
  b[1] = 0xAC;
  b[2] = 0x00;
  for (size_t i = 0; i < penSlots_.size(); ++i) b[5 + i] = penSlots_[i];
  return {Report::Input(b)};
}

std::vector<Report> FrameModel::TouchContact(uint8_t contact, bool down, uint16_t x,
                                            uint16_t y) const {
  // Requires a touch collection to exist; the report goes to that collection with its shorter
  // length.
  if (mode_ != Mode::Application || info_.collections < kTouchCollection) return {};
  Bytes64 b{};
  b[0] = kTouchReportId;
  b[1] = contact;
  b[2] = down ? 1 : 0;
  PutLe16(b, 3, x);
  PutLe16(b, 5, y);
  PutLe16(b, 7, 0x80);  // contact width and height
  PutLe16(b, 9, 0x80);
  b[13] = 1;            // contacts in this frame
  Report r = Report::Input(b);
  r.collection = kTouchCollection;
  r.length = kTouchReportSize;
  return {r};
}

std::vector<Report> FrameModel::MousePointer(uint8_t buttons, int8_t dx, int8_t dy,
                                             int8_t wheel) const {
  // Same rule for the mouse collection, so with collections set to 1 no mouse report is produced.
  if (mode_ != Mode::Application || info_.collections < kMouseCollection) return {};
  Bytes64 b{};
  b[0] = kMouseReportId;
  b[1] = buttons;
  b[2] = uint8_t(dx);
  b[3] = uint8_t(dy);
  b[4] = uint8_t(wheel);
  Report r = Report::Input(b);
  r.collection = kMouseCollection;
  r.length = kMouseReportSize;
  return {r};
}

// Sends bytes as given in either mode, truncated or zero-padded to 64, for tests that need
// malformed input.
std::vector<Report> FrameModel::Raw(const uint8_t* data, size_t len, int delayMs) {
  Bytes64 b{};
  if (data) std::memcpy(b.data(), data, std::min(len, kReportSize));
  return {Report::Input(b, delayMs)};
}

// --- bootloader ------------------------------------------------------------

bool FrameModel::OnProbe(const Bytes64&, Bytes64&, std::vector<Report>&) { return true; }

bool FrameModel::OnAnnounce(const Bytes64& req, Bytes64& reply, std::vector<Report>&) {
  // Bytes 5..28 are kept as the announcement.
  std::copy_n(req.begin() + 5, announcement_.size(), announcement_.begin());
  // A new announcement discards any partial image and its counters, so every transfer starts
  // clean.
  payload_.clear();
  blockNumbers_.clear();
  blocksSinceAnnouncement_ = 0;
  imageBroken_ = false;
  refusedBlocks_ = 0;
  refusedEnds_ = 0;
  imageComplete_ = false;
  // A rejected announcement answers 0 in byte 5 and leaves the image unannounced, so every
  // following block is refused.
  announced_ = !rejectAnnouncement_;
  reply[5] = announced_ ? 1 : 0;
  return true;
}

bool FrameModel::OnBlock(const Bytes64& req, Bytes64& reply, std::vector<Report>&) {
  // Counts every block received, including refused ones, so SetFailBlock indexes arrivals, not
  // block numbers.
  const int index = blocksSinceAnnouncement_++;
  // This block is neither answered, stored nor counted as refused, and the image is not marked
  // broken.
  if (failBlock_ && *failBlock_ == index) return false;
  // What a real bootloader checks before it writes flash: an accepted
  // announcement, the next block number, a full block, a zero b7, and room
  // in the image of its generation. A refused block spoils the image.
  const size_t limit = BootloaderPayloadLimit(info_.bootloaderVersion);
  // The expected number is the count of stored blocks truncated to a byte, so numbering wraps from
  // 255 back to 0.
  const bool ok = announced_ && !imageBroken_ && req[5] == uint8_t(blockNumbers_.size()) &&
                  req[6] == kFirmwareBlockBytes && req[7] == 0 &&
                  payload_.size() < std::min(limit, kMaxPayload);
  if (!ok) {
    // One refused block spoils the image: every later block is refused and the end of image fails.
    imageBroken_ = true;
    ++refusedBlocks_;
    reply[2] = kBootRefused;
    reply[5] = req[5];
    return true;
  }
  blockNumbers_.push_back(req[5]);
  // The last block is padded; what lies past the image's room is not stored.
  const size_t n = std::min(size_t(kFirmwareBlockBytes), std::min(limit, kMaxPayload) - payload_.size());
  payload_.insert(payload_.end(), req.begin() + 8, req.begin() + 8 + std::ptrdiff_t(n));
  reply[5] = req[5];
  return true;
}

bool FrameModel::OnEndOfImage(const Bytes64&, Bytes64& reply, std::vector<Report>& after) {
  // A spoiled or wrong image never boots: the frame stays in its bootloader.
  if (!announced_ || imageBroken_ || blockNumbers_.empty() || !payloadChecksumMatches()) {
    ++refusedEnds_;
    reply[2] = kBootRefused;
    return true;
  }
  imageComplete_ = true;
  // Clearing the announcement means a second end command is refused until a new image is
  // announced.
  announced_ = false;
  ++completedUpdates_;
  // Booting the image re-enumerates the frame into the application, with the usual silent window
  // and plug delay.
  Reenumerate(Mode::Application, after);
  return true;
}

bool FrameModel::payloadChecksumMatches() const {
  // The masked bytes are unmasked with announcement byte 0.
  const uint8_t key = announcement_[0];
  // Announcement bytes 1 and 2 are image bytes 66 and 67, masked with the key.
  const uint16_t checksum =
      uint16_t(((announcement_[2] ^ key) << 8) | (announcement_[1] ^ key));
  uint16_t sum = 0;
  for (uint8_t b : payload_) sum = uint16_t(sum + b);
  // Passes when the 16-bit byte sum plus the checksum wraps to zero. For example, a payload
  // summing to 0x1234 needs a checksum of 0xEDCC.
  return uint16_t(sum + checksum) == 0;
}

}  // namespace simframe
