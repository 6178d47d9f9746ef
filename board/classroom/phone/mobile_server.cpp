/*
 * Listens on one UDP port for a phone's datagrams and hands each one to a PhoneSession. The
 * session's callbacks become Qt signals, pointer input and screen casting. The constructor fills
 * in missing address providers from an environment variable or the local interfaces, builds the
 * session's sinks and binds the first free port in a range. Opening and closing the QR dialog
 * drives pairing, and the QR image encodes "address,port". A connection starts a DesktopServer on
 * the session's shared state, and a timer grabs the desktop on the UI thread and offers it
 * whenever that worker is idle; shutdown() sends Stop, halts both and unpairs.
 */
#include "board/classroom/phone/mobile_server.h"
#include "board/objects/common/language.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QNetworkInterface>

#include <qrencode.h>

#include <chrono>
#include <thread>

#include "platform/pointer/pointer_input.h"
#include "platform/prompts/prompts.h"
#include "platform/screen/screen_grab.h"

using phone::ConnectionState;
using phone::PhoneCommand;

namespace {

// Options set before the first instance() call take effect; the server copies them, so later calls
// to setInstanceOptions do not reach it.
MobileServer::Options& instanceOptions() {
  static MobileServer::Options options;
  return options;
}

QString addressFromEnvironment() { return qEnvironmentVariable(MobileServer::kAddressVariable).trimmed(); }

// Skips interfaces that are down, not running or loopback, and returns the first IPv4 address
// found; a null result makes bindPort leave the server off.
QHostAddress firstNonLoopbackIPv4() {
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto flags = i.flags();
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& e : i.addressEntries())
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback()) return e.ip();
  }
  return QHostAddress();
}

}  // namespace

MobileServer* MobileServer::instance() {
  // Never destroyed: the main window's close stops what runs.
  static MobileServer* server = new MobileServer(instanceOptions());
  return server;
}

void MobileServer::setInstanceOptions(Options options) { instanceOptions() = std::move(options); }

MobileServer::MobileServer() : MobileServer(Options()) {}

MobileServer::MobileServer(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  // Defaults: the environment address wins. After it, the advertised address uses localLanAddress,
  // while the bind address also falls back to firstNonLoopbackIPv4, so the socket can bind while
  // the advertised address is empty.
  if (!options_.lanAddress) {
    options_.lanAddress = [] {
      const QString fixed = addressFromEnvironment();
      return fixed.isEmpty() ? localLanAddress() : fixed;
    };
  }
  if (!options_.bindAddress) {
    options_.bindAddress = [] {
      const QString fixed = addressFromEnvironment();
      if (!fixed.isEmpty()) return QHostAddress(fixed);
      const QString lan = localLanAddress();
      return lan.isEmpty() ? firstNonLoopbackIPv4() : QHostAddress(lan);
    };
  }
  // Read once, so the connect text and QR code do not follow later network changes.
  lanAddress_ = options_.lanAddress();

  phone::PhoneSession::Sinks sinks;
  sinks.photo = [this](QImage& image) { emit receivedImage(image); };
  sinks.video = [this](QImage& image) { emit receivedVideo(image); };
  sinks.nextPage = [this] { emit nextPage(); };
  sinks.previousPage = [this] { emit lastPage(); };
  sinks.connected = [this] { startCasting(); };
  sinks.pointer = [](int ax, int ay, PointerButton button) { pointerInput().send(ax, ay, button); };
  session_ = std::make_unique<phone::PhoneSession>(std::move(sinks), options_.clock);

  grabTimer_.setInterval(options_.grabIntervalMs);
  connect(&grabTimer_, &QTimer::timeout, this, &MobileServer::grabFrame);
  connect(&socket_, &QUdpSocket::readyRead, this, &MobileServer::receiveDatagrams);
  // A bind failure is only logged.
  bindPort();
}

MobileServer::~MobileServer() {
  grabTimer_.stop();
  if (desktop_) desktop_->stop();
}

void MobileServer::bindPort() {
  const QHostAddress address = options_.bindAddress();
  if (address.isNull()) {
    qDebug().noquote() << "phone remote: no network address to listen on; the server is off";
    return;
  }
  // With firstPort 17878 and portCount 3, ports 17878, 17879 and 17880 are tried in turn; nothing
  // above 65535 is tried.
  for (int i = 0; i < options_.portCount; ++i) {
    const int port = options_.firstPort + i;
    if (port > 65535) break;
    // Alone on the port: a second board must not share the phone's datagrams.
    if (socket_.bind(address, quint16(port), QAbstractSocket::DontShareAddress)) {
      port_ = port;
      session_->setBoardPort(quint16(port));
      return;
    }
  }
  qDebug().noquote() << "phone remote: no free port from" << options_.firstPort << "on" << address.toString()
                     << "; the server is off";
}

