// What a teacher waits for with a large lesson, measured on the real board
// program: a fresh process each time, on an X server of the bench's own
// (Xvfb, 1920 x 1080, no window manager), the moment judged by polling the
// root window for the page's ink.
// - StartToWindow: the board started without a document, to its blank page.
// - CommandLine/pages:n: the board started with the document, to its ink.
// - OpenWithDock/pages:n: in a board already up, with the dock's page list
//   shown (the default layout), File > Open, from the Return in the file
//   dialog to the ink.
// - PlainOpen/pages:n: the first open of the same file in a new process
//   (the document read, nothing shown), and beside it FillFloor/pages:n: a
//   new process allocating and filling as much memory as that open keeps,
//   so that machines can be compared.
// - Rebuild/pages:n: one rebuild of the page list over the pages just read
//   (no thumbnail drawn: the list draws those it shows when it paints), in
//   this process.
// - ManyPages/pages:1000|10000: File > Open with the dock of a lesson of that
//   many coloured pages of one stroke each, to the page shown, with the
//   board's peak resident size; judged on the time a page (at 10000 no more
//   than 1.5 times that at 1000) and on 10000 pages shown within a minute.
// - LargePictures/interlaced:0|1: the board started with a document of
//   twelve 8192 x 8192 pictures with an alpha channel in rects of 3 : 2, to
//   the pictures on the page, with the board's peak resident size; judged
//   against 10 s and 1 GB.
// The document is bench_document's: n pages of 300 pencil strokes of 80
// points. The board runs on the core the bench was started on (run it under
// taskset -c N); the X server and the bench's polling run on the others.
// Each case reports the board's (or child's) processor time as cpu_s. After
// a run of the large cases (five each) the bounds between them are judged
// twice on medians: on processor time (user and system of the board's
// process), which other load on the machine hardly moves, and on wall time,
// which also sees the waiting (timers, X round trips).
// ZEV_BENCH_DOCUMENT=path takes that file as the 100-page document instead
// of building it (a minute); the short cases (pages:4) build theirs.
// ZEV_BENCH_PROGRAM=path runs that board program (another build) instead of
// this build's; ZEV_BENCH_SHOTS=folder keeps the screen at each moment judged.
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/objects/board_globals.h"
#include "board/objects/image_object.h"
#include "board/objects/tests/big_png.h"
#include "board/objects/common/file_helpers.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/bench/drawn_pages.h"
#include "board/shell/document/document_file.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/panels/res_pannel.h"
#include "board/shell/view/graphics_view.h"

// Last: Xlib's macros (None, Bool, Status) would break Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int kLargePages = 100;
constexpr int kSmallPages = 4;
// Every wait on the X server gives up after this long (a broken run).
constexpr double kDeadlineSeconds = 600;

