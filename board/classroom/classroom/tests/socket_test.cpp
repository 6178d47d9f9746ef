// The sender over a real socket, inside a private network namespace that the
// test makes itself (only lo, multicast routed on it): nothing here binds,
// joins or sends anywhere else.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QUdpSocket>

#include "board/classroom/classroom/reassembler.h"
#include "board/classroom/classroom/send_thread.h"
#include "board/classroom/classroom/tests/wire_test_util.h"
#include "testing/support/private_network.h"
#include "testing/support/timing.h"

using namespace classroom;

namespace {

const QHostAddress kGroup(QStringLiteral("238.0.0.1"));

// A student's board-data socket: the student port, joined to the group on lo.
bool openReceiver(QUdpSocket& socket) {
  if (!socket.bind(QHostAddress::AnyIPv4, kStudentPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
    return false;
  prepareBoardDataSocket(socket);
  return socket.joinMulticastGroup(kGroup, QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
}

TEST(ClassroomSocket, AOneMegabytePayloadReachesTheGroupByteForByte) {
  NORVASH_IN_PRIVATE_NETWORK(120000);
  QUdpSocket receiver;
  ASSERT_TRUE(openReceiver(receiver)) << qPrintable(receiver.errorString());
  EXPECT_GE(receiver.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt(), 200 * 1024);

  const QByteArray payload = wiretest::patternBytes(1000 * 1000, 11);
  SendThread sender;
  sender.setAddress(kGroup.toString());
  sender.setPort(kStudentPort);
  ASSERT_TRUE(sender.queuePayload(PacketAction::Send, PacketKind::Page, 77, payload));

  Reassembler reassembler;
  std::optional<ReceivedPayload> done;
  int datagrams = 0;
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < testsupport::Scaled(60000)) {
    if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(1000)) continue;
    while (receiver.hasPendingDatagrams() && !done) {
      const QNetworkDatagram d = receiver.receiveDatagram();
      ++datagrams;
      EXPECT_TRUE(d.senderAddress().isLoopback()) << qPrintable(d.senderAddress().toString());
      const ClassroomDatagram decoded = decodeDatagram(d.data(), d.senderAddress());
      ASSERT_TRUE(decoded.valid) << qPrintable(decoded.error);
      done = reassembler.feed(decoded.source.toString(), decoded.packet);
    }
  }
  ASSERT_TRUE(done.has_value()) << "after " << datagrams << " datagrams";
  EXPECT_EQ(datagrams, (payload.size() + kPartSize - 1) / kPartSize);
  EXPECT_EQ(done->id, 77);
  EXPECT_TRUE(done->bytes == payload);
}

TEST(ClassroomSocket, QuittingHalfWayEndsTheSenderCleanly) {
  NORVASH_IN_PRIVATE_NETWORK(120000);
  QUdpSocket receiver;
  ASSERT_TRUE(openReceiver(receiver)) << qPrintable(receiver.errorString());
  auto sender = std::make_unique<SendThread>();
  sender->setAddress(kGroup.toString());
  sender->setPort(kStudentPort);
  sender->queuePayload(PacketAction::Send, PacketKind::Page, 78, wiretest::patternBytes(1000 * 1000, 12));
  sender->queuePayload(PacketAction::Send, PacketKind::Object, 79, "after");
  int datagrams = 0;
  QElapsedTimer timer;
  timer.start();
  while (datagrams < 3 && timer.elapsed() < testsupport::Scaled(60000)) {
    if (!receiver.hasPendingDatagrams() && !receiver.waitForReadyRead(1000)) continue;
    while (receiver.hasPendingDatagrams()) {
      receiver.receiveDatagram();
      ++datagrams;
    }
  }
  ASSERT_GE(datagrams, 3);
  // The application quits: the worker stops before the application object
  // goes, half-way through the page (what arrives after shows it).
  ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
  EXPECT_TRUE(sender->isFinished());
  sender.reset();
  // Nothing more arrives: not the rest of the page, not the object behind it.
  receiver.waitForReadyRead(300);
  int after = 0;
  while (receiver.hasPendingDatagrams()) {
    const auto d = decodeDatagram(receiver.receiveDatagram().data(), QHostAddress::LocalHost);
    EXPECT_NE(d.packet.id, 79);
    ++after;
  }
  EXPECT_LE(after, 1);  // at most the datagram that was under way
}

}  // namespace
