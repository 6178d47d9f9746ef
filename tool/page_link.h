// The link a page's own requests go through (those it builds itself
// rather than through a command-object operation).
#pragma once

#include "device/device_commands.h"
#include "device/report_layout.h"

namespace tool {

// The command object's device, or null. Where discovery follows the
// device filter, the filter is first set to the frame's application, as the
// command object does before its own operations: a bootloader filter left
// by an unfinished firmware update must not hide the frame from the pages.
device::HidDevice* PageDevice();

// One application request with an optional byte-5 value, 400 ms like every
// page request; the reply goes to `reply` where given. The transaction's result.
int PageRequest(const device::layout::Command& c, int value = -1, device::Report* reply = nullptr);

}  // namespace tool
