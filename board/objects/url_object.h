// UrlObject: a live web page inside a board object, under a bar with reload,
// back and forward buttons. Only http and https addresses and "file:"
// addresses of local files are ever loaded; a local page is shown with its
// scripts and media off, and what it loads by itself is read only from
// regular files of a page's size, together no more than twice that, never
// from the network. Any other address (a record may carry "javascript:") is
// kept and written back, but shows nothing.
#pragma once

#include <QString>
#include <QUrl>

#include "board/objects/base_object.h"

class GraphicsButton;
class GraphicsWebView;
class QGraphicsRectItem;

class UrlObject : public BaseObject {
  Q_OBJECT

 public:
  explicit UrlObject(QGraphicsItem* parent = nullptr);
  ~UrlObject() override;

  void setUrl(const QString& address);
  QString url() const { return m_url; }
  // The address last handed to the web view; empty when nothing was loaded.
  QUrl loadedUrl() const { return m_loadedUrl; }
  GraphicsWebView* webView() const { return m_webView; }
  GraphicsButton* button(int id) const;

  // The web address an address loads as, or an empty URL when it may not be
  // loaded: any scheme but http, https and file, and a "file:" address that
  // names no regular readable file of this machine or a huge one.
  static QUrl loadableUrl(const QString& address);

  // Bytes of local files the page shown has read so far, its own included.
  qint64 localBytesRead() const;
  // What they may come to, however many frames and pictures name them.
  static qint64 localReadBudget();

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
  void linkClicked(const QUrl& link);

 protected:
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void load(const QString& address);

  GraphicsWebView* m_webView = nullptr;  // child items, deleted with the object
  QString m_url;
  GraphicsButton* m_reloadButton = nullptr;
  GraphicsButton* m_backButton = nullptr;
  GraphicsButton* m_forwardButton = nullptr;
  QGraphicsRectItem* m_barRect = nullptr;
  QUrl m_loadedUrl;
};
