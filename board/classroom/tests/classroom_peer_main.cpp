// A board for classroom tests: the board view and the classroom layer,
// offscreen, on one 127.0.0.x address, driven by commands on standard input
// (one per line) and answering on standard output. Message boxes go to a
// prompts stand-in that holds notices open and answers nothing else.
//
//   zev_classroom_peer 127.0.0.2
//   create NAME          teacher: the classroom panel
//   open                 student: shows the join dialog (which asks for classrooms)
//   classrooms           -> "classrooms N" then one "classroom NAME (ADDRESS)" each
//   join INDEX NAME      student: joins the listed classroom
//   students             -> "students N"
//   grant ROW | revoke ROW
//   canspeak             -> "canspeak 0|1"
//   stroke X             a pencil stroke at X on the page shown
//   text X               a text object at X on the page shown
//   picturepage KB       a new page with a noisy background picture of about KB kilobytes
//   recolor              the first object of the page shown turns red (a page update)
//   gotopage N
//   snapshot             -> "pages N current I", then one line per page: id, object ids, record digest
//   notices              -> "notices N open TEXT"
//   wait MS              runs the event loop MS milliseconds, then "waited"
//   idle                 waits until the board's senders are idle, then "idle"
//   flood ADDRESS N BYTES  N board-data datagrams of junk (each payload about BYTES
//                        long, none a page or object) from this board's address to
//                        a teacher at ADDRESS
//   received             -> "received N queued Q": board-data datagrams this board
//                        was handed, items waiting in its senders
//   memory               -> "memory KB" (resident set)
//   quit
// Every command answers at least "ok COMMAND" or "error ...".
#include <QtCore/QCommandLineParser>
#include <QtCore/QCryptographicHash>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtNetwork/QUdpSocket>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/classroom_protocol.h"
#include "board/classroom/classroom/student.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/objects/pen_curves.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/fake_prompts.h"

namespace {

void say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

QString pageLine(PageScene* page) {
  QByteArray record;
  BoardDataStream out(&record, QIODevice::WriteOnly);
  page->writeForSending(out);
  QStringList ids;
  for (BaseObject* o : page->objectList()) ids << QString::number(o->objectId());
  return QStringLiteral("page %1 objects [%2] record %3")
      .arg(page->pageId())
      .arg(ids.join(QLatin1Char(',')))
      .arg(QString::fromLatin1(QCryptographicHash::hash(record, QCryptographicHash::Sha1).toHex()));
}

// A picture that compresses badly, so the page's record is about `kb` kilobytes.
QPixmap noisyPicture(int kb) {
  const int side = qMax(16, int(std::sqrt(kb * 1024.0 / 3.0)));
  QImage image(side, side, QImage::Format_RGB32);
  std::mt19937 gen{uint32_t(kb)};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb(gen() & 0xff, gen() & 0xff, gen() & 0xff));
  return QPixmap::fromImage(image);
}

