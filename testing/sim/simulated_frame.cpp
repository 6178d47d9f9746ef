/*
 * Wraps a FrameModel in a simulated HID device and sends the model's reports to the host. A host
 * request arrives on the device's bus thread through OnRequest. The model answers under modelMu_,
 * and the answer is then either sent at once or queued. Queued events live in a time-ordered
 * multimap that SchedulerLoop plays one by one without holding queueMu_. Control calls from tests
 * change the model under the same lock and always go through the queue. The constructor starts the
 * scheduler before it creates the device, and the destructor stops the scheduler before it
 * releases the device.
 */
#include "testing/sim/simulated_frame.h"

#include <algorithm>

namespace simframe {

// Builds the frame through the private constructor and returns null when the simulated device
// could not be created. The partly built object is then destroyed on return, which stops and joins
// its scheduler thread.
std::unique_ptr<SimulatedFrame> SimulatedFrame::Start(const std::string& dir,
                                                      const std::string& name, FrameInfo info) {
  std::unique_ptr<SimulatedFrame> f(new SimulatedFrame(dir, name, std::move(info)));
  if (!f->device_) return nullptr;
  return f;
}

SimulatedFrame::SimulatedFrame(std::string dir, std::string name, FrameInfo info)
    : dir_(std::move(dir)), name_(std::move(name)), model_(std::move(info)) {
  // The scheduler runs before the device exists, so the destructor has one
  // shutdown path whatever failed.
  scheduler_ = std::thread([this] { SchedulerLoop(); });
  // The device enumerates with the identity of the model's present mode, the same call Plug uses
  // later.
  device_ = platform::CreateSimulatedHidDevice(dir_, name_, model_.CurrentIdentity());
  if (device_) {
    // Set once device_ is: requests (held by the device until now) may use it.
    device_->SetReportHandler([this](const uint8_t* d, size_t n) { OnRequest(d, n); });
  }
}

// Shutdown order: set stop_ and drop pending events under queueMu_, then wake the scheduler and
// any WaitIdle caller, whose predicate accepts stop_. Joining the scheduler means no Play is in
// flight. Only then is the device released.
SimulatedFrame::~SimulatedFrame() {
  {
    std::lock_guard<std::mutex> l(queueMu_);
    stop_ = true;
    queue_.clear();
  }
  queueCv_.notify_all();
  idleCv_.notify_all();
  scheduler_.join();
  // Joins the bus thread; a request handled meanwhile only queues events
  // that nobody plays.
  device_.reset();
}

// Runs on the device's bus thread for each host report. The model and the observer run under
// modelMu_. That lock is released before anything is sent, so sending never happens with the model
// locked.
void SimulatedFrame::OnRequest(const uint8_t* data, size_t len) {
  std::vector<Report> out;
  {
    std::lock_guard<std::mutex> l(modelMu_);
    out = model_.HandleReport(data, len);
    if (observer_) observer_(data, len, out);
  }
  // Wakes WaitFor callers once the model has changed. The notify comes after unlocking, so woken
  // waiters can take the lock at once.
  modelCv_.notify_all();
  SendOrSchedule(std::move(out));
}

void SimulatedFrame::SendOrSchedule(std::vector<Report> events) {
  size_t sent = 0;
  {
    // Held while sending so that nothing scheduled meanwhile can overtake.
    std::lock_guard<std::mutex> l(queueMu_);
    if (stop_) return;
    // Immediate input reports skip the scheduler's thread hop, but only
    // while it has nothing queued or in hand that they would overtake.
    while (sent < events.size() && queue_.empty() && !playing_ &&
           events[sent].kind == Report::Kind::Input && events[sent].delayMs <= 0) {
      Play(events[sent]);
      ++sent;
    }
  }
  // sent == 0 covers both an empty vector, which Schedule ignores, and a first event that could
  // not go at once. Otherwise only the unsent tail is queued, in its original order.
  if (sent == 0) {
    Schedule(std::move(events));
  } else if (sent < events.size()) {
    Schedule(std::vector<Report>(std::make_move_iterator(events.begin() + sent),
                                 std::make_move_iterator(events.end())));
  }
}

void SimulatedFrame::Schedule(std::vector<Report> events) {
  if (events.empty()) return;
  {
    std::lock_guard<std::mutex> l(queueMu_);
    if (stop_) return;
    const Clock::time_point now = Clock::now();
    for (Report& r : events) {
      // Negative delays count as zero. Every due time in one call is measured from the same now,
      // so the events keep their relative delays.
      const auto due = now + std::chrono::milliseconds(std::max(0, r.delayMs));
      // The sequence number breaks ties between equal due times. Events due at the same instant
      // therefore play in the order they were scheduled, across calls too.
      queue_.emplace(std::make_pair(due, nextSeq_++), std::move(r));
    }
  }
  // The scheduler may be sleeping until a later due time, so it must wake to check whether the new
  // head is due earlier.
  queueCv_.notify_all();
}

// Called by the scheduler without queueMu_, or by SendOrSchedule with it held. Input data is cut
// to the size of the report's buffer even when length says more.
void SimulatedFrame::Play(const Report& r) {
  switch (r.kind) {
    case Report::Kind::Input:
      // A positive collection goes to that collection alone. Zero or below goes through SendToAll.
      if (r.collection > 0) {
        device_->SendToCollection(r.collection, r.data.data(), std::min(r.length, r.data.size()));
      } else {
        device_->SendToAll(r.data.data(), std::min(r.length, r.data.size()));
      }
      break;
    case Report::Kind::Unplug:
      device_->Unplug();
      break;
    case Report::Kind::Plug:
      device_->Plug(r.identity);
      break;
  }
}

void SimulatedFrame::SchedulerLoop() {
  std::unique_lock<std::mutex> l(queueMu_);
  while (!stop_) {
    if (queue_.empty()) {
      // Reached whenever the queue is empty, including right after the last event was played. That
      // is what wakes WaitIdle.
      idleCv_.notify_all();
      queueCv_.wait(l);
      continue;
    }
    auto first = queue_.begin();
    // A copy: the wait reads the time again after waking, when the event
    // may have been taken out of the queue (the destructor clears it).
    const Clock::time_point due = first->first.first;
    // Every wake-up, whether timed out, notified of an earlier event or notified of stop, goes
    // round the loop to check again.
    if (due > Clock::now()) {
      queueCv_.wait_until(l, due);
      continue;
    }
    Report r = std::move(first->second);
    queue_.erase(first);
    // playing_ covers the gap in which the event has left the queue but has not been played yet.
    // Without it, WaitIdle and SendOrSchedule would take that gap for idle.
    playing_ = true;
    // The device call may wait for the bus thread, which may be waiting for
    // this lock to queue a reply.
    l.unlock();
    if (device_) Play(r);
    l.lock();
    playing_ = false;
  }
}

// Returns false on timeout. Returns true once nothing is queued or in hand, or once the frame is
// stopping.
bool SimulatedFrame::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> l(queueMu_);
  return idleCv_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                          [&] { return stop_ || (queue_.empty() && !playing_); });
}

