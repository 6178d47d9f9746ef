#include "board/objects/url_object.h"

#include <QBrush>
#include <QFileInfo>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/local_file_reply.h"
#include "board/objects/media/media_rules.h"

namespace {

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A local page larger than this is no lesson page: it is not loaded.
constexpr qint64 kLargestLocalPage = 64 * 1024 * 1024;

// All the local files one page reads together: a page naming one large file
// in a thousand frames or pictures reads no more than this.
constexpr qint64 kLocalReadBudget = 2 * kLargestLocalPage;

// A "file:" address of a regular, readable file on this machine; a file on
// another host, a folder or a device is none.
QUrl localFileUrl(const QUrl& url) {
  if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) return QUrl();
  const QFileInfo file(url.toLocalFile());
  if (!file.isAbsolute() || !file.isFile() || !file.isReadable() || file.size() > kLargestLocalPage) return QUrl();
  return url;
}

// An address whose content the engine has at hand: nothing is read or sent.
bool staysInside(const QUrl& url) {
  const QString scheme = url.scheme();
  return scheme == QLatin1String("data") || scheme == QLatin1String("about");
}

// Scripts and media run only in a page from the web. Media elements load
// outside the page's access manager, so a local page has none.
void allowActiveContent(QWebSettings* s, bool on) {
  s->setAttribute(QWebSettings::JavascriptEnabled, on);
  s->setAttribute(QWebSettings::JavascriptCanOpenWindows, on);
  s->setAttribute(QWebSettings::MediaEnabled, on);
}

// Scripts run only while the frame shows a page from the web. A local page
// may be anything that lies on the teacher's disk, or a page a document
// names: it is shown as it is, and nothing of it runs, reads anything but
// regular files of a page's size or reaches the network. The switch goes off
// before the frame leaves for anything but a web page (a web page being left
// for a local one, or the way back to a local page through the history) and
// is decided anew each time a page is committed to the frame, before its
// first script could run.
//
// Every request of the page passes its access manager: a "file:" address is
// read only as a bounded regular file, and while the frame shows a local page
// (or nothing yet) only the loads the object starts itself reach anything but
// local files. Those are marked (ownLoad) so they are told apart from what
// the page asks for, a refresh or a frame's redirect to the web.
class GuardedPage : public QWebPage {
 public:
  explicit GuardedPage(QObject* parent);
  ~GuardedPage() override;

  // Runs `load` as a load of the object's own: its navigation of the frame
  // is accepted and its request may leave a local page.
  template <typename Load>
  void ownLoad(Load&& load) {
    m_own = true;
    load();
    m_own = false;
  }

  // Whether the page may send `request` to anything but a local file.
  bool mayReach(const QNetworkRequest& request) const {
    if (staysInside(request.url())) return true;
    if (showsWebPage()) return true;
    return m_ownUnderway && request.originatingObject() == mainFrame() &&
           request.url().adjusted(QUrl::RemoveFragment) == m_ownTarget;
  }

  // Counts `bytes` of a local file read for the page, unless they would take
  // it past its budget.
  bool chargeLocalRead(qint64 bytes) {
    if (bytes < 0 || bytes > kLocalReadBudget - m_localBytesRead) return false;
    m_localBytesRead += bytes;
    return true;
  }
  qint64 localBytesRead() const { return m_localBytesRead; }

 protected:
  bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override {
    // A clicked link is handed to the object here (it is refused, and the
    // object loads it as its own).
    if (!QWebPage::acceptNavigationRequest(frame, request, type)) return false;
    const QUrl target = request.url();
    if (frame == mainFrame() && (m_own || m_ownUnderway)) {
      // The object's own load, or a redirect on its way.
      m_ownUnderway = true;
      m_ownTarget = target.adjusted(QUrl::RemoveFragment);
    } else if (!showsWebPage() && !staysInside(target) && localFileUrl(target).isEmpty()) {
      // What a local page opens by itself: only another local page, and not
      // one the access manager would refuse, whose error page would take
      // its place.
      return false;
    }
    if (frame == mainFrame()) {
      if (!isWebAddress(target)) allowActiveContent(settings(), false);
      m_localBytesRead = 0;  // a new page
    }
    return true;
  }

