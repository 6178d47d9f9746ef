// Received classroom datagrams through the teacher panel's and the student
// dialog's handlers, as the fuzz target and the seed test feed them. The
// first byte sets the peers up: bit 0 the teacher lists 127.0.0.2, bit 1 it
// lets it speak, bit 2 the student has joined 127.0.0.1's classroom. Then
// length records as in datagram_run.h: the tag's low two bits pick the
// source 127.0.0.1 to 127.0.0.4, bit 7 sends the datagram to the student,
// otherwise to the teacher. No socket is opened; control datagrams out are
// counted, board data handed on is read back as the view would read it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtNetwork/QHostAddress>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

#include <cstddef>
#include <cstdint>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/fuzz/length_records.h"
#include "board/classroom/classroom/student.h"

namespace classroomfuzz {

struct PeersResult {
  int toTeacher = 0;
  int toStudent = 0;
  int controlOut = 0;
  int boardDataIn = 0;
};

inline PeersResult runPeers(const uint8_t* data, size_t size) {
  PeersResult result;
  if (size == 0) return result;
  const uint8_t setup = data[0];
  qint64 now = 0;
  classroom::PeerOptions options;
  options.localAddress = [] { return QStringLiteral("127.0.0.1"); };
  options.openSockets = false;
  options.controlSink = [&result](const QByteArray& datagram, const QHostAddress&, quint16) {
    ++result.controlOut;
    return qint64(datagram.size());
  };
  options.clock = [&now] { return now; };

  ClassroomLib teacher(QStringLiteral("Class"), nullptr, options);
  classroom::PeerOptions studentOptions = options;
  studentOptions.localAddress = [] { return QStringLiteral("127.0.0.2"); };
  Student student(nullptr, studentOptions);
  const auto readBack = [&result](QDataStream& stream) {
    QByteArray datagram;
    QString source;
    if (classroom::boardDataOf(stream, &datagram, &source)) ++result.boardDataIn;
  };
  QObject::connect(&teacher, &ClassroomLib::receiveStudent, readBack);
  QObject::connect(&student, &Student::receiveClassroom, readBack);

  if (setup & 1) {
    teacher.addStudent(QStringLiteral("s"), QStringLiteral("127.0.0.2"));
    if (setup & 2) {
      teacher.studentList()->setCurrentRow(0);
      teacher.slotEnableSpeak();
    }
  }
  if (setup & 4) {
    student.addClassroom(QStringLiteral("Class"), QStringLiteral("127.0.0.1"), QStringLiteral("238.0.0.1"));
    student.nameEdit()->setText(QStringLiteral("s"));
    student.classroomBox()->setCurrentIndex(0);
    student.slotJoinClassroom();
  }

  forEachLengthRecord(data + 1, size - 1, [&](quint8 tag, const QByteArray& bytes) {
    now += 10;
    const QHostAddress from(quint32(0x7f000001u + quint32(tag % 4)));
    if (tag & 0x80) {
      ++result.toStudent;
      student.handleDatagram(bytes, from);
    } else {
      ++result.toTeacher;
      teacher.handleDatagram(bytes, from);
    }
  });
  return result;
}

}  // namespace classroomfuzz
