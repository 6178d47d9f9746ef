#include "board/classroom/capture/video_editor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsSceneMouseEvent>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "board/classroom/capture/video_output.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "platform/prompts/prompts.h"

namespace {

// Fixed failure texts: the language files have no entries for them.
const char kExtractFailed[] = "视频解析失败";
const char kSaveFailed[] = "视频保存失败";
const char kLogoFailed[] = "添加水印失败";

// Never destroyed, as the next: still there for the exit's stops.
QString& ffmpegPath() {
  static auto* const path = new QString(QStringLiteral("/usr/bin/ffmpeg"));
  return *path;
}

// Workers that have started and not yet been joined (UI thread only).
QList<EditorWorker*>& running() {
  static auto* const list = new QList<EditorWorker*>;
  return *list;
}

// Joins a worker that has reported; a worker whose editor is gone is freed.
void retire(EditorWorker* worker) {
  if (!running().removeAll(worker)) return;
  worker->wait();
  worker->exitStop().Clear();
  if (worker->property("orphan").toBool()) worker->deleteLater();
}

void hookExit() {
  static bool hooked = false;
  if (hooked || !QCoreApplication::instance()) return;
  hooked = true;
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { VideoEditor::finishWorkers(); });
}

}  // namespace

// ---------------------------------------------------------------- PixItem

PixItem::PixItem(const QString& fileName, const QRectF& rect, const QPixmap& thumbnail)
    : fileName_(fileName), rect_(rect), thumbnail_(thumbnail) {
  setFlag(QGraphicsItem::ItemIsSelectable);
}

QPainterPath PixItem::shape() const {
  QPainterPath path;
  path.addRect(rect_);
  return path;
}

void PixItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->drawPixmap(rect_.toRect(), thumbnail_);
  if (isSelected()) {
    painter->setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect_);
  }
}

// ---------------------------------------------------------------- ToolScene

ToolScene::ToolScene(QObject* parent) : QGraphicsScene(parent), timer_(new QTimer(this)) {
  connect(timer_, &QTimer::timeout, this, &ToolScene::timeout);
}

void ToolScene::clearFrames() {
  timer_->stop();
  clear();
  items_.clear();
  frameCount_ = 0;
  loadedCount_ = 0;
}

void ToolScene::reload() {
  clearFrames();
  const QDir dir(VideoEditor::frameFolder());
  frameCount_ = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
  loadedCount_ = 0;
  timer_->start(20);
}

bool ToolScene::isLoading() const { return timer_->isActive(); }

