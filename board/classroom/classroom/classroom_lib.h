// The teacher's side of a classroom: a page of the side dock with the
// classroom's name and the students who joined, the speak buttons, the
// answers to discovery, and the board data speaking students send.
//
// Every datagram goes through handleDatagram (the sockets only read whole
// datagrams), which keeps what peers may do bounded and checked: board data
// is taken only from a listed student the teacher granted speech, until
// revoked, left or joined again; the lists and the discovery answers are
// capped. The sockets bind the classroom's own address.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

#include "board/classroom/classroom/classroom_peer.h"

class QDataStream;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QUdpSocket;

class ClassroomLib : public QWidget {
  Q_OBJECT

 public:
  struct StudentEntry {
    QString address;
    QString name;
    QString extra;  // always empty
    bool granted = false;
  };

  explicit ClassroomLib(const QString& name, QWidget* parent = nullptr, classroom::PeerOptions options = {});
  ~ClassroomLib() override;

  bool hasStudents() const { return !students_.isEmpty(); }
  classroom::SendThread* sendThread() const { return sender_.get(); }
  QString classroomName() const { return name_; }
  // "238" and the local address from its first "."; empty without a local address.
  QString groupAddress() const { return group_; }
  QString localAddress() const { return local_; }
  const QList<StudentEntry>& students() const { return students_; }
  // Whether board data from this address is taken now.
  bool maySpeak(const QString& address) const;

  // A new address beyond kMaxStudents is ignored; a known one moves to the end.
  void addStudent(const QString& name, const QString& address);
  void removeStudent(const QString& address);

  // One received datagram and where it came from.
  void handleDatagram(const QByteArray& bytes, const QHostAddress& source);

  QListWidget* studentList() const { return list_; }

 signals:
  // Board data of a student that may speak, positioned behind its code.
  void receiveStudent(QDataStream& stream);

 public slots:
  void slotReceiveData();
  void slotSelectionChanged();
  void slotEnableSpeak();
  void slotDisableSpeak();

 private:
  void openSockets();
  void sendControl(const QByteArray& datagram, const QString& address);
  void setSpeak(bool speak);
  int indexOf(const QString& address) const;
  qint64 now() const;

  QString name_;
  QString local_;
  QString group_;
  classroom::PeerOptions options_;
  QList<StudentEntry> students_;
  classroom::AnswerLimiter answers_{classroom::kDiscoveryAnswerMs, classroom::kMaxDiscoverySources};

  QLabel* nameLabel_ = nullptr;
  QLineEdit* nameEdit_ = nullptr;
  QPushButton* enableButton_ = nullptr;
  QPushButton* disableButton_ = nullptr;
  QListWidget* list_ = nullptr;

  std::unique_ptr<classroom::SendThread> sender_;
  std::unique_ptr<QUdpSocket> unicast_;    // the classroom address, teacher port
  std::unique_ptr<QUdpSocket> discovery_;  // the discovery group, teacher port
  std::unique_ptr<QUdpSocket> reply_;      // control datagrams out
};
