// What differs between the three builds of the device link (test tool,
// device library, earlier test tool). Each program picks one before its
// first use of the device; tests can run all three side by side.
#pragma once

namespace device {

enum class Revision { Tool, Library, EarlierTool };

struct LinkProfile {
  Revision revision = Revision::Tool;
  // Discovery: false = the tool's fixed rule (known vendor IDs, bootloader
  // PID or the "&col03" collection); true = the caller's DeviceFilter.
  bool filterDiscovery = false;
  // Non-zero: every wait (mutex, write, reply) lasts this long, whatever
  // the caller asked for.
  int fixedWaitMs = 0;
  // Pen-box slots in an AC 00 report (6, or 4 in the earlier tool).
  int penBoxSlots = 6;

  static const LinkProfile& Tool();
  static const LinkProfile& Library();
  static const LinkProfile& EarlierTool();
};

}  // namespace device
