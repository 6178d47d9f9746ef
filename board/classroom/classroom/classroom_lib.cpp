/*
 * Builds the teacher's panel, works out the local address and classroom group, and opens the
 * sockets if the options ask for it. slotReceiveData passes each received datagram to
 * handleDatagram. That method answers discovery, edits the student list and hands board data from
 * granted students to receiveStudent. Rows of the list widget match students_ index for index, so
 * every add and remove touches both, and the speak buttons act on the current row's entry. Control
 * replies leave through reply_ or the options' sink, while the SendThread is aimed at the
 * classroom group on the student port.
 */
#include "board/classroom/classroom/classroom_lib.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtGui/QIcon>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

using namespace classroom;

namespace {
const QString kBoxTitle = QStringLiteral("ZEVBoard");
}

ClassroomLib::ClassroomLib(const QString& name, QWidget* parent, PeerOptions options)
    : QWidget(parent), name_(name), options_(std::move(options)) {
  if (!options_.localAddress) options_.localAddress = systemLocalAddress();

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  nameLabel_ = new QLabel(name_, this);
  nameLabel_->setTextFormat(Qt::PlainText);
  form->addRow(translateText(610, QStringLiteral("Classroom Name:")), nameLabel_);
  auto* row = new QHBoxLayout;
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setReadOnly(true);
  enableButton_ = new QPushButton(QIcon(QStringLiteral(":/UI/Icon/enableSpeak.png")), QString(), this);
  enableButton_->setToolTip(translateText(608, QStringLiteral("Invited to speak")));
  disableButton_ = new QPushButton(QIcon(QStringLiteral(":/UI/Icon/disableSpeak.png")), QString(), this);
  disableButton_->setToolTip(translateText(609, QStringLiteral("End speak")));
  row->addWidget(nameEdit_);
  row->addWidget(enableButton_);
  row->addWidget(disableButton_);
  list_ = new QListWidget(this);
  layout->addLayout(form);
  layout->addLayout(row);
  layout->addWidget(list_);
  connect(enableButton_, &QPushButton::clicked, this, &ClassroomLib::slotEnableSpeak);
  connect(disableButton_, &QPushButton::clicked, this, &ClassroomLib::slotDisableSpeak);
  connect(list_, &QListWidget::itemSelectionChanged, this, &ClassroomLib::slotSelectionChanged);

  // local_ is read only once, here. The group follows from it, and an empty address gives an empty
  // group, which both the notice below and the Discover case test for.
  local_ = options_.localAddress();
  group_ = classroomGroup(local_);
  if (options_.openSockets) openSockets();
  if (group_.isEmpty())
    prompts().notice(nullptr, kBoxTitle,
                     translateText(672, QStringLiteral("No network address: students cannot find this classroom.")));

  // The sender is made even without sockets or a group. It targets the classroom group on the
  // student port and sends from the local address.
  sender_ = std::make_unique<SendThread>(nullptr, options_.sendHooks);
  sender_->setAddress(group_);
  sender_->setPort(kStudentPort);
  sender_->setLocalAddress(local_);
}

ClassroomLib::~ClassroomLib() {
  // Queued data goes no further; the worker is joined before the panel goes.
  sender_->stop();
}

void ClassroomLib::openSockets() {
  const QHostAddress own = local_.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local_);
  const auto mode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
  unicast_ = std::make_unique<QUdpSocket>();
  connect(unicast_.get(), &QUdpSocket::readyRead, this, &ClassroomLib::slotReceiveData);
  // A failed bind drops this socket and skips the discovery socket entirely, but the reply socket
  // below is still made.
  if (!unicast_->bind(own, kTeacherPort, mode)) {
    prompts().information(nullptr, kBoxTitle, fixedText(QStringLiteral("课堂端口号45455被占用，课堂创建失败")));
    unicast_.reset();
  } else {
    prepareBoardDataSocket(*unicast_);
    discovery_ = std::make_unique<QUdpSocket>();
    connect(discovery_.get(), &QUdpSocket::readyRead, this, &ClassroomLib::slotReceiveData);
    const QHostAddress group(QString::fromLatin1(kDiscoveryGroup));
    // Discovery binds to the group address itself and joins it on the interface holding local_. If
    // either step fails only this socket is discarded, and the unicast socket stays.
    if (!discovery_->bind(group, kTeacherPort, mode) || !joinGroupOn(*discovery_, group, local_)) {
      prompts().information(nullptr, kBoxTitle, fixedText(QStringLiteral("joinMulticastGroup error")));
      discovery_.reset();
    } else {
      discovery_->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }
  }
  // The reply socket is always created. With a local address it binds port 0 there, so the system
  // picks a port on the classroom's own address; its multicast TTL is set to the board-data value.
  reply_ = std::make_unique<QUdpSocket>();
  if (!local_.isEmpty()) reply_->bind(QHostAddress(local_), 0);
  reply_->setSocketOption(QAbstractSocket::MulticastTtlOption, kBoardDataTtl);
}

