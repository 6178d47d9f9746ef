/*
 * Two board objects that show a media file inside their rect: VideoObject gives the file to a
 * QMediaPlayer whose frames land in a child video item, and FlashObject builds an HTML page that
 * embeds the file and shows it in a web view. Both get the same three buttons (id 1 play, 2 pause,
 * 3 stop) from makePlayButtons, wired to their own clicked slot, and a white bar behind them.
 * setRect lays out the bar, buttons, slider or view from the rect. VideoObject keeps its slider in
 * step with the player's duration and position and seeks when the slider moves. A record holds a
 * flag and then the embedded file; read restores the file and calls setRect(m_rect) so the
 * children follow the restored rect.
 */
#include "board/objects/video_object.h"

#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsVideoItem>
#include <QPainter>
#include <QMediaContent>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <cmath>

#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/media_rules.h"
#include "board/objects/media/slider_ctrl.h"

namespace {

// A white bar with a one-pixel gray outline; each caller sets its rect and z value.
QGraphicsRectItem* makeBar(QGraphicsItem* parent) {
  auto* bar = new QGraphicsRectItem(parent);
  bar->setBrush(QBrush(Qt::white, Qt::SolidPattern));
  bar->setPen(QPen(QBrush(Qt::gray), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  return bar;
}

// A template so one function wires the buttons to either VideoObject::clicked or
// FlashObject::clicked; a button's id is its index plus one, so the order of spec decides the id
// each click sends: Play 1, Pause 2, Stop 3.
template <typename Owner>
void makePlayButtons(Owner* owner, GraphicsButton* (&buttons)[3]) {
  const struct {
    int textId;
    const char* text;
    const char* picture;
  } spec[3] = {
      {242, "Play", ":/UI/editIcon/audio_play.png"},
      {243, "Pause", ":/UI/editIcon/audio_pause.png"},
      {244, "Stop", ":/UI/editIcon/audio_stop.png"},
  };
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new GraphicsButton(translateText(spec[i].textId, QString::fromLatin1(spec[i].text)), i + 1, owner);
    buttons[i]->setPixmap(QPixmap(QString::fromLatin1(spec[i].picture)));
    QObject::connect(buttons[i], &GraphicsButton::clicked, owner, &Owner::clicked);
  }
}

// A null picture draws nothing; save and restore keep the smooth-transform hint out of
// BaseObject::paint.
void paintPlaceholder(QPainter* painter, const QRect& target, const QPixmap& picture) {
  if (picture.isNull()) return;
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawPixmap(target, picture);
  painter->restore();
}

}  // namespace

// --- VideoObject -------------------------------------------------------------------

VideoObject::VideoObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(VideoObjectType);
  m_videoItem = new QGraphicsVideoItem(this);
  // The player has no QObject parent, so the destructor deletes it; VideoSurface mode lets it draw
  // into the video item set as its output next.
  m_player = new QMediaPlayer(nullptr, QMediaPlayer::VideoSurface);
  m_player->setVideoOutput(m_videoItem);
  makePlayButtons(this, m_buttons);
  m_slider = new SliderCtrl(1, this);
  connect(m_slider, &SliderCtrl::sliderChanged, this, &VideoObject::sliderChanged);
  connect(m_player, &QMediaPlayer::durationChanged, this, &VideoObject::durationChanged);
  connect(m_player, &QMediaPlayer::positionChanged, this, &VideoObject::positionChanged);
  // The first frame sizes the item; a playing video tells its position
  // about once a second.
  connect(m_videoItem, &QGraphicsVideoItem::nativeSizeChanged, this, &BaseObject::contentArrived);
  connect(m_player, &QMediaPlayer::positionChanged, this, &BaseObject::contentArrived);
  m_barRect = makeBar(this);
  // The bar lies under the buttons and the slider.
  m_barRect->setZValue(-0.5);
  // The video item at -1 lies below the bar at -0.5, and the buttons and slider at the default 0
  // lie above both.
  m_videoItem->setZValue(-1);
  // The controls start hidden; itemChange shows them only while the object is selected.
  for (GraphicsButton* b : m_buttons) b->setVisible(false);
  m_slider->setVisible(false);
  m_barRect->setVisible(false);
}

VideoObject::~VideoObject() {
  // Disconnecting first keeps stop() and the player's deletion from calling slots of an object
  // that is being destroyed.
  m_player->disconnect(this);
  m_videoItem->disconnect(this);
  m_player->stop();
  delete m_player;
  for (GraphicsButton* b : m_buttons) delete b;
}

// The player opens the file by name, on its own time and thread: it gets
// only a name that holds a regular file, never a pipe it would wait on.
static QMediaContent playable(const QString& path) {
  if (!isRegularFile(path, FileCaps::kEmbedded)) return QMediaContent();
  return QMediaContent(QUrl::fromLocalFile(path));
}

// Ids 1 to 3 map to m_buttons[0] to m_buttons[2]; any other id, 0 or 4 for example, gives null.
GraphicsButton* VideoObject::button(int id) const { return id >= 1 && id <= 3 ? m_buttons[id - 1] : nullptr; }

