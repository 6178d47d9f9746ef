// The way out of a running calibration, kept from a view's start to its
// leave. A view leaves by its Exit, the tool's close or an end signal; what
// is still kept when the program ends is sent then, so that the frame is
// left as the Exit leaves it however the tool ends: main returning, or
// exit() on the UI thread, which the toolkit calls without unwinding when
// its display connection breaks. Nothing here touches a window or an event
// loop.
#pragma once

namespace tool {

// A view's start, before its first request: the report mode to restore.
void KeepCalibrationLeave(int reportMode);
// A view's leave: the report mode given, FD 04 01 and FD A2 12 with 1;
// what was kept is forgotten.
void SendCalibrationLeave(int reportMode);
// Whether a leave is kept.
bool CalibrationLeaveKept();
// The program's end: sends a kept leave, if any, and forgets it. Sends
// nothing, and makes no device link, when nothing is kept. Both callers run
// it while the programs' own TERM, INT and HUP handler is installed, which
// only notes a signal: one that comes meanwhile cannot cut the leave off.
void SendKeptCalibrationLeave();
// The programs, at start-up: the first calibration start registers the exit
// handler that runs SendKeptCalibrationLeave. By then the start has made
// the device link and read through it, and the toolkit has made what its
// workers draw with; exit handlers run in the reverse order of their
// registration, so it runs before the link's teardown and theirs.
void LeaveCalibrationAtExit();

}  // namespace tool
