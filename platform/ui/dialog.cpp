/*
 * Builds template dialogs from Qt widgets and gives them a dialog-style programming model. Create
 * turns each template row into a widget, recording it by id and in table order; that order defines
 * the radio groups that DDX_Radio, RadioGroupOf and RadioClicked rely on. Clicks flow to
 * OnCommand, which runs a mapped handler or falls back to OnOK and OnCancel. UpdateData runs
 * DoDataExchange with a fresh DataExchange whose failed flag stops later exchanges. DoModal runs a
 * nested QEventLoop that EndDialog exits. The modalStarting_ and endPending_ flags cover an
 * EndDialog that arrives before the loop exists.
 */
#include "platform/ui/dialog.h"

#include <QCursor>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QTimerEvent>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

// A function-local static holds one hook shared by all dialogs; an empty function means no hook is
// set.
Dialog::ModalHook& Hook() {
  static Dialog::ModalHook hook;
  return hook;
}

// Applies OnCtlColor of the owning dialog to a static-class control and
// returns whether it customised the colours.
bool ApplyCtlColour(QWidget* control, Dialog* owner, QPalette::ColorRole textRole) {
  // Static-class controls (radios, checks and labels) ask their dialog. A solid brush fills the
  // whole control, and a hollow brush fills with the background colour only in Opaque mode;
  // otherwise the parent shows through.
  if (!owner) return false;
  CtlColour cc;
  if (!owner->OnCtlColor(cc, control, CtlType::Static)) return false;
  if (!cc.brush.hollow) {
    QPainter p(control);
    p.fillRect(control->rect(), cc.brush.colour.ToQt());
  } else if (cc.bkMode == BkMode::Opaque) {
    QPainter p(control);
    p.fillRect(control->rect(), cc.bkColour.ToQt());
  }
  const QColor text = cc.textColour.ToQt();
  // The palette is compared first so repeated paints do not keep resetting it. Both the given role
  // and WindowText get the text colour.
  if (control->palette().color(textRole) != text) {
    QPalette pal = control->palette();
    pal.setColor(textRole, text);
    pal.setColor(QPalette::WindowText, text);
    control->blockSignals(true);
    control->setPalette(pal);
    control->blockSignals(false);
  }
  return true;
}

}  // namespace

// ---------------- Button ----------------

Button::Button() {
  // Mouse tracking delivers moves even with no button held, so OnMouseMove sees hover.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

void Button::paintEvent(QPaintEvent* e) {
  ++paintCount_;
  if (!ownerDraw_) {
    QPushButton::paintEvent(e);
    return;
  }
  // Owner-drawn buttons paint into a light grey buffer at least 1×1, so a zero-size button still
  // gets a valid image. The Dc sits in an inner scope so its painter ends before the buffer is
  // drawn.
  QImage buffer(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  buffer.fill(QColor(240, 240, 240));
  {
    Dc dc(&buffer);
    DrawItemStruct dis{&dc, Rect(0, 0, width(), height()), isDown(), !isEnabled(), hasFocus()};
    DrawItem(dis);
  }
  QPainter p(this);
  p.drawImage(0, 0, buffer);
}

void Button::mouseMoveEvent(QMouseEvent* e) {
  // The event is held only for the duration of OnMouseMove, so DefaultMouseMove called from inside
  // it forwards to the default handling, and called at any other time it does nothing.
  pendingMove_ = e;
  unsigned flags = 0;
  if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  OnMouseMove(flags, Point(e->pos().x(), e->pos().y()));
  pendingMove_ = nullptr;
}

void Button::DefaultMouseMove() {
  if (pendingMove_) QPushButton::mouseMoveEvent(pendingMove_);
}

void Button::SetTimer(int id, int ms) {
  // Restarting an id replaces its earlier timer. Intervals below 1 ms become 1.
  KillTimer(id);
  timers_[id] = startTimer(std::max(1, ms), Qt::PreciseTimer);
}

void Button::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it->second);
  timers_.erase(it);
}

