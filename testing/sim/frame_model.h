// The frame's side of the 64-byte vendor protocol, as a pure state machine:
// no threads, no sockets, no sleeping. A request goes in, the replies (and the
// bus events a request causes, such as the re-enumeration after a jump to the
// bootloader) come out with the delay after which they happen. The server in
// simulated_frame.h plays them on the simulated HID bus; device-link tests can
// drive the model directly.
//
// Not thread-safe; the owner serialises access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/hid/sim_device.h"

namespace simframe {

constexpr size_t kReportSize = 64;
constexpr uint8_t kAppReportId = 0xFD;
constexpr uint8_t kBootReportId = 0xFB;
constexpr uint16_t kBootloaderProductId = 0xFFFF;
constexpr int kScanAreas = 18;
constexpr int kMaxScanBlock = 55;      // values that fit one scan reply (b9..b63)
constexpr int kFirmwareBlockBytes = 56;
constexpr int kHotkeyZones = 256;      // the zone number is one byte
// The frame's other top-level collections and their report ids.
constexpr int kTouchCollection = 1;
constexpr int kMouseCollection = 2;
constexpr uint8_t kTouchReportId = 0x01;
constexpr uint8_t kMouseReportId = 0x02;
constexpr size_t kTouchReportSize = 14;  // id, contact, tip, x, y, width, height, count...
constexpr size_t kMouseReportSize = 5;   // id, buttons, dx, dy, wheel

using Bytes64 = std::array<uint8_t, kReportSize>;

// One thing the frame does after a request or a control call.
struct Report {
  enum class Kind {
    Input,    // an input report to every open connection
    Unplug,   // the device leaves the bus
    Plug,     // the device (re-)appears with `identity`
  };
  Kind kind = Kind::Input;
  Bytes64 data{};
  int delayMs = 0;  // after the request (or control call) that caused it
  int collection = 0;          // 0: the vendor collection
  size_t length = kReportSize; // bytes of data sent (touch and mouse reports are shorter)
  platform::SimDeviceIdentity identity;

  static Report Input(const Bytes64& bytes, int delayMs = 0);
};

// Requests are keyed by their bytes 0-2.
constexpr uint32_t RequestKey(uint8_t id, uint8_t group, uint8_t sub) {
  return (uint32_t(id) << 16) | (uint32_t(group) << 8) | sub;
}

// Faults the frame shows on a request. Each field is independent; an unset
// field leaves the normal behaviour.
struct FaultKnobs {
  int after = 0;                // matching requests that pass untouched first
  int times = -1;               // applications left; -1 = every time
  bool dropReply = false;       // the request is handled but not answered
  bool ignore = false;          // the request is neither handled nor answered
  int delayMs = 0;              // added to the reply's delay
  std::optional<uint8_t> status;  // reply byte 2 instead of sub-command + 0x80
  bool echoRequest = false;     // reply bytes 5-6 = request bytes 1-2
  int duplicates = 0;           // extra copies of the reply
  std::optional<Bytes64> strayBefore;  // sent right before the reply
  std::optional<Bytes64> strayAfter;   // sent right after the reply
  bool unplugOnReceipt = false; // the device leaves the bus instead of handling it
  // Length byte of the reply (A3 01 b3, A5 01 b8, A0 02 block length) set to
  // this value whatever the data holds; for A5 00 the board strings fill the
  // rest of the report without a terminator.
  std::optional<uint8_t> oversizeCount;
};

struct CalData2Wire {
  // x1, y1, x2, y1, x2, y2, x1, y2: the four corners as the frame stores them.
  std::array<uint16_t, 8> corners{};
  uint16_t x1() const { return corners[0]; }
  uint16_t y1() const { return corners[1]; }
  uint16_t x2() const { return corners[4]; }
  uint16_t y2() const { return corners[5]; }
  static CalData2Wire FromPoints(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    CalData2Wire d;
    d.corners = {x1, y1, x2, y1, x2, y2, x1, y2};
    return d;
  }
};

// The 9-point record holds nine (x, y) pairs P0..P8 in the frame's own
// order; the node of each pair on the 3 x 3 grid of targets, as (column,
// row) in the frame's axes: P0 top-left, P1 top-right, P2 bottom-right,
// P3 bottom-left, P4 centre, P5 middle-left, P6 top-middle, P7
// middle-right, P8 bottom-middle.
struct GridNode {
  int column;
  int row;
};
constexpr GridNode kNinePointNodes[9] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1},
                                         {0, 1}, {1, 0}, {2, 1}, {1, 2}};

