// The page's media inserts: audio, video, Flash, picture windows, web pages,
// rich text and file links, each one undo step at the given place, and the
// variants that first ask for a file or an address.
#include <QtCore/QFileInfo>
#include <QtGui/QPixmap>

#include "board/objects/audio_object.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/image_object.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/objects/video_object.h"
#include "board/scene/page_media_util.h"
#include "board/scene/page_scene.h"
#include "platform/prompts/prompts.h"

namespace pagemedia {

QImage loadPicture(const QString& path) { return loadPictureFile(path); }

bool isVideoSuffix(const QString& suffix) {
  for (const char* s : {".avi", ".mpg", ".mp4", ".rmvb", ".wmv", ".as"})
    if (suffix == QLatin1String(s)) return true;
  return false;
}

}  // namespace pagemedia

namespace {

// Shared by every page: each dialog opens where the last file was chosen.
QString g_flashFolder;
QString g_videoFolder;

QString folderOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/'))); }

// The chosen path when it names an existing file.
std::optional<QString> chooseFile(const QString& title, const QString& folder, const QString& filter) {
  const std::optional<QString> path = prompts().openFile(nullptr, title, folder, filter);
  if (!path || path->isEmpty() || !QFileInfo(*path).isFile()) return std::nullopt;
  return path;
}

}  // namespace

void PageScene::insertAudio() {
  auto* audio = new AudioObject;
  audio->setRect(QRectF(pressPoint(), QSizeF(100, 20)));
  pushAddObject(audio, true);
  setMode(20);
}

void PageScene::insertFlash(const QString& path, const QRectF& rect) {
  auto* flash = new FlashObject;
  flash->setFile(path);
  flash->setRect(rect);
  pushAddObject(flash, true);
  flash->play();
}

void PageScene::insertVideo(const QString& path, const QRectF& rect) {
  auto* video = new VideoObject;
  video->setFile(path);
  video->setRect(rect);
  pushAddObject(video, true);
  video->play();
}

void PageScene::insertText(const QString& html, const QPointF& point) {
  auto* text = new TextObject;
  text->setRect(QRectF(point, QSizeF(500, 10)));
  text->setHtml(html);
  pushAddObject(text, true);
}

void PageScene::insertLinker(const QString& text, const QString& target, const QPointF& point) {
  auto* linker = new LinkerObject;
  linker->setRect(QRectF(point, QSizeF(200, 10)));
  linker->setHtml(text);
  // Only inserts (a drop, the resource library) reach here, so the file was
  // chosen on this machine and may travel with the page.
  allowEmbedding(target);
  linker->setLinker(target);
  linker->setLinkerType(2);
  pushAddObject(linker, true);
}

void PageScene::insertUrl(const QString& address, const QRectF& rect) {
  auto* url = new UrlObject;
  url->setUrl(address);
  url->setRect(rect);
  pushAddObject(url, true);
}

void PageScene::openFlash() {
  if (g_flashFolder.isEmpty()) g_flashFolder = appDirPath() + QStringLiteral("/Media/flash");
  const auto path = chooseFile(translateText(588, QStringLiteral("Open File")), g_flashFolder,
                               QStringLiteral("flash(*.swf)"));
  if (!path) return;
  insertFlash(*path, QRectF(pressPoint(), QSizeF(500, 440)));
  g_flashFolder = folderOf(*path);
  setMode(20);
}

void PageScene::openVideo() {
  if (g_videoFolder.isEmpty()) g_videoFolder = appDirPath() + QStringLiteral("/Media/video");
  const auto path = chooseFile(translateText(588, QStringLiteral("Open File")), g_videoFolder,
                               QStringLiteral("video(*.avi;*.mpg;*.mp4;*.rmvb;*.wmv;*.as;)"));
  if (!path) return;
  insertVideo(*path, QRectF(pressPoint(), QSizeF(500, 410)));
  g_videoFolder = folderOf(*path);
  setMode(20);
}

void PageScene::openImageWindow() {
  const auto path =
      chooseFile(translateText(553, QStringLiteral("Image")), QString(), QStringLiteral("image(*.png;*.jpg;*.bmp)"));
  if (!path) return;
  // A file that does not decode would leave an empty window on the page.
  const QImage image = pagemedia::loadPicture(*path);
  if (image.isNull()) return;
  const QPixmap pixmap = QPixmap::fromImage(image);
  auto* window = new ImageWindowObject;
  window->addImage(pixmap);
  window->setRect(QRectF(pressPoint(), QSizeF(qBound(60, pixmap.width(), 1000), qBound(60, pixmap.height(), 600))));
  pushAddObject(window, true);
  setMode(20);
}

void PageScene::promptUrl() {
  const std::optional<QString> address =
      prompts().text(nullptr, translateText(618, QStringLiteral("Insert web linker")),
                     translateText(619, QStringLiteral("Please input web linker(http://www.example.com)")));
  if (!address || address->isEmpty()) return;
  insertUrl(*address, QRectF(200, 100, 600, 530));
  setMode(20);
}