qint64 ClassroomLib::now() const {
  if (options_.clock) return options_.clock();
  // One timer is shared by every panel in the process and starts on first use; an injected clock
  // bypasses it.
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.elapsed();
}

void ClassroomLib::sendControl(const QByteArray& datagram, const QString& address) {
  classroom::sendControl(options_, reply_.get(), datagram, address, kStudentPort);
}

void ClassroomLib::slotReceiveData() {
  auto* socket = qobject_cast<QUdpSocket*>(sender());
  if (!socket) return;
  readDatagrams(*socket, [this](const QByteArray& bytes, const QHostAddress& from) { handleDatagram(bytes, from); });
}

void ClassroomLib::handleDatagram(const QByteArray& bytes, const QHostAddress& source) {
  const ClassroomDatagram d = decodeDatagram(bytes, source);
  if (!d.valid) return;
  bool ipv4 = false;
  // An IPv4-mapped IPv6 source becomes plain IPv4, so the student list keys on one text form; a
  // pure IPv6 source is dropped.
  const QHostAddress from(source.toIPv4Address(&ipv4));
  if (!ipv4) return;
  const QString address = from.toString();
  switch (d.code) {
    case ClassroomCode::Discover:
      // Without an address of its own the classroom has no group to announce.
      if (group_.isEmpty() || !answers_.allow(address, now())) return;
      sendControl(writeAnnouncement(name_, group_), address);
      return;
    case ClassroomCode::Join:
      addStudent(d.name, address);
      return;
    case ClassroomCode::Leave:
      removeStudent(address);
      return;
    case ClassroomCode::BoardData:
      if (!maySpeak(address)) return;
      // The stream given to receiveStudent lives only for this call and carries the source as a
      // buffer property for boardDataOf.
      withBoardData(bytes, address, [this](QDataStream& stream) { emit receiveStudent(stream); });
      return;
    default:
      return;
  }
}

int ClassroomLib::indexOf(const QString& address) const {
  for (int i = 0; i < students_.size(); ++i)
    if (students_.at(i).address == address) return i;
  return -1;
}

bool ClassroomLib::maySpeak(const QString& address) const {
  const int i = indexOf(address);
  return i >= 0 && students_.at(i).granted;
}

void ClassroomLib::addStudent(const QString& name, const QString& address) {
  const bool known = indexOf(address) >= 0;
  // At the cap a new address is turned away, but a known one passes: with 256 listed, a rejoin
  // removes one entry and appends one, leaving 256.
  if (!known && students_.size() >= kMaxStudents) return;
  removeStudent(address);
  // A new join starts without speech: the grant was for the earlier one.
  students_.append(StudentEntry{address, name, QString(), false});
  list_->addItem(new QListWidgetItem(QIcon(QStringLiteral(":/UI/Icon/list_user.png")), name));
}

void ClassroomLib::removeStudent(const QString& address) {
  // Walking backward keeps unvisited indices stable while removeAt shifts later ones, and
  // takeItem(i) drops the matching row because both lists share indices.
  for (int i = students_.size() - 1; i >= 0; --i) {
    if (students_.at(i).address != address) continue;
    students_.removeAt(i);
    delete list_->takeItem(i);
  }
}

void ClassroomLib::slotSelectionChanged() {
  if (QListWidgetItem* item = list_->currentItem()) nameEdit_->setText(item->text());
}

void ClassroomLib::setSpeak(bool speak) {
  const int row = list_->currentRow();
  // The current row indexes students_ directly; no selection gives -1, so nothing is granted or
  // sent.
  if (row < 0 || row >= students_.size()) return;
  students_[row].granted = speak;
  sendControl(speak ? writeMaySpeak() : writeMayNotSpeak(), students_.at(row).address);
}

void ClassroomLib::slotEnableSpeak() { setSpeak(true); }
void ClassroomLib::slotDisableSpeak() { setSpeak(false); }
