/*
 * Builds two small frameless, translucent dialogs that show fixed information: an about box and a
 * dialog that shows a download picture with a short instruction. Each constructor lays out centred
 * labels and then calls retranslate, which fills the texts that depend on the interface language,
 * so calling it again after a language change updates them in place.
 */
#include "board/shell/dialogs/info_dialogs.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "board/objects/common/language.h"
#include "board/resources/board_resources.h"

namespace {

QLabel* centredLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

AboutDlg::AboutDlg(QWidget* parent) : BaseDialog(parent) {
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  resize(400, 320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->addSpacing(30);
  // An empty row with no widgets, placed between the two spacings above the title label.
  layout->addLayout(new QHBoxLayout);
  layout->addSpacing(15);
  layout->addWidget(centredLabel(QStringLiteral("ZEVBoard"), this));
  layout->addSpacing(10);
  layout->addWidget(centredLabel(QStringLiteral("version:3.0.0"), this));
  layout->addSpacing(10);
  // Left empty here; retranslate sets the translated text.
  notice_ = centredLabel(QString(), this);
  notice_->setWordWrap(true);
  layout->addWidget(notice_);
  layout->addSpacing(10);
  rights_ = centredLabel(QString(), this);
  rights_->setWordWrap(true);
  layout->addWidget(rights_);
  retranslate();
}

void AboutDlg::retranslate() {
  notice_->setText(translateText(661, QStringLiteral("Interactive whiteboard software for touch frames")));
  rights_->setText(translateText(662, QStringLiteral("Copyright (C) 2026 ZEVBoard. All rights reserved.")));
}

AppDownloadDlg::AppDownloadDlg(int kind, QWidget* parent) : BaseDialog(parent) {
  // Called before any picture below is loaded from its ":/" resource path.
  initBoardResources();
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->addSpacing(30);
  auto* row = new QHBoxLayout;
  row->addSpacing(24);
  picture_ = centredLabel(QString(), this);
  // Only kinds 1 and 2 have a picture; any other kind leaves the label with no pixmap.
  const QString picture = pictureOf(kind);
  if (!picture.isEmpty()) picture_->setPixmap(QPixmap(picture));
  row->addWidget(picture_);
  layout->addLayout(row);
  layout->addSpacing(15);
  instruction_ = centredLabel(QString(), this);
  layout->addWidget(instruction_);
  retranslate();
}

QString AppDownloadDlg::pictureOf(int kind) {
  switch (kind) {
    case 1: return QStringLiteral(":/UI/Icon/appdownload.png");
    case 2: return QStringLiteral(":/UI/Icon/zqdownload.png");
    default: return QString();
  }
}

// The text is picked by isChineseLanguage, not by translateText, so only two texts exist and every
// other language gets the English one.
QString AppDownloadDlg::instruction() {
  return isChineseLanguage() ? QStringLiteral("\u626b\u63cf\u4e8c\u7ef4\u7801,\u4e0b\u8f7d\u624b\u673a\u5ba2\u6237\u7aef")
                             : QStringLiteral("Scan QR Cord And Download Client");
}

void AppDownloadDlg::retranslate() { instruction_->setText(instruction()); }
