#include "relay/tabulon_dlg.h"

#include <sys/stat.h>

#include <QtCore/QMetaObject>
#include <QtCore/QObject>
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

// The frame's vendor collection and the touch screen.
const std::vector<platform::RawInputUsage> kUsages = {{0xFF00, 0xA1}, {0x0D, 0x04}};

}  // namespace

// Woken by the reader threads with a queued call that carries nothing: the
// reports themselves hand over through the reader's mutex.
class ReportPump : public QObject {
  Q_OBJECT
 public:
  explicit ReportPump(CTabulonDlg* dlg) : dlg_(dlg) {}
 public slots:
  void Drain() { dlg_->DrainReports(); }

 private:
  CTabulonDlg* dlg_;
};

CTabulonDlg::CTabulonDlg(platform::msgbus::Bus& bus, platform::Clock& clock,
                         OnScreenKeyboard& keyboard, platform::HidBus* hid)
    : ui::Dialog(TabulonTemplate()), sender_(bus, clock), keyboard_(keyboard), hid_(hid) {}

CTabulonDlg::~CTabulonDlg() {
  // Readers joined before the pump goes.
  input_.reset();
  delete pump_;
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
    pump_ = new ReportPump(this);
    ReportPump* pump = pump_;
    input_ = std::make_unique<platform::RawInput>(*hid_, kUsages, [pump] {
      QMetaObject::invokeMethod(pump, "Drain", Qt::QueuedConnection);
    });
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

#include "tabulon_dlg.moc"