namespace {

QPixmap thumbnailOf(const QString& file) {
  const QImage frame(file);
  return frame.isNull() ? QPixmap()
                        : QPixmap::fromImage(frame.scaled(100, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

void ToolScene::refreshThumbnails() {
  const QString folder = VideoEditor::frameFolder();
  for (PixItem* item : items_) item->setThumbnail(thumbnailOf(folder + QLatin1Char('/') + item->fileName()));
}

void ToolScene::timeout() {
  qreal x = 0;
  if (loadedCount_ != 0) {
    loadedCount_ = items_.size();
    x = items_.isEmpty() ? 0 : items_.last()->boundingRect().right() + 2;
  }
  const QString folder = VideoEditor::frameFolder();
  for (int i = 0; i < 10 && loadedCount_ < frameCount_; ++i) {
    const int number = loadedCount_ + 1;
    const QPixmap thumb = thumbnailOf(QStringLiteral("%1/image%2.jpg").arg(folder).arg(number));
    auto* item = new PixItem(QStringLiteral("image%1.jpg").arg(number), QRectF(x, 5, 100, 100), thumb);
    addItem(item);
    items_.append(item);
    x += 102;
    ++loadedCount_;
  }
  if (loadedCount_ >= frameCount_) timer_->stop();
}

void ToolScene::deleteSelectedFrame() {
  // Frames stay while a worker reads or writes them.
  if (VideoEditor::workerRunning()) return;
  const QList<QGraphicsItem*> selected = selectedItems();
  if (selected.isEmpty()) return;
  auto* item = static_cast<PixItem*>(selected.first());
  const QString file = VideoEditor::frameFolder() + QLatin1Char('/') + item->fileName();
  removeItem(item);
  items_.removeAll(item);
  delete item;
  QFile::remove(file);
}

void ToolScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsScene::mouseDoubleClickEvent(event);
  deleteSelectedFrame();
}

// ---------------------------------------------------------------- workers

bool EditorWorker::succeeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return succeeded_;
}

QString EditorWorker::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void EditorWorker::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
}

bool EditorWorker::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void EditorWorker::setSucceeded(bool ok, const QString& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  succeeded_ = ok;
  failure_ = failure;
}

FFMpegCmd::FFMpegCmd(int code, const QStringList& arguments, QObject* parent)
    : EditorWorker(parent), code_(code), arguments_(arguments) {}

void FFMpegCmd::setReplaceTarget(const QString& temp, const QString& target, int frames) {
  temp_ = temp;
  target_ = target;
  frames_ = frames;
  tempLeft_.Keep(QFile::encodeName(temp).toStdString());
}

QString FFMpegCmd::program() { return ffmpegPath(); }
void FFMpegCmd::setProgram(const QString& path) { ffmpegPath() = path; }

void FFMpegCmd::run() {
  bool ok = false;
  // Read as it comes, so that ffmpeg never waits on a full pipe; bounded.
  videooutput::FfmpegLog log;
  {
    QProcess process;
    // No terminal: a question from ffmpeg reads end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program(), arguments_);
    if (process.waitForStarted(-1)) {
      // After what starting a child made: the exit's stop comes before its teardown.
      platform::ExitStop::Rearm();
      while (!process.waitForFinished(100)) {
        log.add(process.readAllStandardError());
        if (process.state() == QProcess::NotRunning) break;
        if (cancelled()) {
          process.kill();
          process.waitForFinished(-1);
          break;
        }
      }
      log.add(process.readAllStandardError());
      ok = !cancelled() && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
  }
  QString failure;
  if (!temp_.isEmpty()) {
    if (!cancelled()) {
      // ffmpeg's exit says little: it exits with 0 when the disk filled
      // while it wrote the file's end. The file itself is judged.
      const videooutput::Verdict verdict =
          videooutput::judge(temp_, ok, log, frames_, videooutput::probeProgram(program()), [this] { return cancelled(); });
      ok = verdict.whole && !cancelled();
      failure = verdict.reason;
    }
    if (ok) {
      const QByteArray from = QFile::encodeName(temp_);
      const QByteArray to = QFile::encodeName(target_);
      // One step: the old file stays until the new one is complete.
      ok = std::rename(from.constData(), to.constData()) == 0;
      if (!ok) failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!ok) QFile::remove(temp_);
    tempLeft_.Clear();
  } else if (!ok || log.writeFailed()) {
    // Frames cut off by a full disk are no whole video either.
    ok = false;
    failure = log.reason();
  }
  setSucceeded(ok, failure);
  emit cmdFinished(code_);
}

AddLogoThread::AddLogoThread(const QStringList& framePaths, const QImage& logo, QObject* parent)
    : EditorWorker(parent), framePaths_(framePaths), logo_(logo) {}

void AddLogoThread::run() {
  // QImage, not QPixmap: this runs off the UI thread.
  const QImage& logo = logo_;
  bool ok = !logo.isNull();
  QString failure;
  bool rearmed = false;
  // Each watermarked frame goes into a new file beside its frame (hidden, so
  // no count of frames sees it); the frames are replaced only once every new
  // one is whole, so a full disk leaves the old set as it was.
  QStringList written;
  for (int i = 0; ok && i < framePaths_.size(); ++i) {
    const QString& path = framePaths_[i];
    if (cancelled()) {
      ok = false;
      break;
    }
    QImage frame(path);
    if (frame.isNull()) {
      ok = false;
      failure = QStringLiteral("%1 cannot be read").arg(QFileInfo(path).fileName());
      break;
    }
    {
      QPainter painter(&frame);
      painter.drawImage(QRect(frame.width() - logo.width(), frame.height() - logo.height(), logo.width(),
                              logo.height()),
                        logo);
    }
    const QFileInfo info(path);
    const QString next = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".logo");
    QFile out(next);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      ok = false;
      failure = out.errorString();
      break;
    }
    written << next;
    QImageWriter writer(&out, info.suffix().toLatin1());
    const bool encoded = writer.write(frame);
    // What the disk could not take is told by the flush, the sync or the close.
    const bool flushed = encoded && out.flush() && ::fsync(out.handle()) == 0;
    const int syncError = errno;
    out.close();
    if (!encoded || !flushed || out.error() != QFileDevice::NoError) {
      ok = false;
      failure = out.error() != QFileDevice::NoError ? out.errorString()
                : !encoded                           ? writer.errorString()
                                                     : QString::fromLocal8Bit(std::strerror(syncError));
      break;
    }
    // After what the first frame made (the picture plug-ins, the painter's
    // engine): the exit's stop comes before their teardown.
    if (!rearmed) platform::ExitStop::Rearm();
    rearmed = true;
  }
  if (ok) {
    for (int i = 0; i < written.size(); ++i) {
      if (std::rename(QFile::encodeName(written[i]).constData(), QFile::encodeName(framePaths_[i]).constData()) != 0) {
        ok = false;
        failure = QString::fromLocal8Bit(std::strerror(errno));
        break;
      }
    }
  }
  if (!ok)
    for (const QString& path : written) QFile::remove(path);
  setSucceeded(ok, failure);
  emit cmdFinished(3);
}

