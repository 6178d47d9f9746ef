// What a drop or a paste puts on the page: pictures and web pictures, files,
// web addresses, formatted and plain text, resource-library items and board
// objects copied from a page.
#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QtWidgets/QGraphicsView>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/handed_text.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/objects/text_object.h"
#include "board/scene/page_media_util.h"
#include "board/scene/page_scene.h"
#include "platform/prompts/prompts.h"

namespace {

const char* const kObjectFormat = "object";
const char* const kResLibFormat = "reslib";
constexpr qint64 kMaxPathChars = 4096;

// The address of a web picture in HTML: after the first `src="` up to the
// next quote, when the HTML holds "http:" and "<img".
QString webPictureSource(const QString& html) {
  static const QString kSrc = QStringLiteral("src=\"");
  if (!html.contains(QLatin1String("http:")) || !html.contains(QLatin1String("<img"))) return QString();
  const int at = html.indexOf(kSrc);
  if (at < 0) return QString();
  const int begin = at + kSrc.size();
  const int end = html.indexOf(QLatin1Char('"'), begin);
  return end < 0 ? html.mid(begin) : html.mid(begin, end - begin);
}

bool namesPicture(const QString& address) {
  for (const char* suffix : {".jpg", ".png", ".bmp", ".gif"})
    if (address.contains(QLatin1String(suffix))) return true;
  return false;
}

}  // namespace

// A picture that does not decode (or is over the limits) inserts nothing.
static bool insertPictureFile(PageScene* page, const QString& path, const QPointF& at) {
  const QImage image = pagemedia::loadPicture(path);
  if (image.isNull()) return false;
  const QPixmap pixmap = QPixmap::fromImage(image);
  page->addImage(pixmap, QRectF(at, QSizeF(pixmap.size())));
  return true;
}

// Handed text is judged by the one rule; what it refuses goes in nowhere,
// and the teacher is told why, over the page's view.
static bool judged(PageScene* page, const handedtext::Judgement& judgement) {
  if (judgement.fits()) return true;
  handedtext::sayRefused(page->views().value(0), judgement);
  return false;
}

static bool judged(PageScene* page, const QString& text, bool rich) {
  return judged(page, handedtext::judge(text, rich));
}

static void insertTextObject(PageScene* page, const QString& html, const QRectF& rect) {
  auto* text = new TextObject;
  text->setRect(rect);
  text->setHtml(html);
  page->pushAddObject(text, true);
}

// A file that is no regular file of at most the text's cap inserts nothing.
static bool insertTextFile(PageScene* page, const QString& path, const QRectF& rect) {
  auto* text = new TextObject;
  text->setRect(rect);
  handedtext::Judgement judgement;
  if (!text->loadFile(path, &judgement)) {
    delete text;
    judged(page, judgement);
    return false;
  }
  page->pushAddObject(text, true);
  return true;
}

// A file by its suffix, as a drop or the resource library gives it; `suffix`
// is compared as given. Anything else becomes a link, and the view opens it.
// Only a regular file goes in: a player or a save opens it by name later,
// and a pipe or a device there would stop the board.
static bool insertFile(PageScene* page, const QString& path, const QString& suffix, const QPointF& p,
                       double htmlWidth) {
  if (suffix == QLatin1String(".html")) return insertTextFile(page, path, QRectF(p, QSizeF(htmlWidth, 10)));
  if (!isRegularFile(path, FileCaps::kEmbedded)) return false;
  if (pagemedia::isVideoSuffix(suffix)) {
    page->insertVideo(path, QRectF(p, QSizeF(500, 410)));
  } else if (suffix == QLatin1String(".swf")) {
    page->insertFlash(path, QRectF(p, QSizeF(500, 440)));
  } else {
    page->insertLinker(fileNameOf(path), path, p);
    QString linker = path;
    emit page->openLinker(2, linker);
  }
  return true;
}

// Text over the rule for handed text inserts nothing, as a text file over
// its cap does.
static bool insertHtml(PageScene* page, const QString& html, const QPointF& pos) {
  if (!judged(page, html, true)) return false;
  const QString src = webPictureSource(html);
  if (namesPicture(src)) {
    page->pressPos = pos;
    page->startDownload(src);
    return true;
  }
  if (html.startsWith(QLatin1String("http:")))
    page->insertUrl(html, QRectF(pos, QSizeF(600, 530)));
  else
    insertTextObject(page, html, QRectF(pos, QSizeF(500, 10)));
  page->setMode(20);
  return true;
}