 private:
  bool showsWebPage() const { return isWebAddress(mainFrame()->url()); }
  void settled() {
    m_ownUnderway = false;
    allowActiveContent(settings(), showsWebPage());
  }

  bool m_own = false;          // inside ownLoad
  bool m_ownUnderway = false;  // the object's own load until it is committed or ends
  QUrl m_ownTarget;
  qint64 m_localBytesRead = 0;  // since the main frame last set out for a page
};

// The page's access manager: every request the page makes passes here.
class GuardedAccess : public QNetworkAccessManager {
 public:
  explicit GuardedAccess(GuardedPage* page) : QNetworkAccessManager(page), m_page(page) {}

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* data) override {
    if (request.url().scheme() == QLatin1String("file"))
      return new LocalFileReply(request, operation, kLargestLocalPage, this,
                                [page = m_page](qint64 bytes) { return page->chargeLocalRead(bytes); });
    if (!m_page->mayReach(request))
      return LocalFileReply::refused(request, operation, QNetworkReply::ContentAccessDenied, this);
    return QNetworkAccessManager::createRequest(operation, request, data);
  }

 private:
  GuardedPage* m_page;
};

GuardedPage::GuardedPage(QObject* parent) : QWebPage(parent) {
  setNetworkAccessManager(new GuardedAccess(this));
  QWebSettings* s = settings();
  allowActiveContent(s, false);
  for (QWebSettings::WebAttribute a :
       {QWebSettings::JavaEnabled, QWebSettings::PluginsEnabled, QWebSettings::DeveloperExtrasEnabled,
        QWebSettings::JavascriptCanAccessClipboard, QWebSettings::JavascriptCanCloseWindows,
        QWebSettings::LocalContentCanAccessFileUrls, QWebSettings::LocalContentCanAccessRemoteUrls,
        QWebSettings::AllowRunningInsecureContent, QWebSettings::DnsPrefetchEnabled,
        QWebSettings::HyperlinkAuditingEnabled})
    s->setAttribute(a, false);
  s->setAttribute(QWebSettings::WebSecurityEnabled, true);
  connect(mainFrame(), &QWebFrame::urlChanged, this, [this] { settled(); });
  // A load that failed leaves the page it started from.
  connect(this, &QWebPage::loadFinished, this, [this] { settled(); });
}

GuardedPage::~GuardedPage() {
  // The engine ends a load that is under way while QWebPage is torn down,
  // after this part of the page is gone: nothing of it may hear that.
  disconnect(this, &QWebPage::loadFinished, this, nullptr);
  disconnect(mainFrame(), &QWebFrame::urlChanged, this, nullptr);
}

GuardedPage* guardedPage(GraphicsWebView* view) { return static_cast<GuardedPage*>(view->page()); }

}  // namespace

UrlObject::UrlObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(UrlObjectType);
  m_webView = new GraphicsWebView(this);
  m_webView->setPage(new GuardedPage(m_webView));
  m_webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
  connect(m_webView->page(), &QWebPage::linkClicked, this, &UrlObject::linkClicked);
  connect(m_webView, &QGraphicsWebView::loadFinished, this, &BaseObject::contentArrived);
  m_webView->setFlag(QGraphicsItem::ItemIsSelectable, true);
  m_webView->setFlag(QGraphicsItem::ItemIsFocusable, true);

  m_barRect = new QGraphicsRectItem(this);
  m_barRect->setBrush(QBrush(Qt::white, Qt::SolidPattern));
  m_barRect->setPen(QPen(QBrush(Qt::gray), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));

  const struct {
    GraphicsButton** button;
    int id;
    const char* tip;
    const char* picture;
  } buttons[] = {
      {&m_reloadButton, 1, "Reload", ":/UI/Icon/web_refresh.png"},
      {&m_backButton, 2, "Back", ":/UI/Icon/web_back.png"},
      {&m_forwardButton, 3, "Forward", ":/UI/Icon/web_forward.png"},
  };
  for (const auto& b : buttons) {
    *b.button = new GraphicsButton(QString::fromLatin1(b.tip), b.id, this);
    // The pictures are drawn larger than the bar: each button is a square of
    // 24 pixels, all of it a button, so the three sit side by side in the bar.
    (*b.button)->setPixmap(QPixmap(QString::fromLatin1(b.picture))
                               .scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    (*b.button)->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    connect(*b.button, &GraphicsButton::clicked, this, &UrlObject::clicked);
  }
}

