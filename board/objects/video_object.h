// Video and Flash objects: a media file shown in the object's rect, with
// play, pause and stop buttons; the file travels in the record.
#pragma once

#include <QMediaPlayer>
#include <QString>

#include "board/objects/base_object.h"

class GraphicsButton;
class GraphicsWebView;
class QGraphicsRectItem;
class QGraphicsVideoItem;
class SliderCtrl;

class VideoObject : public BaseObject {
  Q_OBJECT

 public:
  explicit VideoObject(QGraphicsItem* parent = nullptr);
  ~VideoObject() override;

  // A file chosen on this machine (or restored): it may be embedded when
  // the object is written (see allowEmbedding).
  void setFile(const QString& path);
  QString filePath() const { return m_filePath; }
  void play();
  void pause();
  void stop();

  QMediaPlayer* player() const { return m_player; }
  QGraphicsVideoItem* videoItem() const { return m_videoItem; }
  GraphicsButton* button(int id) const;
  SliderCtrl* slider() const { return m_slider; }
  QGraphicsRectItem* bar() const { return m_barRect; }

  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  void scaleItem(double sx, double sy) override;
  void scaleItemAt(const QPointF& centre, double sx, double sy) override;
  void scaleItemAtScene(const QPointF& centre, double sx, double sy) override { resizeAtScene(centre, sx, sy); }

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 public slots:
  void clicked(int id);
  void durationChanged(qint64 duration);
  void positionChanged(qint64 position);
  void sliderChanged(int id, double value);

 protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  QGraphicsVideoItem* m_videoItem = nullptr;  // child item
  QMediaPlayer* m_player = nullptr;           // owned
  QString m_filePath;
  GraphicsButton* m_buttons[3] = {};
  SliderCtrl* m_slider = nullptr;
  QGraphicsRectItem* m_barRect = nullptr;
};

class FlashObject : public BaseObject {
  Q_OBJECT

 public:
  explicit FlashObject(QGraphicsItem* parent = nullptr);
  ~FlashObject() override;

  // A file chosen on this machine (or restored): it may be embedded when
  // the object is written (see allowEmbedding).
  void setFile(const QString& path);
  QString filePath() const { return m_filePath; }
  void play();
  void pause();
  void stop();
  bool isPlaying() const;

  GraphicsWebView* webView() const { return m_webView; }
  GraphicsButton* button(int id) const;

  // The page that embeds the movie: the file goes in as an encoded file URL,
  // HTML-escaped, so no file name can add markup or script. An empty path
  // gives the page without a movie.
  static QString embedPage(const QString& path);

  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;
  void scaleItem(double sx, double sy) override;
  void scaleItemAt(const QPointF& centre, double sx, double sy) override;
  void scaleItemAtScene(const QPointF& centre, double sx, double sy) override { resizeAtScene(centre, sx, sy); }

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 public slots:
  void clicked(int id);

 protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  GraphicsWebView* m_webView = nullptr;  // child item, owned
  QString m_filePath;
  GraphicsButton* m_buttons[3] = {};
  QGraphicsRectItem* m_barRect = nullptr;
};