int g_boardCore = -1;  // the core the board runs on
std::vector<std::string> g_childEnvironment;

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Processor time a child has used so far (user and system), from /proc.
double childCpuSeconds(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  const int close = line.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // Fields 14 and 15 of the line; the list starts at field 3.
  if (fields.size() < 13) return -1;
  return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The board's peak resident size in MB, from its status, or -1.
double peakMb(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// --- Child processes ---------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output, when asked for
};

// Starts a program with the bench's child environment, on the board's core
// (or on every core), in a folder of its own.
Child spawn(const std::vector<std::string>& argv, const std::string& folder, bool boardCore, bool captureOut) {
  int pipeFds[2] = {-1, -1};
  if (captureOut && pipe(pipeFds) != 0) return {};
  // Before the X server is up (the plain open, the fill) the environment is
  // empty but for the bench's own lock folder: these children end with
  // _exit, and one of their own would stay behind.
  std::vector<std::string> environment = g_childEnvironment;
  if (environment.empty())
    if (const char* locks = getenv("NORVASH_LOCK_DIR")) environment.push_back(std::string("NORVASH_LOCK_DIR=") + locks);
  const pid_t pid = fork();
  if (pid == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (boardCore && g_boardCore >= 0) {
      CPU_SET(g_boardCore, &set);
    } else {
      for (int c = 0; c < CPU_SETSIZE && c < sysconf(_SC_NPROCESSORS_CONF); ++c) CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof(set), &set);
    if (captureOut) {
      dup2(pipeFds[1], 1);
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
    const int devnull = open("/dev/null", O_RDWR);
    if (!captureOut) dup2(devnull, 1);
    dup2(devnull, 2);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    execve(argv[0].c_str(), args.data(), env.data());
    _exit(127);
  }
  Child child;
  child.pid = pid;
  if (captureOut) {
    close(pipeFds[1]);
    child.out = pipeFds[0];
  }
  return child;
}

// Ends the child with TERM (the board ends as its close does), KILL if it hangs.
int finish(Child& child, bool terminate) {
  if (child.pid <= 0) return -1;
  if (terminate) kill(child.pid, SIGTERM);
  int status = 0;
  const double until = now() + 60;
  while (waitpid(child.pid, &status, WNOHANG) == 0) {
    if (now() > until) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  child.pid = -1;
  if (child.out >= 0) close(child.out);
  child.out = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

QByteArray readAll(int fd) {
  QByteArray all;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, int(n));
  return all;
}

// --- The X server ------------------------------------------------------------------------

class XServer {
 public:
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    finish(server_, true);
  }
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    server_.pid = fork();
    if (server_.pid == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int c = 0; c < CPU_SETSIZE && c < sysconf(_SC_NPROCESSORS_CONF); ++c) CPU_SET(c, &set);
      sched_setaffinity(0, sizeof(set), &set);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    QByteArray number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number.append(c);
    close(fds[0]);
    if (number.isEmpty()) return false;
    name_ = ":" + number.toStdString();
    display_ = XOpenDisplay(name_.c_str());
    // A window gone between two requests (the dialog closing) is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return display_ != nullptr;
  }
  const std::string& name() const { return name_; }
  Display* display() const { return display_; }

  // Shares of pixels in the rectangle: page white, and ink (strongly coloured).
  struct Shares {
    double white = 0, ink = 0;
  };
  Shares look(const QRect& r) const {
    Shares s;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), r.x(), r.y(), unsigned(r.width()),
                              unsigned(r.height()), AllPlanes, ZPixmap);
    if (!image) return s;
    long white = 0, ink = 0;
    for (int y = 0; y < r.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(image->data + y * image->bytes_per_line);
      for (int x = 0; x < r.width(); ++x) {
        const int red = (line[x] >> 16) & 0xff, green = (line[x] >> 8) & 0xff, blue = line[x] & 0xff;
        const int hi = std::max({red, green, blue}), lo = std::min({red, green, blue});
        if (lo >= 245) ++white;
        else if (hi - lo >= 80) ++ink;
      }
    }
    XDestroyImage(image);
    const double all = double(r.width()) * r.height();
    s.white = white / all;
    s.ink = ink / all;
    return s;
  }

  bool viewable(Window w) const {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
  }

  // Polls until the rectangle looks so, with the window `gone` (a dialog over
  // the view is no page) no longer shown; the time then, or a negative one.
  template <typename Pred>
  double waitFor(const QRect& r, Pred pred, Window gone, const char* shot) const {
    const double until = now() + kDeadlineSeconds;
    while (now() < until) {
      if ((!gone || !viewable(gone)) && pred(look(r))) {
        const double t = now();
        keepScreen(shot);
        return t;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    keepScreen((std::string(shot) + "_never").c_str());
    return -1;
  }

  // ZEV_BENCH_SHOTS=folder keeps the screen of each moment judged.
  void keepScreen(const char* name) const {
    if (!qEnvironmentVariableIsSet("ZEV_BENCH_SHOTS")) return;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, 1920, 1080, AllPlanes, ZPixmap);
    if (!image) return;
    QImage shot(reinterpret_cast<const uchar*>(image->data), 1920, 1080, image->bytes_per_line, QImage::Format_RGB32);
    shot.save(qEnvironmentVariable("ZEV_BENCH_SHOTS") + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    XDestroyImage(image);
  }

  void key(KeySym sym) const {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  // Visible top-level windows (children of the root) of at least that size.
  std::vector<Window> shownWindows(int minWidth, int minHeight) const {
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable && a.width >= minWidth &&
          a.height >= minHeight)
        found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
  }

 private:
  Child server_;
  std::string name_;
  Display* display_ = nullptr;
};

// The part of the board's view polled: inside the view with the dock shown
// or not, below the toolbars, in the window as it first opens (1024 x 620
// at the screen's top-left, no window manager to maximise it).
const QRect kViewPart(360, 250, 600, 340);

// --- The document ------------------------------------------------------------------------

constexpr int kManyStrokes = 1;
const QColor kManyPage(250, 200, 60);

// n pages of kManyPage with kManyStrokes strokes each.
bool writeManyPages(const QString& path, int pages) {
  QList<PageScene*> list = benchpages::drawnPages(pages, kManyStrokes);
  for (PageScene* page : list) page->setPageColor(kManyPage);
  const bool saved = docfile::saveDocumentFile(path, QSizeF(1918, 1078), list);
  qDeleteAll(list);
  return saved;
}

struct Fixture {
  QTemporaryDir work;
  std::unique_ptr<XServer> x;
  std::string program;  // the board, copied into a folder of its own
  std::map<int, QString> documents;
  bool failed = false;

  static Fixture& get() {
    static Fixture f;
    return f;
  }

  // A folder holding the program and its language files: the board keeps
  // its settings beside itself.
  bool preparedProgram() {
    if (!program.empty()) return true;
    const QString folder = work.filePath(QStringLiteral("program"));
    QDir().mkpath(folder + QStringLiteral("/Language"));
    const QString built = qEnvironmentVariableIsSet("ZEV_BENCH_PROGRAM") ? qEnvironmentVariable("ZEV_BENCH_PROGRAM")
                                                                          : QStringLiteral(ZEV_PROGRAM);
    if (!QFile::copy(built, folder + QStringLiteral("/Zev"))) return false;
    QFile(folder + QStringLiteral("/Zev")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString& name : QDir(QStringLiteral(ZEV_LANGUAGE_DIR)).entryList(QDir::Files))
      QFile::copy(QStringLiteral(ZEV_LANGUAGE_DIR "/") + name, folder + QStringLiteral("/Language/") + name);
    program = (folder + QStringLiteral("/Zev")).toStdString();
    return true;
  }

  bool preparedServer() {
    if (x) return true;
    if (!work.isValid() || !preparedProgram()) return false;
    auto server = std::make_unique<XServer>();
    if (!server->start()) return false;
    x = std::move(server);
    const QString home = work.filePath(QStringLiteral("home"));
    const QString locks = work.filePath(QStringLiteral("locks"));
    QDir().mkpath(home);
    QDir().mkpath(locks);
    QFile::setPermissions(locks, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    g_childEnvironment.clear();
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "XDG_RUNTIME_DIR"})
      if (const char* v = getenv(keep)) g_childEnvironment.push_back(std::string(keep) + "=" + v);
    g_childEnvironment.push_back("DISPLAY=" + x->name());
    g_childEnvironment.push_back("HOME=" + home.toStdString());
    g_childEnvironment.push_back("TMPDIR=" + home.toStdString());
    // The bus and the named locks of this user's other boards stay apart.
    g_childEnvironment.push_back("NORVASH_LOCK_DIR=" + locks.toStdString());
    g_childEnvironment.push_back("QT_QPA_PLATFORM=xcb");
    return true;
  }

  // The document of n pages: built once (or taken from ZEV_BENCH_DOCUMENT).
  QString document(int pages) {
    auto found = documents.find(pages);
    if (found != documents.end()) return found->second;
    QString path;
    // In the folder the file dialog opens (the board's home): the name alone is typed.
    QDir().mkpath(work.filePath(QStringLiteral("home")));
    path = work.filePath(QStringLiteral("home/lesson%1.lmz").arg(pages));
    if (pages == kLargePages && qEnvironmentVariableIsSet("ZEV_BENCH_DOCUMENT")) {
      if (!QFile::link(QFileInfo(qEnvironmentVariable("ZEV_BENCH_DOCUMENT")).absoluteFilePath(), path)) path.clear();
    } else {
      // As bench_document draws it.
      const QList<PageScene*> list = benchpages::drawnPages(pages);
      const bool saved = docfile::saveDocumentFile(path, QSizeF(1918, 1078), list);
      qDeleteAll(list);
      if (!saved) path.clear();
    }
    documents[pages] = path;
    return path;
  }

  // The lesson of n coloured pages of a stroke each: built once.
  std::map<int, QString> manyDocuments;
  QString manyPagesDocument(int pages) {
    auto found = manyDocuments.find(pages);
    if (found != manyDocuments.end()) return found->second;
    QDir().mkpath(work.filePath(QStringLiteral("home")));
    QString path = work.filePath(QStringLiteral("home/many%1.lmz").arg(pages));
    if (!writeManyPages(path, pages)) path.clear();
    manyDocuments[pages] = path;
    return path;
  }
};

