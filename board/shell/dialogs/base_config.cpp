/*
 * Reads the board settings from the "BaseConfig" section of the configuration file into plain
 * fields, builds the dialog's widgets from those fields, and on save reads the widgets back into
 * the fields before writing them out. The constructor's order matters: loadConfig fills the fields
 * that build uses to preselect each widget, and retranslate can only set texts once build has made
 * the widgets. Pen colour is the one value that changes outside saveConfig; clickedPenColor
 * updates it at once and refreshes the button icon. Cancel only closes the dialog.
 */
#include "board/shell/dialogs/base_config.h"

#include <QtCore/QSettings>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <algorithm>
#include <cmath>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/shell/view/board_config.h"
#include "platform/prompts/prompts.h"

namespace {

// Number of pen width entries; the widths are 1 to this, and entry i of widthBox_ stands for width
// i + 1.
constexpr int kWidthChoices = 5;

QHBoxLayout* groupLayout(QGroupBox* group) {
  // Passing the group as parent installs this row as the group box's own layout.
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(20, 10, 20, 10);
  return row;
}

}  // namespace

BaseConfig::BaseConfig(QWidget* parent) : BaseDialog(parent) {
  language_ = currentLanguage();
  loadConfig();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  build();
  retranslate();
}

// The width is truncated, then clamped: 3.7 gives 3, 0.4 gives 1, 9 gives 5.
int BaseConfig::penWidthChoice(const QVariant& stored) {
  // configPenWidth gives the default for anything that is no number.
  const double width = configPenWidth(stored);
  return int(std::clamp(std::trunc(width), 1.0, double(kWidthChoices)));
}

void BaseConfig::loadConfig() {
  QSettings config(boardConfigFile(), QSettings::IniFormat);
  // The dialog can only show and store the widths 1 to 5; anything else
  // becomes the choice it shows, so OK never stores a width it did not show.
  penWidth_ = penWidthChoice(config.value(QStringLiteral("BaseConfig/PenWidth")));
  penColor_ = configPenColor(config.value(QStringLiteral("BaseConfig/PenColor")));
  fillType_ = configFillType(config.value(QStringLiteral("BaseConfig/FillType")));
  hotkey_ = config.value(QStringLiteral("BaseConfig/Hotkey"), true).toBool();
}

void BaseConfig::build() {
  auto* layout = new QVBoxLayout(this);
  layout->addSpacing(20);
  layout->setContentsMargins(40, 20, 40, 20);
  layout->setSpacing(20);

  languageGroup_ = new QGroupBox(this);
  languageBox_ = new QComboBox(languageGroup_);
  languageBox_->addItems(languageList());
  languageBox_->setCurrentText(language_);
  groupLayout(languageGroup_)->addWidget(languageBox_);
  layout->addWidget(languageGroup_);

  penGroup_ = new QGroupBox(this);
  colorButton_ = new QPushButton(penGroup_);
  widthBox_ = new QComboBox(penGroup_);
  for (int i = 0; i < kWidthChoices; ++i) widthBox_->addItem(QString());
  // Maps width 1 to 5 onto index 0 to 4; penWidthChoice keeps the loaded width in that range.
  widthBox_->setCurrentIndex(int(penWidth_) - 1);
  QHBoxLayout* penRow = groupLayout(penGroup_);
  penRow->addWidget(colorButton_);
  penRow->addWidget(widthBox_);
  layout->addWidget(penGroup_);
  showPenColor();
  connect(colorButton_, &QPushButton::clicked, this, &BaseConfig::clickedPenColor);

  fillGroup_ = new QGroupBox(this);
  QHBoxLayout* fillRow = groupLayout(fillGroup_);
  for (QRadioButton*& b : fillButtons_) {
    b = new QRadioButton(fillGroup_);
    fillRow->addWidget(b);
  }
  // fillType_ indexes the three buttons, so it has to be 0, 1 or 2 here.
  fillButtons_[fillType_]->setChecked(true);
  layout->addWidget(fillGroup_);

  hotkeyGroup_ = new QGroupBox(this);
  hotkeyBox_ = new QCheckBox(hotkeyGroup_);
  hotkeyBox_->setChecked(hotkey_);
  groupLayout(hotkeyGroup_)->addWidget(hotkeyBox_);
  layout->addWidget(hotkeyGroup_);

  auto* buttons = new QHBoxLayout;
  cancelButton_ = new QPushButton(this);
  okButton_ = new QPushButton(this);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  layout->addLayout(buttons);
  connect(cancelButton_, &QPushButton::clicked, this, &BaseConfig::clickedCancel);
  connect(okButton_, &QPushButton::clicked, this, &BaseConfig::clickedOK);
}

