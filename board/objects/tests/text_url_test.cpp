#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <functional>
#include <memory>
#include <vector>

#include "board/objects/board_globals.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/objects/tests/media_test_util.h"
#include "testing/support/loopback_http.h"
#include "testing/support/timing.h"

using mediatest::roundTrip;

namespace {

TEST(TextObject, GrowsAndShrinksWithItsText) {
  TextObject text;
  text.setRect(QRectF(40, 50, 10, 10));
  text.setHtml(QStringLiteral("<p>short</p>"));
  const QRectF small = text.rect();
  EXPECT_EQ(small.topLeft(), QPointF(40, 50));
  EXPECT_NEAR(small.width(), text.document()->idealWidth() + 2, 1.0);

  QTextCursor cursor(text.document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral(" and a much longer line of text"));
  const QRectF grown = text.rect();
  EXPECT_GT(grown.width(), small.width() + 50);
  EXPECT_EQ(grown.size(), text.textItem()->boundingRect().size());
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("second"));
  EXPECT_GT(text.rect().height(), grown.height());

  cursor.select(QTextCursor::Document);
  cursor.insertText(QStringLiteral("x"));
  EXPECT_LT(text.rect().width(), small.width());
  EXPECT_EQ(text.rect().topLeft(), QPointF(40, 50));
}

TEST(TextObject, NarrowRectWrapsUntilTheNextChange) {
  TextObject text;
  text.setHtml(QStringLiteral("one two three four five six"));
  const double lineHeight = text.rect().height();
  text.setRect(QRectF(text.rect().topLeft(), QSizeF(60, lineHeight)));
  EXPECT_GT(text.textItem()->boundingRect().height(), lineHeight * 2);
  QTextCursor(text.document()).insertText(QStringLiteral("0 "));
  EXPECT_NEAR(text.rect().height(), lineHeight, 1.0);
}

TEST(TextObject, SetDocumentTakesACopyAndFollowsIt) {
  QTextDocument source;
  source.setPlainText(QStringLiteral("from the input window"));
  TextObject text;
  text.setDocument(&source);
  EXPECT_NE(text.document(), &source);
  EXPECT_EQ(text.document()->toPlainText(), source.toPlainText());
  const double w = text.rect().width();
  source.setPlainText(QStringLiteral("x"));  // the caller's copy is the caller's
  EXPECT_EQ(text.rect().width(), w);
  QTextCursor(text.document()).insertText(QStringLiteral("more words in front "));
  EXPECT_GT(text.rect().width(), w);
}

TEST(TextObject, LoadFileTakesRichOrPlainText) {
  QTemporaryDir dir;
  const QString html = dir.filePath(QStringLiteral("a.html"));
  const QString plain = dir.filePath(QStringLiteral("b.txt"));
  QFile f(html);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><head><meta charset='utf-8'></head><body><b>\xe4\xbd\xa0\xe5\xa5\xbd</b></body></html>");
  f.close();
  QFile g(plain);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("1 < 2 is plain");
  g.close();

  TextObject text;
  EXPECT_TRUE(text.loadFile(html));
  EXPECT_EQ(text.document()->toPlainText(), QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
  EXPECT_GT(text.rect().width(), 0);
  EXPECT_TRUE(text.loadFile(plain));
  EXPECT_EQ(text.document()->toPlainText(), QStringLiteral("1 < 2 is plain"));
  const QString before = text.document()->toHtml();
  EXPECT_FALSE(text.loadFile(dir.filePath(QStringLiteral("missing.html"))));
  EXPECT_EQ(text.document()->toHtml(), before);
}

TEST(TextObject, DoubleClickAsksForTheEditor) {
  QGraphicsScene scene;
  auto* text = new TextObject;
  scene.addItem(text);
  text->setHtml(QStringLiteral("edit me"));
  QSignalSpy spy(text, &TextObject::changeText);
  QGraphicsSceneMouseEvent e(QEvent::GraphicsSceneMouseDoubleClick);
  e.setButton(Qt::LeftButton);
  scene.sendEvent(text, &e);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<QTextDocument*>(), text->document());
}

