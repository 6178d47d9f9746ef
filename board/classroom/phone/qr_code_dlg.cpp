/*
 * Builds the QR connect dialog: a frameless, translucent window with the code and an instruction
 * below it. Constructing it tells the server the dialog opened, which restarts pairing, and
 * destroying it tells the server it closed, which starts the connect grace.
 */
#include "board/classroom/phone/qr_code_dlg.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "board/classroom/phone/mobile_server.h"
#include "board/objects/common/language.h"

QRCodeDlg::QRCodeDlg(QWidget* parent) : BaseDialog(parent) {
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  resize(360, 252);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(40, 40, 40, 40);
  column->addSpacing(30);
  auto* row = new QHBoxLayout();
  column->addLayout(row);

  MobileServer* server = MobileServer::instance();
  server->qrDialogOpened();
  const QImage image = server->qrCodeImage();
  code_ = new QLabel(this);
  // With no image but a listening server the label stays empty; only a server without a port gets
  // the explanatory text.
  if (!image.isNull()) {
    code_->setPixmap(QPixmap::fromImage(image));
  } else if (!server->isListening()) {
    code_->setText(serverOffText());
    code_->setWordWrap(true);
    code_->setAlignment(Qt::AlignCenter);
  }
  row->addSpacing(35);
  row->addWidget(code_);

  column->addSpacing(15);
  instruction_ = new QLabel(instructionText(), this);
  instruction_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  column->addWidget(instruction_);
}

QRCodeDlg::~QRCodeDlg() { MobileServer::instance()->qrDialogClosed(); }

QString QRCodeDlg::instructionText() {
  if (currentLanguage() == ZEV_CHINESE_LANGUAGE) return QStringLiteral("打开Plimvoe,扫描二维码连接白板");
  return QStringLiteral("Open Plimvoe And Scan QR Cord");
}

QString QRCodeDlg::serverOffText() {
  // The range runs from the first port to the last one tried: with 17878 and a count of 100, 17878
  // to 17977.
  if (currentLanguage() == ZEV_CHINESE_LANGUAGE)
    return QStringLiteral("手机互动未启动：端口 %1 至 %2 均被占用")
        .arg(phone::kFirstPort)
        .arg(phone::kFirstPort + phone::kPortCount - 1);
  return QStringLiteral("The phone remote is off: ports %1 to %2 are all in use")
      .arg(phone::kFirstPort)
      .arg(phone::kFirstPort + phone::kPortCount - 1);
}
