#include "board/objects/audio_object.h"

#include <QFileInfo>
#include <QPainter>
#include <QTimer>
#include <QMediaContent>
#include <QUrl>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/audio_recorder.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/media_rules.h"
#include "board/objects/media/slider_ctrl.h"
#include "platform/prompts/prompts.h"

AudioObject::AudioObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(AudioObjectType);
  // The recording files sit in the board's temporary folder (always private
  // to this user), where the program's clean-up reaches them.
  const QString root = tempDir();
  if (!root.isEmpty()) {
    m_rawPath = root + QString::number(m_id) + QStringLiteral(".raw");
    m_wavPath = root + QString::number(m_id) + QStringLiteral(".wav");
  }
  const struct {
    int textId;
    const char* text;
    const char* picture;
  } buttons[5] = {
      {241, "record", ":/UI/editIcon/audio_record.png"}, {242, "Play", ":/UI/editIcon/audio_play.png"},
      {243, "Pause", ":/UI/editIcon/audio_pause.png"},   {244, "Stop", ":/UI/editIcon/audio_stop.png"},
      {246, "Open", ":/UI/editIcon/audio_open.png"},
  };
  for (int i = 0; i < 5; ++i) {
    m_buttons[i] = new GraphicsButton(translateText(buttons[i].textId, QString::fromLatin1(buttons[i].text)), i + 1, this);
    m_buttons[i]->setPixmap(QPixmap(QString::fromLatin1(buttons[i].picture)));
    connect(m_buttons[i], &GraphicsButton::clicked, this, &AudioObject::clicked);
  }
  m_slider = new SliderCtrl(1, this);
  m_slider->setVisible(false);
  connect(m_slider, &SliderCtrl::sliderChanged, this, &AudioObject::sliderChanged);
}

AudioObject::~AudioObject() {
  // Player and recorder first, while the object can still take their signals.
  delete m_player;
  delete m_recorder;  // joins a conversion still running
  for (GraphicsButton* b : m_buttons) delete b;
  // The recording goes with its object (a saved one travels in the record).
  if (!m_rawPath.isEmpty()) QFile::remove(m_rawPath);
  if (!m_wavPath.isEmpty()) QFile::remove(m_wavPath);
}

GraphicsButton* AudioObject::button(int id) const { return id >= 1 && id <= 5 ? m_buttons[id - 1] : nullptr; }

void AudioObject::clicked(int id) {
  switch (id) {
    case 1: startRecording(); break;
    case 2: play(); break;
    case 3: pause(); break;
    case 4: stop(); break;
    case 5: openFile(); break;
    default: break;
  }
}

void AudioObject::openFile() {
  static const QString folder = appDirPath() + QStringLiteral("/Media/audio");
  const std::optional<QString> path =
      prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")), folder,
                         QStringLiteral("audio(*.mp3;*.wav;)"));
  if (!path || path->isEmpty() || !QFileInfo::exists(*path)) return;
  // A chosen file replaces the recording: back to player mode, nothing
  // pending from the recorder may start the old clip.
  clearPendingPlay();
  if (m_mode == 1 && m_recorder && !m_recorder->isIdle()) m_recorder->stopRecord();
  m_mode = 0;
  if (m_player) m_player->stop();
  setClipPath(*path);
  play();
}

void AudioObject::play() {
  if (m_mode == 1 && m_recorder) {
    if (!m_recorder->isIdle()) {
      // Plays once the recorder reports the WAV file written, or gives up.
      m_recorder->stopRecord();
      m_playPending = true;
      if (!m_playWait) {
        m_playWait = new QTimer(this);
        m_playWait->setSingleShot(true);
        connect(m_playWait, &QTimer::timeout, this, &AudioObject::playWaitExpired);
      }
      m_playWait->start(kPlayWaitMs);
      return;
    }
    if (m_wavPath.isEmpty() || !QFileInfo::exists(m_wavPath)) return;
    setClipPath(m_wavPath);
  }
  startPlayer();
}

void AudioObject::playWaitExpired() { m_playPending = false; }

void AudioObject::clearPendingPlay() {
  m_playPending = false;
  if (m_playWait) m_playWait->stop();
}

void AudioObject::startPlayer() {
  if (!m_player) {
    m_player = new QMediaPlayer(this);
    connect(m_player, &QMediaPlayer::stateChanged, this, &AudioObject::playStateChanged);
    connect(m_player, &QMediaPlayer::durationChanged, this, &AudioObject::durationChanged);
    connect(m_player, &QMediaPlayer::positionChanged, this, &AudioObject::positionChanged);
  }
  // A paused clip resumes where it stopped; anything else starts afresh.
  // The player opens the clip by name later: only a regular file goes to it.
  if (m_player->state() != QMediaPlayer::PausedState)
    m_player->setMedia(isRegularFile(m_clipPath, FileCaps::kEmbedded) ? QMediaContent(QUrl::fromLocalFile(m_clipPath))
                                                                       : QMediaContent());
  m_player->play();
  m_mode = 0;
}

void AudioObject::pause() {
  // A play waiting for the recording would otherwise start later on its own.
  clearPendingPlay();
  if (m_mode == 0 && m_player) {
    m_player->pause();
  } else if (m_mode == 1 && m_recorder) {
    m_recorder->pauseRecord();
  }
}

