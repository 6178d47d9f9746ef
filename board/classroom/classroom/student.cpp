/*
 * Runs the student's join dialog and its network end. Unless the options turn sockets off, the
 * constructor builds the form, opens a unicast socket on the student port and a control socket; it
 * always makes a board-data sender. Showing the dialog multicasts a discover request, and teacher
 * announcements fill the classroom list. Joining opens a group socket, tells any earlier teacher
 * it is leaving, points the sender at the new teacher and sends a join. handleDatagram takes
 * announcements from any source and everything else only from the joined teacher; a Leave ends the
 * class, closing sockets once no read loop is running.
 */
#include "board/classroom/classroom/student.h"

#include <QtCore/QDataStream>
#include <QtNetwork/QUdpSocket>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

using namespace classroom;

namespace {
const QString kBoxTitle = QStringLiteral("ZEVBoard");
constexpr auto kBindMode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
}  // namespace

Student::Student(QWidget* parent, PeerOptions options) : BaseDialog(parent), options_(std::move(options)) {
  // The system address is used only when the options supply none.
  if (!options_.localAddress) options_.localAddress = systemLocalAddress();
  resize(400, 242);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(50, 50, 50, 30);
  layout->addSpacing(20);
  auto* form = new QFormLayout;
  form->setSpacing(20);
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setMaxLength(kMaxNameChars);
  combo_ = new QComboBox(this);
  nameLabel_ = new QLabel(this);
  classroomLabel_ = new QLabel(this);
  form->addRow(nameLabel_, nameEdit_);
  form->addRow(classroomLabel_, combo_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  row->addSpacing(40);
  joinButton_ = new QPushButton(this);
  row->addWidget(joinButton_);
  row->addSpacing(40);
  layout->addLayout(row);
  retranslate();
  connect(joinButton_, &QPushButton::clicked, this, &Student::slotJoinClassroom);

  // The local address is read once here; later changes of the machine's address are not followed.
  local_ = options_.localAddress();
  if (options_.openSockets) {
    unicast_ = std::make_unique<QUdpSocket>();
    connect(unicast_.get(), &QUdpSocket::readyRead, this, &Student::slotReceiveData);
    // An empty local address binds to any IPv4 address.
    const QHostAddress own = local_.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local_);
    if (!unicast_->bind(own, kStudentPort, kBindMode)) {
      prompts().information(nullptr, kBoxTitle,
                            translateText(673, QStringLiteral("Student port 24363 is in use: the student end could not start.")));
      // On a failed bind the dialog runs without a unicast socket; the control socket below is
      // still made.
      unicast_.reset();
    }
    control_ = std::make_unique<QUdpSocket>();
    if (!local_.isEmpty()) control_->bind(QHostAddress(local_), 0);
    control_->setSocketOption(QAbstractSocket::MulticastTtlOption, kBoardDataTtl);
  }
  // The sender is made whether or not sockets open; its hooks can replace its socket with a sink.
  sender_ = std::make_unique<SendThread>(nullptr, options_.sendHooks);
  sender_->setLocalAddress(local_);
}

// Stopping joins the sender's worker before the dialog's members go.
Student::~Student() { sender_->stop(); }

void Student::retranslate() {
  setWindowTitle(translateText(614, QStringLiteral("Join classroom")));
  nameLabel_->setText(translateText(615, QStringLiteral("Student name")));
  classroomLabel_->setText(translateText(606, QStringLiteral("Classroom")));
  joinButton_->setText(translateText(614, QStringLiteral("Join classroom")));
}

void Student::showEvent(QShowEvent* event) {
  BaseDialog::showEvent(event);
  // Each showing asks again: a classroom created after the last ask is found.
  discoverClassrooms();
}

void Student::sendControl(const QByteArray& datagram, const QString& address, quint16 port) {
  classroom::sendControl(options_, control_.get(), datagram, address, port);
}

void Student::discoverClassrooms() { sendControl(writeDiscover(), QString::fromLatin1(kDiscoveryGroup), kTeacherPort); }

void Student::leaveClassroom() {
  if (teacher_.isEmpty()) return;
  sendControl(writeLeave(), teacher_, kTeacherPort);
}

void Student::addClassroom(const QString& name, const QString& teacher, const QString& group) {
  bool known = false;
  // A teacher already listed is replaced even when the list is full; a new teacher past
  // kMaxClassrooms is ignored.
  for (const ClassroomEntry& e : classrooms_) known = known || e.teacher == teacher;
  if (!known && classrooms_.size() >= kMaxClassrooms) return;
  // Removal runs backwards so the indices stay valid, and combo rows follow classrooms_ one to
  // one. A repeat announcement moves its entry to the end: [T1, T2] becomes [T2, T1].
  for (int i = classrooms_.size() - 1; i >= 0; --i) {
    if (classrooms_.at(i).teacher != teacher) continue;
    classrooms_.removeAt(i);
    combo_->removeItem(i);
  }
  classrooms_.append(ClassroomEntry{teacher, name, group});
  combo_->addItem(name + QStringLiteral(" (") + teacher + QLatin1Char(')'));
}

