// The device side of the simulated HID bus: a simulated device is a small
// description file plus one AF_UNIX SOCK_SEQPACKET socket per top-level
// collection in the bus directory (one message per report, hang-up on
// unplug). A host process finds it through MakeSimulatedHidBus(dir).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct SimDeviceIdentity {
  uint16_t vendorId = 0x1101;
  uint16_t productId = 0x0001;
  uint16_t versionNumber = 0x0100;
  int collections = 3;        // top-level collections; each gets "&colNN" in its path
  int vendorCollection = 3;   // 1-based; the collection that takes host writes
  // All collections behind one node, as hidraw has it: every connection
  // receives every collection's reports into one queue of at most
  // kSharedNodeQueue reports (new ones dropped when it is full) and keeps
  // its own collection's. Off: each collection has its own channel.
  bool sharedNode = false;
  // Usage page and usage per collection (entry 0 is collection 1). A
  // collection without an entry is the vendor collection's 0xFF00/0xA1, or
  // else a touch screen's 0x0D/0x04.
  std::vector<std::pair<uint16_t, uint16_t>> usages;
};

// The usage page and usage of a collection (1-based) of `id`.
std::pair<uint16_t, uint16_t> SimCollectionUsage(const SimDeviceIdentity& id, int collection);

constexpr size_t kSharedNodeQueue = 64;

// Every operation may be called from any thread, Unplug and Plug also from
// the report handler (they then run at once on the device's thread). The
// device must not be destroyed from its own report handler.
class SimulatedHidDevice {
 public:
  // Called on the device's own I/O thread with each report a host writes to
  // the vendor collection.
  using ReportHandler = std::function<void(const uint8_t* data, size_t len)>;

  virtual ~SimulatedHidDevice() = default;
  // Host writes that arrive while no handler is set are held unacknowledged
  // (the host's Write waits within its time-out) and delivered once one is.
  virtual void SetReportHandler(ReportHandler handler) = 0;
  // Sends one report to every open connection of the vendor collection,
  // as HID delivers input reports to every reader.
  virtual void SendToAll(const uint8_t* data, size_t len) = 0;
  // The same for the connections of another collection (touch, mouse).
  virtual void SendToCollection(int collection, const uint8_t* data, size_t len) = 0;
  // Hangs up every connection and removes the device from the bus.
  virtual void Unplug() = 0;
  // Puts the device back on the bus, possibly with a new identity
  // (re-enumeration, e.g. as a bootloader).
  virtual void Plug(const SimDeviceIdentity& identity) = 0;
  virtual bool Plugged() const = 0;
  // Refuse (true) or accept host writes.
  virtual void SetRefuseWrites(bool refuse) = 0;
  virtual int OpenConnections() const = 0;
};

// `dir` must satisfy the same safety rule as the host side. `name` is unique
// within the directory.
std::unique_ptr<SimulatedHidDevice> CreateSimulatedHidDevice(
    const std::string& dir, const std::string& name, const SimDeviceIdentity& identity);

}  // namespace platform