bool setUp(benchmark::State& state, bool server) {
  Fixture& f = Fixture::get();
  if (!f.work.isValid() || (server && !f.preparedServer()) || !f.preparedProgram()) {
    state.SkipWithError("no X server or program folder");
    return false;
  }
  return true;
}

// Starts the board (with the arguments) and waits until the part of its view
// polled looks so; the board stays up. Negative time: it never did.
template <typename Pred>
double startBoard(Child& board, const std::vector<std::string>& arguments, Pred pred, double* cpu, const char* shot) {
  Fixture& f = Fixture::get();
  std::vector<std::string> argv = {f.program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const double t0 = now();
  board = spawn(argv, QFileInfo(QString::fromStdString(f.program)).path().toStdString(), true, false);
  const double seen = f.x->waitFor(kViewPart, pred, 0, shot);
  if (cpu) *cpu = childCpuSeconds(board.pid);
  return seen < 0 ? -1 : seen - t0;
}

auto blankPage = [](const XServer::Shares& s) { return s.white >= 0.9; };
auto inked = [](const XServer::Shares& s) { return s.ink >= 0.01; };

// Every time measured, wall and processor, by case, over the repetitions.
std::map<std::string, std::vector<double>> g_times;
std::map<std::string, std::vector<double>> g_cpuTimes;

void record(benchmark::State& state, const std::string& name, const std::vector<double>& times,
            const std::vector<double>& cpuTimes) {
  const std::string key = name + "/" + std::to_string(state.range(0));
  g_times[key].insert(g_times[key].end(), times.begin(), times.end());
  g_cpuTimes[key].insert(g_cpuTimes[key].end(), cpuTimes.begin(), cpuTimes.end());
}

void BM_StartToWindow(benchmark::State& state) {
  if (!setUp(state, true)) return;
  std::vector<double> times, cpuTimes;
  for (auto _ : state) {
    Child board;
    double cpu = 0;
    const double t = startBoard(board, {}, blankPage, &cpu, "start_to_window");
    finish(board, true);
    if (t < 0) {
      state.SkipWithError("the board's blank page never showed");
      return;
    }
    state.SetIterationTime(t);
    state.counters["cpu_s"] = cpu;
    times.push_back(t);
    cpuTimes.push_back(cpu);
  }
  record(state, "StartToWindow", times, cpuTimes);
}

void BM_CommandLine(benchmark::State& state) {
  if (!setUp(state, true)) return;
  const QString document = Fixture::get().document(int(state.range(0)));
  if (document.isEmpty()) {
    state.SkipWithError("the document could not be written");
    return;
  }
  std::vector<double> times, cpuTimes;
  for (auto _ : state) {
    Child board;
    double cpu = 0;
    const double t = startBoard(board, {document.toStdString()}, inked, &cpu, "command_line");
    finish(board, true);
    if (t < 0) {
      state.SkipWithError("the document's ink never showed");
      return;
    }
    state.SetIterationTime(t);
    state.counters["cpu_s"] = cpu;
    times.push_back(t);
    cpuTimes.push_back(cpu);
  }
  record(state, "CommandLine", times, cpuTimes);
}

// In a board already up with the dock's page list shown (the default
// layout), File > Open of `document` from the keyboard, timed from the Return
// in the file dialog until the part of the view polled looks so. The board
// stays up in `board`; a negative time when the open never showed, with why.
template <typename Pred>
double openWithDock(Child& board, const QString& document, Pred pred, double* cpu, const char* shot,
                    const char** why) {
  Fixture& f = Fixture::get();
  if (startBoard(board, {}, blankPage, nullptr, "before_open") < 0) {
    *why = "the board's blank page never showed";
    return -1;
  }
  const std::vector<Window> before = f.x->shownWindows(1, 1);
  // File > Open from the keyboard: Alt, the File menu, its second entry.
  XSetInputFocus(f.x->display(), before.empty() ? PointerRoot : before.back(), RevertToParent, CurrentTime);
  for (KeySym k : {XK_Alt_L, XK_Down, XK_Down, XK_Return}) {
    f.x->key(k);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // The file dialog: a new window larger than the menu.
  Window dialog = 0;
  for (const double until = now() + kDeadlineSeconds; !dialog && now() < until;) {
    for (Window w : f.x->shownWindows(500, 300))
      if (std::find(before.begin(), before.end(), w) == before.end()) dialog = w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!dialog) {
    *why = "no file dialog";
    return -1;
  }
  // The board repaints the dialog's place only after the open: until then
  // the screen there keeps the dialog's pixels. The part polled is the
  // view's beside them.
  XWindowAttributes a;
  XGetWindowAttributes(f.x->display(), dialog, &a);
  const QRect covered(a.x, a.y, a.width, a.height);
  QRect part = kViewPart;
  if (part.intersects(covered)) {
    const QRect below(part.left(), covered.bottom() + 1, part.width(), part.bottom() - covered.bottom());
    const QRect right(covered.right() + 1, part.top(), part.right() - covered.right(), part.height());
    part = below.height() * below.width() >= right.height() * right.width() ? below : right;
  }
  if (part.width() < 100 || part.height() < 40) {
    *why = "the file dialog hides the view";
    return -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The file name box has the focus: the whole path, then Return.
  for (QChar c : QFileInfo(document).fileName()) {
    const QByteArray name = c == QLatin1Char('/') ? QByteArray("slash")
                            : c == QLatin1Char('.') ? QByteArray("period")
                            : c == QLatin1Char('-') ? QByteArray("minus")
                                                    : QString(c).toLatin1();
    const KeySym sym = XStringToKeysym(name.constData());
    const bool upper = c.isUpper();
    if (upper) XTestFakeKeyEvent(f.x->display(), XKeysymToKeycode(f.x->display(), XK_Shift_L), True, CurrentTime);
    f.x->key(sym);
    if (upper) XTestFakeKeyEvent(f.x->display(), XKeysymToKeycode(f.x->display(), XK_Shift_L), False, CurrentTime);
  }
  XFlush(f.x->display());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The name's completion list, when it is up, takes a first Escape.
  if (f.x->shownWindows(1, 1).size() > before.size() + 1) {
    f.x->key(XK_Escape);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const double cpu0 = childCpuSeconds(board.pid);
  const double t0 = now();
  f.x->key(XK_Return);
  const double seen = f.x->waitFor(part, pred, dialog, shot);
  *cpu = childCpuSeconds(board.pid) - cpu0;
  if (seen < 0) {
    *why = "the document never showed";
    return -1;
  }
  return seen - t0;
}

void BM_OpenWithDock(benchmark::State& state) {
  if (!setUp(state, true)) return;
  Fixture& f = Fixture::get();
  const QString document = f.document(int(state.range(0)));
  if (document.isEmpty()) {
    state.SkipWithError("the document could not be written");
    return;
  }
  std::vector<double> times, cpuTimes;
  for (auto _ : state) {
    state.PauseTiming();
    Child board;
    double cpu = 0;
    const char* why = "";
    const double t = openWithDock(board, document, inked, &cpu, "open_with_dock", &why);
    finish(board, true);
    state.ResumeTiming();
    if (t < 0) {
      state.SkipWithError(why);
      return;
    }
    state.SetIterationTime(t);
    state.counters["cpu_s"] = cpu;
    times.push_back(t);
    cpuTimes.push_back(cpu);
  }
  record(state, "OpenWithDock", times, cpuTimes);
}

// --- Many pages ----------------------------------------------------------------------------

// A lesson of as many pages as a teacher may write, each a coloured page with
// a stroke: File > Open with the dock, to the page shown, with the board's
// peak resident size. The time per page must not grow with the pages
// (at 10000 no more than 1.5 times that at 1000), and 10000 pages show
// within a minute.
constexpr double kManyPagesGrowth = 1.5;
constexpr double kManyPagesSeconds = 60;
std::map<int, std::vector<double>> g_manyTimes, g_manyCpu, g_manyPeaks;

auto manyPageShown = [](const XServer::Shares& s) { return s.ink >= 0.9; };

void BM_ManyPages(benchmark::State& state) {
  if (!setUp(state, true)) return;
  const int pages = int(state.range(0));
  const QString document = Fixture::get().manyPagesDocument(pages);
  if (document.isEmpty()) {
    state.SkipWithError("the document could not be written");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Child board;
    double cpu = 0;
    const char* why = "";
    const double t = openWithDock(board, document, manyPageShown, &cpu, "many_pages", &why);
    const double peak = peakMb(board.pid);
    finish(board, true);
    state.ResumeTiming();
    if (t < 0) {
      state.SkipWithError(why);
      return;
    }
    state.SetIterationTime(t);
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = peak;
    state.counters["ms_per_page"] = t * 1000 / pages;
    g_manyTimes[pages].push_back(t);
    g_manyCpu[pages].push_back(cpu);
    g_manyPeaks[pages].push_back(peak);
  }
}

// A child of the bench: "--open FILE" reads the document as the board's open
// does and prints "OPEN wall cpu resident-MB pages"; "--fill MB" allocates
// and fills that much and prints "FILL wall cpu".
int childMain(const QByteArray& what, const QByteArray& arg) {
  const double t0 = now(), c0 = cpuSeconds();
  if (what == "--fill") {
    const size_t bytes = size_t(arg.toDouble() * 1e6);
    char* block = static_cast<char*>(malloc(bytes));
    if (!block) return 1;
    memset(block, 1, bytes);
    benchmark::DoNotOptimize(block);
    std::printf("FILL %.4f %.4f\n", now() - t0, cpuSeconds() - c0);
    free(block);
    return 0;
  }
  QFile file(QString::fromLocal8Bit(arg));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  docfile::ReadResult read = docfile::readDocument(&file, nullptr);
  const double wall = now() - t0, cpu = cpuSeconds() - c0;
  double resident = -1;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) resident = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  std::printf("OPEN %.4f %.4f %.1f %d\n", wall, cpu, resident, int(read.pages.size()));
  std::fflush(stdout);
  _exit(read.status == docfile::ReadStatus::Ok ? 0 : 1);  // the pages go with the process
}

// The bench on the board's core (for the rebuild it measures itself), or on
// every other one (while it polls the X server for a board on that core).
void pinBench(bool boardCore) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = int(sysconf(_SC_NPROCESSORS_ONLN));
  for (int c = 0; c < cores && c < CPU_SETSIZE; ++c)
    if (boardCore ? c == g_boardCore : (c != g_boardCore || cores == 1)) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof(set), &set);
}

std::string g_self;
std::map<int, double> g_residentMb;

QList<QByteArray> runSelf(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {g_self};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child = spawn(argv, std::string(), true, true);
  const QByteArray out = readAll(child.out);
  finish(child, false);
  return out.trimmed().split('\n').last().split(' ');
}

void BM_PlainOpen(benchmark::State& state) {
  if (!setUp(state, false)) return;
  const QString document = Fixture::get().document(int(state.range(0)));
  std::vector<double> times, cpuTimes;
  for (auto _ : state) {
    const QList<QByteArray> r = runSelf({"--open", document.toStdString()});
    if (r.size() != 5 || r[0] != "OPEN") {
      state.SkipWithError("the open failed");
      return;
    }
    state.SetIterationTime(r[1].toDouble());
    state.counters["cpu_s"] = r[2].toDouble();
    state.counters["resident_MB"] = r[3].toDouble();
    g_residentMb[int(state.range(0))] = r[3].toDouble();
    times.push_back(r[1].toDouble());
    cpuTimes.push_back(r[2].toDouble());
  }
  record(state, "PlainOpen", times, cpuTimes);
}

void BM_FillFloor(benchmark::State& state) {
  if (!setUp(state, false)) return;
  const int pages = int(state.range(0));
  if (!g_residentMb.count(pages)) {
    const QList<QByteArray> r = runSelf({"--open", Fixture::get().document(pages).toStdString()});
    if (r.size() == 5) g_residentMb[pages] = r[3].toDouble();
  }
  const double mb = g_residentMb.count(pages) ? g_residentMb[pages] : 0;
  for (auto _ : state) {
    const QList<QByteArray> r = runSelf({"--fill", std::to_string(mb)});
    if (r.size() != 3 || r[0] != "FILL") {
      state.SkipWithError("the fill failed");
      return;
    }
    state.SetIterationTime(r[1].toDouble());
    state.counters["cpu_s"] = r[2].toDouble();
    state.counters["filled_MB"] = mb;
  }
}

void BM_Rebuild(benchmark::State& state) {
  if (!setUp(state, false)) return;
  Fixture& f = Fixture::get();
  const QString document = f.document(int(state.range(0)));
  setConfigPath(f.work.filePath(QStringLiteral("config.ini")));
  setDesktopSizeForTest(1920, 1080);
  std::vector<double> times, cpuTimes;
  pinBench(true);
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh view and pages each time: no thumbnail drawn before.
    QWidget window;
    window.resize(1920, 1080);
    auto* view = new GraphicsView(&window);
    // The dock first: it fills its list when made.
    ResPannel dock(&window);
    PageList* list = dock.pageList();
    view->openDocument(document);
    if (view->pages().size() != state.range(0)) {
      state.ResumeTiming();
      state.SkipWithError("the document did not open");
      break;
    }
    const double c0 = cpuSeconds(), t0 = now();
    state.ResumeTiming();
    list->rebuild(view);
    state.PauseTiming();
    const double t = now() - t0, cpu = cpuSeconds() - c0;
    state.counters["cpu_s"] = cpu;
    times.push_back(t);
    cpuTimes.push_back(cpu);
    state.SetIterationTime(t);
    state.ResumeTiming();
  }
  pinBench(false);
  record(state, "Rebuild", times, cpuTimes);
}

