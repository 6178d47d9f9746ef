#include "relay/tabulon_dlg.h"

#include <sys/stat.h>

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include "platform/fd_wake.h"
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

// The frame's vendor collection and the touch screen.
const std::vector<platform::RawInputUsage> kUsages = {{0xFF00, 0xA1}, {0x0D, 0x04}};

}  // namespace

CTabulonDlg::CTabulonDlg(platform::msgbus::Bus& bus, platform::Clock& clock,
                         OnScreenKeyboard& keyboard, platform::HidBus* hid)
    : ui::Dialog(TabulonTemplate()), sender_(bus, clock), keyboard_(keyboard), hid_(hid) {}

CTabulonDlg::~CTabulonDlg() {
  // Readers joined before their waker goes.
  input_.reset();
  waker_.reset();
}

void CTabulonDlg::DrainReports() {
  if (!input_) return;
  for (const auto& report : input_->Take()) OnReport(report);
}

bool CTabulonDlg::OnInitDialog() {
  ui::Dialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Tabulon"));
  // A tool window has no taskbar entry. The modal loop runs without ever
  // mapping it: shown even for a moment, it would take the focus from the
  // board (closing a menu the teacher has open).
  setWindowFlags(windowFlags() | Qt::Tool);
  SetHiddenWhenModal(true);
  if (hid_ && !input_) {
    // The reader threads only wake the dialog's thread; the reports hand
    // over through the reader's mutex.
    waker_ = std::make_unique<platform::FdWaker>([this] { DrainReports(); });
    platform::FdWaker* waker = waker_.get();
    input_ = std::make_unique<platform::RawInput>(*hid_, kUsages, [waker] { waker->Wake(); });
  }
  return true;
}

void CTabulonDlg::EndWhenFolderGoes(const std::string& folder) {
  struct stat first {};
  const bool there = ::stat(folder.c_str(), &first) == 0;
  auto* timer = new QTimer(this);
  QObject::connect(timer, &QTimer::timeout, this, [this, there, folder, dev = first.st_dev, ino = first.st_ino] {
    struct stat now;
    if (there && ::stat(folder.c_str(), &now) == 0 && now.st_dev == dev && now.st_ino == ino) return;
    EndDialog(ui::IDCANCEL);
  });
  timer->start(250);
}

void CTabulonDlg::OnReport(const std::vector<uint8_t>& report) {
  const KeyAction a = DecodeKeyReport(report.data(), report.size());
  if (a.kind == KeyAction::Keyboard) ShowOnScreenKeyboard();
  if (a.kind == KeyAction::Code) SendBoardCommand(a.code);
}

}  // namespace relay