TEST(TextAndLinkerObjects, RoundTripsKeepTextRectAndFont) {
  TextObject text;
  text.setRect(QRectF(5, 6, 0, 0));
  text.setHtml(QStringLiteral("<p>Hello <i>board</i></p>"));
  auto r = roundTrip(&text);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* t = static_cast<TextObject*>(r.copy.get());
  EXPECT_EQ(t->rect(), text.rect());
  EXPECT_EQ(t->document()->toPlainText(), QStringLiteral("Hello board"));

  LinkerObject link;
  link.setLinkerType(LinkerWeb);
  link.setLinker(QStringLiteral("http://127.0.0.1/"));
  link.setHtml(QStringLiteral("http://127.0.0.1/"));
  EXPECT_TRUE(link.font().underline());
  const double linkWidth = link.rect().width();
  QTextCursor(link.document()).insertText(QStringLiteral("see "));
  EXPECT_GT(link.rect().width(), linkWidth);  // links grow with their text too
  auto l = roundTrip(&link);
  ASSERT_TRUE(l.copy);
  EXPECT_EQ(l.first, l.second);
  auto* lc = static_cast<LinkerObject*>(l.copy.get());
  EXPECT_EQ(lc->objectType(), LinkerObjectType);
  EXPECT_EQ(lc->font().pixelSize(), 20);
  EXPECT_TRUE(lc->font().underline());
  EXPECT_EQ(lc->linker(), link.linker());
}

// --- Web addresses ------------------------------------------------------------------------

TEST(UrlObject, LoadsOnlyWebAddresses) {
  struct Case {
    const char* address;
    bool loads;
  };
  const Case cases[] = {
      {"http://127.0.0.1:9/page", true},
      {"https://127.0.0.1/", true},
      {"HTTP://127.0.0.1/", true},
      {"javascript:alert(1)", false},
      {"/etc/passwd", false},
      {"data:text/html,<script>1</script>", false},
      {"ftp://127.0.0.1/", false},
      {"", false},
  };
  for (const Case& c : cases) {
    UrlObject url;
    url.setUrl(QString::fromUtf8(c.address));
    EXPECT_EQ(url.url(), QString::fromUtf8(c.address));
    EXPECT_EQ(!url.loadedUrl().isEmpty(), c.loads) << c.address;
  }
  UrlObject url;
  const QWebSettings* s = url.webView()->settings();
  for (QWebSettings::WebAttribute off :
       {QWebSettings::PluginsEnabled, QWebSettings::DeveloperExtrasEnabled, QWebSettings::JavaEnabled,
        QWebSettings::JavascriptEnabled, QWebSettings::LocalContentCanAccessFileUrls,
        QWebSettings::LocalContentCanAccessRemoteUrls})
    EXPECT_FALSE(s->testAttribute(off)) << off;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QString local(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

TEST(UrlObject, LocalFilesLoadWhereverTheyLie) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  writeFile(root + "/lesson.html", "<p>lesson</p>");
  ASSERT_TRUE(QDir(root).mkpath("unit/pages"));
  writeFile(root + "/unit/pages/2.htm", "<p>below</p>");
  ASSERT_TRUE(QFile::link(root + "/lesson.html", root + "/link.html"));
  ASSERT_TRUE(QDir(root).mkpath("folder.html"));
  writeFile(root + "/locked.html", "<p>locked</p>");
  QFile(root + "/locked.html").setPermissions(QFileDevice::WriteOwner);
  const bool lockedReadable = QFileInfo(root + "/locked.html").isReadable();  // root reads anything
  {
    // Larger than any lesson page: a record may name a disk image.
    QFile huge(root + "/huge.html");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(64 * 1024 * 1024 + 1));
  }
  const struct {
    QString address;
    bool loads;
  } cases[] = {
      {local(root + "/lesson.html"), true},
      {local(root + "/lesson.html") + "#part", true},
      {"  " + local(root + "/lesson.html") + " ", true},
      {local(root + "/unit/../lesson.html"), true},
      {local(root + "/unit/pages/2.htm"), true},
      {local(root + "/link.html"), true},
      {QStringLiteral("FILE://") + root + "/lesson.html", true},
      {local(root + "/folder.html"), false},
      {local(root + "/missing.html"), false},
      {local(root + "/locked.html"), lockedReadable},
      {local(root + "/huge.html"), false},
      {local(root), false},
      {"file:///dev/zero", false},  // endless
      {"file://otherhost" + root + "/lesson.html", false},
      {root + "/lesson.html", false},  // a bare path is no address
      {"file:lesson.html", false},
  };
  for (const auto& c : cases) {
    UrlObject url;
    url.setUrl(c.address);
    EXPECT_EQ(url.url(), c.address);
    EXPECT_EQ(!url.loadedUrl().isEmpty(), c.loads) << c.address.toStdString();
  }

  // Read back from a document, the page loads again.
  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  url.setUrl(local(root + "/lesson.html"));
  auto r = roundTrip(&url);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  EXPECT_EQ(static_cast<UrlObject*>(r.copy.get())->loadedUrl(), QUrl::fromLocalFile(root + "/lesson.html"));
}