void VideoObject::setFile(const QString& path) {
  m_filePath = path;
  allowEmbedding(path);
  m_player->setMedia(playable(path));
}

void VideoObject::play() {
  // Once a clip has played to its end (or stopped on a stream error) the
  // player's picture sink is not started again by a second play: the stream
  // stops with an internal data stream error and no frame comes, whether or
  // not the clip has sound. The file is given to the player afresh instead.
  const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
  // The file is given again only when a path is known and the status is EndOfMedia or
  // InvalidMedia; a paused or stopped clip plays on without this.
  if (!m_filePath.isEmpty() && (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia))
    m_player->setMedia(playable(m_filePath));
  m_player->play();
}
void VideoObject::pause() { m_player->pause(); }
void VideoObject::stop() { m_player->stop(); }

void VideoObject::clicked(int id) {
  switch (id) {
    case 1: play(); break;
    case 2: pause(); break;
    case 3: stop(); break;
    default: break;
  }
}

// A negative duration clamps to 0, so the range is never inverted: -1 gives 0 to 0.
void VideoObject::durationChanged(qint64 duration) { m_slider->setRange(0, double(qMax<qint64>(0, duration))); }

void VideoObject::positionChanged(qint64 position) { m_slider->setValue(double(position)); }

void VideoObject::sliderChanged(int id, double value) {
  // Only slider 1, the one the constructor makes, seeks; NaN, infinities and negative values are
  // dropped so the cast to qint64 stays defined, and 1500.7 seeks to 1500.
  if (id == 1 && std::isfinite(value) && value >= 0) m_player->setPosition(qint64(value));
}

void VideoObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*) {
  // Any state other than playing, paused or stopped alike, goes to play(), which also reloads a
  // clip that has ended.
  if (m_player->state() == QMediaPlayer::PlayingState) {
    pause();
  } else {
    play();
  }
}

QVariant VideoObject::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSelectedHasChanged) {
    // For ItemSelectedHasChanged the value holds the new selection state.
    const bool shown = value.toBool();
    for (GraphicsButton* b : m_buttons) b->setVisible(shown);
    m_barRect->setVisible(shown);
    m_slider->setVisible(shown);
  }
  return BaseObject::itemChange(change, value);
}

void VideoObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  m_videoItem->setPos(rect.x(), rect.y());
  m_videoItem->setSize(rect.size());
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  // The bar is 30 high along the bottom of the rect; the buttons sit 31 apart from 5 pixels in,
  // and the slider starts 102 further in. For a rect 400 wide at x 0, buttons lie at 5, 36 and 67,
  // and the slider at 107 is 280 wide, ending at 387.
  const int by = heldPixel(rect.y() + rect.height() - 30);
  m_barRect->setRect(QRectF(rect.x(), by, rect.width() - 1, 30));
  const int bx = heldPixel(rect.x() + 5);
  for (int i = 0; i < 3; ++i) m_buttons[i]->setPos(bx + 31 * i, by + 1);
  m_slider->setRect(QRectF(bx + 102, by + 3, rect.width() - 120, 24));
  BaseObject::setRect(rect);
}

void VideoObject::write(QDataStream& s) const {
  BaseObject::write(s);
  // read expects the same order: a bool, then the file only when it is true.
  writeEmbeddedFileWithFlag(s, m_filePath);
}

bool VideoObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  bool hasFile = false;
  // A false flag means no file follows, and the object keeps none.
  if (!readValue(s, hasFile)) return false;
  if (hasFile) {
    QString restored;
    // A failed read of the file fails the whole record; an empty name leaves the object without a
    // file.
    if (!readOwnedFile(s, restored)) return false;
    if (!restored.isEmpty()) {
      // Shows the first frame, paused.
      setFile(restored);
      play();
      m_player->setPosition(1);
      pause();
    }
  }
  // This runs whether or not a file came, so the children always follow the rect BaseObject::read
  // restored.
  setRect(m_rect);
  return true;
}

void VideoObject::scaleItem(double sx, double sy) {
  QRectF resized;
  // When mediaResizedRect refuses the scale, the rect stays as it is.
  if (mediaResizedRect(m_rect, sx, sy, resized)) setRect(resized);
}

void VideoObject::scaleItemAt(const QPointF&, double sx, double sy) { scaleItem(sx, sy); }

void VideoObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  mediaDragStep(this, pressedHandle, event);
}

QPainterPath VideoObject::shape() const { return mediaShape(this); }

void VideoObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  paintPlaceholder(painter, pixelRect(m_rect), videoPagePicture());
  BaseObject::paint(painter, option, widget);
}

// --- FlashObject --------------------------------------------------------------------

