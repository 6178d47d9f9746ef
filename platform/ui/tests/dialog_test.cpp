/*
 * Tests the Dialog framework against a FakeDesktop, which installs fake services for each test. It
 * covers control creation from a template, radio groups and data exchange, range-checked integer
 * edits with their messages, and colours for controls. It also covers key routing between popups
 * and their owning pages and every way a modal dialog ends. Modal tests set a hook through
 * Dialog::SetModalHook that runs inside the loop and ends it; TearDown clears the hook so it never
 * reaches the next test.
 */
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/fake_services.h"

namespace ui {
namespace {

DialogTemplate SettingsTemplate() {
  DialogTemplate t;
  t.id = 500;
  t.style = DialogStyle::Popup;
  t.width = 400;
  t.height = 300;
  // kGroup on 2010 and on checkbox 1500 each close the previous radio group, which is why
  // RadioGroupOf(2010) stops at 2011.
  t.controls = {
      {1, ControlKind::PushButton, "OK", 10, 260, 75, 25, kVisible},
      {2, ControlKind::PushButton, "Cancel", 100, 260, 75, 25, kVisible},
      {2000, ControlKind::RadioButton, "Forward", 10, 10, 100, 24, kVisible | kGroup},
      {2001, ControlKind::RadioButton, "Middle", 10, 40, 100, 24, kVisible},
      {2002, ControlKind::RadioButton, "Behind", 10, 70, 100, 24, kVisible},
      {2010, ControlKind::RadioButton, "Off", 200, 10, 100, 24, kVisible | kGroup},
      {2011, ControlKind::RadioButton, "On", 200, 40, 100, 24, kVisible},
      {1500, ControlKind::CheckBox, "Value", 10, 110, 100, 24, kVisible | kGroup},
      {2500, ControlKind::Edit, "", 10, 150, 60, 24, kVisible},
      {3000, ControlKind::Static, "label", 10, 190, 100, 24, kVisible},
  };
  return t;
}

class SettingsDialog : public Dialog {
 public:
  SettingsDialog() : Dialog(SettingsTemplate()) {
    OnClicked(2001, [this] { ++middleClicks; });
  }
  // DDV_MinMaxInt checks count after DDX_Text has stored it, which is why a refused out-of-range
  // value still lands in count.
  void DoDataExchange(DataExchange& dx) override {
    DDX_Radio(dx, 2000, direction);
    DDX_Radio(dx, 2010, onOff);
    DDX_Check(dx, 1500, value);
    DDX_Text(dx, 2500, count);
    DDV_MinMaxInt(dx, count, 0, 50);
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    ++inits;
    return true;
  }
  // Paints each control reported as CtlType::Static green when its id is checked and orange
  // otherwise; the colour test relies on radio buttons being reported that way.
  bool OnCtlColor(CtlColour& cc, QWidget* control, CtlType type) override {
    if (type != CtlType::Static) return false;
    cc.bkMode = BkMode::Transparent;
    const int id = control->property("ctrlId").toInt();
    cc.brush = Brush::Solid(IsDlgButtonChecked(id) ? Colour(92, 193, 24) : Colour(250, 138, 18));
    return true;
  }
  // direction 1 checks Middle (2001) at first; onOff -1 leaves both On and Off unchecked.
  int direction = 1;
  int onOff = -1;
  int value = 1;
  int count = 17;
  int inits = 0;
  int middleClicks = 0;
};

class DialogTest : public ::testing::Test {
 protected:
  void TearDown() override { Dialog::SetModalHook(nullptr); }
  FakeDesktop desktop_;
};

TEST_F(DialogTest, ControlsAreCreatedInTemplateOrderAndInitRunsOnce) {
  SettingsDialog d;
  ASSERT_TRUE(d.Create(nullptr));
  // A second Create succeeds without running OnInitDialog again.
  EXPECT_TRUE(d.Create(nullptr));
  EXPECT_EQ(d.inits, 1);
  EXPECT_EQ(d.GetDlgItem(2500)->geometry(), QRect(10, 150, 60, 24));
  // Each group runs from its kGroup control up to the next kGroup control.
  EXPECT_EQ(d.RadioGroupOf(2000), (std::vector<int>{2000, 2001, 2002}));
  EXPECT_EQ(d.RadioGroupOf(2010), (std::vector<int>{2010, 2011}));
  // Initial exchange moved the variables into the controls.
  EXPECT_EQ(d.IsDlgButtonChecked(2001), 1);
  EXPECT_EQ(d.IsDlgButtonChecked(2010) + d.IsDlgButtonChecked(2011), 0);
  EXPECT_EQ(d.GetDlgItemText(2500), "17");
}

TEST_F(DialogTest, RadioClicksKeepOneCheckedPerGroupAndRunTheClickMap) {
  SettingsDialog d;
  d.Create(nullptr);
  d.ClickControl(2001);  // clicking the checked one keeps it checked
  EXPECT_EQ(d.IsDlgButtonChecked(2001), 1);
  EXPECT_EQ(d.middleClicks, 1);
  d.ClickControl(2002);
  d.ClickControl(2011);
  ASSERT_TRUE(d.UpdateData(true));
  // Behind is index 2 of its group and On is index 1 of its group.
  EXPECT_EQ(d.direction, 2);
  EXPECT_EQ(d.onOff, 1);
  // Writing an index that matches no radio clears the group.
  d.direction = 7;
  d.UpdateData(false);
  d.UpdateData(true);
  EXPECT_EQ(d.direction, -1);
}

TEST_F(DialogTest, IntegerEditsAreRangeCheckedAndLeaveLaterFieldsAlone) {
  SettingsDialog d;
  d.Create(nullptr);
  // The program name is the caption the messages below must carry.
  SetProgramName("Prog");
  struct Case {
    const char* text;
    bool ok;
    int expected;
    const char* english;
    const char* chinese;
  };
  // Spaces around a number are accepted (" 50 " gives 50). Each out-of-range value or non-integer
  // shows exactly one message, including an empty edit and a number too big for int.
  const Case cases[] = {
      {"0", true, 0, nullptr, nullptr},
      {" 50 ", true, 50, nullptr, nullptr},
      {"51", false, 17, "Please enter an integer between 0 and 50.", "请输入一个介于 0 和 50 之间的整数。"},
      {"-1", false, 17, "Please enter an integer between 0 and 50.", "请输入一个介于 0 和 50 之间的整数。"},
      {"12abc", false, 17, "Please enter an integer.", "请输入一个整数。"},
      {"", false, 17, "Please enter an integer.", "请输入一个整数。"},
      {"99999999999", false, 17, "Please enter an integer.", "请输入一个整数。"},
  };
  for (FrameworkLanguage language : {FrameworkLanguage::English, FrameworkLanguage::Chinese}) {
    SetFrameworkLanguage(language);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.text) + (language == FrameworkLanguage::Chinese ? " (Chinese)" : " (English)"));
      // Reset to 17 each round so that a refused parse can be seen to leave count unchanged.
      d.count = 17;
      desktop_.messages.texts.clear();
      desktop_.messages.captions.clear();
      d.SetDlgItemText(2500, c.text);
      const int countBefore = d.count;
      const bool ok = d.UpdateData(true);
      EXPECT_EQ(ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(d.count, c.expected);
        EXPECT_TRUE(desktop_.messages.texts.empty());
      } else {
        ASSERT_EQ(desktop_.messages.texts.size(), 1u);
        EXPECT_EQ(desktop_.messages.texts[0], language == FrameworkLanguage::Chinese ? c.chinese : c.english);
        EXPECT_EQ(desktop_.messages.captions[0], "Prog");
        // Only parse failures must leave count alone; range failures store the value first.
        if (std::string(c.english) == "Please enter an integer.") EXPECT_EQ(d.count, countBefore);
      }
    }
  }
  // The language and program name are set through free functions, so they are reset here and later
  // tests do not inherit them.
  SetFrameworkLanguage(FrameworkLanguage::English);
  SetProgramName("");
}