// A pixel on the screen.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint& o) const { return x == o.x && y == o.y; }
};

// Identity and geometry that the frame reports.
struct FrameInfo {
  uint16_t vendorId = 0x1101;
  uint16_t productId = 0x0001;
  uint16_t hidVersion = 0x0216;        // HID attribute version of the application
  uint16_t bootloaderVersion = 0x1606; // HID attribute version of the bootloader
  uint16_t firmwareVersion = 0x0216;   // A3 00 b22-23
  uint16_t subVersion = 0x0003;        // A3 00 b46-47
  uint16_t checksum = 0x0CAB;          // A3 00 b8-9
  uint8_t infoFlag = 0x01;             // A3 00 b10 (0 or 0xFF mark the count)
  uint8_t maxPoints = 10;              // A3 00 b11
  std::string model = "NV-86T";        // A3 01
  std::string buildTime = "2026-04-07 10:20:30"; // A3 00 b24-43, at most 20 chars
  std::string xBoards = "AAAC";        // A5 00 board strings
  std::string yBoards = "AAB";
  uint16_t xCount = 240;               // A5 00 b6-7
  uint16_t yCount = 160;               // A5 00 b8-9
  std::array<uint8_t, 6> levels{{11, 12, 13, 14, 40, 30}};  // A5 00 b10-15
  uint8_t extra36 = 36, extra37 = 37;  // A5 00 b36, b37
  uint8_t extendedStatus = 0x90;       // status of A8 10
  std::array<uint8_t, 8> extended{{1, 2, 3, 4, 5, 6, 7, 8}};  // A8 10 b5-12
  bool reportsReverse = true;  // false: A7 04 answers 0x83 with the request echoed
  int penSlots = 6;            // 6, or 4 for the earlier frames
  int collections = 3;
  int vendorCollection = 3;
  bool sharedNode = false;     // one node for all collections, as hidraw shows a frame
  // The screen the frame is mounted on, in pixels: its factory 2-point
  // record is the one its pointer model calibrates to on this screen.
  int screenWidth = 1920;
  int screenHeight = 1080;
};

// Channel count of a board string ('A' 64, 'B' 32, 'C' 48, else two digits).
int BoardStringChannels(const std::string& boards);

struct HotkeyZone {
  uint8_t enabled = 0;
  uint16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // device coordinates (channels x 32)
  bool operator==(const HotkeyZone& o) const {
    return enabled == o.enabled && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
  }
};

struct LoggedRequest {
  int64_t timeMs = 0;   // platform::DefaultClock()
  Bytes64 bytes{};
  size_t length = 0;    // as received
  bool answered = false;
};

// How scan values move from read to read. Off by default, so that a model
// reads back exactly the levels it holds.
struct ScanMotion {
  bool noise = false;
  uint32_t seed = 1;
  int amplitude = 8;      // each read varies a value by up to this much either way
  int dipPerMille = 15;   // chance per value and read of a short dip below 80
};

// Bootloader status bytes of a refused block or end of image. Neither answers
// the request by the link's rules, so the sender sees no reply.
constexpr uint8_t kBootRefused = 0x01;

// The largest payload a bootloader of this HID version stores: the image
// size its generation accepts, less the header.
size_t BootloaderPayloadLimit(uint16_t bootloaderVersion);

class FrameModel;

// One row of the request table.
struct RequestSpec {
  uint8_t id;
  uint8_t group;
  uint8_t sub;
  int selector;  // byte 3 that the request must carry, -1 for any
  const char* name;
  // Fills the reply (pre-set: byte 0, group, status) and changes state;
  // false means the frame does not answer.
  bool (FrameModel::*handle)(const Bytes64& req, Bytes64& reply, std::vector<Report>& after);
};