// An http server on loopback serving one page; it keeps the path of every
// request it was sent.
class LoopbackSite : public testsupport::LoopbackHttp {
 public:
  explicit LoopbackSite(QByteArray page) : page_(std::move(page)) {}
  QStringList asked;

 protected:
  void answer(QTcpSocket* socket, const QString& path) override {
    asked << path;
    reply(socket, page_);
  }

 private:
  QByteArray page_;
};

bool waitFor(const std::function<bool()>& done) {
  return testsupport::PollUntil(done, testsupport::Scaled(60000),
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// What a page's script would do: say so in the page, read a file beside it
// and call home. The body's text tells whether it ran.
QByteArray scriptedPage(const QString& secret, const QString& home) {
  return QStringLiteral("<html><body><p id='said'>as written</p><script>"
                        "document.getElementById('said').textContent = 'script ran';"
                        "try { var x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
                        "  document.body.appendChild(document.createTextNode('read ' + x.responseText)); } catch (e) {}"
                        "new Image().src = '%2';"
                        "</script></body></html>")
      .arg(secret, home)
      .toUtf8();
}

TEST(UrlObject, ScriptsRunOnlyInPagesFromTheWeb) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  writeFile(dir.filePath("secret.txt"), "the answers");
  LoopbackSite site(scriptedPage(local(dir.filePath("secret.txt")), QStringLiteral("/home")));
  ASSERT_TRUE(site.isListening());
  // The same script in a local page, calling the same server.
  writeFile(dir.filePath("lesson.html"), scriptedPage(local(dir.filePath("secret.txt")), site.address("/leak")));

  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  QWebFrame* frame = url.webView()->page()->mainFrame();
  const QWebSettings* settings = url.webView()->settings();
  const auto shows = [&](const QString& text) { return frame->toPlainText().contains(text); };
  QSignalSpy loads(url.webView(), &QGraphicsWebView::loadFinished);

  // Typed, read back from a document, after a web page and back again
  // through the history, after a reload: the local page stays as written.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"typed", [&] { url.setUrl(local(dir.filePath("lesson.html"))); }},
      {"web page", [&] { url.linkClicked(QUrl(site.address("/web"))); }},
      {"back", [&] { url.clicked(2); }},
      {"forward", [&] { url.clicked(3); }},
      {"back again", [&] { url.clicked(2); }},
      {"reload", [&] { url.clicked(1); }},
  };
  for (const auto& [name, step] : steps) {
    const int before = loads.count();
    step();
    ASSERT_TRUE(waitFor([&] { return loads.count() > before; })) << name;
    const bool web = frame->url().scheme() == QLatin1String("http");
    if (web) {
      // The control: a web page's scripts run, and read nothing local.
      EXPECT_TRUE(waitFor([&] { return site.asked.contains(QStringLiteral("/home")); })) << name;
      EXPECT_TRUE(shows(QStringLiteral("script ran")) && !shows(QStringLiteral("as written"))) << name;
      EXPECT_TRUE(settings->testAttribute(QWebSettings::JavascriptEnabled)) << name;
    } else {
      EXPECT_TRUE(shows(QStringLiteral("as written")) && !shows(QStringLiteral("script ran")))
          << name << ": " << frame->toPlainText().toStdString();
      EXPECT_FALSE(settings->testAttribute(QWebSettings::JavascriptEnabled)) << name;
    }
    EXPECT_FALSE(shows(QStringLiteral("the answers"))) << name;
    for (const QString& path : site.asked) EXPECT_FALSE(path.startsWith(QLatin1String("/leak"))) << name;
  }
  EXPECT_EQ(url.url(), site.address("/web"));  // the last link followed

  // Read back from a document.
  UrlObject saved;
  saved.setRect(QRectF(0, 0, 800, 520));
  saved.setUrl(local(dir.filePath("lesson.html")));
  auto r = roundTrip(&saved);
  ASSERT_TRUE(r.copy);
  auto* read = static_cast<UrlObject*>(r.copy.get());
  QSignalSpy readLoads(read->webView(), &QGraphicsWebView::loadFinished);
  ASSERT_TRUE(waitFor([&] { return readLoads.count() > 0; }));
  const QString text = read->webView()->page()->mainFrame()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("as written")) && !text.contains(QStringLiteral("script ran")));
  for (const QString& path : site.asked) EXPECT_FALSE(path.startsWith(QLatin1String("/leak")));
}