// --- Large pictures ------------------------------------------------------------------------

// A document of twelve pictures of 8192 x 8192 on one page, each a PNG with
// an alpha channel of a few hundred KB that is 256 MiB decoded (interlaced
// for Arg 1), each in a rect of 3 : 2, another aspect than its own: eight
// drawn small (300 x 200) in two rows from the page's top left, four at
// their own width from its lower right quarter on.
QString picturesDocument(bool interlaced) {
  Fixture& f = Fixture::get();
  const QString path = f.work.filePath(interlaced ? QStringLiteral("pictures_alpha_interlaced.lmz")
                                                  : QStringLiteral("pictures_alpha.lmz"));
  if (QFileInfo::exists(path)) return path;
  const QColor grounds[3] = {QColor(230, 40, 40), QColor(40, 170, 60), QColor(50, 70, 220)};
  QList<QByteArray> pngs;
  for (const QColor& ground : grounds) {
    bigpng::Picture p;
    p.width = p.height = 8192;
    p.alpha = true;
    p.ground = ground;
    p.blocks.append({QRect(2048, 2048, 4096, 4096), QColor(20, 20, 200, 160)});
    pngs << bigpng::encode(p, interlaced);
  }
  PageScene page;
  page.setSceneRect(0, 0, 1918, 1078);
  QList<QByteArray> order;
  for (int i = 0; i < 12; ++i) {
    auto* image = new ImageObject;
    image->setPixmap(QPixmap::fromImage(bigpng::standInPicture()));
    // The large ones first, under the small ones.
    image->setRect(i < 4 ? QRectF(1100 + i * 200, 620 + i * 80, 8192, 8192 * 2 / 3)
                         : QRectF(60 + ((i - 4) % 4) * 320, 80 + ((i - 4) / 4) * 240, 300, 200));
    page.addObject(image);
    order << pngs.at(i % 3);
  }
  if (!docfile::saveDocumentFile(path, QSizeF(1918, 1078), {&page})) return QString();
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return QString();
  QByteArray bytes = file.readAll();
  if (bigpng::replacePictures(bytes, bigpng::standInPng(), order) != 12) return QString();
  if (!file.resize(0) || !file.seek(0) || file.write(bytes) != bytes.size()) return QString();
  return path;
}