class FrameModel {
 public:
  enum class Mode { Application, Bootloader };

  explicit FrameModel(FrameInfo info = FrameInfo());

  // The frame's reaction to one output report from a host.
  std::vector<Report> HandleReport(const uint8_t* req, size_t len);

  // Every request the frame answers, in one table.
  static const std::vector<RequestSpec>& RequestTable();
  static const RequestSpec* FindRequest(const uint8_t* req, size_t len);

  // --- identity and mode
  Mode mode() const { return mode_; }
  // Changes the mode without re-enumerating: tests put a frame left in its
  // bootloader back with Unplug, SetMode and Plug.
  void SetMode(Mode m) { mode_ = m; }
  const FrameInfo& info() const { return info_; }
  FrameInfo& info() { return info_; }
  // The bus identity for the present mode.
  platform::SimDeviceIdentity CurrentIdentity() const;
  // Loses what was not committed, as a power cycle does.
  void PowerCycle();
  // Delays of the re-enumeration after a jump or the end of an image.
  void SetReenumerationDelays(int unplugMs, int plugMs) {
    unplugDelayMs_ = unplugMs;
    plugDelayMs_ = plugMs;
  }
  // Like a real frame, the model answers nothing while it restarts into
  // another mode (until it is plugged in again). Off: it answers in its new
  // mode at once, over the old connection until the unplug (tests that
  // probe straight after a jump).
  void SetSilentWhileRestarting(bool silent) { silentWhileRestarting_ = silent; }
  bool silentWhileRestarting() const { return silentWhileRestarting_; }

  // --- unsolicited reports (empty when the frame would send nothing)
  // A press of `zone`, whatever the zone set-up (the frame's report as is).
  std::vector<Report> HotkeyPress(uint8_t zone, uint8_t action, uint16_t x, uint16_t y) const;
  // A touch at a device point: the press of the first enabled zone that
  // holds it, while the zones are on; else nothing.
  std::vector<Report> TouchAt(uint16_t x, uint16_t y, uint8_t action = 1) const;
  std::vector<Report> CalibrationPoint(uint8_t state, uint16_t x, uint16_t y) const;
  std::vector<Report> SetPenSlots(const std::vector<uint8_t>& slots);
  // A contact on the touch collection (down or lifted) at a point in
  // 0..0x7FFF; nothing in the bootloader.
  std::vector<Report> TouchContact(uint8_t contact, bool down, uint16_t x, uint16_t y) const;
  // A relative pointer report on the mouse collection.
  std::vector<Report> MousePointer(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel = 0) const;
  std::vector<Report> PenBoxStatus() const;
  static std::vector<Report> Raw(const uint8_t* data, size_t len, int delayMs = 0);

  // --- faults
  void SetFault(uint32_t key, const FaultKnobs& knobs) { faults_[key] = knobs; }
  void ClearFault(uint32_t key) { faults_.erase(key); }
  void ClearFaults() { faults_.clear(); }
  // Host writes fail while set (the server passes it to the bus device).
  void SetRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
  bool refuseWrites() const { return refuseWrites_; }
  // The k-th firmware block after an announcement (0-based, counting every
  // block received, not its wrapped number) is not answered and not stored.
  void SetFailBlock(std::optional<int> k) { failBlock_ = k; }
  void SetRejectAnnouncement(bool reject) { rejectAnnouncement_ = reject; }

  // --- request log
  // The latest requests (at most kMaxLoggedRequests), oldest first.
  static constexpr size_t kMaxLoggedRequests = 100000;
  const std::deque<LoggedRequest>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // Requests logged with this key.
  int CountRequests(uint32_t key) const;

