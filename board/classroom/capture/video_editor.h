// The video editor: a clip is cut into numbered JPEG frames by ffmpeg, shown
// as a strip of thumbnails with a large preview, frames can be deleted or get
// a watermark, and the rest is encoded into a new clip by ffmpeg.
//
// The frames live in "img" under the board's private temporary folder. Only
// one worker (ffmpeg or the watermark) runs at a time in the process: the
// frame folder is shared by every editor, so while one runs, also one a
// closed editor left behind, the commands that touch frames are ignored.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsObject>
#include <QtWidgets/QGraphicsScene>

#include <mutex>

#include "board/objects/common/base_dialog.h"
#include "platform/exit_stops.h"
#include "platform/hard_end.h"

class QGraphicsView;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

class PixItem : public QGraphicsObject {
  Q_OBJECT
 public:
  PixItem(const QString& fileName, const QRectF& rect, const QPixmap& thumbnail);
  QString fileName() const { return fileName_; }
  void setFileName(const QString& name) { fileName_ = name; }
  const QPixmap& thumbnail() const { return thumbnail_; }
  void setThumbnail(const QPixmap& thumbnail) {
    thumbnail_ = thumbnail;
    update();
  }
  QRectF boundingRect() const override { return rect_; }
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QString fileName_;
  QRectF rect_;
  QPixmap thumbnail_;
};

class ToolScene : public QGraphicsScene {
  Q_OBJECT
 public:
  explicit ToolScene(QObject* parent = nullptr);
  // Empties the scene and loads the frame folder's thumbnails, 10 a tick.
  void reload();
  const QList<PixItem*>& items() const { return items_; }
  int frameCount() const { return frameCount_; }
  bool isLoading() const;
  // Every thumbnail goes; the load stops.
  void clearFrames();
  // Every thumbnail drawn again from its frame file.
  void refreshThumbnails();
  // The first selected thumbnail's frame file goes, and the thumbnail with it.
  void deleteSelectedFrame();

 public slots:
  void timeout();

 protected:
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QList<PixItem*> items_;
  QTimer* timer_;
  int frameCount_ = 0;
  int loadedCount_ = 0;
};

// A worker whose end the editor hears by cmdFinished; outcome() is safe to
// read from any thread once the signal has come.
class EditorWorker : public QThread {
  Q_OBJECT
 public:
  using QThread::QThread;
  bool succeeded() const;
  // Why it did not succeed, for a person; empty when it did or nobody knows.
  QString failure() const;
  // Asks a running worker to end early (ffmpeg is ended).
  void cancel();
  // Kept from the start to the join: the program's exit cancels and joins
  // the worker (ffmpeg killed and reaped, a partial file removed), also an
  // exit() the toolkit calls when its display goes.
  platform::ExitStop& exitStop() { return exitStop_; }

 signals:
  void cmdFinished(int code);

 protected:
  bool cancelled() const;
  void setSucceeded(bool ok, const QString& failure = QString());

 private:
  mutable std::mutex mutex_;
  bool succeeded_ = false;
  QString failure_;
  bool cancelled_ = false;
  platform::ExitStop exitStop_;
};

class FFMpegCmd : public EditorWorker {
  Q_OBJECT
 public:
  FFMpegCmd(int code, const QStringList& arguments, QObject* parent = nullptr);
  // An encode writes `temp` and, when the video there is whole with at
  // least `frames` frames, renames it over `target`; otherwise `temp` goes
  // and `target` stays as it was.
  void setReplaceTarget(const QString& temp, const QString& target, int frames);
  int code() const { return code_; }
  QStringList arguments() const { return arguments_; }

  // ffmpeg by absolute path; tests may point it elsewhere.
  static QString program();
  static void setProgram(const QString& path);

 protected:
  void run() override;

 private:
  const int code_;
  const QStringList arguments_;
  QString temp_;
  QString target_;
  int frames_ = 0;
  // The temporary file, for an end that comes while the UI thread is held up.
  platform::LeftOnHardEnd tempLeft_;
};

class AddLogoThread : public EditorWorker {
  Q_OBJECT
 public:
  // The frame files are copied at start: the scene may change meanwhile.
  // The watermark comes loaded and judged: the worker never opens a file a
  // person picked.
  AddLogoThread(const QStringList& framePaths, const QImage& logo, QObject* parent = nullptr);

 protected:
  void run() override;

 private:
  const QStringList framePaths_;
  const QImage logo_;
};

class VideoEditor : public BaseDialog {
  Q_OBJECT
 public:
  explicit VideoEditor(QWidget* parent = nullptr);
  ~VideoEditor() override;

  // "img" in the board's temporary folder, created when missing; "/" ends it not.
  static QString frameFolder();
  // Whether any editor's worker is still running in this process.
  static bool workerRunning();
  // How long the end of the program waits for the workers it cancels.
  static constexpr int kFinishMs = 3000;
  // Ends running ffmpeg processes and joins every worker that ends within
  // `ms`; at exit and in tests. One that does not (stuck where a cancel does
  // not reach) stays running, left to the process's end and never freed.
  static void finishWorkers(int ms = kFinishMs);
  // Waits (handling events) until no worker runs or `ms` passed; true when none runs.
  static bool waitForWorkers(int ms);

  ToolScene* scene() const { return scene_; }
  QLabel* preview() const { return preview_; }
  QGraphicsView* thumbnailView() const { return view_; }
  QPushButton* openButton() const { return openButton_; }
  QPushButton* saveButton() const { return saveButton_; }
  QPushButton* logoButton() const { return logoButton_; }

 public slots:
  void slotOpenVideo();
  void slotSaveVideo();
  void slotAddLogo();
  void slotProcessFinished(int code);
  void selectionChanged();

 protected:
  void retranslate() override;

 private:
  void startWorker(EditorWorker* worker);
  void showFrame(const QString& path);
  void setState(int textId, const QString& fallback);

  QVBoxLayout* mainLayout_;
  QGraphicsView* view_;
  QLabel* preview_;
  QHBoxLayout* buttonRow_;
  QPushButton* openButton_;
  QPushButton* saveButton_;
  QPushButton* logoButton_;
  ToolScene* scene_;
  QPointer<FFMpegCmd> ffmpeg_;
  QPointer<AddLogoThread> logoThread_;
  int stateId_ = 425;
};
