// The Word export: every page as a picture of the screen's size, one per
// page of a Word file, in page order. The file is put in place only once
// it is complete, so a failed export leaves an existing file as it was.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/whole_file.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/office_work.h"
#include "board/shell/view/graphics_view.h"
#include "platform/debug_log.h"
#include "platform/office/office.h"

namespace {

constexpr qint64 kMaxWordBytes = 1024LL * 1024 * 1024;
const char kSaveFail[] = "SaveAs(QString) Fail";

// Copies the finished file over the target in one step, as every export
// writes a name the user chose.
bool install(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  WholeFile out(to);
  if (!out.open()) return false;
  qint64 left = in.size();
  while (left > 0) {
    const QByteArray chunk = in.read(qMin<qint64>(left, 1 << 20));
    if (chunk.isEmpty() || out.device()->write(chunk) != chunk.size()) {
      out.cancel();
      return false;
    }
    left -= chunk.size();
  }
  return out.commit();
}

}  // namespace

bool GraphicsView::exportWord(const QString& fileName) {
  office::WorkFolder work;
  const QString pictureFolder = work.path() + QStringLiteral("/word");
  if (!work.isValid() || !QDir().mkpath(pictureFolder)) {
    office::showError(this, kSaveFail);
    return false;
  }
  QStringList pictures;
  {
    // Each page is drawn while it is the current index, so its page-number
    // label shows its own number; the index is back on every way out.
    const int shown = currentIndex_;
    const auto restore = qScopeGuard([this, shown] { currentIndex_ = shown; });
    const QSize size(qMax(1, desktopWidth()), qMax(1, desktopHeight()));
    for (int k = 0; k < pages_.size(); ++k) {
      currentIndex_ = k;
      QImage picture(size, QImage::Format_RGB32);
      picture.fill(Qt::white);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      pages_.at(k)->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
      painter.end();
      if (pages_.at(k) != currentPage_) pages_.at(k)->releaseStrokeCaches();
      const QString path = pictureFolder + QStringLiteral("/%1.png").arg(k + 1);
      if (!picture.save(path, "PNG")) {
        office::showError(this, kSaveFail);
        return false;
      }
      pictures.append(path);
    }
  }
  const QString result = work.path() + QStringLiteral("/export.doc");
  platform::OfficeResult r;
  {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto busy = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    r = platform::officeConverter().picturesToWord(pictures, appDirPath() + QStringLiteral("/template.fodt"),
                                                   work.path(), result);
  }
  platform::DebugLog("word export " + fileName.toStdString() + ": " + r.detail.toStdString());
  if (r.outcome == platform::OfficeResult::Unavailable) {
    office::showError(this, "Open Word Application Fail");
    return false;
  }
  if (r.outcome != platform::OfficeResult::Done || !office::isResultFile(result, kMaxWordBytes) ||
      !install(result, fileName)) {
    office::showError(this, kSaveFail);
    return false;
  }
  return true;
}
