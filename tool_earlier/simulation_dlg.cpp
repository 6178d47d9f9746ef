/*
 * Builds the earlier build's simulation view from a template made in code: four buttons stacked at
 * the right, each wired to a handler that flips a flag, and the hidden OK/Cancel pair. Start
 * toggles running and, on each start, measures the client area and derives two scale ratios from
 * it. Cancel, reached by Escape too, sets stopRequested and ends the modal loop with IDCANCEL.
 */
#include "tool_earlier/simulation_dlg.h"

#include "tool/language.h"
#include "tool_earlier/earlier_build.h"

namespace earlier {

namespace {

// 919 x 480 dialog units; the buttons are 70 x 19 units each.
ui::DialogTemplate SimulationTemplate() {
  using ui::ControlKind;
  const unsigned v = ui::kVisible | ui::kTabStop;
  // Every button is DluX(70) = 105 by DluY(19) = 31 pixels.
  const int w = DluX(70), h = DluY(19);
  ui::DialogTemplate t;
  t.id = 118;
  t.style = ui::DialogStyle::Popup;
  t.width = DluX(919);
  t.height = DluY(480);
  t.controls = {
      {ui::IDOK, ControlKind::PushButton, "OK", 0, 0, 0, 0, 0},
      {ui::IDCANCEL, ControlKind::PushButton, "Cancel", 0, 0, 0, 0, 0},
      {kSimStart, ControlKind::PushButton, "开始", DluX(842), DluY(454), w, h, v},
      {kSimXFront, ControlKind::PushButton, "X前扫描", DluX(842), DluY(431), w, h, v},
      {kSimXBack, ControlKind::PushButton, "X后扫描", DluX(842), DluY(408), w, h, v},
      {kSimXMiddle, ControlKind::PushButton, "X中扫描", DluX(842), DluY(386), w, h, v},
  };
  return t;
}

}  // namespace

CSimulationDlg::CSimulationDlg() : Dialog(SimulationTemplate()) {
  OnClicked(kSimStart, [this] { OnBnClickedStart(); });
  OnClicked(kSimXFront, [this] { OnBnClickedXFront(); });
  OnClicked(kSimXBack, [this] { OnBnClickedXBack(); });
  OnClicked(kSimXMiddle, [this] { OnBnClickedXMiddle(); });
  // OK does nothing, so the hidden OK button never ends the view; only Cancel does.
  OnClicked(ui::IDOK, [] {});
  SetBackgroundColour(tool::kPageColour);
  SetFullScreenView(true);
}

bool CSimulationDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  setWindowTitle(kProgramName);
  CoverScreen();
  return true;
}

void CSimulationDlg::OnPaint(ui::Dc& dc) { dc.FillSolidRect(GetClientRect(), tool::kPageColour); }

void CSimulationDlg::OnBnClickedStart() {
  if (!running) {
    running = true;
    const ui::Rect r = GetClientRect();
    clientWidth = r.Width();
    clientHeight = r.Height();
    // A zero-sized client gives 0 instead of a division by zero. Example: a 1920 x 1080 client
    // gives 6208 / 1920 ≈ 3.233 and 3520 / 1080 ≈ 3.259.
    scaleX = clientWidth > 0 ? 6208.0f / float(clientWidth) : 0.0f;
    scaleY = clientHeight > 0 ? 3520.0f / float(clientHeight) : 0.0f;
    SetDlgItemText(kSimStart, "停止");
  } else {
    running = false;
    SetDlgItemText(kSimStart, "开始");
  }
}

// The flag is set before EndDialog, so it already reads true once the modal loop returns.
void CSimulationDlg::OnCancel() {
  stopRequested = true;
  EndDialog(ui::IDCANCEL);
}

}  // namespace earlier