void BaseConfig::retranslate() {
  languageGroup_->setTitle(translateText(568, QStringLiteral("Language Config")));
  penGroup_->setTitle(translateText(569, QStringLiteral("Pen Config")));
  colorButton_->setText(translateText(552, QStringLiteral("Color")));
  const QString width = translateText(570, QStringLiteral("Pen Width"));
  // Each entry is labelled with its width number, for example "Pen Width 3" at index 2; build adds
  // the entries empty and this fills them, also after a language change.
  for (int i = 0; i < kWidthChoices; ++i) widthBox_->setItemText(i, width + QStringLiteral(" %1").arg(i + 1));
  fillGroup_->setTitle(translateText(571, QStringLiteral("Background Fill Config")));
  fillButtons_[0]->setText(translateText(572, QStringLiteral("Full Fill")));
  fillButtons_[1]->setText(translateText(573, QStringLiteral("Center Fill")));
  fillButtons_[2]->setText(translateText(574, QStringLiteral("Adjust Fill")));
  hotkeyGroup_->setTitle(translateText(597, QStringLiteral("Hotkey Config")));
  hotkeyBox_->setText(translateText(598, QStringLiteral("Enable Hotkey")));
  cancelButton_->setText(translateText(533, QStringLiteral("Cancel")));
  okButton_->setText(translateText(530, QStringLiteral("OK")));
}

void BaseConfig::showPenColor() { colorButton_->setIcon(colorIcon(penColor_, 16, 13)); }

void BaseConfig::clickedPenColor() {
  // A cancelled colour dialog keeps the colour: it answers with no colour at all.
  const std::optional<QColor> chosen = prompts().color(nullptr, QColor(Qt::red), QString());
  if (!chosen) return;
  penColor_ = *chosen;
  showPenColor();
}

void BaseConfig::clickedOK() { accept(); }

void BaseConfig::clickedCancel() { close(); }

void BaseConfig::saveConfig() {
  language_ = languageBox_->currentText();
  // An index of -1 means no entry is selected; the width then stays as loaded.
  if (widthBox_->currentIndex() >= 0) penWidth_ = widthBox_->currentIndex() + 1;
  // The first checked button wins; with none checked fillType_ keeps its loaded value.
  for (int type = 0; type < 3; ++type) {
    if (fillButtons_[type]->isChecked()) {
      fillType_ = type;
      break;
    }
  }
  hotkey_ = hotkeyBox_->isChecked();

  // The language takes effect in the running program before it is written to the file.
  setLanguage(language_);
  QSettings config(boardConfigFile(), QSettings::IniFormat);
  config.setValue(QStringLiteral("BaseConfig/Language"), language_);
  config.setValue(QStringLiteral("BaseConfig/PenWidth"), penWidth_);
  // The colour is stored as one unsigned ARGB integer, so alpha is kept.
  config.setValue(QStringLiteral("BaseConfig/PenColor"), uint(penColor_.rgba()));
  config.setValue(QStringLiteral("BaseConfig/FillType"), fillType_);
  config.setValue(QStringLiteral("BaseConfig/Hotkey"), hotkey_);
  // Writes the file now instead of when config goes out of scope.
  config.sync();
}