std::unique_ptr<QUdpSocket> Student::openGroupSocket(const QString& group, bool* joined) {
  *joined = false;
  auto socket = std::make_unique<QUdpSocket>();
  const QHostAddress address(group);
  // On a failed bind the socket comes back with joined false, so the caller reports the failure
  // and keeps its current classroom.
  if (!socket->bind(address, kStudentPort, kBindMode)) return socket;
  prepareBoardDataSocket(*socket);
  *joined = joinGroupOn(*socket, address, local_);
  // readyRead is connected only when the group was joined.
  if (*joined) connect(socket.get(), &QUdpSocket::readyRead, this, &Student::slotReceiveData);
  return socket;
}

void Student::slotJoinClassroom() {
  const int index = combo_->currentIndex();
  // The index is -1 when the combo is empty.
  if (index < 0 || index >= classrooms_.size()) return;
  const ClassroomEntry entry = classrooms_.at(index);
  const QString name = nameEdit_->text();
  if (name.size() > kMaxNameChars) return;
  std::unique_ptr<QUdpSocket> board;
  bool joined = true;
  // Without sockets, joined stays true, so the join goes ahead with no group socket.
  if (options_.openSockets) board = openGroupSocket(entry.group, &joined);
  if (!joined) {
    prompts().information(nullptr, kBoxTitle, fixedText(QStringLiteral("服务器组播加入失败")) + entry.group);
    return;
  }
  // The classroom left behind hears it and sends nothing more here.
  if (!teacher_.isEmpty() && teacher_ != entry.teacher) sendControl(writeLeave(), teacher_, kTeacherPort);
  // The move frees any previous group socket here.
  board_ = std::move(board);
  teacher_ = entry.teacher;
  group_ = entry.group;
  // A newly joined classroom starts with no right to speak and with the class not over.
  canSpeak_ = false;
  classOver_ = false;
  sender_->setAddress(teacher_);
  sender_->setPort(kTeacherPort);
  sendControl(writeJoin(name), teacher_, kTeacherPort);
  // The dialog hides after the join is sent; showing it again sends a new discover.
  hide();
}

void Student::slotReceiveData() {
  auto* socket = qobject_cast<QUdpSocket*>(sender());
  if (!socket) return;
  // reading_ counts read loops in progress, so a Leave handled inside one does not close the
  // socket under it.
  ++reading_;
  readDatagrams(*socket, [this](const QByteArray& bytes, const QHostAddress& from) { handleDatagram(bytes, from); });
  --reading_;
  // Class over while reading: the loop asks the socket for more after each
  // datagram, so it is closed only once no loop is left.
  if (classOver_ && reading_ == 0) closeSockets();
}

void Student::closeSockets() {
  // Freed later: this may run inside a slot of one of them.
  for (auto* socket : {&board_, &unicast_}) {
    if (!*socket) continue;
    (*socket)->close();
    // release hands ownership to deleteLater, so the socket outlives the slot that may be running
    // on it.
    socket->release()->deleteLater();
  }
}

void Student::handleDatagram(const QByteArray& bytes, const QHostAddress& source) {
  // After a Leave every datagram is dropped, announcements included.
  if (classOver_) return;
  const ClassroomDatagram d = decodeDatagram(bytes, source);
  if (!d.valid) return;
  bool ipv4 = false;
  // A source written as an IPv6-mapped IPv4 address becomes its dotted form, so it compares equal
  // to the stored teacher address; other IPv6 sources are dropped.
  const QHostAddress from(source.toIPv4Address(&ipv4));
  if (!ipv4) return;
  const QString address = from.toString();
  if (d.code == ClassroomCode::Announcement) {
    // Announcements update the list even while a classroom is joined.
    addClassroom(d.name, address, d.group);
    return;
  }
  // The rest only from the joined classroom's teacher.
  if (teacher_.isEmpty() || address != teacher_) return;
  switch (d.code) {
    case ClassroomCode::Leave:
      // Class over: nothing more is heard for the rest of the run.
      classOver_ = true;
      canSpeak_ = false;
      // The socket being read closes once its read loop has returned.
      if (reading_ == 0) closeSockets();
      prompts().notice(nullptr, kBoxTitle, translateText(613, QStringLiteral("The class was over.")));
      return;
    case ClassroomCode::MaySpeak:
      canSpeak_ = true;
      prompts().notice(nullptr, kBoxTitle, translateText(611, QStringLiteral("You can speak now.")));
      return;
    case ClassroomCode::MayNotSpeak:
      canSpeak_ = false;
      prompts().notice(nullptr, kBoxTitle, translateText(612, QStringLiteral("You can't speak now.")));
      return;
    case ClassroomCode::BoardData:
      // The datagram's bytes go on to receiveClassroom's listeners as a stream.
      withBoardData(bytes, address, [this](QDataStream& stream) { emit receiveClassroom(stream); });
      return;
    default:
      return;
  }
}
