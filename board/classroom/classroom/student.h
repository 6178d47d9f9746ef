// A student board's side of a classroom: the dialog that lists the
// classrooms found, takes the student's name and joins one, with the sockets
// that hear the classroom. Unicast arrives on the student's own address, the
// class's board data on a socket bound to the classroom's group.
//
// Every datagram goes through handleDatagram: before a join only
// announcements are taken; after it, class over, speak control and board
// data only from the joined teacher's address. Notices never block reading.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

#include "board/classroom/classroom/classroom_peer.h"
#include "board/objects/common/base_dialog.h"

class QComboBox;
class QDataStream;
class QLineEdit;
class QPushButton;
class QUdpSocket;

class Student : public BaseDialog {
  Q_OBJECT

 public:
  struct ClassroomEntry {
    QString teacher;
    QString name;
    QString group;
  };

  explicit Student(QWidget* parent = nullptr, classroom::PeerOptions options = {});
  ~Student() override;

  bool canSpeak() const { return canSpeak_; }
  classroom::SendThread* sendThread() const { return sender_.get(); }
  // The joined classroom's teacher; empty before a join and after class over.
  QString teacherAddress() const { return teacher_; }
  QString groupAddress() const { return group_; }
  QString localAddress() const { return local_; }
  bool classOver() const { return classOver_; }
  const QList<ClassroomEntry>& classrooms() const { return classrooms_; }

  // A new teacher beyond kMaxClassrooms is ignored; a known one moves to the end.
  void addClassroom(const QString& name, const QString& teacher, const QString& group);
  void discoverClassrooms();
  // One received datagram and where it came from.
  void handleDatagram(const QByteArray& bytes, const QHostAddress& source);

  QLineEdit* nameEdit() const { return nameEdit_; }
  QComboBox* classroomBox() const { return combo_; }

 signals:
  // Board data of the joined teacher, positioned behind its code.
  void receiveClassroom(QDataStream& stream);

 public slots:
  void slotReceiveData();
  void slotJoinClassroom();
  // Tells the joined teacher this student leaves.
  void leaveClassroom();

 protected:
  void showEvent(QShowEvent* event) override;
  void retranslate() override;

 private:
  void sendControl(const QByteArray& datagram, const QString& address, quint16 port);
  std::unique_ptr<QUdpSocket> openGroupSocket(const QString& group, bool* joined);
  void closeSockets();

  classroom::PeerOptions options_;
  QString local_;
  QString teacher_;
  QString group_;
  QList<ClassroomEntry> classrooms_;
  bool canSpeak_ = false;
  bool classOver_ = false;
  int reading_ = 0;  // read loops of slotReceiveData running (a notice can nest one)

  QLineEdit* nameEdit_ = nullptr;
  QComboBox* combo_ = nullptr;
  QPushButton* joinButton_ = nullptr;
  class QLabel* nameLabel_ = nullptr;
  class QLabel* classroomLabel_ = nullptr;

  std::unique_ptr<classroom::SendThread> sender_;
  std::unique_ptr<QUdpSocket> unicast_;  // the student's address, student port
  std::unique_ptr<QUdpSocket> board_;    // the joined group, student port
  std::unique_ptr<QUdpSocket> control_;  // control datagrams out
};
