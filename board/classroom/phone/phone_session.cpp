/*
 * Carries out the phone session. handleDatagram unwraps the source address, decodes the bytes, and
 * lets a connect through only while pairing allows it and other commands only from the paired
 * address. Every change to state_ is copied by publish into the locked SharedPhoneState the
 * casting worker reads. Touches become absolute pointer events through the pointer sink, and photo
 * and video parts go through one reassembler whose finished bytes are decoded and handed to the
 * photo or video sink.
 */
#include "board/classroom/phone/phone_session.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <chrono>


namespace phone {

using classroom::PacketAction;
using classroom::PacketKind;
using classroom::PacketPart;

namespace {

qint64 steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

classroom::ReassemblyLimits pictureLimits() {
  classroom::ReassemblyLimits limits;
  // The phone cuts its pictures as it likes: any first part counts.
  limits.minTotal = 0;
  limits.maxTotal = kMaxPicture;
  // One photo and one video frame per phone at a time.
  limits.maxPartial = 2;
  return limits;
}

}  // namespace

QHostAddress plainAddress(const QHostAddress& address) {
  bool isIPv4 = false;
  const quint32 v4 = address.toIPv4Address(&isIPv4);
  return isIPv4 ? QHostAddress(v4) : address;
}

// clock_ is declared before reassembler_, so it is already set, to steadyMs when none is given,
// when the reassembler receives it.
PhoneSession::PhoneSession(Sinks sinks, Clock clock)
    : sinks_(std::move(sinks)),
      clock_(clock ? std::move(clock) : Clock(steadyMs)),
      reassembler_(pictureLimits(), clock_) {}

qint64 PhoneSession::now() const { return clock_(); }

void PhoneSession::setBoardPort(quint16 port) {
  state_.boardPort = port;
  publish();
}

void PhoneSession::pairingOpened() {
  unpair();
  dialogOpen_ = true;
}

// A close without an open starts no grace period.
void PhoneSession::pairingClosed() {
  if (!dialogOpen_) return;
  dialogOpen_ = false;
  dialogClosedAt_ = now();
}

// The board port belongs to the server rather than the phone, so it is carried over the reset; the
// published None state tells the casting worker no phone is connected.
void PhoneSession::unpair() {
  releaseButton();
  pairedWith_ = QHostAddress();
  const quint16 boardPort = state_.boardPort;
  state_ = PhoneState();
  state_.boardPort = boardPort;
  publish();
}

// Example: the dialog closed at 1000 ms; a connect at 61000 ms counts (60000 is not over the
// grace), one at 61001 does not. dialogClosedAt_ stays -1 until the first close, so before that
// only an open dialog lets a connect in.
bool PhoneSession::connectCounts(const QHostAddress& source) const {
  if (paired()) return source == pairedWith_;
  if (dialogOpen_) return true;
  return dialogClosedAt_ >= 0 && now() - dialogClosedAt_ <= kPairingGraceMs;
}

bool PhoneSession::handleDatagram(const QByteArray& bytes, const QHostAddress& from) {
  // IPv4-mapped sources are unwrapped first so the pairing comparison sees one form per phone.
  const QHostAddress source = plainAddress(from);
  const PhoneDatagram d = decodePhoneDatagram(bytes, source);
  if (!d.valid) {
    qDebug().noquote() << "phone remote: datagram refused:" << d.error;
    return false;
  }
  if (d.command == PhoneCommand::Connect) {
    if (!connectCounts(source)) {
      qDebug().noquote() << "phone remote: connect from" << source.toString() << "outside pairing ignored";
      return false;
    }
    // The range checks live here; the decoder accepts any value.
    if (d.port < 1 || d.port > 65535 || d.width < 1 || d.width > kMaxPhoneSide || d.height < 1 ||
        d.height > kMaxPhoneSide) {
      qDebug().noquote() << "phone remote: connect with a bad port or screen size refused";
      return false;
    }
    handleConnect(d);
    return true;
  }
  // Before pairing, and from any other address, commands are dropped without a log line.
  if (!paired() || source != pairedWith_) return false;
  switch (d.command) {
    case PhoneCommand::Stop:
      releaseButton();
      state_.state = ConnectionState::Stopped;
      publish();
      return true;
    case PhoneCommand::Touch:
      if (state_.state != ConnectionState::Connected) return false;
      injectMouse(d.kind, d.x, d.y);
      return true;
    case PhoneCommand::VideoFrame:
    case PhoneCommand::Photo:
      if (state_.state != ConnectionState::Connected) return false;
      receiveImagePart(d);
      return true;
    // Page commands need no Connected state, so they still work after a stop.
    case PhoneCommand::NextPage:
      if (sinks_.nextPage) sinks_.nextPage();
      return true;
    case PhoneCommand::PreviousPage:
      if (sinks_.previousPage) sinks_.previousPage();
      return true;
    default:
      return false;  // a screen frame is the board's own
  }
}

// A repeated connect from the paired phone replaces its port and screen size and fires the
// connected sink again.
void PhoneSession::handleConnect(const PhoneDatagram& d) {
  // A drag of an earlier connection does not go on with this one.
  releaseButton();
  pairedWith_ = d.source;
  state_.state = ConnectionState::Connected;
  state_.address = d.source;
  state_.port = quint16(d.port);
  state_.width = d.width;
  state_.height = d.height;
  publish();
  if (sinks_.connected) sinks_.connected();
}

void PhoneSession::injectMouse(int kind, double x, double y) {
  if (state_.state != ConnectionState::Connected || state_.width < 1 || state_.height < 1) return;
  x = std::clamp(x, 0.0, double(state_.width));
  y = std::clamp(y, 0.0, double(state_.height));
  // Example: on a 1080-wide phone x = 540 maps to 540 × 65536 / 1080 = 32768; x = 1080 would give
  // 65536, hence the cap at 65535.
  const int ax = std::min(int(x * 65536.0 / state_.width), 65535);
  const int ay = std::min(int(y * 65536.0 / state_.height), 65535);
  PointerButton button = PointerButton::NoChange;
  if (kind == int(TouchKind::Down)) {
    button = PointerButton::LeftDown;
    buttonPressed_ = true;
  } else if (kind == int(TouchKind::Up)) {
    button = PointerButton::LeftUp;
    buttonPressed_ = false;
  } else if (!buttonPressed_) {
    // A move without a down starts a drag.
    button = PointerButton::LeftDown;
    buttonPressed_ = true;
  }
  // The last position is kept so releaseButton lifts the button where the finger was.
  lastAx_ = ax;
  lastAy_ = ay;
  point(ax, ay, button);
}

void PhoneSession::releaseButton() {
  if (!buttonPressed_) return;
  buttonPressed_ = false;
  point(lastAx_, lastAy_, PointerButton::LeftUp);
}

void PhoneSession::receiveImagePart(const PhoneDatagram& d) {
  if (state_.state != ConnectionState::Connected) return;
  // Keyed by address and command, so a phone's photo and video frame reassemble side by side
  // within the two partial payloads the limits allow.
  const QString source = d.source.toString() + QLatin1Char('/') + QString::number(int(d.command));
  const std::optional<classroom::ReceivedPayload> whole =
      reassembler_.feed(source, d.part, PacketKind::Object, PacketAction::Send, d.value, 0, d.bytes);
  if (!whole) return;
  QImage image = decodePhonePicture(whole->bytes);
  if (image.isNull()) {
    qDebug().noquote() << "phone remote: a picture that is no JPEG or PNG within the limits was dropped";
    return;
  }
  // The last picture stays in image_ for image() after the sinks got it.
  image_ = image;
  if (d.command == PhoneCommand::Photo) {
    if (sinks_.photo) sinks_.photo(image_);
  } else if (sinks_.video) {
    sinks_.video(image_);
  }
}

}  // namespace phone
