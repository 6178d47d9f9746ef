/*
 * Collects input reports from every interface whose usage page and usage match a registered pair,
 * with one reader thread per interface path. The constructor opens the interfaces already present,
 * and the bus watch opens arrivals and closes removals. Each reader normalises its reports into a
 * bounded shared queue and calls wake, and Take drains the queue. mutex_ guards stopped_, readers_
 * and the queue. A reader that ends on its own is only marked done, and Reap joins it later.
 */
#include "platform/hid/raw_input.h"

#include <algorithm>

namespace platform {

RawInput::RawInput(HidBus& bus, std::vector<RawInputUsage> usages, std::function<void()> wake)
    : bus_(bus), usages_(std::move(usages)), wake_(std::move(wake)) {
  // The watch first, so that nothing arriving meanwhile is missed; an
  // interface seen twice is opened once.
  watch_ = bus_.Watch([this](HidChange change, const std::string& path) {
    // Joins readers that already finished before handling the change, so ended threads don't pile
    // up.
    Reap();
    if (change == HidChange::Removal) {
      Close(path);
      return;
    }
    // A change carries only a path, so the usage and report sizes come from a fresh enumeration.
    for (const HidInterfaceInfo& info : bus_.Enumerate()) {
      if (info.path == path) OpenIfWanted(info);
    }
  });
  for (const HidInterfaceInfo& info : bus_.Enumerate()) OpenIfWanted(info);
}

RawInput::~RawInput() { Stop(); }

bool RawInput::Wanted(const HidInterfaceInfo& info) const {
  return std::any_of(usages_.begin(), usages_.end(), [&](const RawInputUsage& u) {
    return u.usagePage == info.usagePage && u.usage == info.usage;
  });
}

void RawInput::OpenIfWanted(const HidInterfaceInfo& info) {
  if (!Wanted(info)) return;
  {
    std::lock_guard<std::mutex> l(mutex_);
    // Checked before Open, which may block, and again after it under the lock, because the
    // constructor or another callback may have opened the path meanwhile; the losing connection is
    // dropped.
    if (stopped_ || readers_.count(info.path)) return;
  }
  auto connection = bus_.Open(info.path);
  if (!connection) return;
  std::lock_guard<std::mutex> l(mutex_);
  if (stopped_ || readers_.count(info.path)) return;
  auto reader = std::make_unique<Reader>();
  reader->connection = std::move(connection);
  Reader* r = reader.get();
  readers_[info.path] = std::move(reader);
  // The thread gets the raw pointer; readers_ owns the Reader until whoever moves it out joins
  // this thread.
  r->thread = std::thread([this, r, info] { ReadLoop(r, info); });
}

void RawInput::ReadLoop(Reader* reader, HidInterfaceInfo info) {
  // Room for the longest report either side may give.
  std::vector<uint8_t> buf(std::max<size_t>(info.inputReportSize, kHidReportSize) + 1);
  for (;;) {
    size_t got = 0;
    const HidReadResult r = reader->connection->Read(buf.data(), buf.size(), &got);
    // Any other result ends the loop, including the wake sent by Close or Stop.
    if (r != HidReadResult::Report) break;
    if (got == 0) continue;
    std::vector<uint8_t> report;
    if (!info.reportIds) report.push_back(0);
    report.insert(report.end(), buf.begin(), buf.begin() + std::min(got, buf.size()));
    // Example: inputReportSize 8 without ids gives 9 bytes, so a 3-byte read becomes 0, the 3
    // bytes, then 5 zeros; with ids it stays 8.
    const size_t size = info.inputReportSize ? info.inputReportSize + (info.reportIds ? 0 : 1)
                                             : report.size();
    report.resize(size, 0);
    bool queued = false;
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (stopped_) break;
      if (queue_.size() < kMaxQueued) {
        queue_.push_back(std::move(report));
        queued = true;
      }
    }
    if (queued && wake_) wake_();
  }
  std::lock_guard<std::mutex> l(mutex_);
  // Only marked; Reap, Close or Stop join the thread from another thread.
  reader->done = true;
}

void RawInput::Reap() {
  std::vector<std::unique_ptr<Reader>> finished;
  {
    std::lock_guard<std::mutex> l(mutex_);
    for (auto it = readers_.begin(); it != readers_.end();) {
      if (it->second->done) {
        finished.push_back(std::move(it->second));
        it = readers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : finished) r->thread.join();
}

void RawInput::Close(const std::string& path) {
  std::unique_ptr<Reader> reader;
  {
    std::lock_guard<std::mutex> l(mutex_);
    auto it = readers_.find(path);
    if (it == readers_.end()) return;
    reader = std::move(it->second);
    readers_.erase(it);
  }
  // Makes the blocked Read return so the join can finish.
  reader->connection->Wake();
  reader->thread.join();
}

std::vector<std::vector<uint8_t>> RawInput::Take() {
  std::lock_guard<std::mutex> l(mutex_);
  std::vector<std::vector<uint8_t>> out(std::make_move_iterator(queue_.begin()),
                                        std::make_move_iterator(queue_.end()));
  queue_.clear();
  return out;
}

size_t RawInput::OpenCount() {
  std::lock_guard<std::mutex> l(mutex_);
  return size_t(std::count_if(readers_.begin(), readers_.end(),
                              [](const auto& r) { return !r.second->done; }));
}

void RawInput::Stop() {
  // The watcher first: it opens readers.
  watch_.reset();
  std::map<std::string, std::unique_ptr<Reader>> readers;
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopped_ = true;
    readers.swap(readers_);
    queue_.clear();
  }
  for (auto& [path, r] : readers) r->connection->Wake();
  for (auto& [path, r] : readers) r->thread.join();
}

}  // namespace platform
