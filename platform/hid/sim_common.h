// What the host and device sides of the simulated bus share: the folder
// rule, the description file and the socket message format.
//
// In the bus folder a device NAME is
//   NAME.dev      description (written last on plug, removed first on unplug)
//   NAME.colNN    one SOCK_SEQPACKET listening socket per top-level collection
// Every message starts with a type byte:
//   'H'                      hello: the device took the connection (first message)
//   'R' payload              input report, device to host
//   'S' collection payload   input report of a shared node (every connection gets it)
//   'W' seq(4, LE) payload   output report, host to device
//   'A' seq / 'N' seq        the device took / refused that output report
//   'B' seq message          took that output report, with the first report
//                            it sent in answer ('R' or 'S' message)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid/hid_util.h"
#include "platform/hid/sim_device.h"

namespace platform {
namespace sim_internal {

constexpr size_t kMaxSimReport = 1024;
constexpr size_t kMaxDescriptionSize = 1024;
constexpr size_t kMaxMessage = 5 + kMaxSimReport;
constexpr int kMaxSimCollections = 99;
constexpr char kMsgHello = 'H', kMsgReport = 'R', kMsgWrite = 'W', kMsgAck = 'A',
               kMsgNack = 'N', kMsgSharedReport = 'S', kMsgAckReport = 'B';
// How long Open waits for the device's hello. The wait ends as soon as the
// hello comes, or the hang-up when the device goes away, so only a device
// that lives but never takes the connection reaches it: generous, as a
// crowded machine may be slow to run the device's thread.
constexpr int kHelloTimeoutMs = 60000;

// Owned by this user and writable by nobody else: only then can its
// contents be trusted not to be planted by another user.
bool IsSafeDir(const std::string& dir);

// 1 to 32 of [A-Za-z0-9_-].
bool IsValidDeviceName(const std::string& name);

bool IsValidIdentity(const SimDeviceIdentity& id);
std::string FormatDescription(const SimDeviceIdentity& id);
bool ParseDescription(const std::string& text, SimDeviceIdentity* id);

std::string DescriptionFile(const std::string& dir, const std::string& name);
std::string SocketFile(const std::string& dir, const std::string& name, int collection);
// Instance part of the interface path.
std::string Instance(const std::string& name);
bool NameFromInstance(const std::string& instance, std::string* name);

// Listening / connected SOCK_SEQPACKET sockets by file name; paths too long
// for sun_path go through the folder's descriptor.
hid_internal::UniqueFd ListenAt(const std::string& path);
hid_internal::UniqueFd ConnectTo(const std::string& path);
// The peer runs as this process's effective user.
bool PeerIsSameUser(int fd);

}  // namespace sim_internal
}  // namespace platform