// ---------------------------------------------------------------- VideoEditor

VideoEditor::VideoEditor(QWidget* parent)
    : BaseDialog(parent),
      mainLayout_(new QVBoxLayout(this)),
      view_(new QGraphicsView(this)),
      preview_(new QLabel(this)),
      buttonRow_(new QHBoxLayout),
      openButton_(new QPushButton(this)),
      saveButton_(new QPushButton(this)),
      logoButton_(new QPushButton(this)),
      scene_(new ToolScene) {
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  mainLayout_->setContentsMargins(10, 40, 10, 10);
  view_->setMinimumHeight(130);
  view_->setMaximumHeight(130);
  view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view_->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
  view_->setScene(scene_);
  preview_->setAlignment(Qt::AlignCenter);
  preview_->setMinimumSize(800, 480);
  buttonRow_->addWidget(openButton_);
  buttonRow_->addWidget(saveButton_);
  buttonRow_->addWidget(logoButton_);
  buttonRow_->addStretch();
  mainLayout_->addLayout(buttonRow_);
  mainLayout_->addWidget(preview_);
  mainLayout_->addWidget(view_);
  connect(scene_, &QGraphicsScene::selectionChanged, this, &VideoEditor::selectionChanged);
  connect(openButton_, &QPushButton::clicked, this, &VideoEditor::slotOpenVideo);
  connect(saveButton_, &QPushButton::clicked, this, &VideoEditor::slotSaveVideo);
  connect(logoButton_, &QPushButton::clicked, this, &VideoEditor::slotAddLogo);
  retranslate();
  hookExit();
}

VideoEditor::~VideoEditor() {
  view_->setScene(nullptr);
  delete scene_;
  // A worker still running finishes in the background and is freed then.
  for (EditorWorker* w : {static_cast<EditorWorker*>(ffmpeg_.data()), static_cast<EditorWorker*>(logoThread_.data())}) {
    if (!w) continue;
    disconnect(w, nullptr, this, nullptr);
    if (running().contains(w)) w->setProperty("orphan", true);
    else delete w;
  }
}