void Button::timerEvent(QTimerEvent* e) {
  // Maps the Qt timer id back to the caller's id; timers the button did not start go to the base
  // class.
  for (auto& [id, qtId] : timers_) {
    if (qtId == e->timerId()) {
      OnTimer(id);
      return;
    }
  }
  QPushButton::timerEvent(e);
}

// ---------------- radios, checks, statics ----------------

RadioButton::RadioButton() { setAutoExclusive(false); }

// Turning auto-exclusivity off leaves one-per-group checking to Dialog::RadioClicked, which uses
// group numbers instead of Qt's parent-wide exclusivity.
void RadioButton::nextCheckState() {
  // A click checks; it never unchecks.
  setChecked(true);
  if (owner_) owner_->RadioClicked(this);
}

void RadioButton::paintEvent(QPaintEvent* e) {
  ApplyCtlColour(this, owner_, QPalette::ButtonText);
  QRadioButton::paintEvent(e);
}

void CheckBox::paintEvent(QPaintEvent* e) {
  ApplyCtlColour(this, owner_, QPalette::ButtonText);
  QCheckBox::paintEvent(e);
}

void Static::paintEvent(QPaintEvent* e) {
  ApplyCtlColour(this, owner_, QPalette::WindowText);
  QLabel::paintEvent(e);
}

// ---------------- data exchange ----------------

namespace {
std::atomic<FrameworkLanguage> g_frameworkLanguage{FrameworkLanguage::English};
std::mutex g_programNameMutex;
std::string& ProgramNameStore() {
  // The name is allocated once and never destroyed. All access goes through the mutex.
  static auto* name = new std::string;
  return *name;
}
bool Chinese() { return g_frameworkLanguage == FrameworkLanguage::Chinese; }
}  // namespace

void SetFrameworkLanguage(FrameworkLanguage language) { g_frameworkLanguage = language; }

void SetProgramName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_programNameMutex);
  ProgramNameStore() = name;
}

std::string ProgramName() {
  std::lock_guard<std::mutex> lock(g_programNameMutex);
  return ProgramNameStore();
}

// Saving sets index to the position of the first checked radio in the group, or -1 when none is
// checked. Loading checks only the radio at index and unchecks the rest, so an index of -1 or one
// past the group clears them all.
void DDX_Radio(DataExchange& dx, int firstId, int& index) {
  if (dx.failed) return;
  dx.lastControl = firstId;
  const std::vector<int> group = dx.dialog->RadioGroupOf(firstId);
  if (dx.saveAndValidate) {
    index = -1;
    for (size_t i = 0; i < group.size(); ++i) {
      if (dx.dialog->IsDlgButtonChecked(group[i])) {
        index = int(i);
        break;
      }
    }
  } else {
    for (size_t i = 0; i < group.size(); ++i) dx.dialog->CheckDlgButton(group[i], int(i) == index ? 1 : 0);
  }
}

// value carries 0, 1 or 2 (partly checked) for check boxes, as IsDlgButtonChecked and
// CheckDlgButton use it.
void DDX_Check(DataExchange& dx, int id, int& value) {
  if (dx.failed) return;
  dx.lastControl = id;
  if (dx.saveAndValidate) value = dx.dialog->IsDlgButtonChecked(id);
  else dx.dialog->CheckDlgButton(id, value);
}

// Spaces and tabs around the number are allowed, so " 42 " gives 42. Empty text, "4x" and values
// outside int all fail; the range test matters where long is wider than int, for example with
// "3000000000". A failure shows the warning in the selected language, focuses the control and sets
// failed, which turns every later exchange of this pass into a no-op.
void DDX_Text(DataExchange& dx, int id, int& value) {
  if (dx.failed) return;
  dx.lastControl = id;
  if (!dx.saveAndValidate) {
    dx.dialog->SetDlgItemText(id, std::to_string(value));
    return;
  }
  const std::string text = dx.dialog->GetDlgItemText(id);
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == s || !end || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    dx.failed = true;
    MessageBox(dx.dialog, Chinese() ? "请输入一个整数。" : "Please enter an integer.", ProgramName(),
               MB_OK | MB_ICONWARNING);
    if (QWidget* w = dx.dialog->GetDlgItem(id)) w->setFocus();
    return;
  }
  value = int(v);
}

