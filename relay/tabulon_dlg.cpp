#include "relay/tabulon_dlg.h"

#include <QtCore/QTimer>

#include "relay/key_decoder.h"

namespace relay {
namespace {

ui::DialogTemplate TabulonTemplate() {
  ui::DialogTemplate t;
  t.id = 102;
  t.style = ui::DialogStyle::Popup;
  t.width = 134;  // 89 x 50 dialog units at the usual font
  t.height = 81;
  return t;
}

}  // namespace

CTabulonDlg::CTabulonDlg(platform::msgbus::Bus& bus, platform::Clock& clock,
                         OnScreenKeyboard& keyboard)
    : ui::Dialog(TabulonTemplate()), sender_(bus, clock), keyboard_(keyboard) {}

bool CTabulonDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Tabulon"));
  // A tool window has no taskbar entry; it stays hidden once the modal loop runs.
  setWindowFlags(windowFlags() | Qt::Tool);
  QTimer::singleShot(0, this, [this] { hide(); });
  return true;
}

void CTabulonDlg::OnReport(const std::vector<uint8_t>& report) {
  const KeyAction a = DecodeKeyReport(report.data(), report.size());
  if (a.kind == KeyAction::Keyboard) ShowOnScreenKeyboard();
  if (a.kind == KeyAction::Code) SendBoardCommand(a.code);
}

}  // namespace relay
