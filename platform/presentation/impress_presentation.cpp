#include "platform/presentation/impress_presentation.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/debug_log.h"
#include "platform/office/libreoffice.h"
#include "platform/starter/program_runner.h"

namespace platform {
namespace {

// Each child leads a process group of its own, so ending it takes along the
// suite's worker process that its start script runs. A child that must not
// outlive the board gets a signal it can catch when the board dies.
class GroupProcess final : public QProcess {
 public:
  explicit GroupProcess(bool deathSignal = false) : deathSignal_(deathSignal), parent_(::getpid()) {}

 protected:
  void setupChildProcess() override {
    ::setsid();
    if (deathSignal_) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The board died before the signal was asked for.
      if (::getppid() != parent_) ::raise(SIGTERM);
    }
  }

 private:
  const bool deathSignal_;
  const pid_t parent_;
};

const char kFolderPrefix[] = "zev-show-";
const char kLockName[] = "lock";

// The folder's lock, held (flock) for as long as the board that made it runs;
// -1 when it is held elsewhere or missing.
int lockFolder(const QString& folder, bool create) {
  const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kLockName));
  const int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The bridge: connects to the instance's pipe, then answers one line per
// request line on standard input. Positions are 1-based, 0 without a show.
const char kBridge[] = R"PY(
import os, shutil, signal, sys, threading, time
# The board's death (a signal asked for at the start) and a closed input both
# end the suite. Blocked here and waited for by a thread of its own: a Python
# handler would not run while a call into the suite is under way.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
try:
    import uno, unohelper
    from com.sun.star.beans import PropertyValue
    from com.sun.star.task import XInteractionHandler
except Exception:
    print("nouno", flush=True)
    sys.exit(1)

pipe, seconds, group, work = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
lock = threading.Lock()     # one request, or the ending, at a time
ending = threading.Lock()   # the ending runs once
desktop = None
doc = None
opened = None               # the file the suite has open, for its lock file

def suite_running():
    # A member of the suite's group that is not a zombie.
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except Exception:
            continue
        if len(fields) > 2 and int(fields[2]) == group and fields[0] != "Z":
            return True
    return False

def wait_suite(seconds):
    deadline = time.monotonic() + seconds
    while suite_running():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True

class Refuse(unohelper.Base, XInteractionHandler):
    # Every question the suite would ask during a load is answered "no" at
    # once: no dialog waits for a user who cannot see it.
    def handle(self, request):
        self.handleInteractionRequest(request)

    def handleInteractionRequest(self, request):
        try:
            continuations = request.getContinuations()
            for name in ("XInteractionAbort", "XInteractionDisapprove"):
                wanted = uno.getTypeByName("com.sun.star.task." + name)
                for c in continuations:
                    if c.queryInterface(wanted) is not None:
                        c.select()
                        return True
        except Exception:
            pass
        return False

def close_document():
    # The show ends first, then the document closes: its lock file goes with it.
    global doc
    if doc is None:
        return "ok"
    show = doc.getPresentation()
    if show.isRunning():
        show.end()
        deadline = time.monotonic() + 5
        while show.isRunning():
            if time.monotonic() > deadline:
                return "fail show"
            time.sleep(0.02)
    doc.close(True)
    doc = None
    return "ok"

def terminate():
    answer = close_document()
    if answer != "ok" or desktop is None:
        return answer
    try:
        if not desktop.terminate():
            return "fail terminate"
    except Exception:
        # The connection may go down with the suite before the answer comes.
        pass
    return "ok" if wait_suite(5) else "fail still running"

def remove_own_lock():
    # A suite that ended without closing the document (its display went, it
    # crashed, it was killed) leaves its lock file beside the person's file,
    # and the next open of that file is refused. Removed only once the suite
    # is gone, and only when it names this suite's own profile.
    if opened is None or suite_running():
        return
    folder, name = os.path.split(opened)
    lock_file = os.path.join(folder, ".~lock." + name + "#")
    own = uno.systemPathToFileUrl(os.path.join(work, "profile"))
    try:
        with open(lock_file, "rb") as f:
            content = f.read(4096).decode("utf-8", "replace")
        if own in content:
            os.remove(lock_file)
    except OSError:
        pass

