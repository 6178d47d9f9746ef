#include "board/objects/board_globals.h"

#include <QDir>
#include <QPixmap>
#include <QRandomGenerator>
#include <QSet>
#include <QSplashScreen>

#include <cstdint>
#include <cstdlib>

#include "board/objects/base_object.h"
#include "board/objects/common/safe_stream.h"
#include "platform/clock.h"

namespace {

constexpr int kFileVersion = 20160726;

struct Globals {
  QSet<int> idsInUse;
  bool clockStarted = false;
  int64_t clockStart = 0;
  double scale = 1.0;
  QString config;
  QString temp;
  QSplashScreen* wait = nullptr;
};

Globals& globals() {
  static Globals g;
  return g;
}

int draw() { return static_cast<int>(QRandomGenerator::global()->bounded(RAND_MAX)); }

// 32-bit two's-complement arithmetic, as ids have always been made.
int wrapMul(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int wrapAdd(int a, int b) {
  return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int wrapAbs(int v) { return v < 0 ? static_cast<int>(0u - static_cast<uint32_t>(v)) : v; }

}  // namespace

int fileVersion() { return kFileVersion; }

bool isFileVersion(int v) { return v == kFileVersion; }

int newUniqueId() {
  Globals& g = globals();
  const int ms = elapsedMsecs();
  const int r1 = draw();
  const int r2 = draw();
  int v = wrapAbs(wrapMul(ms, wrapMul(wrapAdd(r1, 1000), r2)));
  // The product is 0 in the first millisecond and can repeat; keep drawing
  // until the id is usable.
  while (v == 0 || g.idsInUse.contains(v)) {
    v = wrapAbs(wrapAdd(v, draw() + 1));
  }
  g.idsInUse.insert(v);
  return v;
}

void registerId(int id) { globals().idsInUse.insert(id); }

bool idExists(int id) { return globals().idsInUse.contains(id); }

QSet<int> idsInUse() { return globals().idsInUse; }

void forgetIds() { globals().idsInUse = QSet<int>(); }

void renewIds(BaseObject* object) {
  if (!object) return;
  object->setObjectId(newUniqueId());
  for (BaseObject* child : object->childObjects()) renewIds(child);
}

void startClock() {
  Globals& g = globals();
  g.clockStart = platform::DefaultClock().NowMs();
  g.clockStarted = true;
}

int elapsedMsecs() {
  Globals& g = globals();
  if (!g.clockStarted) startClock();
  const int64_t d = platform::DefaultClock().NowMs() - g.clockStart;
  // An int holds 24 days; a board left running longer keeps the largest value
  // rather than wrapping negative.
  if (d < 0) return 0;
  if (d > INT32_MAX) return INT32_MAX;
  return static_cast<int>(d);
}

double globalScale() { return globals().scale; }

void multiplyGlobalScale(double factor) {
  // A factor of 0, a negative or a non-finite one would leave every bounding
  // rectangle meaningless from then on.
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  globals().scale *= factor;
}

void setGlobalScale(double factor) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  globals().scale = factor;
}

QString configPath() { return globals().config; }

void setConfigPath(const QString& path) { globals().config = path; }

QString tempDir() {
  // Checked on every use: the folder may have gone, or been replaced, since.
  const QString& chosen = globals().temp;
  QString dir = !chosen.isEmpty() && ensurePrivateFolder(chosen) ? chosen : privateTempRoot();
  if (dir.isEmpty()) return dir;
  while (dir.endsWith(QLatin1Char('/'))) dir.chop(1);
  return dir + QLatin1Char('/');
}

void setTempDir(const QString& path) {
  globals().temp = path;
  if (!path.isEmpty()) ensurePrivateFolder(path);
}

QString wordImportFolder() {
  const QString root = privateTempRoot();
  if (root.isEmpty()) return root;
  const QString folder = root + QStringLiteral("/htm");
  return ensurePrivateFolder(folder) ? folder : QString();
}

void showWait() {
  Globals& g = globals();
  if (!g.wait) g.wait = new QSplashScreen(QPixmap(QStringLiteral(":/UI/Icon/wait.png")));
  g.wait->show();
  g.wait->setEnabled(false);
}

void hideWait() {
  if (globals().wait) globals().wait->hide();
}
