// BaseConfig: the board's settings dialog over the "BaseConfig" section of
// the configuration file: interface language, default pen colour and width,
// background fill and the frame-hotkey option. Built for one modal run; the
// caller saves after an accepted run, so Cancel and the close box write
// nothing. "Hotkey" is stored and shown only: nothing on the board reads it.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include "board/objects/common/base_dialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class BaseConfig : public BaseDialog {
  Q_OBJECT
 public:
  explicit BaseConfig(QWidget* parent = nullptr);

  // Reads "PenWidth", "PenColor", "FillType" and "Hotkey" (the constructor does).
  void loadConfig();
  // Takes the choices from the widgets, selects the chosen language and
  // writes the five "BaseConfig" keys.
  void saveConfig();

  // The width choice (1 to 5) shown for a stored "PenWidth": out of range the
  // nearest one, no number at all the default 2.
  static int penWidthChoice(const QVariant& stored);

  QString language() const { return language_; }
  double penWidth() const { return penWidth_; }
  QColor penColor() const { return penColor_; }
  int fillType() const { return fillType_; }
  bool hotkey() const { return hotkey_; }

  QComboBox* languageBox() const { return languageBox_; }
  QPushButton* colorButton() const { return colorButton_; }
  QComboBox* widthBox() const { return widthBox_; }
  QRadioButton* fillButton(int type) const { return fillButtons_[type]; }
  QCheckBox* hotkeyBox() const { return hotkeyBox_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  void clickedOK();
  void clickedCancel();
  void clickedPenColor();

 protected:
  void retranslate() override;

 private:
  void build();
  void showPenColor();

  QString language_;
  double penWidth_ = 2.0;
  QColor penColor_{0, 0, 0};
  int fillType_ = 2;
  bool hotkey_ = false;

  QGroupBox* languageGroup_ = nullptr;
  QGroupBox* penGroup_ = nullptr;
  QGroupBox* fillGroup_ = nullptr;
  QGroupBox* hotkeyGroup_ = nullptr;
  QComboBox* languageBox_ = nullptr;
  QPushButton* colorButton_ = nullptr;
  QComboBox* widthBox_ = nullptr;
  QRadioButton* fillButtons_[3] = {};
  QCheckBox* hotkeyBox_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
};