void AudioObject::stop() {
  // Also called when the object is removed or its page left: nothing may
  // start playing afterwards.
  clearPendingPlay();
  if (m_mode == 1 && m_recorder) {
    m_recorder->stopRecord();
  } else if (m_mode == 0 && m_player) {
    m_player->stop();
  }
}

void AudioObject::startRecording() {
  // A play still waiting for the last recording gives way to the new one.
  clearPendingPlay();
  if (m_mode == 0 && m_player) m_player->stop();
  if (!m_recorder) {
    m_recorder = new AudioRecorder(nullptr, this);
    m_recorder->setFileNames(m_rawPath, m_wavPath);
    connect(m_recorder, &AudioRecorder::stateChange, this, &AudioObject::recordStateChange);
    connect(m_recorder, &AudioRecorder::startFailed, this, &AudioObject::recordFailed);
    m_timeText = QStringLiteral(" 0: 0: 0");
    update();
  }
  m_mode = 1;
  m_recorder->startRecord();
}

void AudioObject::recordStateChange(QAudio::State state) {
  switch (state) {
    case QAudio::ActiveState:
      if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &AudioObject::timeout);
      }
      m_timer->start(1000);
      // A new recording replaces the previous one.
      if (!m_wavPath.isEmpty()) QFile::remove(m_wavPath);
      break;
    case QAudio::SuspendedState:
      if (m_timer) m_timer->stop();
      break;
    case QAudio::StoppedState:
      if (m_timer) m_timer->stop();
      m_elapsedSeconds = 0;
      m_timeText.clear();
      update();
      // The conversion has ended: the WAV is the clip from now on, so a save
      // embeds it whether or not it was played.
      if (m_mode == 1 && !m_wavPath.isEmpty() && QFileInfo::exists(m_wavPath)) setClipPath(m_wavPath);
      if (m_playPending) {
        clearPendingPlay();
        if (m_mode == 1 && m_clipPath == m_wavPath && QFileInfo::exists(m_wavPath)) startPlayer();
      }
      break;
    default: break;
  }
}

// No microphone, or it would not open: back to the player, nothing recorded.
void AudioObject::recordFailed() {
  if (m_timer) m_timer->stop();
  m_mode = 0;
  m_elapsedSeconds = 0;
  m_timeText.clear();
  update();
}

void AudioObject::timeout() {
  ++m_elapsedSeconds;
  const int h = m_elapsedSeconds / 3600;
  const int m = m_elapsedSeconds / 60 % 60;
  const int s = m_elapsedSeconds % 60;
  m_timeText = QStringLiteral("%1:%2:%3").arg(h, 2).arg(m, 2).arg(s, 2);
  update();
}

void AudioObject::playStateChanged(QMediaPlayer::State state) {
  if (m_player && state == QMediaPlayer::PlayingState) m_slider->setVisible(true);
}

void AudioObject::durationChanged(qint64 duration) { m_slider->setRange(0, double(qMax<qint64>(0, duration))); }

void AudioObject::positionChanged(qint64 position) { m_slider->setValue(double(position)); }

void AudioObject::sliderChanged(int id, double value) {
  if (m_player && id == 1 && std::isfinite(value) && value >= 0) m_player->setPosition(qint64(value));
}

void AudioObject::setRect(const QRectF& requested) {
  prepareGeometryChange();
  const QRectF rect(requested.x(), requested.y(), 250, 46);
  m_rect = rect;
  const int bx = heldPixel(rect.x() + 5);
  const int by = heldPixel(rect.y() + 2);
  for (int i = 0; i < 5; ++i) m_buttons[i]->setPos(bx + 31 * i, by);
  m_timeTextPos = QPointF(bx + 155, by + 20);
  m_slider->setRect(QRectF(rect.x() + 5, rect.y() + 33, 240, 10));
  outlinePath = QPainterPath();
  outlinePath.addRoundedRect(rect, 3, 3, Qt::AbsoluteSize);
  update();
  BaseObject::setRect(rect);
}

void AudioObject::setClipPath(const QString& path) {
  m_clipPath = path;
  allowEmbedding(path);
}

void AudioObject::write(QDataStream& s) const {
  BaseObject::write(s);
  writeEmbeddedFileWithFlag(s, m_clipPath);
}

bool AudioObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  setRect(m_rect);
  bool hasFile = false;
  if (!readValue(s, hasFile)) return false;
  if (hasFile) {
    QString restored;
    if (!readOwnedFile(s, restored)) return false;
    if (!restored.isEmpty()) m_clipPath = restored;
  }
  return true;
}

QPainterPath AudioObject::shape() const { return mediaShape(this); }

void AudioObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(QBrush(m_color), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(outlinePath);
  if (!m_timeText.isEmpty()) {
    // In the page's pixels: the painter's own font has a point size, which
    // a PDF or a printer turns into its own far smaller pixels.
    QFont font = painter->font();
    font.setPixelSize(15);
    painter->setFont(font);
    painter->drawText(m_timeTextPos, m_timeText);
  }
  painter->restore();
  BaseObject::paint(painter, option, widget);
}
