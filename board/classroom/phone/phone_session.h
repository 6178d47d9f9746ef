// What the board does with the phone's datagrams, without sockets or
// threads: pairing, the phone's state, pointer injection and picture
// reassembly. MobileServer feeds it from its socket; tests and the fuzz
// target feed it bytes and a source address directly.
//
// Pairing: a connect counts only while the QR dialog is open or within 60 s
// after it closed; the first one pairs the session with its source address
// until the board closes or the QR dialog opens again. From then on every
// command counts only from that address (its connect after a stop resumes).
// Before any pairing only a connect counts.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtNetwork/QHostAddress>

#include <functional>
#include <mutex>

#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/phone/phone_protocol.h"

#include "platform/pointer/pointer_input.h"

namespace phone {

enum class ConnectionState { None = 0, Connected = 1, Stopped = 2 };

// The phone as the casting worker needs it, taken whole under one lock.
struct PhoneState {
  ConnectionState state = ConnectionState::None;
  QHostAddress address;
  quint16 port = 0;
  int width = 0;
  int height = 0;
  quint16 boardPort = 0;
};

// The phone state the UI thread writes and the casting worker reads.
class SharedPhoneState {
 public:
  PhoneState snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }
  void set(const PhoneState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
  }

 private:
  mutable std::mutex mutex_;
  PhoneState state_;
};

class PhoneSession {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, monotonic
  // A connect still counts this long after the QR dialog closed.
  static constexpr qint64 kPairingGraceMs = 60 * 1000;

  struct Sinks {
    std::function<void(QImage&)> photo;  // a complete, decoded photo
    std::function<void(QImage&)> video;  // a complete, decoded camera frame
    std::function<void()> nextPage;
    std::function<void()> previousPage;
    // A connect was taken (the server starts casting).
    std::function<void()> connected;
    // Injected pointer input: absolute 0 to 65535 across the desktop.
    std::function<void(int ax, int ay, PointerButton button)> pointer;
  };

  // The clock defaults to the monotonic clock.
  explicit PhoneSession(Sinks sinks, Clock clock = {});

  // The board's own port, carried by every screen frame.
  void setBoardPort(quint16 port);

  // One datagram from the network. False when it was refused or ignored.
  bool handleDatagram(const QByteArray& bytes, const QHostAddress& source);

  // The QR dialog opened (pairing starts over) or closed (the grace runs).
  void pairingOpened();
  void pairingClosed();
  // Ends the pairing: the button goes up, casting stops (the board closes).
  void unpair();

  // For command 3: kind, and x and y on the phone's screen.
  void injectMouse(int kind, double x, double y);
  // For commands 4 and 5, the datagram's part.
  void receiveImagePart(const PhoneDatagram& d);
  // Lets the injected left button up if it is down.
  void releaseButton();

  PhoneState state() const { return state_; }
  const SharedPhoneState& shared() const { return shared_; }
  bool paired() const { return !pairedWith_.isNull(); }
  QHostAddress pairedWith() const { return pairedWith_; }
  bool buttonPressed() const { return buttonPressed_; }
  const QImage& image() const { return image_; }
  const classroom::Reassembler& reassembler() const { return reassembler_; }

 private:
  qint64 now() const;
  bool connectCounts(const QHostAddress& source) const;
  void handleConnect(const PhoneDatagram& d);
  void publish() { shared_.set(state_); }
  void point(int ax, int ay, PointerButton button) {
    if (sinks_.pointer) sinks_.pointer(ax, ay, button);
  }

  Sinks sinks_;
  Clock clock_;
  classroom::Reassembler reassembler_;
  PhoneState state_;
  SharedPhoneState shared_;
  QHostAddress pairedWith_;
  bool dialogOpen_ = false;
  qint64 dialogClosedAt_ = -1;
  bool buttonPressed_ = false;
  int lastAx_ = 0;
  int lastAy_ = 0;
  QImage image_;
};

// An IPv4 address in its own form (IPv4-mapped IPv6 addresses unwrapped), so
// one phone's datagrams compare equal whatever socket they came through.
QHostAddress plainAddress(const QHostAddress& address);

}  // namespace phone
