/*
 * Small file, screen, network and icon helpers of the board. Folder trees are removed through
 * removeAt, which works on folder descriptors and never follows a link. Tests can override the
 * desktop size, and DesktopSizeOverride puts the earlier override back when it leaves scope.
 * Whether formula input is available is kept in an atomic flag.
 */
#include "board/objects/common/file_helpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtNetwork/QNetworkInterface>
#include <QtWidgets/QFileIconProvider>

#include <atomic>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read and written with atomic loads and stores, so the flag may be set and read from any thread.
std::atomic<bool> gFormulaInput{false};

// Deep enough for any real tree; keeps a hostile one from exhausting the stack.
constexpr int kMaxRemoveDepth = 256;

// True only for "." and "..".
bool isDotName(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// Removes `name` inside the folder `parentFd` without ever following a link:
// each step works on the file descriptor of the folder it has opened.
void removeAt(int parentFd, const char* name, int depth) {
  struct stat st;
  // With AT_SYMLINK_NOFOLLOW a link is examined as itself, so it falls to unlinkat below: only the
  // link goes, never what it points to.
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parentFd, name, 0);
    return;
  }
  // Past 256 levels the folder is left as it stands.
  if (depth >= kMaxRemoveDepth) return;
  // O_NOFOLLOW makes the open fail if the name became a link after fstatat looked at it.
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // Names are collected first so the folder is not changed while readdir is still walking it.
  QList<QByteArray> entries;
  while (dirent* e = ::readdir(dir)) {
    if (isDotName(e->d_name) || e->d_name[0] == '.') continue;  // hidden entries are left
    entries << QByteArray(e->d_name);
  }
  // dirfd(dir) is the folder opened above, so each entry is resolved inside that very folder and
  // not by path.
  for (const QByteArray& entry : entries) removeAt(::dirfd(dir), entry.constData(), depth + 1);
  ::closedir(dir);
  ::unlinkat(parentFd, name, AT_REMOVEDIR);  // fails quietly while hidden entries remain
}

}  // namespace

QString appDirPath() { return QCoreApplication::applicationDirPath(); }

static QRect virtualDesktop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry() : QRect();
}

// UI thread only, like the screens they stand in for.
static int gTestDesktopWidth = 0;
static int gTestDesktopHeight = 0;

// A positive override wins; otherwise the primary screen's virtual geometry is used, and 0 comes
// back when there is no screen.
int desktopWidth() { return gTestDesktopWidth > 0 ? gTestDesktopWidth : virtualDesktop().width(); }
int desktopHeight() { return gTestDesktopHeight > 0 ? gTestDesktopHeight : virtualDesktop().height(); }

void setDesktopSizeForTest(int width, int height) {
  // Both sides must be positive; any other pair clears the override, so (0, 0) returns to the real
  // screens.
  const bool on = width > 0 && height > 0;
  gTestDesktopWidth = on ? width : 0;
  gTestDesktopHeight = on ? height : 0;
}

// The override in force is saved first, so nested overrides unwind in order.
DesktopSizeOverride::DesktopSizeOverride(int width, int height)
    : oldWidth_(gTestDesktopWidth), oldHeight_(gTestDesktopHeight) {
  setDesktopSizeForTest(width, height);
}

DesktopSizeOverride::~DesktopSizeOverride() { setDesktopSizeForTest(oldWidth_, oldHeight_); }

QString fileNameOf(const QString& path) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Backslashes count as separators: "C:\a\b.png" gives "b.png"; a path without separators comes
  // back whole.
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString suffixOf(const QString& path) {
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  // The suffix keeps its dot: "a/b.tar.gz" gives ".gz"; with no dot at all the whole path comes
  // back.
  return dot < 0 ? path : path.mid(dot);
}

QStringList filesWithSuffix(const QString& folder, const QString& suffix) {
  QStringList out;
  const QDir dir(folder);
  if (folder.isEmpty() || !dir.exists()) return out;
  const QStringList names = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  QString base = folder;
  while (base.size() > 1 && (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\')))) base.chop(1);
  for (const QString& name : names) {
    const QString path = base + QLatin1Char('/') + name;
    // Only the found suffix is lowercased, so the suffix argument must be lowercase and dot-led,
    // e.g. ".png".
    if (suffixOf(path).toLower() == suffix) out << path;
  }
  return out;
}

void removePath(const QFileInfo& info) {
  // cleanPath resolves "." and ".." segments, so name is the last real segment of the path.
  const QString path = QDir::cleanPath(info.absoluteFilePath());
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  const QString name = path.mid(slash + 1);
  if (slash < 0 || name.isEmpty() || name == QLatin1String("..")) return;  // never the root itself
  // The parent is opened by path; only the final name and what lies below it are handled without
  // following links.
  const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
  const int parentFd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return;
  removeAt(parentFd, QFile::encodeName(name).constData(), 0);
  ::close(parentFd);
}

bool isImageFile(const QString& path) {
  if (!QFileInfo::exists(path)) return false;
  // A match anywhere in the path counts, and only these lowercase spellings match.
  for (const char* s : {".png", ".jpg", ".bmp", ".gif"})
    if (path.contains(QLatin1String(s))) return true;
  return false;
}

QIcon fileIcon(const QString& path) { return QFileIconProvider().icon(QFileInfo(path)); }

QIcon colorIcon(const QColor& color, int width, int height) {
  // Clamped to at least 1 x 1 pixel.
  QPixmap pix(qMax(1, width), qMax(1, height));
  pix.fill(color);
  QPainter p(&pix);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, width - 1, height - 1);
  p.end();
  return QIcon(pix);
}

QRectF rectFromPoints(const QPointF& a, const QPointF& b) {
  // Corners may come in any order: (5, 2) and (1, 8) give x 1, y 2, width 4, height 6.
  return QRectF(qMin(a.x(), b.x()), qMin(a.y(), b.y()), qAbs(a.x() - b.x()), qAbs(a.y() - b.y()));
}

QRectF rectFFromRect(const QRect& r) {
  // QRect's right and bottom are inclusive, so QRect(0, 0, 10, 10) has right 9 and gives a width
  // of 10; the sum is taken in qreal, not int.
  return QRectF(r.left(), r.top(), qreal(r.right()) - r.left() + 1, qreal(r.bottom()) - r.top() + 1);
}

QString localIPv4Address() {
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& itf : interfaces) {
    const auto flags = itf.flags();
    // Interfaces are taken in the order allInterfaces gives; the first IPv4, non-loopback address
    // of one that is up and running wins, else an empty string.
    if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
        (flags & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& entry : itf.addressEntries()) {
      const QHostAddress a = entry.ip();
      if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    }
  }
  return QString();
}

void busyWait(int ms) {
  QElapsedTimer t;  // monotonic: a wait over midnight still ends
  t.start();
  // Because of <=, the wait lasts at least ms; it spins on the CPU and processes no events
  // meanwhile.
  while (t.elapsed() <= ms) {
  }
}

bool formulaInputAvailable() { return gFormulaInput.load(); }
void setFormulaInputAvailable(bool available) { gFormulaInput.store(available); }
