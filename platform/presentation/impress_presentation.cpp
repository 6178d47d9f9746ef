#include "platform/presentation/impress_presentation.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <signal.h>
#include <unistd.h>

#include "platform/debug_log.h"
#include "platform/office/libreoffice.h"
#include "platform/starter/program_runner.h"

namespace platform {
namespace {

// Each child leads a process group of its own, so ending it takes along the
// suite's worker process that its start script runs.
class GroupProcess final : public QProcess {
 protected:
  void setupChildProcess() override { ::setsid(); }
};

// The bridge: connects to the instance's pipe, then answers one line per
// request line on standard input. Positions are 1-based, 0 without a show.
const char kBridge[] = R"PY(
import sys, time
try:
    import uno
    from com.sun.star.beans import PropertyValue
except Exception:
    print("nouno", flush=True)
    sys.exit(1)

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

ctx = connect(sys.argv[1], float(sys.argv[2]))
if ctx is None:
    print("noconnect", flush=True)
    sys.exit(1)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
print("ready", flush=True)
doc = None

def settle(c, before):
    # The show changes slides on its own loop: the position read next sees the change.
    deadline = time.monotonic() + 0.5
    while c.getCurrentSlideIndex() == before and time.monotonic() < deadline:
        time.sleep(0.02)

def controller():
    if doc is None:
        return None
    return doc.getPresentation().getController()

for line in sys.stdin:
    cmd, _, arg = line.rstrip("\n").partition(" ")
    answer = "ok"
    try:
        if cmd == "open":
            hidden = PropertyValue()
            hidden.Name = "Hidden"
            hidden.Value = False
            loaded = desktop.loadComponentFromURL(uno.systemPathToFileUrl(arg), "_blank", 0, (hidden,))
            if loaded is None or not hasattr(loaded, "getPresentation"):
                if loaded is not None:
                    loaded.close(True)
                answer = "fail"
            else:
                doc = loaded
        elif cmd == "run":
            show = doc.getPresentation()
            show.start()
            deadline = time.monotonic() + 10
            while show.getController() is None and time.monotonic() < deadline:
                time.sleep(0.1)
            if show.getController() is None:
                answer = "fail"
        elif cmd == "position":
            c = controller()
            answer = str(max(0, c.getCurrentSlideIndex() + 1)) if c is not None else "0"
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
            if doc is not None:
                show = doc.getPresentation()
                if show.isRunning():
                    show.end()
                doc.close(True)
                doc = None
        elif cmd == "quit":
            try:
                desktop.terminate()
            except Exception:
                pass
            print("ok", flush=True)
            break
        else:
            answer = "unknown"
    except Exception as e:
        answer = "error " + " ".join(str(e).split())[:200]
    print(answer, flush=True)
)PY";

constexpr int kMaxAnswer = 4096;

void killGroup(QProcess* p) {
  if (p && p->state() != QProcess::NotRunning && p->processId() > 0) ::kill(-pid_t(p->processId()), SIGKILL);
}

}  // namespace

ImpressPresentation::ImpressPresentation() = default;

ImpressPresentation::~ImpressPresentation() { endAll(0); }

std::unique_ptr<ImpressPresentation> ImpressPresentation::start(const QString& officeProgram,
                                                                const QString& python, int startTimeoutMs) {
  const QString office = officeProgram.isEmpty() ? findOfficeProgram() : officeProgram;
  const QString py = python.isEmpty() ? findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")})
                                      : python;
  if (office.isEmpty() || py.isEmpty()) {
    DebugLog("presentation: no office suite or no python3");
    return nullptr;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    DebugLog("presentation: no X display for the slide show");
    return nullptr;
  }
  std::unique_ptr<ImpressPresentation> app(new ImpressPresentation);
  if (!app->launch(office, py, startTimeoutMs)) return nullptr;
  return app;
}

bool ImpressPresentation::launch(const QString& office, const QString& python, int timeoutMs) {
  if (!work_.isValid()) return false;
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

  bridge_ = std::make_unique<GroupProcess>();
  bridge_->setProcessEnvironment(env);
  bridge_->setWorkingDirectory(work_.path());
  bridge_->setStandardErrorFile(QProcess::nullDevice());
  bridge_->start(python, {QStringLiteral("-c"), QString::fromUtf8(kBridge), pipe,
                          QString::number(qMax(1, timeoutMs / 1000))});
  if (!bridge_->waitForStarted(10000)) return false;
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

void ImpressPresentation::closePresentation() { request("close", kRequestTimeoutMs); }

void ImpressPresentation::quit() {
  request("quit", kRequestTimeoutMs);
  endAll(kQuitTimeoutMs);
}

void ImpressPresentation::endAll(int graceMs) {
  if (bridge_) {
    bridge_->closeWriteChannel();
    if (!bridge_->waitForFinished(qMin(graceMs, 2000))) killGroup(bridge_.get());
    bridge_->waitForFinished(2000);
    bridge_.reset();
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

}  // namespace platform