TEST_F(DialogTest, ModalLoopIsDrivenByTheHookAndReturnsTheEndCode) {
  int hookRuns = 0;
  int depthInside = 0;
  // Runs once inside DoModal's loop at modal depth 1; clicking IDOK runs the exchange, so
  // direction becomes 0 and count 33.
  Dialog::SetModalHook([&](Dialog& dlg) {
    ++hookRuns;
    depthInside = ModalDepth();
    auto* d = dynamic_cast<SettingsDialog*>(&dlg);
    ASSERT_NE(d, nullptr);
    d->ClickControl(2000);
    d->SetDlgItemText(2500, "33");
    d->ClickControl(IDOK);
  });
  SettingsDialog d;
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(ModalDepth(), 0);
  EXPECT_EQ(d.direction, 0);
  EXPECT_EQ(d.count, 33);
  // Ending the loop also hides the dialog.
  EXPECT_FALSE(d.isVisible());
}

// A hidden main window: its loop runs and ends as usual, and it is never
// shown (nor given a native window) on the way.
TEST_F(DialogTest, AHiddenModalLoopNeverShowsItsWindow) {
  struct Hidden : SettingsDialog {
    bool OnInitDialog() override {
      SettingsDialog::OnInitDialog();
      // Set from OnInitDialog, before the loop starts.
      SetHiddenWhenModal(true);
      return true;
    }
  };
  Hidden d;
  bool shownInside = true;
  Dialog::SetModalHook([&](Dialog& dlg) {
    // Being visible, natively created or Qt-modal all count as shown.
    shownInside = dlg.isVisible() || dlg.testAttribute(Qt::WA_WState_Created) || dlg.isModal();
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_FALSE(shownInside);
  EXPECT_FALSE(d.testAttribute(Qt::WA_WState_Created));
  EXPECT_EQ(ModalDepth(), 0);
}

TEST_F(DialogTest, OkWithABadValueKeepsTheLoopRunningAndEscapeCancels) {
  int step = 0;
  // step stays at 1 because a refused OK neither ends the loop nor reruns the hook; only the Esc
  // below ends it.
  Dialog::SetModalHook([&](Dialog& dlg) {
    ++step;
    dlg.SetDlgItemText(2500, "70");
    dlg.ClickControl(IDOK);  // refused: the range message is shown
    EXPECT_TRUE(dlg.InModalLoop());
    // Esc sent straight to the edit must still reach the dialog's cancel handling.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.GetDlgItem(2500), &esc);
  });
  SettingsDialog d;
  EXPECT_EQ(d.DoModal(), IDCANCEL);
  EXPECT_EQ(step, 1);
  // The value was taken before its check failed; the dialog stayed open.
  EXPECT_EQ(d.count, 70);
  EXPECT_EQ(desktop_.messages.texts.size(), 1u);
}

class SwallowingPage : public Dialog {
 public:
  SwallowingPage() : Dialog(SettingsTemplate()) {}
  // Swallows both keys, so Esc on the edit or on the OK button must never reach OnCancel.
  bool PreTranslateKeyDown(int vk) override { return vk == VK_ESCAPE || vk == VK_RETURN; }
  void OnCancel() override { ++cancels; }
  int cancels = 0;
};

TEST_F(DialogTest, PreTranslateSwallowsKeysForEveryControl) {
  SwallowingPage d;
  d.Create(nullptr);
  d.show();
  QTest::keyClick(d.GetDlgItem(2500), Qt::Key_Escape);
  QTest::keyClick(d.GetDlgItem(1), Qt::Key_Escape);
  EXPECT_EQ(d.cancels, 0);
  EXPECT_TRUE(d.isVisible());
}

TEST_F(DialogTest, CtlColourFillsStaticClassControls) {
  SettingsDialog d;
  d.Create(nullptr);
  d.show();
  QWidget* on = d.GetDlgItem(2001);
  QWidget* off = d.GetDlgItem(2000);
  const QImage onImg = on->grab().toImage();
  const QImage offImg = off->grab().toImage();
  // 2001 starts checked (direction 1), so it is painted green and 2000 orange.
  EXPECT_EQ(QColor(onImg.pixel(on->width() - 2, 2)), QColor(92, 193, 24));
  EXPECT_EQ(QColor(offImg.pixel(off->width() - 2, 2)), QColor(250, 138, 18));
}

// ---------------- every way a modal dialog ends ----------------

// An owner window that swallows Esc and Enter for all of its controls, as
// the tool's pages do, and takes a hotkey.
DialogTemplate WithStyle(DialogTemplate t, DialogStyle style) {
  t.style = style;
  return t;
}

class OwnerPage : public Dialog {
 public:
  explicit OwnerPage(DialogStyle style = DialogStyle::Popup) : Dialog(WithStyle(SettingsTemplate(), style)) {}
  bool PreTranslateKeyDown(int vk) override {
    if (vk != VK_ESCAPE && vk != VK_RETURN) return false;
    ++swallowed;
    return true;
  }
  void OnCancel() override { ++cancels; }
  void OnHotKey(int id) override { hotKeys.push_back(id); }
  int swallowed = 0;
  int cancels = 0;
  std::vector<int> hotKeys;
};

// A small box whose button 1018 ends it with IDCANCEL and whose tab-stop edit takes the key cases.
DialogTemplate BoxTemplate() {
  DialogTemplate t;
  t.id = 501;
  t.style = DialogStyle::Popup;
  t.width = 300;
  t.height = 150;
  t.controls = {
      {1, ControlKind::PushButton, "OK", 10, 110, 75, 25, kVisible | kTabStop},
      {2, ControlKind::PushButton, "Cancel", 100, 110, 75, 25, kVisible | kTabStop},
      {1018, ControlKind::PushButton, "x", 270, 0, 30, 25, kVisible},
      {2500, ControlKind::Edit, "", 10, 10, 60, 24, kVisible | kTabStop},
  };
  return t;
}

class Box : public Dialog {
 public:
  Box() : Dialog(BoxTemplate()) { OnClicked(1018, [this] { EndDialog(IDCANCEL); }); }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // A nonzero endInInit ends the dialog before its loop starts, so the hook never runs.
    if (endInInit) EndDialog(endInInit);
    return true;
  }
  int endInInit = 0;
};

enum class EndBy { OkButton, CancelButton, EscOnEdit, EscOnButton, EnterOnEdit, CloseButton, CloseEvent, Close, InitDialog };

TEST_F(DialogTest, EveryWayAModalDialogEndsReturnsItsResultAndLeavesHotKeysWorking) {
  struct Case {
    const char* name;
    EndBy by;
    int expected;
  };
  const Case cases[] = {
      {"OK", EndBy::OkButton, IDOK},
      {"Cancel", EndBy::CancelButton, IDCANCEL},
      {"Esc in an edit", EndBy::EscOnEdit, IDCANCEL},
      {"Esc on a button", EndBy::EscOnButton, IDCANCEL},
      {"Enter in an edit", EndBy::EnterOnEdit, IDOK},
      {"close button", EndBy::CloseButton, IDCANCEL},
      {"QCloseEvent", EndBy::CloseEvent, IDCANCEL},
      {"QWidget::close", EndBy::Close, IDCANCEL},
      {"EndDialog in OnInitDialog", EndBy::InitDialog, IDRETRY},
  };
  OwnerPage owner;
  owner.Create(nullptr);
  owner.show();
  // The owner keeps hotkey 77 (Alt+Q) for every case; each case checks that it is blocked during
  // the box and works again afterwards.
  ASSERT_TRUE(RegisterHotKey(&owner, 77, MOD_ALT, 'Q'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int hookRuns = 0;
    bool blockedInside = false;
    Dialog::SetModalHook([&](Dialog& dlg) {
      ++hookRuns;
      blockedInside = HotKeysBlockedFor(&owner);
      switch (c.by) {
        case EndBy::OkButton: dlg.ClickControl(IDOK); break;
        case EndBy::CancelButton: dlg.ClickControl(IDCANCEL); break;
        case EndBy::EscOnEdit: QTest::keyClick(dlg.GetDlgItem(2500), Qt::Key_Escape); break;
        case EndBy::EscOnButton: QTest::keyClick(dlg.GetDlgItem(2), Qt::Key_Escape); break;
        case EndBy::EnterOnEdit: QTest::keyClick(dlg.GetDlgItem(2500), Qt::Key_Return); break;
        case EndBy::CloseButton: dlg.ClickControl(1018); break;
        case EndBy::CloseEvent: {
          QCloseEvent close;
          QCoreApplication::sendEvent(&dlg, &close);
          break;
        }
        case EndBy::Close: dlg.close(); break;
        case EndBy::InitDialog: break;
      }
      // A path that does not end the loop fails the case instead of hanging.
      QTimer::singleShot(2000, &dlg, [&dlg] {
        // -99 matches no expected result, so a stuck case fails its EXPECT_EQ instead of hanging.
        if (dlg.InModalLoop()) dlg.EndDialog(-99);
      });
    });
    const int swallowedBefore = owner.swallowed;
    Box box;
    box.endInInit = c.by == EndBy::InitDialog ? IDRETRY : 0;
    // The owner window is passed to DoModal, which is what puts its hotkeys under the block
    // checked below.
    EXPECT_EQ(box.DoModal(&owner), c.expected);
    EXPECT_EQ(hookRuns, c.by == EndBy::InitDialog ? 0 : 1);
    if (hookRuns) EXPECT_TRUE(blockedInside);
    EXPECT_FALSE(box.InModalLoop());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(ModalDepth(), 0);
    EXPECT_EQ(TopModalWindow(), nullptr);
    // The owner neither saw the popup's keys nor was cancelled itself.
    EXPECT_EQ(owner.swallowed, swallowedBefore);
    EXPECT_EQ(owner.cancels, 0);
    EXPECT_FALSE(HotKeysBlockedFor(&owner));
    owner.hotKeys.clear();
    // Press hands 77 to the sink; PumpUntil waits for it to reach OnHotKey and gives up after its
    // default 5000 ms.
    ASSERT_TRUE(desktop_.hotKeys.Press(77));
    EXPECT_TRUE(PumpUntil([&] { return owner.hotKeys.size() == 1; }));
    Dialog::SetModalHook(nullptr);
  }
  UnregisterHotKey(&owner, 77);
}

TEST_F(DialogTest, AModelessDialogHidesOnAWindowManagerClose) {
  Box box;
  box.Create(nullptr);
  box.show();
  QCloseEvent close;
  // A window-manager close on a modeless dialog only hides it; it is not ended or destroyed.
  QCoreApplication::sendEvent(&box, &close);
  EXPECT_FALSE(box.isVisible());
  // Shown again, it works as before.
  box.show();
  EXPECT_TRUE(box.isVisible());
}

TEST_F(DialogTest, AFullScreenViewIgnoresAWindowManagerClose) {
  // The close event must be ignored: the loop and the window both survive until EndDialog.
  Dialog::SetModalHook([](Dialog& dlg) {
    QCloseEvent close;
    QCoreApplication::sendEvent(&dlg, &close);
    EXPECT_TRUE(dlg.InModalLoop());
    EXPECT_TRUE(dlg.isVisible());
    dlg.EndDialog(IDOK);
  });
  Box view;
  view.SetFullScreenView(true);
  EXPECT_EQ(view.DoModal(), IDOK);
  // No full-screen view may stay counted once its loop has ended.
  EXPECT_EQ(OpenFullScreenViews(), 0);
}

TEST_F(DialogTest, EscAndEnterReachThePopupButAreStillSwallowedInTheOwningPage) {
  struct Case {
    const char* name;
    bool inPopup;
    Qt::Key key;
    int popupCancels, popupOks, pageSwallowed;
  };
  // A key in the popup reaches its OnCancel or OnOK and is never seen by the page; a key in the
  // page is swallowed there and never reaches the popup.
  const Case cases[] = {
      {"Esc in the popup", true, Qt::Key_Escape, 1, 0, 0},
      {"Enter in the popup", true, Qt::Key_Return, 0, 1, 0},
      {"Esc in the page", false, Qt::Key_Escape, 0, 0, 1},
      {"Enter in the page", false, Qt::Key_Return, 0, 0, 1},
  };
  class Popup : public Box {
   public:
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    int oks = 0, cancels = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh windows for each case, so every counter starts at zero.
    Wnd main;
    main.resize(600, 400);
    main.show();
    // A page inside the main window that swallows both keys, as the tool's
    // pages do; the popup is owned by the page.
    OwnerPage page(DialogStyle::Child);
    page.Create(&main);
    page.show();
    Popup popup;
    popup.Create(&page);
    popup.show();
    // Although its owner is a child page, the popup must be a top-level window.
    ASSERT_TRUE(popup.isWindow());
    QWidget* target = c.inPopup ? popup.GetDlgItem(2500) : page.GetDlgItem(2500);
    QTest::keyClick(target, c.key);
    EXPECT_EQ(popup.cancels, c.popupCancels);
    EXPECT_EQ(popup.oks, c.popupOks);
    EXPECT_EQ(page.swallowed, c.pageSwallowed);
    EXPECT_EQ(page.cancels, 0);
  }
}

}  // namespace
}  // namespace ui