TEST(UrlObject, HostileRecordIsKeptButNotLoaded) {
  UrlObject url;
  url.setRect(QRectF(0, 0, 400, 300));
  url.setUrl(QStringLiteral("javascript:document.title='x'"));
  auto r = roundTrip(&url);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* copy = static_cast<UrlObject*>(r.copy.get());
  EXPECT_EQ(copy->url(), QStringLiteral("javascript:document.title='x'"));
  EXPECT_TRUE(copy->loadedUrl().isEmpty());
  EXPECT_TRUE(copy->webView()->url().isEmpty());
}

TEST(UrlObject, ClickedLinksLoadInPlaceAndAreStored) {
  UrlObject url;
  url.setRect(QRectF(0, 0, 300, 200));
  url.setUrl(QStringLiteral("http://127.0.0.1:9/a"));
  url.linkClicked(QUrl(QStringLiteral("http://127.0.0.1:9/b")));
  EXPECT_EQ(url.url(), QStringLiteral("http://127.0.0.1:9/b"));
  EXPECT_EQ(url.loadedUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/b")));
  url.linkClicked(QUrl(QStringLiteral("javascript:alert(1)")));
  EXPECT_EQ(url.url(), QStringLiteral("http://127.0.0.1:9/b"));
  url.clicked(2);  // back with or without history: no crash
  url.clicked(99);
  auto r = roundTrip(&url);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  EXPECT_EQ(static_cast<UrlObject*>(r.copy.get())->url(), QStringLiteral("http://127.0.0.1:9/b"));
}

TEST(UrlObject, LayoutPutsBarButtonsAndPage) {
  UrlObject url;
  url.setRect(QRectF(10.5, 20.7, 400, 300));
  EXPECT_EQ(url.button(1)->pos(), QPointF(310, 23));
  EXPECT_EQ(url.button(3)->pos(), QPointF(362, 23));
  EXPECT_EQ(url.webView()->pos(), QPointF(10.5, 48.7));
  EXPECT_EQ(url.webView()->size(), QSizeF(400, 272));
  url.scaleItem(1.2, 1.2);
  EXPECT_EQ(url.rect().size(), QSizeF(480, 360));
  EXPECT_EQ(url.webView()->size(), QSizeF(480, 332));
}

}  // namespace

namespace {

// Dragging the scale grip resizes the page through the resize rule and emits
// no scale signal; dragging the body asks the page to move it.
TEST(UrlObject, DragOnTheScaleGripResizesInsteadOfScaling) {
  QGraphicsScene scene;
  auto* url = new UrlObject;
  scene.addItem(url);
  url->setRect(QRectF(0, 0, 400, 300));
  url->setFlag(QGraphicsItem::ItemIsSelectable);
  url->setSelected(true);
  QSignalSpy scaled(url, &BaseObject::scaleEx);
  QSignalSpy moved(url, &BaseObject::moveEx);
  const QPointF grip = url->scaleHandleRect(24).center();
  ASSERT_EQ(url->hitTest(grip), HandleScale);
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMousePress, grip);
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, grip * 1.25, grip);
  EXPECT_EQ(url->rect(), QRectF(0, 0, 500, 375));
  EXPECT_TRUE(url->transform().isIdentity());
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, grip * 1.25 * 2, grip * 1.25);
  EXPECT_EQ(url->rect(), QRectF(0, 0, 500, 375));  // a step above 1.5 is refused
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseRelease, grip * 1.25 * 2);
  EXPECT_EQ(scaled.count(), 1);  // only the closing signal of the gesture
  EXPECT_TRUE(scaled.at(0).at(3).toBool());

  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMousePress, QPointF(100, 100));
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, QPointF(130, 90), QPointF(100, 100));
  ASSERT_EQ(moved.count(), 1);
  EXPECT_DOUBLE_EQ(moved.at(0).at(1).toDouble(), 30);
  EXPECT_DOUBLE_EQ(moved.at(0).at(2).toDouble(), -10);
}

}  // namespace