def end_suite():
    ending.acquire()
    ok = False
    if lock.acquire(timeout=3):
        try:
            ok = terminate() == "ok"
        except Exception:
            ok = False
    if not ok or suite_running():
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
        wait_suite(3)
    remove_own_lock()
    shutil.rmtree(work, ignore_errors=True)
    os._exit(0)

def on_signal():
    signal.sigwait({signal.SIGTERM, signal.SIGINT, signal.SIGHUP})
    end_suite()

threading.Thread(target=on_signal, daemon=True).start()

def connect(name, seconds):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + seconds
    while True:
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % name)
        except Exception:
            if time.monotonic() > deadline:
                return None
            time.sleep(0.25)

with lock:
    ctx = connect(pipe, seconds)
    if ctx is not None:
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
if ctx is None:
    print("noconnect", flush=True)
    end_suite()
print("ready", flush=True)

def settle(c, before):
    # The show changes slides on its own loop: the position read next sees the change.
    deadline = time.monotonic() + 0.5
    while c.getCurrentSlideIndex() == before and time.monotonic() < deadline:
        time.sleep(0.02)

def controller():
    if doc is None:
        return None
    return doc.getPresentation().getController()

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

def answer_to(cmd, arg):
    global doc, opened
    if cmd == "open":
        if doc is not None:
            return "fail open"
        opened = arg
        loaded = desktop.loadComponentFromURL(uno.systemPathToFileUrl(arg), "_blank", 0,
                                              (prop("Hidden", False), prop("InteractionHandler", Refuse())))
        if loaded is None or not hasattr(loaded, "getPresentation"):
            if loaded is not None:
                loaded.close(True)
            return "fail"
        doc = loaded
    elif cmd == "run":
        show = doc.getPresentation()
        show.start()
        deadline = time.monotonic() + 10
        while show.getController() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if show.getController() is None:
            return "fail"
    elif cmd == "position":
        c = controller()
        return str(max(0, c.getCurrentSlideIndex() + 1)) if c is not None else "0"
    elif cmd == "next" or cmd == "previous":
        c = controller()
        before = c.getCurrentSlideIndex()
        if cmd == "previous":
            c.gotoPreviousSlide()
        elif not c.getSlideShow().nextEffect():
            # The controller's own next-effect call does not leave a slide.
            c.gotoNextSlide()
        settle(c, before)
    elif cmd == "front":
        controller().activate()
    elif cmd == "close":
        return close_document()
    elif cmd == "quit":
        return terminate()
    else:
        return "unknown"
    return "ok"

for line in sys.stdin:
    cmd, _, arg = line.rstrip("\n").partition(" ")
    with lock:
        try:
            answer = answer_to(cmd, arg)
        except Exception as e:
            answer = "error " + " ".join(str(e).split())[:200]
    print(answer, flush=True)
    if cmd == "quit":
        if answer == "ok":
            os._exit(0)
        break
# The input closed, or the quit failed: nothing is left running.
end_suite()
)PY";

constexpr int kMaxAnswer = 4096;

void killGroup(QProcess* p) {
  if (p && p->state() != QProcess::NotRunning && p->processId() > 0) ::kill(-pid_t(p->processId()), SIGKILL);
}

}  // namespace

ImpressPresentation::ImpressPresentation()
    : work_(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kFolderPrefix) + QStringLiteral("XXXXXX")) {}

ImpressPresentation::~ImpressPresentation() {
  endAll(0);
  exitStop_.Clear();
  work_.remove();
  if (lockFd_ >= 0) ::close(lockFd_);
}

