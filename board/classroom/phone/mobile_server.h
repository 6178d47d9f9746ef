// The board's end of the phone remote: one per process (instance), all its
// work on the UI thread. It owns the UDP port, hands the phone's datagrams
// to its PhoneSession (pairing, pointer, pictures), grabs the desktop on a
// timer while a phone is connected and hands it to the casting worker
// (DesktopServer), and emits the phone's pictures and page requests.
//
// The port is the first of 17878 to 17977 it can hold alone (no address
// sharing, so a second board never shares a phone's datagrams); when none
// is free the server stays off and the QR dialog says so.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>

#include <functional>
#include <memory>

#include "board/classroom/phone/desktop_server.h"
#include "board/classroom/phone/phone_session.h"

class MobileServer : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // The address shown in the QR code; default: environment, else localLanAddress.
    std::function<QString()> lanAddress;
    // The address the port is bound on; default: environment, else the LAN
    // address, else the first non-loopback IPv4 address of an interface in use.
    std::function<QHostAddress()> bindAddress;
    phone::PhoneSession::Clock clock;
    quint16 firstPort = phone::kFirstPort;
    int portCount = phone::kPortCount;
    // Desktop grabs while a phone is connected and the worker is free.
    int grabIntervalMs = 66;
    // Replaces the worker's socket (tests).
    phone::DesktopServer::DatagramSink castSink;
  };

  // The one server, made on the first call with the options set before.
  static MobileServer* instance();
  static void setInstanceOptions(Options options);
  // The environment variable that sets the LAN and bind address of the
  // program's server (tests that start the program bind loopback through it).
  static constexpr const char* kAddressVariable = "ZEV_PHONE_ADDRESS";

  MobileServer();
  explicit MobileServer(Options options, QObject* parent = nullptr);
  ~MobileServer() override;

  bool isListening() const { return socket_.state() == QAbstractSocket::BoundState; }
  int port() const { return port_; }
  QString lanAddress() const { return lanAddress_; }
  QHostAddress boundAddress() const { return socket_.localAddress(); }

  // The "address,port" text the QR code carries; empty while the server is off.
  QString connectText() const;
  // The QR code of the connect text at 8 pixels a module with its white
  // margin; null (after saying why) without a LAN address or a port.
  QImage qrCodeImage();
  // Paints the QR code of `text` (level Q, 8-bit, a white margin of four
  // modules) at `scale` pixels a module; null when it cannot be encoded.
  static QImage encodeQrImage(const QString& text, int scale);
  static constexpr int kQuietModules = 4;
  // The first address holding "192.168", in the system's order of
  // interfaces and their addresses; empty when there is none.
  static QString localLanAddress();

  // Tells a paired phone that the board stops; changes no state.
  void sendDisconnect();
  // Writes one datagram from the server's port, again after 40 ms while it
  // is not taken whole, three writes at most; the last result.
  qint64 sendDatagram(const QByteArray& datagram, const QHostAddress& address, quint16 port);

  // The QR dialog opened or closed: pairing starts over, or its grace runs.
  void qrDialogOpened();
  void qrDialogClosed();
  // The board closes: disconnect, stop and join the casting worker, let the
  // button up and end the pairing. The port stays bound.
  void shutdown();

  phone::PhoneSession& session() { return *session_; }
  phone::DesktopServer* desktopServer() const { return desktop_.get(); }

 signals:
  void receivedImage(QImage& image);
  void receivedVideo(QImage& image);
  void nextPage();
  void lastPage();

 public slots:
  void receiveDatagrams();

 private:
  void bindPort();
  void startCasting();
  void grabFrame();

  Options options_;
  QUdpSocket socket_;
  QString lanAddress_;
  int port_ = 0;
  std::unique_ptr<phone::PhoneSession> session_;
  std::unique_ptr<phone::DesktopServer> desktop_;
  QTimer grabTimer_;
};