FlashObject::FlashObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(FlashObjectType);
  m_webView = new GraphicsWebView(this);
  // The view keeps the size setRect gives it instead of growing to its page's content.
  m_webView->setResizesToContents(false);
  m_webView->setFlag(QGraphicsItem::ItemIsSelectable, true);
  m_webView->setFlag(QGraphicsItem::ItemIsFocusable, true);
  QWebSettings* s = m_webView->settings();
  // Script lets pause() call the page's stop(), and plugins let the embed element play the file.
  s->setAttribute(QWebSettings::JavascriptEnabled, true);
  s->setAttribute(QWebSettings::PluginsEnabled, true);
  s->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
  s->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
  makePlayButtons(this, m_buttons);
  m_barRect = makeBar(this);
  m_barRect->setZValue(-0.5);
}

FlashObject::~FlashObject() {
  // The movie stops before its view goes.
  m_webView->setHtml(QStringLiteral("flash"), QUrl());
  delete m_webView;
  for (GraphicsButton* b : m_buttons) delete b;
}

GraphicsButton* FlashObject::button(int id) const { return id >= 1 && id <= 3 ? m_buttons[id - 1] : nullptr; }

// toHtmlEscaped leaves the apostrophe alone, so it is replaced with &#39; by hand: src stands in
// single quotes in the page.
QString FlashObject::embedPage(const QString& path) {
  QString src;
  if (!path.isEmpty()) {
    src = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded))
              .toHtmlEscaped()
              .replace(QLatin1Char('\''), QLatin1String("&#39;"));
  }
  return QStringLiteral(
             "<body style='overflow-y: hidden'><embed id='flash' src='%1' quality=high width=100% height=100% "
             "wmode=transparent type='application/x-shockwave-flash' ></embed></body><style type='text/css'>html, "
             "body {margin:0; padding:0; overflow-x: hidden; overflow-y: hidden;}</style><script "
             "language='JavaScript'>function stop(){flash.StopPlay();}function play(){flash.Play();}</script>")
      .arg(src);
}

void FlashObject::setFile(const QString& path) {
  m_filePath = path;
  allowEmbedding(path);
}

void FlashObject::play() {
  // The page is built anew on each play, so play starts the movie from its beginning instead of
  // resuming it.
  m_webView->setHtml(embedPage(m_filePath), QUrl());
  m_webView->setVisible(true);
  update();
}

// The page's stop() calls StopPlay on the embed; the view stays visible, so isPlaying still
// reports true.
void FlashObject::pause() { m_webView->page()->mainFrame()->evaluateJavaScript(QStringLiteral("stop()")); }

void FlashObject::stop() {
  // The page without a movie replaces the old one and the view is hidden, so paint shows the
  // placeholder.
  m_webView->setHtml(embedPage(QString()), QUrl());
  m_webView->setVisible(false);
  update();
}

// Visibility stands for playing: it is true from construction and after play or pause, and false
// only after stop.
bool FlashObject::isPlaying() const { return m_webView->isVisibleTo(this); }

void FlashObject::clicked(int id) {
  switch (id) {
    case 1: play(); break;
    case 2: pause(); break;
    case 3: stop(); break;
    default: break;
  }
}

void FlashObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  const int top = heldPixel(rect.y());
  // The bar is 30 high along the top; the buttons start 100 left of the right edge, so for a rect
  // 400 wide at x 0 they lie at 300, 331 and 362, and the view below gets the height minus 31,
  // never below 0.
  m_barRect->setRect(QRectF(rect.x(), top, rect.width() - 1, 30));
  const int bx = heldPixel(rect.width() + rect.x() - 100);
  const int by = top + 1;
  for (int i = 0; i < 3; ++i) m_buttons[i]->setPos(bx + 31 * i, by);
  m_webView->setPos(rect.x(), rect.y() + 30);
  m_webView->resize(rect.width(), qMax(0.0, rect.height() - 31));
  BaseObject::setRect(rect);
}

void FlashObject::write(QDataStream& s) const {
  BaseObject::write(s);
  writeEmbeddedFileWithFlag(s, m_filePath);
}

bool FlashObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  bool hasFile = false;
  if (!readValue(s, hasFile)) return false;
  if (hasFile) {
    QString restored;
    if (!readOwnedFile(s, restored)) return false;
    if (!restored.isEmpty()) m_filePath = restored;
    // stop() runs whenever the flag is set, even with an empty name, so a restored object shows
    // its placeholder until play.
    stop();
  }
  setRect(m_rect);
  return true;
}

void FlashObject::scaleItem(double sx, double sy) {
  QRectF resized;
  if (mediaResizedRect(m_rect, sx, sy, resized)) setRect(resized);
}

void FlashObject::scaleItemAt(const QPointF&, double sx, double sy) { scaleItem(sx, sy); }

void FlashObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  mediaDragStep(this, pressedHandle, event);
}

QPainterPath FlashObject::shape() const { return mediaShape(this); }

void FlashObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  // The placeholder is drawn only while the view is hidden, that is after stop.
  if (!m_webView->isVisibleTo(this)) paintPlaceholder(painter, pixelRect(m_rect), flashPagePicture());
  BaseObject::paint(painter, option, widget);
}
