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

#include <QWebSettings>

#include "board/objects/board_globals.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/objects/tests/media_test_util.h"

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
      {"file:///etc/passwd", false},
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
  EXPECT_FALSE(s->testAttribute(QWebSettings::PluginsEnabled));
  EXPECT_FALSE(s->testAttribute(QWebSettings::DeveloperExtrasEnabled));
}

// The board's private temporary root moved into a folder of the test's own.
class TempRootOverride {
 public:
  TempRootOverride() : had_(qEnvironmentVariableIsSet("TMPDIR")), old_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
  }
  ~TempRootOverride() {
    if (had_) qputenv("TMPDIR", old_);
    else qunsetenv("TMPDIR");
  }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool had_;
  QByteArray old_;
};

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

TEST(UrlObject, LocalFilesLoadOnlyFromTheWordImportFolder) {
  TempRootOverride root;
  const QString folder = wordImportFolder();
  ASSERT_FALSE(folder.isEmpty());
  ASSERT_TRUE(folder.startsWith(root.path()));
  writeFile(folder + "/1.htm", "<p>inside</p>");
  writeFile(root.path() + "/outside.htm", "<p>outside</p>");
  ASSERT_TRUE(QFile::link(root.path() + "/outside.htm", folder + "/link.htm"));
  ASSERT_TRUE(QDir(folder).mkpath("sub"));
  writeFile(folder + "/sub/2.htm", "<p>below</p>");
  ASSERT_TRUE(QDir(folder).mkpath("dir.htm"));
  const auto local = [](const QString& path) { return QUrl::fromLocalFile(path).toString(); };
  const struct {
    QString address;
    bool loads;
  } cases[] = {
      {local(folder + "/1.htm"), true},
      {local(folder + "/1.htm") + "#part", true},
      {local(folder + "/../htm/1.htm"), true},  // the same file
      {local(root.path() + "/outside.htm"), false},
      {local(folder + "/link.htm"), false},  // a link in the folder leading out
      {local(folder + "/sub/2.htm"), false},
      {local(folder + "/dir.htm"), false},
      {local(folder + "/missing.htm"), false},
      {local(folder), false},
      {"file://otherhost" + folder + "/1.htm", false},
      {local(folder + "/1.htm") + "?q=1", false},
      {folder + "/1.htm", false},  // a bare path is no address
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    UrlObject url;
    url.setUrl(c.address);
    EXPECT_EQ(!url.loadedUrl().isEmpty(), c.loads) << c.address.toStdString();
  }

  // Scripts stay off for the document, also once the record is read back.
  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  url.setUrl(local(folder + "/1.htm"));
  EXPECT_EQ(url.loadedUrl(), QUrl::fromLocalFile(QFileInfo(folder + "/1.htm").canonicalFilePath()));
  EXPECT_FALSE(url.webView()->settings()->testAttribute(QWebSettings::JavascriptEnabled));
  auto r = roundTrip(&url);
  ASSERT_TRUE(r.copy);
  auto* copy = static_cast<UrlObject*>(r.copy.get());
  EXPECT_EQ(copy->loadedUrl(), url.loadedUrl());
  EXPECT_FALSE(copy->webView()->settings()->testAttribute(QWebSettings::JavascriptEnabled));
  // A web link from the document loads with scripts again.
  copy->linkClicked(QUrl(QStringLiteral("http://127.0.0.1:9/")));
  EXPECT_TRUE(copy->webView()->settings()->testAttribute(QWebSettings::JavascriptEnabled));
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
  url.linkClicked(QUrl(QStringLiteral("file:///etc/passwd")));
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