// The goals: the window answers with the pictures within 10 s, the board's
// peak stays under 1 GB (1024 MB).
constexpr double kPicturesSeconds = 10;
constexpr double kPicturesPeakMb = 1024;
std::map<int, std::vector<double>> g_pictureTimes, g_picturePeaks;

void BM_LargePictures(benchmark::State& state) {
  if (!setUp(state, true)) return;
  const QString document = picturesDocument(state.range(0) != 0);
  if (document.isEmpty()) {
    state.SkipWithError("the document could not be written");
    return;
  }
  // The small pictures fill most of the part of the view polled.
  const auto shown = [](const XServer::Shares& s) { return s.ink >= 0.3; };
  for (auto _ : state) {
    Child board;
    double cpu = 0;
    const double t = startBoard(board, {document.toStdString()}, shown, &cpu, "large_pictures");
    const double peak = peakMb(board.pid);
    finish(board, true);
    if (t < 0) {
      state.SkipWithError("the pictures never showed");
      return;
    }
    state.SetIterationTime(t);
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = peak;
    g_pictureTimes[int(state.range(0))].push_back(t);
    g_picturePeaks[int(state.range(0))].push_back(peak);
  }
}

void printPictureGoals() {
  for (const auto& entry : g_pictureTimes) {
    const std::vector<double>& times = entry.second;
    const std::vector<double>& peaks = g_picturePeaks[entry.first];
    const double slowest = *std::max_element(times.begin(), times.end());
    const double highest = *std::max_element(peaks.begin(), peaks.end());
    const char* kind = entry.first ? "interlaced" : "not interlaced";
    std::printf("\ntwelve 8192 x 8192 pictures (alpha, %s, rects of 3 : 2): shown after %.2f s at the slowest, goal %.0f s: %s\n", kind,
                slowest, kPicturesSeconds, slowest <= kPicturesSeconds ? "within" : "OVER");
    std::printf("twelve 8192 x 8192 pictures (alpha, %s, rects of 3 : 2): peak %.0f MB at the highest, goal %.0f MB: %s\n", kind, highest,
                kPicturesPeakMb, highest <= kPicturesPeakMb ? "within" : "OVER");
  }
}