int ImpressPresentation::removeStaleFolders() {
  const QDir temp(QDir::tempPath());
  const QFileInfoList entries = temp.entryInfoList({QLatin1String(kFolderPrefix) + QLatin1Char('*')},
                                                   QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  int removed = 0;
  for (const QFileInfo& entry : entries) {
    // Only our own real folders, never what a link points to.
    if (entry.isSymLink() || entry.ownerId() != ::geteuid()) continue;
    const QString folder = entry.absoluteFilePath();
    int fd = -1;
    if (QFileInfo(folder + QLatin1Char('/') + QLatin1String(kLockName)).exists()) {
      fd = lockFolder(folder, false);
      if (fd < 0) continue;  // its board runs
    } else if (entry.lastModified().secsTo(QDateTime::currentDateTime()) < 60) {
      continue;  // perhaps one that another board is making now
    }
    if (QDir(folder).removeRecursively()) ++removed;
    if (fd >= 0) ::close(fd);
  }
  return removed;
}

std::unique_ptr<ImpressPresentation> ImpressPresentation::start(const QString& officeProgram,
                                                                const QString& python, int startTimeoutMs) {
  const QString office = officeProgram.isEmpty() ? findOfficeProgram() : officeProgram;
  const QString py = python.isEmpty() ? findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")})
                                      : python;
  if (office.isEmpty() || py.isEmpty()) {
    DebugLog("presentation: no office suite or no python3");
    return nullptr;
  }
  if (!officeComponentInstalled(office, QStringLiteral("impress"))) {
    DebugLog("presentation: the suite has no presentation program");
    return nullptr;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    DebugLog("presentation: no X display for the slide show");
    return nullptr;
  }
  removeStaleFolders();
  std::unique_ptr<ImpressPresentation> app(new ImpressPresentation);
  if (!app->launch(office, py, startTimeoutMs)) return nullptr;
  return app;
}

bool ImpressPresentation::launch(const QString& office, const QString& python, int timeoutMs) {
  if (!work_.isValid()) return false;
  lockFd_ = lockFolder(work_.path(), true);
  if (lockFd_ < 0) return false;
  const QString profile = work_.path() + QStringLiteral("/profile");
  const QString tmp = work_.path() + QStringLiteral("/tmp");
  if (!QDir().mkpath(profile) || !QDir().mkpath(tmp)) return false;
  // The pipe's name is private to this run: no other program's instance is reached.
  const QString pipe = QStringLiteral("zev_show_%1_%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));

  QProcessEnvironment env = officeEnvironment(tmp);
  const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (system.contains(QLatin1String(name))) env.insert(QLatin1String(name), system.value(QLatin1String(name)));
  env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gen"));

  QStringList args = officeArguments(profile);
  // The show is seen: no headless or invisible start.
  args.removeAll(QStringLiteral("--headless"));
  args.removeAll(QStringLiteral("--invisible"));
  args << QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe);

  office_ = std::make_unique<GroupProcess>();
  office_->setProcessEnvironment(env);
  office_->setWorkingDirectory(work_.path());
  office_->setProcessChannelMode(QProcess::MergedChannels);
  office_->setStandardOutputFile(QProcess::nullDevice());
  office_->start(office, args);
  if (!office_->waitForStarted(10000)) {
    office_.reset();
    DebugLog("presentation: the office suite did not start");
    return false;
  }
  officePid_ = office_->processId();

  // The bridge ends the suite and removes this folder when the board dies
  // or its input closes without a quit.
  bridge_ = std::make_unique<GroupProcess>(true);
  bridge_->setProcessEnvironment(env);
  bridge_->setWorkingDirectory(work_.path());
  bridge_->setStandardErrorFile(QProcess::nullDevice());
  bridge_->start(python, {QStringLiteral("-c"), QString::fromUtf8(kBridge), pipe,
                          QString::number(qMax(1, timeoutMs / 1000)), QString::number(officePid_),
                          work_.path()});
  if (!bridge_->waitForStarted(10000)) return false;
  bridgeSpared_.Keep(pid_t(bridge_->processId()));
  exitStop_.Keep([this] { endAll(0); });
  const QByteArray ready = readLine(timeoutMs + 5000);
  if (ready != "ready") {
    DebugLog(std::string("presentation: the office suite did not answer: ") + (ready.isEmpty() ? "nothing" : ready.constData()));
    return false;
  }
  return true;
}

QByteArray ImpressPresentation::readLine(int timeoutMs) {
  if (!bridge_) return {};
  QDeadlineTimer deadline(timeoutMs);
  while (!bridge_->canReadLine()) {
    if (bridge_->bytesAvailable() > kMaxAnswer || bridge_->state() == QProcess::NotRunning ||
        deadline.hasExpired() || !bridge_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
      if (bridge_->canReadLine()) break;
      return {};
    }
  }
  return bridge_->readLine(kMaxAnswer).trimmed();
}

QByteArray ImpressPresentation::request(const QByteArray& line, int timeoutMs) {
  if (!bridge_ || bridge_->state() != QProcess::Running) return {};
  bridge_->write(line + '\n');
  const QByteArray answer = readLine(timeoutMs);
  if (answer.isEmpty()) {
    DebugLog("presentation: no answer to " + line.left(16).toStdString());
    killGroup(bridge_.get());
    bridge_->waitForFinished(2000);
  }
  return answer;
}

bool ImpressPresentation::open(const QString& path) {
  // One request per line: a path with a line break cannot be sent.
  if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) return false;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  return request("open " + absolute.toUtf8(), kOpenTimeoutMs) == "ok";
}