QString MobileServer::connectText() const {
  if (!isListening() || lanAddress_.isEmpty()) return QString();
  return QStringLiteral("%1,%2").arg(lanAddress_).arg(port_);
}

QImage MobileServer::qrCodeImage() {
  if (lanAddress_.isEmpty()) {
    prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")),
                          fixedText(QStringLiteral("获取局域网ip失败，请检查局域网配置是否正确")));
    return QImage();
  }
  if (!isListening()) return QImage();
  // Each QR module becomes an 8 x 8 pixel square.
  return encodeQrImage(connectText(), 8);
}

QImage MobileServer::encodeQrImage(const QString& text, int scale) {
  if (scale < 1) return QImage();
  const QByteArray utf8 = text.toUtf8();
  // Byte mode at error level Q; version 1 is the minimum, and the library picks a larger version
  // when the text needs it.
  QRcode* code = QRcode_encodeString(utf8.constData(), 1, QR_ECLEVEL_Q, QR_MODE_8, 0);
  if (!code) return QImage();
  const int n = code->width;
  // A 21-module code with a quiet zone of 4 modules at scale 8 gives a side of (21 + 8) * 8 = 232
  // pixels.
  const int side = (n + 2 * kQuietModules) * scale;
  QImage image(side, side, QImage::Format_Mono);
  {
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.fillRect(image.rect(), Qt::white);
    painter.setBrush(Qt::black);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c)
        if (code->data[r * n + c] & 1)
          painter.drawRect((c + kQuietModules) * scale, (r + kQuietModules) * scale, scale, scale);
  }
  // Freed only after painting, because the loop reads code->data.
  QRcode_free(code);
  return image;
}

QString MobileServer::localLanAddress() {
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
    for (const QNetworkAddressEntry& e : i.addressEntries()) {
      const QString text = e.ip().toString();
      // Plain substring match on the address text; the first match in interface order wins.
      if (text.contains(QLatin1String("192.168"))) return text;
    }
  return QString();
}

void MobileServer::receiveDatagrams() {
  while (socket_.hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_.receiveDatagram();
    // An invalid datagram ends the loop rather than spinning on the same pending state.
    if (!datagram.isValid()) break;
    session_->handleDatagram(datagram.data(), datagram.senderAddress());
  }
}

void MobileServer::sendDisconnect() {
  const phone::PhoneState phone = session_->state();
  // Stop is sent only when casting was set up, the session is paired and a phone port is known.
  if (!desktop_ || !session_->paired() || phone.port == 0) return;
  sendDatagram(phone::writeCommand(PhoneCommand::Stop), phone.address, phone.port);
}

qint64 MobileServer::sendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
  qint64 written = -1;
  for (int attempt = 0; attempt < phone::kWriteTries; ++attempt) {
    // The sleep blocks the calling thread, and nothing can cut it short.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(phone::kWritePauseMs));
    written = socket_.writeDatagram(datagram, address, port);
    if (written == datagram.size()) break;
  }
  return written;
}

void MobileServer::qrDialogOpened() {
  grabTimer_.stop();
  session_->pairingOpened();
}

void MobileServer::qrDialogClosed() { session_->pairingClosed(); }

void MobileServer::shutdown() {
  // Sent before unpair(), because sendDisconnect needs the paired session's phone address and
  // port.
  sendDisconnect();
  grabTimer_.stop();
  if (desktop_) desktop_->stop();
  session_->unpair();
}

void MobileServer::startCasting() {
  if (!desktop_) {
    phone::DesktopServer::Hooks hooks;
    hooks.sink = options_.castSink;
    // The casting worker sends from the same local address the listening socket bound to.
    hooks.bindAddress = socket_.localAddress();
    // The DesktopServer is kept across connections; a later offerFrame restarts its worker after a
    // stop.
    desktop_ = std::make_unique<phone::DesktopServer>(session_->shared(), hooks);
  }
  if (!grabTimer_.isActive()) grabTimer_.start();
  // The first frame goes out at once instead of after one timer interval.
  grabFrame();
}

void MobileServer::grabFrame() {
  // The timer stops itself once the phone is gone; the next connected callback starts it again.
  if (session_->state().state != ConnectionState::Connected) {
    grabTimer_.stop();
    return;
  }
  // No grab is made while the worker is busy, so no grab is wasted on a refused offer.
  if (!desktop_ || !desktop_->wantsFrame()) return;
  const QPixmap desktop = screenGrab().grabDesktop();
  if (desktop.isNull()) return;
  desktop_->offerFrame(desktop.toImage());
}
