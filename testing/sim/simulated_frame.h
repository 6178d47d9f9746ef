// A simulated touch frame on the simulated HID bus: a FrameModel behind a
// SimulatedHidDevice. Replies and unsolicited reports go to every open
// connection; delayed ones and re-enumerations are played by a small
// scheduler thread, so a delay never holds up other traffic. Immediate
// replies to a request go out from the bus thread itself when the scheduler
// has nothing that they would overtake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hid/sim_device.h"
#include "testing/sim/frame_model.h"

namespace simframe {

class SimulatedFrame {
 public:
  // Puts a frame named `name` on the simulated bus in `dir` (which must pass
  // the bus's safety rule). Null when the device cannot be created.
  static std::unique_ptr<SimulatedFrame> Start(const std::string& dir,
                                               const std::string& name = "frame",
                                               FrameInfo info = FrameInfo());
  // Stops the scheduler (pending events are dropped) and removes the device.
  ~SimulatedFrame();

  SimulatedFrame(const SimulatedFrame&) = delete;
  SimulatedFrame& operator=(const SimulatedFrame&) = delete;

  // Runs fn with the model locked: state, fault knobs, request log. fn must
  // not call back into this object.
  template <class F>
  auto WithModel(F&& fn) -> decltype(fn(std::declval<FrameModel&>())) {
    std::lock_guard<std::mutex> l(modelMu_);
    return fn(model_);
  }
  void SetFault(uint32_t key, const FaultKnobs& knobs);
  void ClearFaults();
  // Host writes fail while set.
  void SetRefuseWrites(bool refuse);

  // Unsolicited reports.
  void PressHotkey(uint8_t zone, uint8_t action, uint16_t x, uint16_t y);
  // False (and nothing sent) when no active zone holds the point.
  bool TouchAt(uint16_t x, uint16_t y, uint8_t action = 1);
  // False (and nothing sent) while the frame is not positioning zones.
  bool SendCalibrationPoint(uint8_t state, uint16_t x, uint16_t y);
  void SetPenSlots(const std::vector<uint8_t>& slots);
  // Touch and mouse traffic on the other collections; false (nothing sent)
  // in the bootloader.
  bool TouchContact(uint8_t contact, bool down, uint16_t x, uint16_t y);
  bool MousePointer(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel = 0);
  // Sends at once from the calling thread, past the scheduler: for floods
  // at full rate. Collection 0 is the vendor collection.
  void SendNow(int collection, const uint8_t* data, size_t len);
  void Inject(const uint8_t* data, size_t len, int delayMs = 0);

  // Takes the frame off the bus (losing what was not committed) and puts it
  // back with the identity of its present mode.
  void Unplug();
  void Plug();
  bool Plugged() const { return device_->Plugged(); }
  int OpenConnections() const { return device_->OpenConnections(); }
  const std::string& name() const { return name_; }
  const std::string& dir() const { return dir_; }

  // Test helpers. WaitIdle: every event scheduled so far has been played.
  // WaitFor: pred holds (checked under the model lock after each request
  // and control call).
  bool WaitIdle(int timeoutMs);
  bool WaitFor(const std::function<bool(const FrameModel&)>& pred, int timeoutMs);

  // Called with each request and what it caused (program's verbose mode).
  // Runs on the bus thread with the model locked.
  using Observer = std::function<void(const uint8_t* req, size_t len,
                                      const std::vector<Report>& out)>;
  void SetObserver(Observer observer);

 private:
  using Clock = std::chrono::steady_clock;

  SimulatedFrame(std::string dir, std::string name, FrameInfo info);
  void OnRequest(const uint8_t* data, size_t len);
  // On the device's I/O thread: sends leading immediate reports at once.
  void SendOrSchedule(std::vector<Report> events);
  void Schedule(std::vector<Report> events);
  void Play(const Report& r);
  void SchedulerLoop();

  const std::string dir_;
  const std::string name_;

  std::mutex modelMu_;
  std::condition_variable modelCv_;  // after each request and control call
  FrameModel model_;
  Observer observer_;

  std::mutex queueMu_;
  std::condition_variable queueCv_;   // new event or stop
  std::condition_variable idleCv_;    // queue drained
  std::multimap<std::pair<Clock::time_point, uint64_t>, Report> queue_;
  uint64_t nextSeq_ = 0;
  bool playing_ = false;
  bool stop_ = false;

  std::unique_ptr<platform::SimulatedHidDevice> device_;
  std::thread scheduler_;
};

}  // namespace simframe