static bool insertUrls(PageScene* page, const QMimeData* data, const QPointF& pos) {
  bool inserted = false;
  QPointF p = pos;
  for (const QUrl& url : data->urls()) {
    bool done = false;
    if (url.isLocalFile()) {
      const QString path = url.toLocalFile();
      if (isImageFile(path)) {
        done = insertPictureFile(page, path, p);
      } else {
        done = insertFile(page, path, suffixOf(path).toLower(), p, 500);
      }
    } else if (url.path(QUrl::FullyDecoded) == QLatin1String("link") && data->hasText()) {
      const QString text = data->text();
      done = judged(page, text, true);
      if (done) insertTextObject(page, text, QRectF(p, QSizeF(500, 10)));
    }
    // Any other address names no file here.
    if (done) {
      page->setMode(20);
      inserted = true;
    }
    p.rx() += 50;
  }
  return inserted;
}

static bool insertPlainText(PageScene* page, const QString& text, const QPointF& pos) {
  // Laid out as HTML when it looks like it.
  if (!judged(page, text, true)) return false;
  const QString head = text.left(5);
  if (head.contains(QLatin1String("http:")) || head.contains(QLatin1String("www.")))
    page->insertUrl(text, QRectF(pos, QSizeF(600, 530)));
  else
    insertTextObject(page, text, QRectF(pos, QSizeF(500, 10)));
  page->setMode(20);
  return true;
}

static bool insertResLib(PageScene* page, const QByteArray& bytes, const QPointF& pos) {
  BoardDataStream in(bytes);
  QString path;
  if (!readString(in, path, kMaxPathChars) || path.isEmpty()) return false;
  if (isImageFile(path)) {
    if (!insertPictureFile(page, path, pos)) return false;
  } else {
    if (!insertFile(page, path, suffixOf(path), pos, 200)) return false;
  }
  page->setMode(20);
  return true;
}

// Pasted objects get fresh ids: Commands find objects by id. A record the
// readers drop costs only itself; one that loses step ends the list, and the
// objects before it still go in.
static bool insertObjects(PageScene* page, const QByteArray& bytes) {
  // Copied on another board, maybe of a lesson this one refuses: an object
  // whose markup the rule refuses stays out, and that is said.
  const handedtext::RefusedLog refused;
  struct Say {
    PageScene* page;
    const handedtext::RefusedLog& log;
    ~Say() {
      handedtext::sayLeftOut(page->views().value(0),
                             translateText(756, QStringLiteral("Part of what was pasted was not added:")), log.refused());
    }
  } say{page, refused};
  BoardDataStream in(bytes);
  int count = 0;
  QList<BaseObject*> list;
  const EmbeddedFileNotes files;
  if (readCount(in, count, StreamLimits::kMaxCount, 4)) {
    for (int i = 0; i < count && ok(in); ++i) {
      BaseObject* object = readObject(in);
      if (!object) continue;
      renewIds(object);
      list.append(object);
    }
  }
  // A pasted video whose file could not be restored is said, as an open says it.
  if (!list.isEmpty() && !files.restoreFailures().isEmpty())
    prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")), unrestoredFilesText(files.restoreFailures()));
  if (list.isEmpty()) return false;
  page->pushAddObjects(list);
  return true;
}

bool PageScene::insertMimeData(const QMimeData* data, const QPointF& pos) {
  if (!data) return false;
  if (data->hasHtml()) return insertHtml(this, data->html(), pos);
  if (data->hasUrls() && !data->urls().isEmpty()) return insertUrls(this, data, pos);
  if (data->hasText()) return insertPlainText(this, data->text(), pos);
  if (data->hasFormat(QString::fromLatin1(kResLibFormat)))
    return insertResLib(this, data->data(QString::fromLatin1(kResLibFormat)), pos);
  if (data->hasFormat(QString::fromLatin1(kObjectFormat)))
    return insertObjects(this, data->data(QString::fromLatin1(kObjectFormat)));
  return false;
}

// Accepted on entering whatever it carries; moving and leaving ask no item,
// so that acceptance stands for the whole drag.
void PageScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event) { event->setAccepted(true); }

void PageScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event) { Q_UNUSED(event); }

void PageScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event) { Q_UNUSED(event); }

void PageScene::dropEvent(QGraphicsSceneDragDropEvent* event) {
  insertMimeData(event->mimeData(), event->scenePos());
  event->setAccepted(true);
}
