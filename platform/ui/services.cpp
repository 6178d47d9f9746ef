/*
 * Chooses the service implementations the UI uses. Each accessor returns the one installed in
 * g_services if set; otherwise it returns a Linux backend that is built on first use and kept in a
 * file-level unique_ptr. ScopedServices swaps the whole table and restores the one it replaced.
 * The Qt backends turn FileDialogRequest, message-box flags and ID results into QFileDialog and
 * QMessageBox calls, each inside a ModalScope.
 */
#include "platform/ui/services.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/ui/wnd.h"

namespace ui {

namespace {

Services g_services;

// The fallback is built only when nothing is installed, and then kept; installing a service later
// bypasses it without destroying it.
template <typename T>
T& Lazy(T* chosen, std::unique_ptr<T>& fallback, std::unique_ptr<T> (*make)()) {
  if (chosen) return *chosen;
  if (!fallback) fallback = make();
  return *fallback;
}

std::unique_ptr<HotKeyService> g_hotKeys;
std::unique_ptr<DeviceNotifications> g_devices;
std::unique_ptr<FileDialogs> g_files;
std::unique_ptr<MessageBoxes> g_messages;
std::unique_ptr<ScreenMetrics> g_screen;

class QtFileDialogs : public FileDialogs {
 public:
  std::optional<std::string> Run(Wnd* parent, const FileDialogRequest& r) override {
    ModalScope scope(nullptr);
    QFileDialog dlg(parent, QString::fromStdString(r.title));
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::ReadOnly, false);
    // Overwrite confirmation is on exactly when the request asks for overwritePrompt.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
    // A description "Data" with pattern "*.cdat" gives the filter "Data (*.cdat)".
    QString filter = QString::fromStdString(r.filterDescription + " (" + r.pattern + ")");
    dlg.setNameFilter(filter);
    // setDefaultSuffix wants a bare suffix, so leading '*' and '.' are stripped: "*.cdat" becomes
    // "cdat", and "*" or "." leaves nothing to set.
    std::string ext = r.defaultExtension;
    while (!ext.empty() && (ext[0] == '*' || ext[0] == '.')) ext.erase(0, 1);
    if (!ext.empty()) dlg.setDefaultSuffix(QString::fromStdString(ext));
    if (!r.fileName.empty()) dlg.selectFile(QString::fromStdString(r.fileName));
    // Cancel, or acceptance with no selection, yields nullopt.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().first().toStdString();
  }
};

class QtMessageBoxes : public MessageBoxes {
 public:
  int Show(Wnd* parent, const std::string& text, const std::string& caption, unsigned flags) override {
    ModalScope scope(nullptr);
    QMessageBox box(parent);
    // The text may carry a path or other outside text: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    // The MB_ constants keep the icon in bits 4 to 7 and the button set in bits 0 to 3; an unknown
    // icon value shows none.
    switch (flags & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    // Any button set not listed, including MB_OK, falls back to a lone OK.
    switch (flags & 0xF) {
      case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
      case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    const int r = box.exec();
    switch (r) {
      case QMessageBox::Ok: return IDOK;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      // Any other result counts as IDOK for an OK-only box and as IDCANCEL for every other set.
      default: return (flags & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
  }
};

class QtScreenMetrics : public ScreenMetrics {
 public:
  QSize ScreenSize() override {
    QScreen* s = QGuiApplication::primaryScreen();
    // Without a primary screen a fixed 1920x1080 is reported.
    return s ? s->geometry().size() : QSize(1920, 1080);
  }
};

}  // namespace

std::unique_ptr<FileDialogs> MakeQtFileDialogs() { return std::make_unique<QtFileDialogs>(); }
std::unique_ptr<MessageBoxes> MakeQtMessageBoxes() { return std::make_unique<QtMessageBoxes>(); }
std::unique_ptr<ScreenMetrics> MakeQtScreenMetrics() { return std::make_unique<QtScreenMetrics>(); }

HotKeyService& HotKeys() { return Lazy(g_services.hotKeys, g_hotKeys, &MakeX11HotKeyService); }
DeviceNotifications& Devices() { return Lazy(g_services.devices, g_devices, &MakeHidBusDeviceNotifications); }
FileDialogs& Files() { return Lazy(g_services.files, g_files, &MakeQtFileDialogs); }
MessageBoxes& Messages() { return Lazy(g_services.messages, g_messages, &MakeQtMessageBoxes); }
ScreenMetrics& Screen() { return Lazy(g_services.screen, g_screen, &MakeQtScreenMetrics); }

// Saves the current table before replacing it, so nested scopes restore correctly only when they
// end in reverse order.
ScopedServices::ScopedServices(const Services& s) : previous_(g_services) { g_services = s; }
ScopedServices::~ScopedServices() { g_services = previous_; }

int ScreenWidth() { return Screen().ScreenSize().width(); }
int ScreenHeight() { return Screen().ScreenSize().height(); }

int MessageBox(Wnd* parent, const std::string& text, const std::string& caption, unsigned flags) {
  return Messages().Show(parent, text, caption, flags);
}

}  // namespace ui