QString VideoEditor::frameFolder() {
  const QString dir = tempDir() + QStringLiteral("img");
  QDir().mkpath(dir);
  return dir;
}

bool VideoEditor::workerRunning() { return !running().isEmpty(); }

void VideoEditor::finishWorkers(int ms) {
  const QList<EditorWorker*> list = running();
  for (EditorWorker* w : list) w->cancel();
  const QDeadlineTimer deadline(ms);
  for (EditorWorker* w : list) {
    // Still running: it stays on the list, so nothing frees it.
    if (!w->wait(deadline)) continue;
    running().removeAll(w);
    w->exitStop().Clear();
    if (w->property("orphan").toBool()) delete w;
  }
}

bool VideoEditor::waitForWorkers(int ms) {
  QDeadlineTimer deadline(ms);
  while (workerRunning() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  QCoreApplication::processEvents();
  return !workerRunning();
}

void VideoEditor::retranslate() {
  openButton_->setText(translateText(422, QStringLiteral("打开视频")));
  saveButton_->setText(translateText(423, QStringLiteral("保存视频")));
  logoButton_->setText(translateText(424, QStringLiteral("添加水印")));
  if (stateId_ == 425) setState(425, QStringLiteral("请选择编辑的视频"));
}

void VideoEditor::setState(int textId, const QString& fallback) {
  stateId_ = textId;
  preview_->setText(textId > 0 ? translateText(textId, fallback) : fallback);
}

void VideoEditor::startWorker(EditorWorker* worker) {
  hookExit();
  running().append(worker);
  connect(worker, &EditorWorker::cmdFinished, this, &VideoEditor::slotProcessFinished);
  // An orphan's report reaches nobody; its end still has to be noticed.
  connect(worker, &QThread::finished, worker, [worker] { retire(worker); });
  // The exit runs on this thread, where nothing frees a worker meanwhile.
  worker->exitStop().Keep([worker] {
    worker->cancel();
    worker->wait();
  });
  worker->start();
}

void VideoEditor::slotOpenVideo() {
  if (workerRunning()) return;
  const auto file = prompts().openFile(this, translateText(422, QStringLiteral("打开视频")), QString(),
                                       QStringLiteral("avi(*.avi *.mp4);;mp4(*.mp4)"));
  if (!file || file->isEmpty()) return;
  // ffmpeg would wait on a pipe for good, and the editor with it: only a
  // regular file goes, of any size.
  if (!isRegularFile(*file, std::numeric_limits<qint64>::max())) {
    setState(0, QString::fromUtf8(kExtractFailed));
    return;
  }
  setState(427, QStringLiteral("正在解析视频，请耐心等待"));
  const QString folder = frameFolder();
  // The thumbnails of the old frames go with their files.
  scene_->clearFrames();
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files)) QFile::remove(folder + QLatin1Char('/') + name);
  delete ffmpeg_;
  ffmpeg_ = new FFMpegCmd(1, {QStringLiteral("-i"), *file, folder + QStringLiteral("/image%d.jpg")});
  startWorker(ffmpeg_);
}

