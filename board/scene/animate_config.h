// AnimateConfig: the dialog that names a new object animation and picks its
// type. The board view opens it and hands the answer to the page's
// AnimateManager; the dialog owns its widgets and nothing else.
#pragma once

#include "board/objects/common/base_dialog.h"

class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class AnimateConfig : public BaseDialog {
  Q_OBJECT

 public:
  explicit AnimateConfig(QWidget* parent = nullptr);

  QString animateName() const;
  // 0 none chosen, 1 enter, 2 zoom in, 3 rotate, 4 show, 5 hide.
  int animateType() const;
  QLineEdit* nameEdit() const { return m_nameEdit; }
  QComboBox* typeBox() const { return m_typeBox; }
  QPushButton* okButton() const { return m_okButton; }
  QPushButton* cancelButton() const { return m_cancelButton; }

  // "animate-N", N counting the dialogs built in this run from 1.
  static QString nextAnimateName();

 public slots:
  void clickedOK();
  void clickedCancel();

 private:
  QLineEdit* m_nameEdit;
  QComboBox* m_typeBox;
  QPushButton* m_okButton;
  QPushButton* m_cancelButton;
};
