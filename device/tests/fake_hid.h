// In-memory HID bus and process list for the device link's unit tests: a
// scripted frame answers each written report, tests inject unsolicited
// reports, unplug, replug and refuse writes, and every write is logged.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/link_types.h"
#include "platform/hid/hid_bus.h"
#include "platform/sys/process_list.h"

namespace device {
namespace testing {

class FakeConnection;

class FakeHidBus : public platform::HidBus {
 public:
  // Answers one request with the reports to send back (none = no reply).
  using Responder = std::function<std::vector<Report>(const Report& request)>;

  FakeHidBus();
  ~FakeHidBus() override;

  void SetInterfaces(std::vector<platform::HidInterfaceInfo> interfaces);
  // Paths that exist but cannot be opened.
  void SetUnopenable(const std::string& path);
  // A frame at the standard vendor collection path.
  void AddFrame(uint16_t vid = 0x1101, uint16_t pid = 0x0001, uint16_t version = 0x0100);
  void SetResponder(Responder responder);
  void SetRefuseWrites(bool refuse);
  // Connections behave as hidraw's: their writes may outlast any time-out.
  void SetOverrunningWrites(bool overrun) { overrun_.store(overrun); }
  bool OverrunningWrites() const { return overrun_.load(); }
  // While set, every write blocks (whatever its time-out) until cleared.
  void SetWritesBlock(bool block);
  int BlockedWrites();
  // Sends one report to every open connection.
  void Inject(const Report& report);
  // Hangs up every connection and removes every interface.
  void Unplug();
  void Replug();

  std::vector<Report> Writes();
  size_t WriteCount();
  // Blocks until at least n writes were seen (false after timeoutMs).
  // True once `n` writes came; `timeoutMs` is widened by the timing scale.
  bool WaitForWrites(size_t n, int timeoutMs);
  int Enumerations() const { return enumerations_.load(); }
  int Opens() const { return opens_.load(); }
  int OpenConnections();
  void BumpPresence() { ++stamp_; }

  std::vector<platform::HidInterfaceInfo> Enumerate() override;
  std::unique_ptr<platform::HidConnection> Open(const std::string& path) override;
  uint64_t PresenceStamp() override { return stamp_.load(); }
  std::unique_ptr<platform::HidWatch> Watch(platform::HidChangeCallback cb) override;

 private:
  friend class FakeConnection;
  bool OnWrite(FakeConnection* from, const uint8_t* data, size_t len);
  void Detach(FakeConnection* c);

  std::mutex mutex_;
  std::condition_variable writesCv_;
  std::vector<platform::HidInterfaceInfo> interfaces_;
  std::vector<platform::HidInterfaceInfo> unplugged_;
  std::set<std::string> unopenable_;
  std::set<FakeConnection*> connections_;
  std::vector<Report> writes_;
  Responder responder_;
  bool refuseWrites_ = false;
  bool blockWrites_ = false;
  int blockedWrites_ = 0;
  std::condition_variable blockCv_;
  std::atomic<bool> overrun_{false};
  std::atomic<int> enumerations_{0};
  std::atomic<int> opens_{0};
  std::atomic<uint64_t> stamp_{1};
};

class FakeProcessList : public platform::ProcessList {
 public:
  void Add(const std::string& name);
  void Remove(const std::string& name);
  void SetUnreadable(bool unreadable) { unreadable_ = unreadable; }
  bool Snapshot(std::vector<std::string>& names) override;

 private:
  std::mutex mutex_;
  std::multiset<std::string> names_;
  std::atomic<bool> unreadable_{false};
};

// A report with the given leading bytes, zero elsewhere.
Report MakeReport(std::initializer_list<uint8_t> leading);
// The conventional answer: same group, status sub + 0x80.
Report StandardReply(const Report& request);

}  // namespace testing
}  // namespace device