void VideoEditor::slotSaveVideo() {
  if (workerRunning()) return;
  const auto choice = prompts().saveFile(this, translateText(423, QStringLiteral("保存视频")), QString(),
                                         QStringLiteral("abi(*.avi);;mp4(*.mp4);;mpg(*.mpg)"));
  if (!choice || choice->path.isEmpty()) return;
  setState(428, QStringLiteral("正在保存视频，请耐心等待"));
  const QString folder = frameFolder();
  const QList<PixItem*>& list = scene_->items();
  for (int i = 0; i < list.size(); ++i) {
    const QString name = QStringLiteral("image%1.jpg").arg(i + 1);
    if (list[i]->fileName() == name) continue;
    // Never over an existing file: each frame moves into a number an earlier one has left.
    if (QFile::rename(folder + QLatin1Char('/') + list[i]->fileName(), folder + QLatin1Char('/') + name))
      list[i]->setFileName(name);
  }
  // A fresh name beside the target with its suffix, so ffmpeg picks the same
  // format and never meets an existing file.
  const QFileInfo target(choice->path);
  const QString suffix = target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
  QString temp;
  do {
    temp = target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
           QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) + suffix;
  } while (QFileInfo::exists(temp));
  delete ffmpeg_;
  // A frame that does not decode whole fails the encode: a video made of
  // damaged frames is no saved video.
  auto* cmd = new FFMpegCmd(2, {QStringLiteral("-xerror"), QStringLiteral("-err_detect"), QStringLiteral("explode"),
                                QStringLiteral("-f"), QStringLiteral("image2"), QStringLiteral("-i"),
                                folder + QStringLiteral("/image%d.jpg"), temp});
  cmd->setReplaceTarget(temp, target.absoluteFilePath(), list.size());
  ffmpeg_ = cmd;
  startWorker(ffmpeg_);
}

void VideoEditor::slotAddLogo() {
  if (workerRunning()) return;
  const auto file = prompts().openFile(this, fixedText(QStringLiteral("选择水印")), QString(), QStringLiteral("img(*.png *.jpg)"));
  if (!file || file->isEmpty()) return;
  // Judged as every picked picture is, before any worker: a pipe, a folder
  // or a picture over the limits is refused here instead of holding a worker.
  const QImage logo = loadPictureFile(*file);
  if (logo.isNull()) {
    setState(0, QString::fromUtf8(kLogoFailed));
    return;
  }
  setState(429, QStringLiteral("正在添加水印，请耐心等待"));
  QStringList frames;
  const QString folder = frameFolder();
  for (const PixItem* item : scene_->items()) frames << folder + QLatin1Char('/') + item->fileName();
  delete logoThread_;
  logoThread_ = new AddLogoThread(frames, logo);
  startWorker(logoThread_);
}

void VideoEditor::slotProcessFinished(int code) {
  auto* worker = qobject_cast<EditorWorker*>(sender());
  if (worker) retire(worker);
  const bool ok = !worker || worker->succeeded();
  switch (code) {
    case 1: {
      const QString first = frameFolder() + QStringLiteral("/image1.jpg");
      if (!ok || !QFileInfo::exists(first)) {
        const QString why = worker ? worker->failure() : QString();
        setState(0, QString::fromUtf8(kExtractFailed) + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
        return;
      }
      setState(430, QStringLiteral("视频解析完毕,正在加载图片"));
      showFrame(first);
      scene_->reload();
      return;
    }
    case 2:
      if (ok) {
        setState(431, QStringLiteral("视频保存完毕"));
      } else {
        // With its reason; the file that was at the name is still there.
        const QString why = worker ? worker->failure() : QString();
        setState(0, QString::fromUtf8(kSaveFailed) + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
      }
      return;
    case 3:
      if (ok) {
        setState(432, QStringLiteral("添加水印完成"));
        // The strip shows the frames as they now are (the preview shows the
        // text, and a frame picked again is read afresh).
        scene_->refreshThumbnails();
      } else {
        // The frames are as they were, and so is the strip.
        const QString why = worker ? worker->failure() : QString();
        setState(0, QString::fromUtf8(kLogoFailed) + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
      }
      scene_->update();
      return;
    default:
      return;
  }
}

void VideoEditor::showFrame(const QString& path) {
  const QPixmap frame(path);
  if (frame.isNull()) {
    preview_->setPixmap(QPixmap());
    return;
  }
  preview_->setPixmap(frame.scaled(preview_->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
}

void VideoEditor::selectionChanged() {
  const QList<QGraphicsItem*> selected = scene_->selectedItems();
  if (selected.isEmpty()) return;
  showFrame(frameFolder() + QLatin1Char('/') + static_cast<PixItem*>(selected.first())->fileName());
}
