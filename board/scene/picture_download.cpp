// The download of a picture a web page drag only names. One download runs
// for the process; it belongs to the page it was dropped on and goes in at
// that drop point. It is bounded in size, time and redirects, stays on http
// and https, and is written only into the board's private temporary folder.
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtWidgets/QApplication>

#include "board/objects/board_globals.h"
#include "board/scene/page_media_util.h"
#include "board/scene/page_scene.h"
#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

namespace {

constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
constexpr int kDefaultStallMsecs = 30 * 1000;
constexpr int kMaxRedirects = 5;

qint64 g_maxBytes = kDefaultMaxBytes;
int g_stallMsecs = kDefaultStallMsecs;

struct Download {
  QPointer<PageScene> page;
  QNetworkReply* reply = nullptr;
  QFile* file = nullptr;
  QTimer* stall = nullptr;
  QPointF point;
  qint64 received = 0;
  int redirects = 0;
};

Download g_download;  // the one tracked download; reply null when idle

QNetworkAccessManager* networkManager() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(qApp);
  return manager;
}

bool webScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The picture suffix the address holds, in this order of preference.
QString pictureSuffix(const QString& address) {
  for (const char* suffix : {".jpg", ".png", ".bmp", ".gif"})
    if (address.contains(QLatin1String(suffix))) return QLatin1String(suffix);
  return QString();
}

void dropReply(QNetworkReply* reply) {
  if (!reply) return;
  QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
  QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
  QObject::disconnect(reply, &QNetworkReply::downloadProgress, nullptr, nullptr);
  reply->abort();
  reply->deleteLater();
}

// Ends the tracked download: the reply goes, and the file too unless kept.
void endDownload(bool keepFile) {
  Download d = g_download;
  g_download = Download();
  dropReply(d.reply);
  if (d.stall) {
    d.stall->stop();
    d.stall->deleteLater();
  }
  if (d.file) {
    d.file->close();
    if (!keepFile) d.file->remove();
    delete d.file;
  }
}

void failDownload() {
  endDownload(false);
  prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")),
                        fixedText(QStringLiteral("This link does not support download")));
}

void sendRequest(PageScene* page, const QUrl& url) {
  QNetworkRequest request(url);
  // Redirects are followed here, one by one, so each target is checked.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = networkManager()->get(request);
  g_download.reply = reply;
  QObject::connect(reply, &QNetworkReply::readyRead, page, &PageScene::downloadReadyRead);
  QObject::connect(reply, &QNetworkReply::finished, page, &PageScene::downloadFinished);
  QObject::connect(reply, &QNetworkReply::downloadProgress, page, &PageScene::downloadProgress);
  g_download.stall->start(g_stallMsecs);
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

void PageScene::setDownloadLimits(qint64 maxBytes, int stallMsecs) {
  g_maxBytes = maxBytes > 0 ? maxBytes : kDefaultMaxBytes;
  g_stallMsecs = stallMsecs > 0 ? stallMsecs : kDefaultStallMsecs;
}

bool PageScene::downloadRunning() { return g_download.reply != nullptr; }

void PageScene::abortDownload() { endDownload(false); }

void PageScene::startDownload(const QString& address) {
  endDownload(false);
  const QUrl url = QUrl::fromUserInput(address);
  const QString suffix = pictureSuffix(address);
  const QString folder = tempDir();
  if (!url.isValid() || !webScheme(url) || suffix.isEmpty() || folder.isEmpty()) {
    failDownload();
    return;
  }
  // The folder is private to this user; the name is fixed, and an old file
  // of that name is replaced, never opened through.
  auto* file = new QFile(folder + QStringLiteral("download") + suffix);
  file->remove();
  if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    delete file;
    failDownload();
    return;
  }
  g_download.page = this;
  g_download.file = file;
  g_download.point = pressPos;
  g_download.stall = new QTimer;
  g_download.stall->setSingleShot(true);
  QTimer* stall = g_download.stall;
  // A stall, or the page going away, aborts this download and no later one.
  auto abortThis = [stall] {
    if (g_download.stall == stall) endDownload(false);
  };
  QObject::connect(stall, &QTimer::timeout, stall, abortThis);
  QObject::connect(this, &QObject::destroyed, stall, abortThis);
  sendRequest(this, url);
}

void PageScene::downloadReadyRead() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != g_download.reply || !g_download.file) return;
  g_download.stall->start(g_stallMsecs);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (isRedirect(status)) {
    reply->readAll();  // the body of a redirect is not the picture
    return;
  }
  const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  const QByteArray bytes = reply->readAll();
  g_download.received += bytes.size();
  if (declared > g_maxBytes || g_download.received > g_maxBytes ||
      g_download.file->write(bytes) != bytes.size()) {
    endDownload(false);
    return;
  }
}

void PageScene::downloadProgress(qint64 received, qint64 total) {
  Q_UNUSED(received);
  Q_UNUSED(total);
}

void PageScene::downloadFinished() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply || reply != g_download.reply) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() == QNetworkReply::NoError && isRedirect(status)) {
    const QUrl target = reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    if (++g_download.redirects > kMaxRedirects || !target.isValid() || !webScheme(target)) {
      failDownload();
      return;
    }
    dropReply(reply);
    g_download.reply = nullptr;
    g_download.received = 0;
    g_download.file->resize(0);
    g_download.file->seek(0);
    sendRequest(this, target);
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    failDownload();
    return;
  }
  // The rest of the body, when readyRead has not been seen for it.
  downloadReadyRead();
  if (g_download.reply != reply) return;  // over the cap: aborted
  g_download.file->flush();
  const QString path = g_download.file->fileName();
  QPointer<PageScene> page = g_download.page;
  const QPointF point = g_download.point;
  endDownload(true);
  const QImage image = pagemedia::loadPicture(path);
  if (image.isNull() || !page) {  // not a picture: nothing, silently
    QFile::remove(path);
    return;
  }
  const QPixmap pixmap = QPixmap::fromImage(image);
  page->addImage(pixmap, QRectF(point, QSizeF(pixmap.size())));
  page->setMode(20);
}
