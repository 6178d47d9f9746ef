// AudioObject: a small panel that plays a sound file or records one from the
// microphone, with record, play, pause, stop and open buttons, the elapsed
// recording time and a progress slider. The sound file travels in the record.
#pragma once

#include <QAudio>
#include <QMediaPlayer>
#include <QPointF>
#include <QString>

#include "board/objects/base_object.h"

class AudioRecorder;
class GraphicsButton;
class QTimer;
class SliderCtrl;

class AudioObject : public BaseObject {
  Q_OBJECT

 public:
  explicit AudioObject(QGraphicsItem* parent = nullptr);
  ~AudioObject() override;

  void play();
  void pause();
  void stop();
  void startRecording();
  // File dialog for a sound file, which then plays.
  void openFile();
  // Sets the sound file to play (used for inserted files): a clip chosen or
  // recorded on this machine, which may be embedded when the object is
  // written (see allowEmbedding).
  void setClipPath(const QString& path);

  QString clipPath() const { return m_clipPath; }
  QString rawPath() const { return m_rawPath; }
  QString wavPath() const { return m_wavPath; }
  int mode() const { return m_mode; }
  QString timeText() const { return m_timeText; }
  QPointF timeTextPos() const { return m_timeTextPos; }
  bool isWaitingToPlay() const { return m_playPending; }
  QMediaPlayer* player() const { return m_player; }
  AudioRecorder* recorder() const { return m_recorder; }
  GraphicsButton* button(int id) const;
  SliderCtrl* slider() const { return m_slider; }

  // How long play() after a recording waits for the WAV file.
  static constexpr int kPlayWaitMs = 30000;

  // The panel is always 250 x 46 at the rect's position.
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 public slots:
  void recordStateChange(QAudio::State state);
  void recordFailed();
  void playStateChanged(QMediaPlayer::State state);
  void durationChanged(qint64 duration);
  void positionChanged(qint64 position);
  void sliderChanged(int id, double value);
  void timeout();
  void clicked(int id);

 private:
  void startPlayer();
  void playWaitExpired();
  void clearPendingPlay();

  QMediaPlayer* m_player = nullptr;      // child, created on first play
  AudioRecorder* m_recorder = nullptr;   // child, created on first recording
  QTimer* m_timer = nullptr;             // child, created when a recording first starts
  QString m_clipPath;
  QString m_rawPath;
  QString m_wavPath;
  int m_mode = 0;
  QPointF m_timeTextPos;
  int m_elapsedSeconds = 0;
  QString m_timeText;
  GraphicsButton* m_buttons[5] = {};
  SliderCtrl* m_slider = nullptr;
  bool m_playPending = false;
  QTimer* m_playWait = nullptr;          // child
};