void ImpressPresentation::runShow() { request("run", kRequestTimeoutMs); }

int ImpressPresentation::currentPosition() {
  bool ok = false;
  const int n = request("position", kRequestTimeoutMs).toInt(&ok);
  return ok && n > 0 ? n : 0;
}

void ImpressPresentation::next() { request("next", kRequestTimeoutMs); }

void ImpressPresentation::previous() { request("previous", kRequestTimeoutMs); }

void ImpressPresentation::bringShowToFront() { request("front", kRequestTimeoutMs); }

void ImpressPresentation::closePresentation() {
  const QByteArray answer = request("close", kRequestTimeoutMs);
  if (answer != "ok") DebugLog("presentation: close: " + answer.toStdString());
}

void ImpressPresentation::quit() {
  // The bridge ends the show, closes the document and ends the suite, each
  // step checked; it answers once the suite is gone. Anything else left
  // running is killed at once.
  const QByteArray answer = request("quit", kQuitTimeoutMs);
  if (answer != "ok")
    DebugLog("presentation: quit: " + (answer.isEmpty() ? std::string("no answer") : answer.toStdString()));
  endAll(answer == "ok" ? kQuitTimeoutMs : 0);
}

void ImpressPresentation::endAll(int graceMs) {
  if (bridge_) {
    // Its input closed, the bridge ends the suite, closing the document if
    // the suite still answers, and removes a lock file the suite left; it is
    // killed only when that takes longer than its own time-outs.
    bridge_->closeWriteChannel();
    if (!bridge_->waitForFinished(kQuitTimeoutMs + 10000)) killGroup(bridge_.get());
    bridge_->waitForFinished(2000);
    bridge_.reset();
    bridgeSpared_.Clear();
  }
  if (office_) {
    if (graceMs <= 0 || !office_->waitForFinished(graceMs)) killGroup(office_.get());
    office_->waitForFinished(5000);
    office_.reset();
  }
  // Whatever of the group outlived its leader goes too.
  if (officePid_ > 0) {
    ::kill(-pid_t(officePid_), SIGKILL);
    officePid_ = 0;
  }
}

qint64 ImpressPresentation::officeProcessId() const { return office_ ? office_->processId() : 0; }

qint64 ImpressPresentation::bridgeProcessId() const { return bridge_ ? bridge_->processId() : 0; }

QString ImpressPresentation::workFolder() const { return work_.path(); }

}  // namespace platform
