// The two information dialogs of the main window: AboutDlg (product name,
// version and the maker's notices) and AppDownloadDlg (the QR code from
// which a phone downloads the phone client, with a one-line instruction).
// Each is built without parent for one modal run and closed by its close box.
#pragma once

#include "board/objects/common/base_dialog.h"

class QLabel;

class AboutDlg : public BaseDialog {
  Q_OBJECT
 public:
  explicit AboutDlg(QWidget* parent = nullptr);

 protected:
  void retranslate() override;

 private:
  QLabel* notice_ = nullptr;
  QLabel* rights_ = nullptr;
};

class AppDownloadDlg : public BaseDialog {
  Q_OBJECT
 public:
  // Kind 1 the phone client's code, 2 the other client's, any other none.
  explicit AppDownloadDlg(int kind, QWidget* parent = nullptr);

  // The picture of a kind, "" for none.
  static QString pictureOf(int kind);
  // The instruction in the current language.
  static QString instruction();

  QLabel* pictureLabel() const { return picture_; }
  QLabel* instructionLabel() const { return instruction_; }

 protected:
  void retranslate() override;

 private:
  QLabel* picture_ = nullptr;
  QLabel* instruction_ = nullptr;
};
