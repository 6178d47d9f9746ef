// Dialogs built from templates: a template is a C++ table of controls at
// pixel positions, created in table order (radio groups depend on it). A
// dialog maps control ids to click handlers, runs OnInitDialog, OnOK and
// OnCancel, runs modally in a nested event loop or modelessly, and
// exchanges data with radios, checks and integer edits.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class QEventLoop;

namespace ui {

enum class ControlKind { PushButton, OwnerDrawButton, RadioButton, CheckBox, Static, Edit, Icon };

// Style bits of a control.
enum : unsigned { kVisible = 1, kDisabled = 2, kGroup = 4, kTabStop = 8 };

struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  const char* text = "";  // UTF-8
  int x = 0, y = 0, width = 0, height = 0;
  unsigned style = kVisible;
};

enum class DialogStyle { Child, Popup };

struct DialogTemplate {
  int id = 0;
  DialogStyle style = DialogStyle::Child;
  int width = 0, height = 0;  // pixels
  const char* windowClass = "";
  std::vector<ControlTemplate> controls;
};

class Dialog;

// A push button; owner-drawn buttons paint through DrawItem.
class Button : public QPushButton {
 public:
  Button();
  int Id() const { return id_; }
  bool IsOwnerDraw() const { return ownerDraw_; }
  void SetOwnerDraw(bool on) { ownerDraw_ = on; }
  // Paints the button; `selected` while held down.
  struct DrawItemStruct {
    Dc* dc;
    Rect rect;
    bool selected;
    bool disabled;
    bool focus;
  };
  virtual void DrawItem(const DrawItemStruct& dis) { (void)dis; }
  virtual void OnMouseMove(unsigned flags, Point p) { (void)flags; (void)p; }
  virtual void OnTimer(int id) { (void)id; }
  // Default button handling of a mouse move (hover, press tracking).
  void DefaultMouseMove();
  void SetTimer(int id, int ms);
  void KillTimer(int id);
  void Invalidate() { update(); }
  void RedrawNow() { repaint(); }
  void EnableWindow(bool on) { setEnabled(on); }
  bool IsWindowEnabled() const { return isEnabled(); }
  // Simulates a click (tests, keyboard).
  void Click() { click(); }
  int PaintCount() const { return paintCount_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  friend class Dialog;
  int id_ = 0;
  bool ownerDraw_ = false;
  std::map<int, int> timers_;
  QMouseEvent* pendingMove_ = nullptr;
  int paintCount_ = 0;
};

// Auto radio button: checked by a click, never unchecked by one; the group
// (from a kGroup control to the next) holds at most one checked radio.
class RadioButton : public QRadioButton {
 public:
  RadioButton();
  int Id() const { return id_; }
  int Group() const { return group_; }

 protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class Dialog;
  int id_ = 0;
  int group_ = 0;
  Dialog* owner_ = nullptr;
};

class CheckBox : public QCheckBox {
 public:
  int Id() const { return id_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class Dialog;
  int id_ = 0;
  Dialog* owner_ = nullptr;
};

class Static : public QLabel {
 public:
  int Id() const { return id_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class Dialog;
  int id_ = 0;
  Dialog* owner_ = nullptr;
};

class Edit : public QLineEdit {
 public:
  int Id() const { return id_; }

 private:
  friend class Dialog;
  int id_ = 0;
};

// Data exchange between member variables and controls.
class DataExchange {
 public:
  DataExchange(Dialog* dlg, bool save) : dialog(dlg), saveAndValidate(save) {}
  Dialog* dialog;
  bool saveAndValidate;
  bool failed = false;
  int lastControl = 0;  // the control of the last exchange (range checks)
};
void DDX_Radio(DataExchange& dx, int firstId, int& index);
void DDX_Check(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, int& value);
void DDX_Text(DataExchange& dx, int id, std::string& value);
void DDV_MinMaxInt(DataExchange& dx, int value, int minValue, int maxValue);

// The framework's own messages (the range checks above): their language
// (English until set) and the program name that titles them.
enum class FrameworkLanguage { English, Chinese };
void SetFrameworkLanguage(FrameworkLanguage language);
void SetProgramName(const std::string& name);
std::string ProgramName();

class Dialog : public Wnd {
 public:
  explicit Dialog(const DialogTemplate& t);
  ~Dialog() override;

  const DialogTemplate& Template() const { return tmpl_; }
  // Creates the window and its controls, then runs OnInitDialog. Child
  // templates need a parent. A created dialog is not shown unless its
  // handlers show it (child pages are shown by their owners).
  bool Create(QWidget* parent);
  bool IsCreated() const { return created_; }
  // Runs the dialog modally: creates it (a popup over `parent`), shows it
  // and returns what EndDialog was given. An EndDialog before the loop
  // starts (from OnInitDialog) returns at once with its result.
  int DoModal(QWidget* parent = nullptr);
  // A dialog that runs its modal loop without ever showing its window: a
  // program's hidden main window that only handles what reaches it. Set
  // before DoModal or from OnInitDialog.
  void SetHiddenWhenModal(bool hidden) { hiddenWhenModal_ = hidden; }
  void EndDialog(int result);
  bool InModalLoop() const { return loop_ != nullptr; }

  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // A window-manager close is a cancel, so a modal loop always ends.
  void OnClose() override { OnCancel(); }
  virtual void DoDataExchange(DataExchange& dx) { (void)dx; }
  // Click of control `id`; runs the mapped handler, or OnOK/OnCancel for
  // ids 1 and 2 without one.
  virtual void OnCommand(int id);
  // Moves values into (save) or out of the controls; false when a value
  // failed its check (the message has been shown).
  bool UpdateData(bool save = true);

  // Uses `control` (a member of the dialog) for template control `id`.
  void AttachControl(int id, Button& control);
  // The click map.
  void OnClicked(int id, std::function<void()> handler);

  QWidget* GetDlgItem(int id) const;
  Button* GetButton(int id) const;
  RadioButton* GetRadio(int id) const;
  CheckBox* GetCheck(int id) const;
  Static* GetStatic(int id) const;
  Edit* GetEdit(int id) const;
  void SetDlgItemText(int id, const std::string& utf8);
  std::string GetDlgItemText(int id) const;
  int IsDlgButtonChecked(int id) const;
  void CheckDlgButton(int id, int checked);
  // Clicks a control as the user would (runs its handler).
  void ClickControl(int id);
  std::vector<int> RadioGroupOf(int firstId) const;

  // Hook run once each time a modal loop of any dialog has started and
  // shown its window, or kept it hidden (tests drive modal dialogs through it).
  using ModalHook = std::function<void(Dialog&)>;
  static void SetModalHook(ModalHook hook);

 protected:
  bool PreTranslateKeyDown(int vk) override;
  void OnKeyDown(int vk) override;

 private:
  friend class RadioButton;
  void CreateControls();
  void RadioClicked(RadioButton* r);

  DialogTemplate tmpl_;
  bool created_ = false;
  std::map<int, Button*> attached_;
  std::map<int, QWidget*> items_;
  std::vector<QWidget*> order_;
  std::map<int, std::function<void()>> clicks_;
  QEventLoop* loop_ = nullptr;
  int result_ = 0;
  // DoModal runs, its loop may not have started yet.
  bool modalStarting_ = false;
  // EndDialog came before the loop could take it.
  bool endPending_ = false;
  bool hiddenWhenModal_ = false;
};

}  // namespace ui
