// Shared pieces of the office tests: the board view with its prompts faked,
// the system temporary folder moved into the test's own, a page item that
// notes the view's current index whenever it is drawn, and colour checks.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsItem>
#include <gtest/gtest.h>

#include <unistd.h>

#include "board/shell/view/tests/view_test_util.h"

namespace officetest {

// A small item that remembers the view's current index each time it is drawn.
class IndexProbe : public QGraphicsItem {
 public:
  IndexProbe(GraphicsView* view, QList<int>* seen) : view_(view), seen_(seen) {}
  QRectF boundingRect() const override { return QRectF(0, 0, 2, 2); }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override { seen_->append(view_->currentIndex()); }

 private:
  GraphicsView* view_;
  QList<int>* seen_;
};

class OfficeFixture : public viewtest::ViewFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(systemTemp.isValid());
    hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(systemTemp.path()));
    ready = true;
    viewtest::ViewFixture::SetUp();
  }
  void TearDown() override {
    if (!ready) return;  // skipped before set-up
    viewtest::ViewFixture::TearDown();
    if (hadTmp) qputenv("TMPDIR", oldTmp);
    else qunsetenv("TMPDIR");
  }
  QString privateRoot() const { return systemTemp.path() + QStringLiteral("/zev-") + QString::number(::geteuid()); }
  // Every file and folder under the system temporary folder, relative.
  QStringList tempEntries() const {
    QStringList all;
    QDirIterator it(systemTemp.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) all << QDir(systemTemp.path()).relativeFilePath(it.next());
    all.sort();
    return all;
  }
  // What a conversion left behind: a working folder anywhere, or anything
  // beside the private root directly in the system temporary folder.
  QStringList leftovers() const {
    QStringList found;
    const QString root = QFileInfo(privateRoot()).fileName();
    for (const QString& entry : tempEntries())
      if (entry.contains(QStringLiteral("office-")) || !(entry == root || entry.startsWith(root + QLatin1Char('/'))))
        found << entry;
    return found;
  }
  // The page's background colour at a point of its picture.
  static QColor backgroundAt(PageScene* page, double fx, double fy) {
    const QImage image = page->backgroundImage.fullImage();
    if (image.isNull()) return QColor();
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
  }
  static bool near(const QColor& a, const QColor& b, int tolerance = 40) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
  }
  void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
  }
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  QTemporaryDir systemTemp;
  QTemporaryDir files;  // the user's files
  QByteArray oldTmp;
  bool hadTmp = false;
  bool ready = false;
};

}  // namespace officetest