  // --- calibration model
  // Where the frame puts the pointer (mouse mode) for a touch at screen
  // point `touch` on a screen of w x h, from its active record of the
  // present calibration mode. The frame senses in its own axes, one raw
  // unit per pixel from kRawOrigin; its output is mirrored along its first
  // axis when mounted reversed and then turned by the rotation. Each record
  // point names the raw position the frame maps onto its target, so near a
  // target the report moves one pixel per unit of that point alone; between
  // targets the offsets blend linearly.
  ScreenPoint ReportedPoint(int w, int h, ScreenPoint touch) const;
  // The records with which every target is reported where it is touched.
  CalData2Wire CalibratedRecord2(int w, int h) const;
  std::array<uint16_t, 18> CalibratedRecord9(int w, int h) const;
  static constexpr int kRawOrigin = 1000;
  // Targets of the two views in screen pixels (the frame knows them as the
  // points its records are made for).
  static constexpr int kTwoPointInset = 150;
  static constexpr int kNinePointDivisor = 32;

  // --- application state
  const CalData2Wire& calData2() const { return cal2Active_; }
  const CalData2Wire& savedCalData2() const { return cal2Saved_; }
  const std::array<uint16_t, 18>& calData9() const { return cal9Active_; }
  const std::array<uint16_t, 18>& savedCalData9() const { return cal9Saved_; }
  bool cal2Pending() const { return cal2Active_.corners != cal2Saved_.corners; }
  bool cal9Pending() const { return cal9Active_ != cal9Saved_; }
  void SetCalData2(const CalData2Wire& d) { cal2Active_ = cal2Saved_ = d; }
  void SetCalData9(const std::array<uint16_t, 18>& d) { cal9Active_ = cal9Saved_ = d; }
  // The factory record (also what a reset restores): the calibrated record
  // of its screen, unrotated and not reversed.
  CalData2Wire DefaultCalData2() const;
  static std::array<uint16_t, 18> DefaultCalData9();
  int calibrationMode() const { return calMode_; }
  void SetCalibrationMode(int m) { calMode_ = m; }
  bool inCalibration() const { return inCalibration_; }
  int calibrationStateFlag() const { return calStateFlag_; }
  int touchMode() const { return touchMode_; }
  void SetTouchMode(int m) { touchMode_ = m; }
  bool testMode() const { return testMode_; }
  int outputMode() const { return outputMode_; }
  void SetOutputMode(int m) { outputMode_ = m; }
  int rotation() const { return rotation_; }
  void SetRotation(int r) { rotation_ = r; }
  int reverse() const { return reverse_; }
  void SetReverse(int r) { reverse_ = r; }
  bool ledOn() const { return ledOn_; }
  int scanInits() const { return scanInits_; }
  bool hotkeysOn() const { return hotkeysOn_; }
  bool positioning() const { return positioning_; }
  const HotkeyZone& zone(int i) const { return zones_[size_t(i) & 0xFF]; }
  void SetZone(int i, const HotkeyZone& z) { zones_[size_t(i) & 0xFF] = z; }
  const std::vector<uint8_t>& penSlots() const { return penSlots_; }
  // Values of one scan area; its size follows xCount (even areas) or yCount.
  // The stored levels; reads add the motion below.
  const std::vector<uint8_t>& scanLevels(int area) const { return scan_[size_t(area)]; }
  // Seeded noise and dips on every read (off by default).
  void SetScanMotion(const ScanMotion& motion);
  const ScanMotion& scanMotion() const { return motion_; }
  // A receiver knocked out of line reads 2 on every read of its channel,
  // in every area of its direction (even areas X, odd areas Y).
  void SetReceiverShifted(bool xAxis, int channel, bool shifted);
  bool receiverShifted(bool xAxis, int channel) const;
  // A finger on the frame: the signal areas read below 80 around these
  // channels until the touch is lifted (std::nullopt).
  struct ScanTouch {
    int xChannel = 0;
    int yChannel = 0;
    int halfWidth = 2;
  };
  void SetScanTouch(std::optional<ScanTouch> touch) { touch_ = touch; }
  const std::optional<ScanTouch>& scanTouch() const { return touch_; }
  // The value a read of this area and channel gives now (advances the noise).
  uint8_t ReadScanValue(int area, size_t channel);
  void SetScanLevels(int area, std::vector<uint8_t> values);
  // Value sets that an area steps through, one set per read (a read starts
  // with the block at channel 0); the last set stays once reached. A script
  // takes precedence over the levels and anything else that would change
  // them. A set may be shorter or longer than the channel count.
  void ScriptScanValues(int area, std::vector<std::vector<uint8_t>> sets);
  void ClearScanScripts();
  // Reads an area's script has served so far.
  int ScriptedReads(int area) const;
  // Resizes the scan areas after xCount/yCount changed (keeps existing values).
  void RefitScanAreas();