UrlObject::~UrlObject() {
  // The page ends its load when the view goes with the item tree, after this
  // object is no longer a BaseObject: nothing of the view may reach it then.
  m_webView->disconnect(this);
  // The buttons are QObjects without a parent: child items, deleted here
  // before the item tree goes, so no signal reaches a half-destroyed object.
  delete m_reloadButton;
  delete m_backButton;
  delete m_forwardButton;
}

GraphicsButton* UrlObject::button(int id) const {
  switch (id) {
    case 1: return m_reloadButton;
    case 2: return m_backButton;
    case 3: return m_forwardButton;
    default: return nullptr;
  }
}

QUrl UrlObject::loadableUrl(const QString& address) {
  const QString trimmed = address.trimmed();
  if (trimmed.isEmpty()) return QUrl();
  if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
    return localFileUrl(QUrl(trimmed, QUrl::StrictMode));
  const QUrl url = QUrl::fromUserInput(trimmed);
  if (!url.isValid() || !isWebAddress(url) || url.host().isEmpty()) return QUrl();
  return url;
}

qint64 UrlObject::localBytesRead() const { return guardedPage(m_webView)->localBytesRead(); }

qint64 UrlObject::localReadBudget() { return kLocalReadBudget; }

void UrlObject::load(const QString& address) {
  const QUrl url = loadableUrl(address);
  if (url.isEmpty()) return;
  m_loadedUrl = url;
  guardedPage(m_webView)->ownLoad([&] { m_webView->load(url); });
}

void UrlObject::setUrl(const QString& address) {
  m_url = address;
  load(address);
}

void UrlObject::clicked(int id) {
  switch (id) {
    case 1:
      if (!m_loadedUrl.isEmpty()) guardedPage(m_webView)->ownLoad([&] { m_webView->reload(); });
      break;
    case 2: guardedPage(m_webView)->ownLoad([&] { m_webView->back(); }); break;
    case 3: guardedPage(m_webView)->ownLoad([&] { m_webView->forward(); }); break;
    default: break;
  }
}

void UrlObject::linkClicked(const QUrl& link) {
  // A link to anything but a web page is neither followed nor stored.
  const QString text = link.toString();
  if (loadableUrl(text).isEmpty()) return;
  m_url = text;
  load(text);
}

void UrlObject::setRect(const QRectF& rect) {
  prepareGeometryChange();
  m_rect = rect;
  outlinePath = QPainterPath();
  outlinePath.addRect(rect);
  const int top = heldPixel(rect.y());
  m_barRect->setRect(QRectF(rect.x(), top, rect.width() - 1, 28));
  const int bx = heldPixel(rect.width() + rect.x() - 100);
  const int by = top + 3;
  m_reloadButton->setPos(bx, by);
  m_backButton->setPos(bx + 26, by);
  m_forwardButton->setPos(bx + 52, by);
  m_webView->setPos(rect.x(), rect.y() + 28);
  m_webView->resize(rect.width(), qMax(0.0, rect.height() - 28));
  BaseObject::setRect(rect);
}

void UrlObject::write(QDataStream& s) const {
  BaseObject::write(s);
  writeString(s, m_url, StreamLimits::kMaxStringChars,
              [] { return translateText(699, QStringLiteral("Characters of one web address")); });
}

bool UrlObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  QString address;
  if (!readString(s, address)) return false;
  setRect(m_rect);
  m_url = address;
  load(address);
  return true;
}

void UrlObject::scaleItem(double sx, double sy) {
  QRectF resized;
  if (mediaResizedRect(m_rect, sx, sy, resized)) setRect(resized);
}

void UrlObject::scaleItemAt(const QPointF&, double sx, double sy) { scaleItem(sx, sy); }

void UrlObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!pressed) return;
  mediaDragStep(this, pressedHandle, event);
}

QPainterPath UrlObject::shape() const { return mediaShape(this); }

void UrlObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  const QPixmap& placeholder = flashPagePicture();
  if (!placeholder.isNull()) {
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(pixelRect(m_rect), placeholder);
    painter->restore();
  }
  BaseObject::paint(painter, option, widget);
}
