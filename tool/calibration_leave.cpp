#include "tool/calibration_leave.h"

#include <cstdlib>
#include <mutex>

#include "device/report_layout.h"
#include "tool/page_link.h"

namespace tool {

namespace {

namespace layout = device::layout;

// Trivially destructible, so still usable by the exit handler. The lock is
// held for a whole leave: an end on another thread waits for a leave in
// progress instead of cutting it off.
std::mutex g_mutex;
bool g_kept = false;
int g_reportMode = 0;
bool g_atExit = false;       // the programs send a kept leave at exit
bool g_registered = false;   // the exit handler is registered

void SendLeaveRequests(int reportMode) {
  PageRequest(layout::settings::kSetReportMode, reportMode & 0xFF);
  PageRequest(layout::cal::kLeave);
  PageRequest(layout::cal::kStateFlag, 1);
}

void AtExit() { SendKeptCalibrationLeave(); }

}  // namespace

void KeepCalibrationLeave(int reportMode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_kept = true;
  g_reportMode = reportMode;
  if (g_atExit && !g_registered) {
    // Registered at start-up, the toolkit's clean-ups made since would run
    // before the leave: a chart worker still drawing crashed the exit under it.
    g_registered = true;
    std::atexit(AtExit);
  }
}

void SendCalibrationLeave(int reportMode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  SendLeaveRequests(reportMode);
  g_kept = false;
}

bool CalibrationLeaveKept() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_kept;
}

void SendKeptCalibrationLeave() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_kept) return;
  SendLeaveRequests(g_reportMode);
  g_kept = false;
}

void LeaveCalibrationAtExit() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_atExit = true;
}

}  // namespace tool