  // --- bootloader state
  const std::vector<uint8_t>& firmwarePayload() const { return payload_; }
  const std::vector<uint8_t>& firmwareBlockNumbers() const { return blockNumbers_; }
  bool imageAnnounced() const { return announced_; }
  const std::array<uint8_t, 24>& announcement() const { return announcement_; }  // A0 01 b5-28
  bool imageComplete() const { return imageComplete_; }
  // The announced checksum (masked with the key) against the received payload.
  bool payloadChecksumMatches() const;
  int completedUpdates() const { return completedUpdates_; }
  // Blocks and end commands refused since the last announcement.
  int refusedBlocks() const { return refusedBlocks_; }
  int refusedEnds() const { return refusedEnds_; }

 private:
  void Reenumerate(Mode to, std::vector<Report>& after);
  Bytes64 BaseReport() const;

  // Request handlers (one per table row).
  bool OnEnterCalibration(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnLeaveCalibration(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnWriteCal2(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnWriteCal9(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnCommitCal2(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnCommitCal9(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnReadCal2(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnReadCal9(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnResetCal(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGetCalMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnSetCalMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnInitScan(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnCalState(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnIdentity(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnModel(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnSetReportMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGetReportMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnSetOutputMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGetOutputMode(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGeometry(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnScanBlock(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnSetRotation(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGetRotation(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnGetReverse(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnSetReverse(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnJump(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnLed(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnExtendedIdentity(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnWriteZone(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnReadZone(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnZonesOnOff(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnPositioning(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnReadPenBox(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnProbe(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnAnnounce(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnBlock(const Bytes64&, Bytes64&, std::vector<Report>&);
  bool OnEndOfImage(const Bytes64&, Bytes64&, std::vector<Report>&);

  FrameInfo info_;
  Mode mode_ = Mode::Application;
  int unplugDelayMs_ = 10;
  int plugDelayMs_ = 300;
  bool silentWhileRestarting_ = true;
  int64_t silentUntilMs_ = 0;

  std::map<uint32_t, FaultKnobs> faults_;
  bool refuseWrites_ = false;
  std::optional<int> failBlock_;
  bool rejectAnnouncement_ = false;
  std::deque<LoggedRequest> log_;

  CalData2Wire cal2Active_, cal2Saved_;
  std::array<uint16_t, 18> cal9Active_{}, cal9Saved_{};
  int calMode_ = 1;
  bool inCalibration_ = false;
  int calStateFlag_ = 1;
  int touchMode_ = 3;
  bool testMode_ = false;
  int outputMode_ = 1;
  int rotation_ = 0;
  int reverse_ = 0;
  bool ledOn_ = true;
  int scanInits_ = 0;
  bool hotkeysOn_ = false;
  bool positioning_ = false;
  std::array<HotkeyZone, kHotkeyZones> zones_{};
  std::vector<uint8_t> penSlots_;
  std::array<std::vector<uint8_t>, kScanAreas> scan_;
  struct ScanScript {
    std::vector<std::vector<uint8_t>> sets;
    int reads = 0;  // reads begun; the set of the running read is reads - 1
  };
  std::array<ScanScript, kScanAreas> scripts_;
  ScanMotion motion_;
  std::mt19937 rng_{1};
  std::vector<std::pair<bool, int>> shifted_;  // (x axis, channel)
  std::optional<ScanTouch> touch_;

  bool announced_ = false;
  std::array<uint8_t, 24> announcement_{};
  std::vector<uint8_t> payload_;
  std::vector<uint8_t> blockNumbers_;
  int blocksSinceAnnouncement_ = 0;
  bool imageBroken_ = false;  // a block was refused since the announcement
  int refusedBlocks_ = 0;
  int refusedEnds_ = 0;
  bool imageComplete_ = false;
  int completedUpdates_ = 0;
};

}  // namespace simframe