void printManyPagesGoals() {
  const auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  const auto middle = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const auto& entry : g_manyTimes)
    std::printf("\n%d pages opened with the dock: shown after %.2f s (median), %.3f ms a page, processor %.2f s, peak %.0f MB\n",
                entry.first, middle(entry.second), middle(entry.second) * 1000 / entry.first, middle(g_manyCpu[entry.first]),
                slowest(g_manyPeaks[entry.first]));
  if (g_manyTimes.count(1000) && g_manyTimes.count(10000)) {
    const double small = middle(g_manyTimes[1000]) / 1000, large = middle(g_manyTimes[10000]) / 10000;
    std::printf("time a page at 10000 pages against at 1000: %.2f, goal %.1f: %s\n", large / small, kManyPagesGrowth,
                large / small <= kManyPagesGrowth ? "within" : "OVER");
  }
  if (g_manyTimes.count(10000)) {
    const double t = slowest(g_manyTimes[10000]);
    std::printf("10000 pages shown after %.2f s at the slowest, goal %.0f s: %s\n", t, kManyPagesSeconds,
                t <= kManyPagesSeconds ? "within" : "OVER");
  }
}

BENCHMARK(BM_LargePictures)->ArgName("interlaced")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Repetitions(3);

// The short case (a few pages) runs once; the large one five times.
void small(benchmark::internal::Benchmark* b) {
  b->ArgName("pages")->Arg(kSmallPages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
void large(benchmark::internal::Benchmark* b) {
  b->ArgName("pages")->Arg(kLargePages)->UseManualTime()->Iterations(1)->Repetitions(5)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StartToWindow)->ArgName("pages")->Arg(0)->UseManualTime()->Iterations(1)->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOpen)->Apply(small);
BENCHMARK(BM_FillFloor)->Apply(small);
BENCHMARK(BM_Rebuild)->Apply(small);
BENCHMARK(BM_OpenWithDock)->Apply(small);
BENCHMARK(BM_CommandLine)->Apply(small);
BENCHMARK(BM_PlainOpen)->Apply(large);
BENCHMARK(BM_FillFloor)->Apply(large);
BENCHMARK(BM_Rebuild)->Apply(large);
BENCHMARK(BM_OpenWithDock)->Apply(large);
BENCHMARK(BM_CommandLine)->Apply(large);
BENCHMARK(BM_ManyPages)->ArgName("pages")->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

double median(const std::map<std::string, std::vector<double>>& times, const std::string& key) {
  const auto found = times.find(key);
  if (found == times.end() || found->second.empty()) return -1;
  std::vector<double> v = found->second;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The bounds between the cases of one run for a document of that many pages,
// judged on the medians of one measure ("wall" or "processor").
void printBounds(int pages, const char* measure, const std::map<std::string, std::vector<double>>& times) {
  const std::string n = std::to_string(pages);
  const double start = median(times, "StartToWindow/0"), open = median(times, "PlainOpen/" + n);
  const double rebuild = median(times, "Rebuild/" + n);
  const double dock = median(times, "OpenWithDock/" + n), line = median(times, "CommandLine/" + n);
  if (open < 0 || rebuild < 0) return;
  std::printf("\n%s time, medians, %d pages: start to window %.2f s, first open %.2f s, one rebuild %.2f s\n", measure,
              pages, start, open, rebuild);
  if (dock >= 0)
    std::printf("%s time: File > Open with the dock: %.2f s, bound (open + rebuild + 0.5 s) %.2f s: %s\n", measure,
                dock, open + rebuild + 0.5, dock <= open + rebuild + 0.5 ? "within" : "OVER");
  if (line >= 0 && start >= 0)
    std::printf("%s time: command line: %.2f s, bound (start + open + rebuild + 0.5 s) %.2f s: %s\n", measure, line,
                start + open + rebuild + 0.5, line <= start + open + rebuild + 0.5 ? "within" : "OVER");
}

// The bounds are set for the large document; the short one's show that a
// short run judges them the same way.
void printBounds() {
  for (int pages : {kSmallPages, kLargePages}) {
    printBounds(pages, "processor", g_cpuTimes);
    printBounds(pages, "wall", g_times);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  g_self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
  // The board's core: the one the bench was started on; the bench itself
  // (its polling) and the X server move off it.
  cpu_set_t mine;
  if (sched_getaffinity(0, sizeof(mine), &mine) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mine)) {
        g_boardCore = c;
        break;
      }
  }
  // The many-page lesson alone, for a profiler: --write-many n path.
  if (argc == 4 && QByteArray(argv[1]) == "--write-many") {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return writeManyPages(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2])) ? 0 : 1;
  }
  if (argc == 3 && (QByteArray(argv[1]) == "--open" || QByteArray(argv[1]) == "--fill")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return childMain(argv[1], argv[2]);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pinBench(false);
  benchmark::RunSpecifiedBenchmarks();
  printBounds();
  printPictureGoals();
  printManyPagesGoals();
  benchmark::Shutdown();
  return 0;
}