class Peer : public QObject {
 public:
  explicit Peer(const QString& address) : address_(address) {
    view_.resize(1024, 768);
    classroom::PeerOptions options;
    options.localAddress = [address] { return address; };
    view_.peers().createClassroom = [this, options](const QString& name) {
      if (!panel_) {
        panel_ = new ClassroomLib(name, nullptr, options);
        connect(panel_, &ClassroomLib::receiveStudent, this, [this](QDataStream&) { ++received_; });
      }
      return panel_;
    };
    view_.peers().makeStudent = [this, options] {
      auto* student = new Student(nullptr, options);
      connect(student, &Student::receiveClassroom, this, [this](QDataStream&) { ++received_; });
      return student;
    };
    if (view_.pages().isEmpty()) view_.newPage();
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readInput(); });
  }
  ~Peer() override { delete panel_; }

 private:
  void readInput() {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending_.append(buffer, int(n));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
      pending_.remove(0, end + 1);
      if (!line.isEmpty()) run(line);
    }
  }

  void run(const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    PageScene* page = view_.currentPage();
    if (command == QLatin1String("create")) {
      prompts_.texts.push_back(rest);
      view_.dispatchAction(391);
    } else if (command == QLatin1String("open")) {
      view_.dispatchAction(392);
    } else if (command == QLatin1String("classrooms")) {
      Student* s = view_.student();
      const int n = s ? s->classroomBox()->count() : 0;
      say(QStringLiteral("classrooms %1").arg(n));
      for (int i = 0; i < n; ++i) say(QStringLiteral("classroom ") + s->classroomBox()->itemText(i));
    } else if (command == QLatin1String("join")) {
      Student* s = view_.student();
      if (!s) return say(QStringLiteral("error no dialog"));
      s->classroomBox()->setCurrentIndex(rest.section(QLatin1Char(' '), 0, 0).toInt());
      s->nameEdit()->setText(rest.section(QLatin1Char(' '), 1));
      s->slotJoinClassroom();
    } else if (command == QLatin1String("students")) {
      say(QStringLiteral("students %1").arg(view_.classroomPanel() ? view_.classroomPanel()->students().size() : 0));
    } else if (command == QLatin1String("grant") || command == QLatin1String("revoke")) {
      ClassroomLib* p = view_.classroomPanel();
      if (!p) return say(QStringLiteral("error no classroom"));
      p->studentList()->setCurrentRow(rest.toInt());
      if (command == QLatin1String("grant")) p->slotEnableSpeak();
      else p->slotDisableSpeak();
    } else if (command == QLatin1String("canspeak")) {
      say(QStringLiteral("canspeak %1").arg(view_.student() && view_.student()->canSpeak() ? 1 : 0));
    } else if (command == QLatin1String("stroke")) {
      auto* c = static_cast<CurveObject*>(createObject(2));
      const double x = rest.toDouble();
      for (int i = 0; i < 8; ++i) c->addPoint(QPointF(x + i * 7, 40 + i * 3));
      page->pushAddObject(c, true);
    } else if (command == QLatin1String("text")) {
      page->insertText(QStringLiteral("<p>Classroom text</p>"), QPointF(rest.toDouble(), 200));
    } else if (command == QLatin1String("picturepage")) {
      view_.newPage(noisyPicture(rest.toInt()));
    } else if (command == QLatin1String("recolor")) {
      if (!page || page->objectList().isEmpty()) return say(QStringLiteral("error no object"));
      page->pushColor({page->objectList().first()}, Qt::red);
    } else if (command == QLatin1String("gotopage")) {
      view_.gotoPage(rest.toInt());
    } else if (command == QLatin1String("snapshot")) {
      say(QStringLiteral("pages %1 current %2").arg(view_.pages().size()).arg(view_.currentIndex()));
      for (PageScene* p : view_.pages()) say(pageLine(p));
    } else if (command == QLatin1String("notices")) {
      say(QStringLiteral("notices %1 open %2")
              .arg(prompts_.count(FakePrompts::Kind::Notice))
              .arg(prompts_.openNotice ? prompts_.openNotice->detail : QString()));
    } else if (command == QLatin1String("wait")) {
      QTimer::singleShot(rest.toInt(), this, [] { say(QStringLiteral("waited")); });
    } else if (command == QLatin1String("idle")) {
      if (view_.classroomPanel()) view_.classroomPanel()->sendThread()->waitIdle(60000);
      if (view_.student()) view_.student()->sendThread()->waitIdle(60000);
      say(QStringLiteral("idle"));
    } else if (command == QLatin1String("flood")) {
      flood(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1, 1).toInt(),
            rest.section(QLatin1Char(' '), 2, 2).toInt());
    } else if (command == QLatin1String("received")) {
      int queued = 0;
      if (view_.classroomPanel()) queued += view_.classroomPanel()->sendThread()->queued();
      if (view_.student()) queued += view_.student()->sendThread()->queued();
      say(QStringLiteral("received %1 queued %2").arg(received_).arg(queued));
    } else if (command == QLatin1String("memory")) {
      say(QStringLiteral("memory %1").arg(residentKb()));
    } else if (command == QLatin1String("quit")) {
      view_.leaveClassroom();
      QCoreApplication::quit();
    } else {
      return say(QStringLiteral("error unknown ") + command);
    }
    say(QStringLiteral("ok ") + command);
  }

  // Payloads a board refuses, of three sorts in turn: noise; a stroke record
  // under another id; a stroke record with bytes after it. Objects and pages,
  // new and updates, each under an id no board uses.
  void flood(const QString& target, int count, int bytes) {
    if (!floodSocket_) {
      floodSocket_ = new QUdpSocket(this);
      floodSocket_->bind(QHostAddress(address_), 0);
    }
    auto* c = static_cast<CurveObject*>(createObject(2));
    for (int i = 0; i < 8; ++i) c->addPoint(QPointF(i * 7, i * 3));
    QByteArray record;
    {
      BoardDataStream out(&record, QIODevice::WriteOnly);
      writeObject(out, c);
    }
    const int recordId = c->objectId();
    deleteObjectTree(c);
    std::mt19937 gen{uint32_t(floodSent_)};
    QByteArray datagram;
    for (int n = 0; n < count; ++n, ++floodSent_) {
      QByteArray junk;
      switch (floodSent_ % 3) {
        case 0:
          junk.resize(qMax(1, bytes));
          for (char& b : junk) b = char(gen());
          break;
        case 1:
          junk = record;
          break;
        default:
          junk = record + QByteArray(qMax(1, bytes - record.size()), '\x5a');
          break;
      }
      const int id = floodSent_ % 3 == 1 ? recordId + 1000000 + floodSent_ : 2000000000 - floodSent_;
      const auto kind = floodSent_ % 4 < 3 ? classroom::PacketKind::Object : classroom::PacketKind::Page;
      const auto action = floodSent_ % 2 ? classroom::PacketAction::Update : classroom::PacketAction::Send;
      classroom::writePacket(datagram, classroom::PacketPart::Whole, kind, action, 0, id, junk.constData(),
                             junk.size());
      floodSocket_->writeDatagram(datagram, QHostAddress(target), classroom::kTeacherPort);
    }
  }

  static qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
  }

  QString address_;
  FakePrompts prompts_;
  GraphicsView view_;
  ClassroomLib* panel_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QByteArray pending_;
  QUdpSocket* floodSocket_ = nullptr;
  int floodSent_ = 0;
  int received_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2 || !args.at(1).startsWith(QLatin1String("127."))) {
    std::fputs("usage: zev_classroom_peer 127.0.0.x\n", stderr);
    return 2;
  }
  startClock();
  Peer peer(args.at(1));
  say(QStringLiteral("ready"));
  return app.exec();
}
