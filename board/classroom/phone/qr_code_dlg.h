// The QR connect dialog: the code through which the phone client learns where
// the board listens, and a one-line instruction. Opening it starts a new
// pairing; a phone may connect while it is open and for a minute after.
#pragma once

#include "board/objects/common/base_dialog.h"

class QLabel;

class QRCodeDlg : public BaseDialog {
  Q_OBJECT
 public:
  explicit QRCodeDlg(QWidget* parent = nullptr);
  ~QRCodeDlg() override;

  QLabel* codeLabel() const { return code_; }
  QLabel* instructionLabel() const { return instruction_; }

  // The instruction in the current language, and the text shown in place of
  // the code when the phone server holds no port.
  static QString instructionText();
  static QString serverOffText();

 private:
  QLabel* code_ = nullptr;
  QLabel* instruction_ = nullptr;
};