void DDX_Text(DataExchange& dx, int id, std::string& value) {
  if (dx.failed) return;
  dx.lastControl = id;
  if (dx.saveAndValidate) value = dx.dialog->GetDlgItemText(id);
  else dx.dialog->SetDlgItemText(id, value);
}

// Checks only while saving. It must follow the DDX call for the same value because it uses
// lastControl to focus and select the offending edit; a non-edit control gets no focus.
void DDV_MinMaxInt(DataExchange& dx, int value, int minValue, int maxValue) {
  if (dx.failed || !dx.saveAndValidate) return;
  if (value >= minValue && value <= maxValue) return;
  dx.failed = true;
  const std::string lo = std::to_string(minValue), hi = std::to_string(maxValue);
  MessageBox(dx.dialog,
             Chinese() ? "请输入一个介于 " + lo + " 和 " + hi + " 之间的整数。"
                       : "Please enter an integer between " + lo + " and " + hi + ".",
             ProgramName(), MB_OK | MB_ICONWARNING);
  if (Edit* e = dx.dialog->GetEdit(dx.lastControl)) {
    e->setFocus();
    e->selectAll();
  }
}

// ---------------- Dialog ----------------

Dialog::Dialog(const DialogTemplate& t) : tmpl_(t) {
  setObjectName(QString::fromUtf8(t.windowClass));
  resize(t.width, t.height);
}

// Stops a running modal loop with IDCANCEL.
Dialog::~Dialog() {
  if (loop_) loop_->exit(IDCANCEL);
}

// Must be called before Create; CreateControls then uses this button for the id instead of making
// a new one.
void Dialog::AttachControl(int id, Button& control) { attached_[id] = &control; }

void Dialog::OnClicked(int id, std::function<void()> handler) { clicks_[id] = std::move(handler); }

// A second call does nothing. Popups become frameless top-level windows centred on the parent's
// window, and child dialogs fail without a parent. Controls exist and created_ is set before
// OnInitDialog, whose default loads data into them.
bool Dialog::Create(QWidget* parent) {
  if (created_) return true;
  if (tmpl_.style == DialogStyle::Popup) {
    setParent(parent, Qt::Window | Qt::FramelessWindowHint);
  } else {
    if (!parent) return false;
    setParent(parent);
  }
  hide();
  resize(tmpl_.width, tmpl_.height);
  if (tmpl_.style == DialogStyle::Popup && parent) {
    move(parent->window()->geometry().center() - rect().center());
  }
  CreateControls();
  created_ = true;
  OnInitDialog();
  return true;
}

