// Command 6: a picture, a presentation or a word-processor document brought
// into the board. A presentation becomes one page per slide after the
// current page; a document becomes a web object showing it as HTML.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/scene/page_media_util.h"
#include "board/scene/page_scene.h"
#include "board/shell/document/office_work.h"
#include "board/shell/view/graphics_view.h"
#include "platform/debug_log.h"
#include "platform/office/office.h"
#include "platform/prompts/prompts.h"

namespace {

constexpr qint64 kMaxHtmlBytes = 256LL * 1024 * 1024;

// The wait cursor while a conversion blocks the board.
class BusyCursor {
 public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
};

void logResult(const char* what, const QString& file, const platform::OfficeResult& r) {
  platform::DebugLog(std::string(what) + " " + file.toStdString() + ": " + r.detail.toStdString());
}

void importPresentation(GraphicsView* view, const QString& file) {
  const char* const openFail = "Open(QString, long, long, long) Fail";
  office::WorkFolder work;
  const QString copy = work.isValid() ? office::copyInput(file, work.path()) : QString();
  if (copy.isEmpty()) {
    office::showError(view, openFail);
    return;
  }
  const QString folder = work.path() + QStringLiteral("/ppt");
  platform::OfficeResult r;
  {
    BusyCursor busy;
    r = platform::officeConverter().presentationToPictures(copy, desktopWidth(), work.path(), folder);
  }
  logResult("presentation", file, r);
  if (r.outcome == platform::OfficeResult::Unavailable) {
    office::showError(view, "Open Powerpoint Application Fail");
    return;
  }
  const QStringList pictures =
      r.outcome == platform::OfficeResult::Done ? filesWithSuffix(folder, QStringLiteral(".jpg")) : QStringList();
  // The first listed picture is slide 1's: the stem the others follow.
  const QString stem = pictures.isEmpty() ? QString() : pictures.first().left(pictures.first().size() - 5);
  QList<QPixmap> slides;
  for (int i = 1; i <= pictures.size(); ++i) {
    const QImage picture = pagemedia::loadPicture(stem + QString::number(i) + QStringLiteral(".jpg"));
    if (!picture.isNull()) slides.append(QPixmap::fromImage(picture));
  }
  if (slides.isEmpty()) {
    office::showError(view, openFail);
    return;
  }
  // Each new page goes after the one before it, so they keep slide order.
  for (const QPixmap& slide : slides)
    if (!view->newPage(slide)) break;  // the page limit, said once
}

void importWordDocument(GraphicsView* view, const QString& file) {
  const char* const openFail = "Open(QString) Fail";
  const QString kept = wordImportFolder();
  office::WorkFolder work;
  const QString copy = work.isValid() && !kept.isEmpty() ? office::copyInput(file, work.path()) : QString();
  if (copy.isEmpty()) {
    office::showError(view, openFail);
    return;
  }
  const QString converted = work.path() + QStringLiteral("/document.htm");
  platform::OfficeResult r;
  {
    BusyCursor busy;
    r = platform::officeConverter().documentToHtml(copy, work.path(), converted);
  }
  logResult("document", file, r);
  if (r.outcome == platform::OfficeResult::Unavailable) {
    office::showError(view, "Open Word Application Fail");
    return;
  }
  if (r.outcome != platform::OfficeResult::Done || !office::isResultFile(converted, kMaxHtmlBytes)) {
    office::showError(view, openFail);
    return;
  }
  // Kept under a name of its own: saved documents will keep its address.
  QString html;
  for (int tries = 0; tries < 100 && html.isEmpty(); ++tries) {
    const QString name = kept + QLatin1Char('/') + QString::number(newUniqueId()) + QStringLiteral(".htm");
    if (QFileInfo::exists(name) || QFileInfo(name).isSymLink()) continue;
    if (QFile::rename(converted, name) || QFile::copy(converted, name)) html = name;
  }
  if (html.isEmpty()) {
    office::showError(view, openFail);
    return;
  }
  view->currentPage()->insertUrl(QUrl::fromLocalFile(html).toString(), QRectF(0, 0, 800, 520));
}

}  // namespace

void GraphicsView::importFile() {
  const auto file = prompts().openFile(nullptr, translateText(6, QStringLiteral("Import")), QDir::homePath(),
                                       QStringLiteral("image(*.jpg;*.png;*.bmp);;ppt(*.ppt;*.pptx);;word(*.doc;*.docx)"));
  if (!file || !QFileInfo(*file).isFile()) return;
  const QString suffix = suffixOf(*file).toLower();
  const bool pictureFile =
      suffix == QLatin1String(".jpg") || suffix == QLatin1String(".bmp") || suffix == QLatin1String(".png");
  // Pictures and slides become pages: at the page limit none is read or converted.
  if ((pictureFile || suffix == QLatin1String(".pptx") || suffix == QLatin1String(".ppt")) && !roomForPage()) return;
  if (pictureFile) {
    const QImage picture = pagemedia::loadPicture(*file);
    if (!picture.isNull()) newPage(QPixmap::fromImage(picture));
  } else if (suffix == QLatin1String(".pptx") || suffix == QLatin1String(".ppt")) {
    importPresentation(this, *file);
  } else if (suffix == QLatin1String(".doc") || suffix == QLatin1String(".docx")) {
    importWordDocument(this, *file);
  }
}