// In this file, modelCv_ is notified by OnRequest, SetPenSlots and Unplug. pred is also checked
// once on entry, and it always runs under modelMu_.
bool SimulatedFrame::WaitFor(const std::function<bool(const FrameModel&)>& pred, int timeoutMs) {
  std::unique_lock<std::mutex> l(modelMu_);
  return modelCv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return pred(model_); });
}

void SimulatedFrame::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> l(modelMu_);
  observer_ = std::move(observer);
}

void SimulatedFrame::SetFault(uint32_t key, const FaultKnobs& knobs) {
  WithModel([&](FrameModel& m) { m.SetFault(key, knobs); });
}

void SimulatedFrame::ClearFaults() {
  WithModel([&](FrameModel& m) { m.ClearFaults(); });
}

void SimulatedFrame::SetRefuseWrites(bool refuse) {
  WithModel([&](FrameModel& m) { m.SetRefuseWrites(refuse); });
  // The refusal is set on the model first and on the device after it.
  device_->SetRefuseWrites(refuse);
}

void SimulatedFrame::PressHotkey(uint8_t zone, uint8_t action, uint16_t x, uint16_t y) {
  Schedule(WithModel([&](FrameModel& m) { return m.HotkeyPress(zone, action, x, y); }));
}

bool SimulatedFrame::TouchAt(uint16_t x, uint16_t y, uint8_t action) {
  std::vector<Report> out = WithModel([&](FrameModel& m) { return m.TouchAt(x, y, action); });
  // An empty result means the model refused. Schedule ignores an empty vector, so nothing is
  // queued in that case.
  const bool sent = !out.empty();
  Schedule(std::move(out));
  return sent;
}

bool SimulatedFrame::SendCalibrationPoint(uint8_t state, uint16_t x, uint16_t y) {
  std::vector<Report> out =
      WithModel([&](FrameModel& m) { return m.CalibrationPoint(state, x, y); });
  const bool sent = !out.empty();
  Schedule(std::move(out));
  return sent;
}

void SimulatedFrame::SetPenSlots(const std::vector<uint8_t>& slots) {
  Schedule(WithModel([&](FrameModel& m) { return m.SetPenSlots(slots); }));
  // Pen slots are model state that a WaitFor predicate may read, hence the notification.
  modelCv_.notify_all();
}

bool SimulatedFrame::TouchContact(uint8_t contact, bool down, uint16_t x, uint16_t y) {
  std::vector<Report> out =
      WithModel([&](FrameModel& m) { return m.TouchContact(contact, down, x, y); });
  const bool sent = !out.empty();
  Schedule(std::move(out));
  return sent;
}

bool SimulatedFrame::MousePointer(uint8_t buttons, int8_t dx, int8_t dy, int8_t wheel) {
  std::vector<Report> out =
      WithModel([&](FrameModel& m) { return m.MousePointer(buttons, dx, dy, wheel); });
  const bool sent = !out.empty();
  Schedule(std::move(out));
  return sent;
}

// Skips both the queue and the model and takes no lock. These reports can therefore come out ahead
// of events still queued.
void SimulatedFrame::SendNow(int collection, const uint8_t* data, size_t len) {
  if (collection > 0) {
    device_->SendToCollection(collection, data, len);
  } else {
    device_->SendToAll(data, len);
  }
}

void SimulatedFrame::Inject(const uint8_t* data, size_t len, int delayMs) {
  Schedule(FrameModel::Raw(data, len, delayMs));
}

void SimulatedFrame::Unplug() {
  // The model power-cycles at once, while the device leaves the bus only when the scheduler plays
  // the Unplug, after anything already due ahead of it.
  WithModel([](FrameModel& m) { m.PowerCycle(); });
  modelCv_.notify_all();
  Report r;
  r.kind = Report::Kind::Unplug;
  Schedule({r});
}

void SimulatedFrame::Plug() {
  Report r;
  r.kind = Report::Kind::Plug;
  // The identity is read when Plug is called, so a mode change made since the Unplug shows in it.
  r.identity = WithModel([](FrameModel& m) { return m.CurrentIdentity(); });
  Schedule({r});
}

}  // namespace simframe