void Dialog::CreateControls() {
  // The counter rises at each kGroup control, so radios from one kGroup control up to the next
  // share a number; radios before the first kGroup get 0.
  int group = 0;
  for (const ControlTemplate& c : tmpl_.controls) {
    if (c.style & kGroup) ++group;
    QWidget* w = nullptr;
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
      case ControlKind::PushButton:
      case ControlKind::OwnerDrawButton: {
        Button* b = nullptr;
        auto it = attached_.find(c.id);
        if (it != attached_.end()) b = it->second;
        else b = new Button();
        b->id_ = c.id;
        b->SetOwnerDraw(c.kind == ControlKind::OwnerDrawButton);
        b->setText(text);
        const int id = c.id;
        QObject::connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        w = b;
        break;
      }
      case ControlKind::RadioButton: {
        auto* r = new RadioButton();
        r->id_ = c.id;
        r->group_ = group;
        r->owner_ = this;
        r->setText(text);
        const int id = c.id;
        QObject::connect(r, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        w = r;
        break;
      }
      case ControlKind::CheckBox: {
        auto* cb = new CheckBox();
        cb->id_ = c.id;
        cb->owner_ = this;
        cb->setText(text);
        const int id = c.id;
        QObject::connect(cb, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        w = cb;
        break;
      }
      case ControlKind::Static:
      case ControlKind::Icon: {
        auto* s = new Static();
        s->id_ = c.id;
        s->owner_ = this;
        // Texts come from files and the frame too: shown as they are, never
        // read as markup (an <img> would load a local file).
        s->setTextFormat(Qt::PlainText);
        s->setText(text);
        s->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        w = s;
        break;
      }
      case ControlKind::Edit: {
        auto* e = new Edit();
        e->id_ = c.id;
        e->setText(text);
        w = e;
        break;
      }
    }
    // Parenting to the dialog hands new controls to Qt ownership. A repeated id replaces the
    // earlier entry in items_, but both stay in order_.
    w->setParent(this);
    w->setGeometry(c.x, c.y, c.width, c.height);
    w->setEnabled(!(c.style & kDisabled));
    w->setHidden(!(c.style & kVisible));
    w->setProperty("ctrlId", c.id);
    items_[c.id] = w;
    order_.push_back(w);
  }
}

bool Dialog::OnInitDialog() {
  // Loads member values into the controls.
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  // A failed check leaves the dialog open with the message shown.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnCommand(int id) {
  auto it = clicks_.find(id);
  if (it != clicks_.end()) {
    // Copy: a handler may replace the map entry while it runs.
    auto handler = it->second;
    handler();
    return;
  }
  // Ids with no mapped handler fall back to IDOK and IDCANCEL handling.
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

bool Dialog::UpdateData(bool save) {
  // Each call starts from a fresh exchange, so an earlier failure does not block this one.
  DataExchange dx(this, save);
  DoDataExchange(dx);
  return !dx.failed;
}

// A dialog not yet created is forced into a popup. endedEarly is tested after Create
// (OnInitDialog) and again after showing, since either may call EndDialog before a loop exists.
// The hook is posted with a zero timer so it runs once the loop is running, and only if the loop
// and hook still exist then.
int Dialog::DoModal(QWidget* parent) {
  result_ = 0;
  endPending_ = false;
  modalStarting_ = true;
  // EndDialog from OnInitDialog or a show handler has no loop to exit yet.
  auto endedEarly = [this] {
    if (!endPending_) return false;
    modalStarting_ = false;
    endPending_ = false;
    hide();
    return true;
  };
  if (!created_) {
    tmpl_.style = DialogStyle::Popup;
    if (!Create(parent)) {
      modalStarting_ = false;
      return -1;
    }
  }
  if (endedEarly()) return result_;
  ModalScope scope(this);
  if (!hiddenWhenModal_) {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
  }
  if (endedEarly()) return result_;
  QEventLoop loop;
  loop_ = &loop;
  modalStarting_ = false;
  if (Hook()) {
    QTimer::singleShot(0, this, [this] {
      if (loop_ && Hook()) Hook()(*this);
    });
  }
  loop.exec();
  loop_ = nullptr;
  hide();
  return result_;
}

void Dialog::EndDialog(int result) {
  // Three cases: a running loop exits with the result; during DoModal's setup the end is recorded
  // for endedEarly; otherwise the window is only hidden.
  result_ = result;
  if (loop_) loop_->exit(result);
  else if (modalStarting_) endPending_ = true;
  else hide();
}

void Dialog::SetModalHook(ModalHook hook) { Hook() = std::move(hook); }

bool Dialog::PreTranslateKeyDown(int) { return false; }

void Dialog::OnKeyDown(int vk) {
  // Enter and Escape go through OnCommand, so handlers mapped to IDOK or IDCANCEL run first.
  if (vk == VK_RETURN) OnCommand(IDOK);
  else if (vk == VK_ESCAPE) OnCommand(IDCANCEL);
}

QWidget* Dialog::GetDlgItem(int id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}
// Each typed getter returns null both for an unknown id and for a control of another kind.
Button* Dialog::GetButton(int id) const { return dynamic_cast<Button*>(GetDlgItem(id)); }
RadioButton* Dialog::GetRadio(int id) const { return dynamic_cast<RadioButton*>(GetDlgItem(id)); }
CheckBox* Dialog::GetCheck(int id) const { return dynamic_cast<CheckBox*>(GetDlgItem(id)); }
Static* Dialog::GetStatic(int id) const { return dynamic_cast<Static*>(GetDlgItem(id)); }
Edit* Dialog::GetEdit(int id) const { return dynamic_cast<Edit*>(GetDlgItem(id)); }

void Dialog::SetDlgItemText(int id, const std::string& utf8) {
  QWidget* w = GetDlgItem(id);
  const QString t = QString::fromStdString(utf8);
  // Only buttons, labels and line edits take text; other controls and unknown ids are ignored.
  if (auto* b = dynamic_cast<QAbstractButton*>(w)) b->setText(t);
  else if (auto* l = dynamic_cast<QLabel*>(w)) l->setText(t);
  else if (auto* e = dynamic_cast<QLineEdit*>(w)) e->setText(t);
}

std::string Dialog::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* b = dynamic_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* l = dynamic_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text().toStdString();
  return std::string();
}

// Check boxes report 0, 1 or 2 for partly checked; other buttons report 0 or 1; anything else
// reports 0.
int Dialog::IsDlgButtonChecked(int id) const {
  if (auto* c = dynamic_cast<QCheckBox*>(GetDlgItem(id))) {
    switch (c->checkState()) {
      case Qt::Checked: return 1;
      case Qt::PartiallyChecked: return 2;
      default: return 0;
    }
  }
  if (auto* b = dynamic_cast<QAbstractButton*>(GetDlgItem(id))) return b->isChecked() ? 1 : 0;
  return 0;
}

void Dialog::CheckDlgButton(int id, int checked) {
  if (auto* c = dynamic_cast<QCheckBox*>(GetDlgItem(id))) {
    // Tri-state is enabled only while setting 2, so a two-state box never cycles through the
    // partial state when clicked.
    c->setTristate(checked == 2);
    c->setCheckState(checked == 2 ? Qt::PartiallyChecked : checked ? Qt::Checked : Qt::Unchecked);
    return;
  }
  if (auto* b = dynamic_cast<QAbstractButton*>(GetDlgItem(id))) b->setChecked(checked != 0);
}

void Dialog::ClickControl(int id) {
  if (auto* b = dynamic_cast<QAbstractButton*>(GetDlgItem(id))) {
    // Disabled controls ignore the call; click() emits clicked, which CreateControls routes to
    // OnCommand.
    if (b->isEnabled()) b->click();
  }
}

// Collects the radio at firstId and the radios that follow it in table order with the same group
// number, stopping at the first non-radio or change of group. For example, radios 10, 11 and 12 in
// one group followed by a static give {10, 11, 12} from 10, or {11, 12} from 11. An id that is not
// a radio gives an empty list.
std::vector<int> Dialog::RadioGroupOf(int firstId) const {
  std::vector<int> ids;
  auto* first = GetRadio(firstId);
  if (!first) return ids;
  bool started = false;
  for (QWidget* w : order_) {
    auto* r = dynamic_cast<RadioButton*>(w);
    if (!started) {
      if (r == first) {
        started = true;
        ids.push_back(r->Id());
      }
      continue;
    }
    if (!r || r->Group() != first->Group()) break;
    ids.push_back(r->Id());
  }
  return ids;
}

void Dialog::RadioClicked(RadioButton* clicked) {
  for (QWidget* w : order_) {
    auto* r = dynamic_cast<RadioButton*>(w);
    // Unchecks every other checked radio with the same group number anywhere in the dialog,
    // keeping at most one checked per group.
    if (r && r != clicked && r->Group() == clicked->Group() && r->isChecked()) r->setChecked(false);
  }
}

}  // namespace ui
