/*
 * Tests the board's text, link and web-page objects and the local file readers behind them.
 * TextObject and LinkerObject keep their rect fitted to their own copy of a document and write
 * records that read back the same. UrlObject keeps whatever address it is given, but loads only
 * the web and readable regular local files it accepts, keeps scripting and media off for local
 * pages, and lets a local page reach no other host. LocalFileReply and RegularFile serve local
 * files for pages: regular files only, never past a byte limit or the size seen at the open, and
 * charged slice by slice to a shared budget. Loopback servers from testsupport record every
 * request, and waitFor pumps the event loop until a condition holds or a scaled timeout passes.
 */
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

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/types.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/media/graphics_button.h"
#include "board/objects/media/graphics_web_view.h"
#include "board/objects/media/local_file_reply.h"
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
  // The rect keeps the top left given to setRect, but its size follows the text: about idealWidth
  // plus 2 wide.
  const QRectF small = text.rect();
  EXPECT_EQ(small.topLeft(), QPointF(40, 50));
  EXPECT_NEAR(small.width(), text.document()->idealWidth() + 2, 1.0);

  // Edits made through the object's own document resize it with no call on the object, to the text
  // item's bounding size.
  QTextCursor cursor(text.document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral(" and a much longer line of text"));
  const QRectF grown = text.rect();
  EXPECT_GT(grown.width(), small.width() + 50);
  EXPECT_EQ(grown.size(), text.textItem()->boundingRect().size());
  cursor.insertBlock();
  cursor.insertText(QStringLiteral("second"));
  EXPECT_GT(text.rect().height(), grown.height());

  // Replacing everything with one letter shrinks the rect below its first width, still at (40,
  // 50).
  cursor.select(QTextCursor::Document);
  cursor.insertText(QStringLiteral("x"));
  EXPECT_LT(text.rect().width(), small.width());
  EXPECT_EQ(text.rect().topLeft(), QPointF(40, 50));
}

TEST(TextObject, NarrowRectWrapsUntilTheNextChange) {
  TextObject text;
  text.setHtml(QStringLiteral("one two three four five six"));
  const double lineHeight = text.rect().height();
  // A rect 60 wide and one line high makes the text wrap to more than two lines, while the rect
  // keeps the height it was given.
  text.setRect(QRectF(text.rect().topLeft(), QSizeF(60, lineHeight)));
  EXPECT_GT(text.textItem()->boundingRect().height(), lineHeight * 2);
  // The next edit refits the width to the text, so the lines unwrap and the height returns to
  // about one line.
  QTextCursor(text.document()).insertText(QStringLiteral("0 "));
  EXPECT_NEAR(text.rect().height(), lineHeight, 1.0);
}

TEST(TextObject, SetDocumentTakesACopyAndFollowsIt) {
  QTextDocument source;
  source.setPlainText(QStringLiteral("from the input window"));
  TextObject text;
  // setDocument copies the source: the object's document is a different one, and later changes to
  // the source leave the rect as it was.
  text.setDocument(&source);
  EXPECT_NE(text.document(), &source);
  EXPECT_EQ(text.document()->toPlainText(), source.toPlainText());
  const double w = text.rect().width();
  source.setPlainText(QStringLiteral("x"));  // the caller's copy is the caller's
  EXPECT_EQ(text.rect().width(), w);
  // Edits to the object's own copy still resize it.
  QTextCursor(text.document()).insertText(QStringLiteral("more words in front "));
  EXPECT_GT(text.rect().width(), w);
}

TEST(TextObject, LoadFileTakesRichOrPlainText) {
  QTemporaryDir dir;
  const QString html = dir.filePath(QStringLiteral("a.html"));
  const QString plain = dir.filePath(QStringLiteral("b.txt"));
  QFile f(html);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // An HTML file with a charset meta is read as rich text, so only the bold body text remains as
  // plain text.
  f.write("<html><head><meta charset='utf-8'></head><body><b>\xe4\xbd\xa0\xe5\xa5\xbd</b></body></html>");
  f.close();
  QFile g(plain);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  // This file is taken as plain text, so the '<' stays a literal character instead of starting a
  // tag.
  g.write("1 < 2 is plain");
  g.close();

  TextObject text;
  EXPECT_TRUE(text.loadFile(html));
  EXPECT_EQ(text.document()->toPlainText(), QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
  EXPECT_GT(text.rect().width(), 0);
  EXPECT_TRUE(text.loadFile(plain));
  EXPECT_EQ(text.document()->toPlainText(), QStringLiteral("1 < 2 is plain"));
  const QString before = text.document()->toHtml();
  // A file that cannot be opened returns false and leaves the document as it was.
  EXPECT_FALSE(text.loadFile(dir.filePath(QStringLiteral("missing.html"))));
  EXPECT_EQ(text.document()->toHtml(), before);
}

// What is read is what the open's fstat saw: a file that grew since (a
// writer still appending) is refused as one over the limit, whatever the
// limit; one that shrank gives what is left.
TEST(RegularFile, ReadsNoMoreThanTheSizeAtTheOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("page.html"));
  // Each case names a change made through a second handle after the open, and the expected readAll
  // result, where nullopt means refused.
  const struct {
    const char* what;
    std::function<void(QFile&)> change;
    std::optional<QByteArray> read;
  } cases[] = {
      {"as opened", [](QFile&) {}, QByteArray(1000, 'a')},
      {"a byte more", [](QFile& f) { f.write("b"); }, std::nullopt},
      {"a megabyte more", [](QFile& f) { f.write(QByteArray(1 << 20, 'b')); }, std::nullopt},
      {"cut to 10 bytes", [](QFile& f) { f.resize(10); }, QByteArray(10, 'a')},
  };
  for (const auto& c : cases) {
    {
      // Every case starts from 1000 bytes of 'a', closed before RegularFile opens it with a 64 MiB
      // limit.
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      ASSERT_EQ(f.write(QByteArray(1000, 'a')), 1000);
    }
    RegularFile file(path, 64 << 20);
    ASSERT_TRUE(file.isOpen()) << c.what;
    {
      // The writer appends, or truncates through resize, and is closed at the end of its scope,
      // before readAll.
      QFile writer(path);
      ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Append));
      c.change(writer);
    }
    // A single appended byte is refused just as a megabyte is, though both stay far below the 64
    // MiB limit; a file cut to 10 bytes reads back those 10.
    EXPECT_EQ(file.readAll(), c.read) << c.what;
  }
}

TEST(TextObject, DoubleClickAsksForTheEditor) {
  QGraphicsScene scene;
  auto* text = new TextObject;
  scene.addItem(text);
  text->setHtml(QStringLiteral("edit me"));
  QSignalSpy spy(text, &TextObject::changeText);
  // A double click sent straight to the item emits changeText once, carrying the object's own
  // document for the editor.
  QGraphicsSceneMouseEvent e(QEvent::GraphicsSceneMouseDoubleClick);
  e.setButton(Qt::LeftButton);
  scene.sendEvent(text, &e);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<QTextDocument*>(), text->document());
}

TEST(TextAndLinkerObjects, RoundTripsKeepTextRectAndFont) {
  TextObject text;
  // A zero-size rect at (5, 6); setHtml then fits its size to the text.
  text.setRect(QRectF(5, 6, 0, 0));
  text.setHtml(QStringLiteral("<p>Hello <i>board</i></p>"));
  // The two records roundTrip reports must be equal, and the copy must keep the rect and the plain
  // text.
  auto r = roundTrip(&text);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  auto* t = static_cast<TextObject*>(r.copy.get());
  EXPECT_EQ(t->rect(), text.rect());
  EXPECT_EQ(t->document()->toPlainText(), QStringLiteral("Hello board"));

  LinkerObject link;
  // A web link is drawn underlined and grows with its text like a plain text object.
  link.setLinkerType(LinkerWeb);
  link.setLinker(QStringLiteral("http://127.0.0.1/"));
  link.setHtml(QStringLiteral("http://127.0.0.1/"));
  EXPECT_TRUE(link.font().underline());
  const double linkWidth = link.rect().width();
  QTextCursor(link.document()).insertText(QStringLiteral("see "));
  EXPECT_GT(link.rect().width(), linkWidth);  // links grow with their text too
  // The copy comes back as a LinkerObjectType object with a 20-pixel underlined font and the same
  // link target.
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
  // An address, and whether a UrlObject given it loads anything.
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
  // url() returns the address exactly as given, even when nothing loads. loadedUrl is empty for
  // each refused address, and the scheme matches regardless of case.
  for (const Case& c : cases) {
    UrlObject url;
    url.setUrl(QString::fromUtf8(c.address));
    EXPECT_EQ(url.url(), QString::fromUtf8(c.address));
    EXPECT_EQ(!url.loadedUrl().isEmpty(), c.loads) << c.address;
  }
  UrlObject url;
  const QWebSettings* s = url.webView()->settings();
  // A fresh object starts with plugins, developer extras, Java, JavaScript and both local-content
  // access settings switched off.
  for (QWebSettings::WebAttribute off :
       {QWebSettings::PluginsEnabled, QWebSettings::DeveloperExtrasEnabled, QWebSettings::JavaEnabled,
        QWebSettings::JavascriptEnabled, QWebSettings::LocalContentCanAccessFileUrls,
        QWebSettings::LocalContentCanAccessRemoteUrls})
    EXPECT_FALSE(s->testAttribute(off)) << off;
}

// ASSERT_TRUE here returns from this helper only; the calling test goes on even if the file could
// not be opened.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// The file: URL string for an absolute path, the form a UrlObject is given.
QString local(const QString& path) { return QUrl::fromLocalFile(path).toString(); }

TEST(UrlObject, LocalFilesLoadWhereverTheyLie) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  writeFile(root + "/lesson.html", "<p>lesson</p>");
  ASSERT_TRUE(QDir(root).mkpath("unit/pages"));
  writeFile(root + "/unit/pages/2.htm", "<p>below</p>");
  ASSERT_TRUE(QFile::link(root + "/lesson.html", root + "/link.html"));
  // A directory named like a page, to check that directories do not load.
  ASSERT_TRUE(QDir(root).mkpath("folder.html"));
  writeFile(root + "/locked.html", "<p>locked</p>");
  // With only owner write permission the file can't be read unless the process runs as root, so
  // the expected result comes from QFileInfo.
  QFile(root + "/locked.html").setPermissions(QFileDevice::WriteOwner);
  const bool lockedReadable = QFileInfo(root + "/locked.html").isReadable();  // root reads anything
  {
    // Larger than any lesson page: a record may name a disk image.
    QFile huge(root + "/huge.html");
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 64 MiB and one byte, a single byte above the 64 << 20 limits passed to RegularFile and
    // LocalFileReply in these tests.
    ASSERT_TRUE(huge.resize(64 * 1024 * 1024 + 1));
  }
  // Accepted: a fragment, surrounding spaces, '..' segments, subdirectories, a symlink to a page
  // and an upper-case scheme. Refused: directories, a missing file, the oversized file, devices,
  // another host, a bare path and a relative file: URL.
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
  // As with web addresses, url() keeps the text as given, surrounding spaces included.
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
  // The copy read back loads the page again, reaching the same file URL.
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
  // Request paths in arrival order, appended by answer().
  QStringList asked;

 protected:
  // Records the path, then replies with the one page whatever path was asked.
  void answer(QTcpSocket* socket, const QString& path) override {
    asked << path;
    reply(socket, page_);
  }

 private:
  QByteArray page_;
};

// Checks done repeatedly, processing events for up to 20 ms between checks, until it holds or the
// timeout scaled from 60000 passes; returns whether it held.
bool waitFor(const std::function<bool()>& done) {
  return testsupport::PollUntil(done, testsupport::Scaled(60000),
                                [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

// What a page's script would do: say so in the page, read a file beside it
// and call home. The body's text tells whether it ran.
QByteArray scriptedPage(const QString& secret, const QString& home) {
  // The script rewrites the paragraph, tries a synchronous request for the secret URL and appends
  // what it read, then requests home through an image. So 'as written' still showing means the
  // script did not run, and 'the answers' showing means the file was read.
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
  // The site's page points its image at /home on the same server, so a request for /home shows its
  // script ran.
  LoopbackSite site(scriptedPage(local(dir.filePath("secret.txt")), QStringLiteral("/home")));
  ASSERT_TRUE(site.isListening());
  // The same script in a local page, calling the same server.
  writeFile(dir.filePath("lesson.html"), scriptedPage(local(dir.filePath("secret.txt")), site.address("/leak")));

  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  QWebFrame* frame = url.webView()->page()->mainFrame();
  const QWebSettings* settings = url.webView()->settings();
  const auto shows = [&](const QString& text) { return frame->toPlainText().contains(text); };
  // Each step is awaited through loadFinished; the count taken before the step tells a new load
  // from an old one.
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
    // The checks depend on where the frame ended up: http for the site's page, a file URL for the
    // lesson.
    const bool web = frame->url().scheme() == QLatin1String("http");
    if (web) {
      // The control: a web page's scripts run, and read nothing local.
      EXPECT_TRUE(waitFor([&] { return site.asked.contains(QStringLiteral("/home")); })) << name;
      EXPECT_TRUE(shows(QStringLiteral("script ran")) && !shows(QStringLiteral("as written"))) << name;
      // JavaScript is on for the web page and off again whenever the frame is back on the local
      // page.
      EXPECT_TRUE(settings->testAttribute(QWebSettings::JavascriptEnabled)) << name;
    } else {
      EXPECT_TRUE(shows(QStringLiteral("as written")) && !shows(QStringLiteral("script ran")))
          << name << ": " << frame->toPlainText().toStdString();
      EXPECT_FALSE(settings->testAttribute(QWebSettings::JavascriptEnabled)) << name;
    }
    // In every step the secret file's text never appears, and no request for /leak arrives from
    // the local page's script or its image.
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
  // The copy loads the stored page by itself; once its first load finishes, the page must show the
  // script did not run.
  QSignalSpy readLoads(read->webView(), &QGraphicsWebView::loadFinished);
  ASSERT_TRUE(waitFor([&] { return readLoads.count() > 0; }));
  const QString text = read->webView()->page()->mainFrame()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("as written")) && !text.contains(QStringLiteral("script ran")));
  for (const QString& path : site.asked) EXPECT_FALSE(path.startsWith(QLatin1String("/leak")));
}

// A local file read for a page: only a regular file, never more than the
// limit whatever size it claims, and nothing waits on a pipe or a device.
TEST(LocalFileReply, ServesOnlyRegularFilesUpToTheLimit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  writeFile(root + "/lesson.html", "<p>lesson</p>");
  writeFile(root + "/full.txt", QByteArray(1000, 'a'));
  writeFile(root + "/over.txt", QByteArray(1001, 'a'));
  writeFile(root + "/empty.txt", QByteArray());
  ASSERT_TRUE(QFile::link(root + "/lesson.html", root + "/link.html"));
  // A FIFO, and below a symlink to it; both must be refused without the open waiting for a writer.
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/pipe.html").constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(root + "/pipe.html", root + "/link-to-pipe.html"));
  ASSERT_TRUE(QDir(root).mkpath("folder.html"));
  {
    QFile sparse(root + "/sparse.html");
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // The file claims 1 GiB, far past the 64 MiB limit its case uses.
    ASSERT_TRUE(sparse.resize(qint64(1) << 30));
  }
  // /proc/self/status claims no size; its first 5 bytes, read here, are what a served copy must
  // start with.
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  const QByteArray statusStart = status.read(5);

  const QNetworkReply::NetworkError ok = QNetworkReply::NoError;
  const QNetworkReply::NetworkError refused = QNetworkReply::ContentOperationNotPermittedError;
  // Kept leaves the file alone; ForPipe and ForFile replace it through the hook set in the loop.
  enum Swap { Kept, ForPipe, ForFile };
  const struct {
    QString address;
    qint64 limit;
    QNetworkReply::NetworkError error;
    QByteArray starts;  // what the content starts with when served
    QNetworkAccessManager::Operation operation;
    // The regular file is swapped after the look at its name and before the
    // open: for a pipe, which only the open without blocking and the look at
    // what was opened refuse; or for another regular file within the limit,
    // which only the comparison of what was opened with what was looked at
    // refuses.
    Swap swapped = Kept;
  } cases[] = {
      {local(root + "/lesson.html"), 1000, ok, "<p>lesson</p>", QNetworkAccessManager::GetOperation},
      {local(root + "/link.html"), 1000, ok, "<p>lesson</p>", QNetworkAccessManager::GetOperation},
      {local(root + "/full.txt"), 1000, ok, QByteArray(1000, 'a'), QNetworkAccessManager::GetOperation},
      {local(root + "/empty.txt"), 1000, ok, QByteArray(), QNetworkAccessManager::GetOperation},
      {local(root + "/over.txt"), 1000, refused, {}, QNetworkAccessManager::GetOperation},
      {local(root + "/pipe.html"), 1000, refused, {}, QNetworkAccessManager::GetOperation},
      {local(root + "/swapped.html"), 1000, refused, {}, QNetworkAccessManager::GetOperation, ForPipe},
      {local(root + "/swapped-file.html"), 1000, refused, {}, QNetworkAccessManager::GetOperation, ForFile},
      {local(root + "/link-to-pipe.html"), 1000, refused, {}, QNetworkAccessManager::GetOperation},
      {local(root + "/folder.html"), 1000, refused, {}, QNetworkAccessManager::GetOperation},
      {local(root + "/sparse.html"), 64 << 20, refused, {}, QNetworkAccessManager::GetOperation},
      {"file:///dev/zero", 64 << 20, refused, {}, QNetworkAccessManager::GetOperation},
      {"file:///dev/null", 64 << 20, refused, {}, QNetworkAccessManager::GetOperation},
      // Files that claim no size: a short one is read whole, an endless one
      // only up to the limit.
      {"file:///proc/self/status", 1 << 20, ok, statusStart, QNetworkAccessManager::GetOperation},
      {"file:///proc/self/pagemap", 1 << 20, refused, {}, QNetworkAccessManager::GetOperation},
      {local(root + "/missing.html"), 1000, QNetworkReply::ContentNotFoundError, {},
       QNetworkAccessManager::GetOperation},
      {"file://otherhost" + root + "/lesson.html", 1000, QNetworkReply::ContentNotFoundError, {},
       QNetworkAccessManager::GetOperation},
      {local(root + "/lesson.html"), 1000, QNetworkReply::ProtocolInvalidOperationError, {},
       QNetworkAccessManager::PostOperation},
  };
  // The files the swap cases name, and the file the ForFile hook renames over one of them.
  writeFile(root + "/swapped.html", "<p>lesson</p>");
  writeFile(root + "/swapped-file.html", "<p>lesson</p>");
  writeFile(root + "/other.html", "<p>other</p>");
  for (const auto& c : cases) {
    const std::string name = c.address.toStdString();
    // A guard that opens the pipe's other end if the open still waits on
    // it after a long while, so that a blocking open fails the row instead
    // of hanging the test.
    std::mutex m;
    std::condition_variable cv;
    // opened tells the guard that the constructor has returned; unblocked records that the guard
    // had to open the write end.
    bool opened = false;
    bool unblocked = false;
    std::thread guard;
    if (c.swapped == ForFile) {
      // The hook runs between the look at the name and the open; renaming other.html over the path
      // swaps in a different regular file within the limit.
      RegularFile::setBeforeOpenForTest([&](const QByteArray& path) {
        ASSERT_EQ(::rename(QFile::encodeName(root + "/other.html").constData(), path.constData()), 0);
      });
    } else if (c.swapped == ForPipe) {
      // The regular file is removed and a FIFO made under its name. A guard thread waits up to a
      // scaled 10 seconds for opened, and only then opens the write end without blocking, which
      // frees a reader stuck in open.
      RegularFile::setBeforeOpenForTest([&](const QByteArray& path) {
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
        // path is captured by value because the thread may outlive the hook call whose argument it
        // is.
        guard = std::thread([&, path] {
          std::unique_lock<std::mutex> hold(m);
          if (cv.wait_for(hold, std::chrono::milliseconds(testsupport::Scaled(10000)), [&] { return opened; }))
            return;
          unblocked = true;
          const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (writer >= 0) ::close(writer);
        });
      });
    }
    LocalFileReply reply(QNetworkRequest(QUrl(c.address)), c.operation, c.limit);
    // The hook is cleared as soon as the constructor returns, so it only touches this row's reply.
    RegularFile::setBeforeOpenForTest({});
    {
      std::lock_guard<std::mutex> hold(m);
      // Setting opened under the lock and notifying lets a waiting guard leave without touching
      // the pipe.
      opened = true;
    }
    cv.notify_all();
    if (guard.joinable()) guard.join();
    EXPECT_FALSE(unblocked) << name << ": the open waited on the pipe";
    // finished must come exactly once with the expected error. A served reply's Content-Length
    // matches its bytes, which stay within the limit, and a refused reply gives no bytes.
    QSignalSpy finished(&reply, &QNetworkReply::finished);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; })) << name;
    EXPECT_EQ(finished.count(), 1) << name;
    EXPECT_EQ(reply.error(), c.error) << name << ": " << reply.errorString().toStdString();
    const QByteArray content = reply.readAll();
    if (c.error == ok) {
      EXPECT_TRUE(content.startsWith(c.starts)) << name;
      EXPECT_EQ(reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(), content.size()) << name;
      EXPECT_LE(content.size(), c.limit) << name;
    } else {
      EXPECT_TRUE(content.isEmpty()) << name;
    }
  }

  // Charged per slice read to a budget the replies share: what would pass
  // it is refused, and is not counted.
  writeFile(root + "/slices.txt", QByteArray(2 * 1024 * 1024 + 10, 'b'));
  // Room for the first slice of a second reading, not its second, nor a
  // page after it.
  const qint64 budget = 1000 + 3 * 1024 * 1024 + 20;
  // Traced: full.txt charges 1000, and the first slices.txt charges 1 MiB, 1 MiB and 10. The
  // second slices.txt gets its first 1 MiB, reaching 1000 + 3 MiB + 10, but its second 1 MiB would
  // pass the budget and is refused uncounted. empty.txt charges nothing, and lesson.html's 13
  // bytes would end 3 past the budget, so it is refused.
  qint64 spent = 0;
  std::vector<qint64> charges;
  // Records every charge asked for, refused ones included, and adds only those that fit.
  const LocalFileReply::Charge charge = [&](qint64 bytes) {
    charges.push_back(bytes);
    if (spent + bytes > budget) return false;
    spent += bytes;
    return true;
  };
  const struct {
    QString file;
    QNetworkReply::NetworkError error;
    qint64 spentAfter;
  } shared[] = {
      {"/full.txt", ok, 1000},
      {"/slices.txt", ok, 1000 + 2 * 1024 * 1024 + 10},
      {"/slices.txt", refused, 1000 + 3 * 1024 * 1024 + 10},
      {"/empty.txt", ok, 1000 + 3 * 1024 * 1024 + 10},
      {"/lesson.html", refused, 1000 + 3 * 1024 * 1024 + 10},
  };
  for (const auto& c : shared) {
    const std::string name = c.file.toStdString();
    // Each reply gets the shared charge along with a 64 MiB limit.
    LocalFileReply reply(QNetworkRequest(QUrl::fromLocalFile(root + c.file)), QNetworkAccessManager::GetOperation,
                         64 << 20, nullptr, charge);
    QSignalSpy finished(&reply, &QNetworkReply::finished);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; })) << name;
    EXPECT_EQ(reply.error(), c.error) << name << ": " << reply.errorString().toStdString();
    EXPECT_EQ(spent, c.spentAfter) << name;
    if (c.error == ok) EXPECT_EQ(reply.readAll().size(), QFileInfo(root + c.file).size()) << name;
    else EXPECT_TRUE(reply.readAll().isEmpty()) << name;
  }
  // The recorded charges, each refused one ending its reading: slices of at most 1 MiB plus the
  // remainder, and none for the empty file.
  const std::vector<qint64> slices = {1000, 1024 * 1024, 1024 * 1024, 10, 1024 * 1024, 1024 * 1024, 13};
  EXPECT_EQ(charges, slices);

  // Aborted while it reads: finished once, and nothing more comes.
  LocalFileReply reading(QNetworkRequest(QUrl("file:///proc/self/pagemap")), QNetworkAccessManager::GetOperation,
                         64 << 20);
  // The spy exists before abort, so a finished emitted by abort or afterwards is counted; after
  // queued events run, the count is still one.
  QSignalSpy finished(&reading, &QNetworkReply::finished);
  reading.abort();
  EXPECT_EQ(reading.error(), QNetworkReply::OperationCanceledError);
  QCoreApplication::processEvents();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(reading.readAll().isEmpty());
}

// A loopback site that records every request: "/moved" sends the page on to
// "/web", any other path is a page naming itself.
class RecordingSite : public testsupport::LoopbackHttp {
 public:
  // Request paths in arrival order.
  QStringList asked;

 protected:
  // /moved answers with a 302 to /web, an empty body and a closed connection; every other path
  // gets a page naming it, which later checks find in the frame text.
  void answer(QTcpSocket* socket, const QString& path) override {
    asked << path;
    if (path == QLatin1String("/moved")) {
      socket->write("HTTP/1.1 302 Found\r\nLocation: /web\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    reply(socket, QStringLiteral("<html><body>web page %1</body></html>").arg(path).toUtf8());
  }
};

// What a local page loads by itself stays on this machine: pictures, style
// sheets and frames from a web address are never asked for, and a refresh
// takes it nowhere on the web; its frames of local pages still show, and the
// object's own loads leave it as before, redirects included.
TEST(UrlObject, LocalPageReachesNoOtherHost) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  RecordingSite site;
  ASSERT_TRUE(site.isListening());
  // The page that the local frame's refresh leads to.
  writeFile(dir.filePath("arrived.html"), "<p>arrived</p>");
  // The local frame moves on a second after the page's own refresh was due.
  writeFile(dir.filePath("frame.html"),
            QStringLiteral("<html><head><meta http-equiv='refresh' content='1;url=%1'></head><body>frame</body></html>")
                .arg(local(dir.filePath("arrived.html")))
                .toUtf8());
  // The lesson refreshes at once to /refresh on the site and names a style sheet, a picture and a
  // frame there, besides the local frame; none of these four may reach the site.
  writeFile(dir.filePath("lesson.html"),
            QStringLiteral("<html><head><meta http-equiv='refresh' content='0;url=%1'>"
                           "<link rel='stylesheet' href='%2'></head><body><p>lesson</p>"
                           "<img src='%3'><iframe src='%4'></iframe><iframe src='%5'></iframe></body></html>")
                .arg(site.address("/refresh"), site.address("/sheet.css"), site.address("/picture.png"),
                     site.address("/frame"), local(dir.filePath("frame.html")))
                .toUtf8());

  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  QWebFrame* frame = url.webView()->page()->mainFrame();
  QSignalSpy loads(url.webView(), &QGraphicsWebView::loadFinished);
  url.setUrl(local(dir.filePath("lesson.html")));
  // True once a child frame shows the page frame.html's refresh leads to, a second after the
  // lesson's own refresh was due.
  const auto arrived = [&] {
    for (QWebFrame* child : frame->childFrames())
      if (child->toPlainText().contains(QStringLiteral("arrived"))) return true;
    return false;
  };
  // Waits until the local frame has moved on or the site has been asked anything, whichever comes
  // first.
  ASSERT_TRUE(waitFor([&] { return arrived() || !site.asked.isEmpty(); }))
      << "the local frame did not move on: " << frame->toHtml().toStdString();
  // A request of this test's own comes after any the page made.
  QNetworkAccessManager test;
  // A request from a separate QNetworkAccessManager; once the site has it, the list holding only
  // /sentinel means the page sent nothing.
  std::unique_ptr<QNetworkReply> sentinel(test.get(QNetworkRequest(QUrl(site.address("/sentinel")))));
  ASSERT_TRUE(waitFor([&] { return site.asked.contains(QStringLiteral("/sentinel")); }));
  EXPECT_EQ(site.asked.join(' ').toStdString(), "/sentinel");
  // The main frame is still the lesson, so its zero-second refresh to the site was not followed;
  // media stay off for the local page.
  EXPECT_EQ(frame->url().toString().toStdString(), local(dir.filePath("lesson.html")).toStdString());
  EXPECT_TRUE(frame->toPlainText().contains(QStringLiteral("lesson")));
  EXPECT_FALSE(url.webView()->settings()->testAttribute(QWebSettings::MediaEnabled));

  // The teacher's link and the object's own load leave it, one request each,
  // a redirect followed.
  site.asked.clear();
  int before = loads.count();
  // A followed link to the site makes a single request, and media are on for the web page.
  url.linkClicked(QUrl(site.address("/web")));
  ASSERT_TRUE(waitFor([&] { return loads.count() > before && frame->url().path() == QLatin1String("/web"); }));
  EXPECT_TRUE(frame->toPlainText().contains(QStringLiteral("web page /web")));
  EXPECT_TRUE(url.webView()->settings()->testAttribute(QWebSettings::MediaEnabled));
  EXPECT_EQ(site.asked.join(' ').toStdString(), "/web");

  url.setUrl(local(dir.filePath("lesson.html")));
  ASSERT_TRUE(waitFor([&] { return arrived(); }));
  site.asked.clear();
  before = loads.count();
  // After the lesson loads again, setUrl on /moved makes two requests: /moved and the /web it
  // redirects to.
  url.setUrl(site.address("/moved"));
  ASSERT_TRUE(waitFor([&] { return loads.count() > before && frame->url().path() == QLatin1String("/web"); }))
      << site.asked.join(' ').toStdString();
  EXPECT_EQ(site.asked.join(' ').toStdString(), "/moved /web");

  // Back to the local page through the history: still nothing of it leaves.
  site.asked.clear();
  // Back from /web lands on the lesson again, and the second sentinel shows the page still asks
  // the site for nothing.
  url.clicked(2);
  ASSERT_TRUE(waitFor([&] { return frame->url().isLocalFile() && arrived(); }));
  sentinel.reset(test.get(QNetworkRequest(QUrl(site.address("/sentinel")))));
  ASSERT_TRUE(waitFor([&] { return site.asked.contains(QStringLiteral("/sentinel")); }));
  EXPECT_EQ(site.asked.join(' ').toStdString(), "/sentinel");
}

// A local page naming one large file in many frames reads no more of it than
// the page's budget, whatever each frame may read; the next page has all of
// its budget again.
TEST(UrlObject, LocalPageReadsItsFilesWithinABudget) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Real bytes: every one of them is read.
  const QByteArray big = "<html><body><p>big frame</p><!--" + QByteArray(40 * 1024 * 1024, 'x') + "--></body></html>";
  writeFile(dir.filePath("big.html"), big);
  // A page with the given number of frames, each naming big.html.
  const auto pageOf = [&](int frames) {
    QString page = QStringLiteral("<html><body><p>lesson</p>");
    for (int i = 0; i < frames; ++i)
      page += QStringLiteral("<iframe src='%1'></iframe>").arg(local(dir.filePath("big.html")));
    return (page + QStringLiteral("</body></html>")).toUtf8();
  };
  // Two copies of big.html fit the budget and eight do not, so the first page runs out and the
  // second does not.
  ASSERT_LT(2 * big.size(), UrlObject::localReadBudget());
  ASSERT_GT(8 * big.size(), UrlObject::localReadBudget());

  UrlObject url;
  url.setRect(QRectF(0, 0, 800, 520));
  QWebFrame* frame = url.webView()->page()->mainFrame();
  QSignalSpy loads(url.webView(), &QGraphicsWebView::loadFinished);
  // Counts child frames whose text shows that big.html was served into them.
  const auto framesShown = [&] {
    int shown = 0;
    for (QWebFrame* child : frame->childFrames()) shown += child->toPlainText().contains(QStringLiteral("big frame"));
    return shown;
  };
  // For 8 frames, no more frames show than whole copies fit the budget, and no more is read than
  // the budget. For 2 frames both show, and the read is their bytes plus the page's own.
  const struct {
    const char* page;
    int frames;
    int shownAtMost;
    int shownAtLeast;
    qint64 readAtMost;
  } steps[] = {
      {"many.html", 8, int(UrlObject::localReadBudget() / big.size()), 0, UrlObject::localReadBudget()},
      {"two.html", 2, 2, 2, 2 * big.size() + pageOf(2).size()},
  };
  for (const auto& step : steps) {
    writeFile(dir.filePath(step.page), pageOf(step.frames));
    const int before = loads.count();
    url.setUrl(local(dir.filePath(step.page)));
    ASSERT_TRUE(waitFor([&] { return loads.count() > before; })) << step.page;
    EXPECT_TRUE(frame->toPlainText().contains(QStringLiteral("lesson"))) << step.page;
    EXPECT_EQ(frame->childFrames().size(), step.frames) << step.page;
    EXPECT_LE(framesShown(), step.shownAtMost) << step.page;
    EXPECT_GE(framesShown(), step.shownAtLeast) << step.page;
    EXPECT_LE(url.localBytesRead(), step.readAtMost) << step.page;
  }
  // After the second page the count holds only that page's reads, so each page load starts with
  // the full budget.
  EXPECT_EQ(url.localBytesRead(), 2 * big.size() + pageOf(2).size());
}

TEST(UrlObject, HostileRecordIsKeptButNotLoaded) {
  UrlObject url;
  url.setRect(QRectF(0, 0, 400, 300));
  // A javascript: address survives the round trip as text, while neither the copy nor its web view
  // loads anything.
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
  // A clicked web link loads in place and becomes the stored address.
  url.linkClicked(QUrl(QStringLiteral("http://127.0.0.1:9/b")));
  EXPECT_EQ(url.url(), QStringLiteral("http://127.0.0.1:9/b"));
  EXPECT_EQ(url.loadedUrl(), QUrl(QStringLiteral("http://127.0.0.1:9/b")));
  // A javascript: link is ignored, and the stored address stays the last web one.
  url.linkClicked(QUrl(QStringLiteral("javascript:alert(1)")));
  EXPECT_EQ(url.url(), QStringLiteral("http://127.0.0.1:9/b"));
  url.clicked(2);  // back with or without history: no crash
  url.clicked(99);
  // The record keeps the last link followed.
  auto r = roundTrip(&url);
  ASSERT_TRUE(r.copy);
  EXPECT_EQ(r.first, r.second);
  EXPECT_EQ(static_cast<UrlObject*>(r.copy.get())->url(), QStringLiteral("http://127.0.0.1:9/b"));
}

TEST(UrlObject, LayoutPutsBarButtonsAndPage) {
  UrlObject url;
  url.setRect(QRectF(10.5, 20.7, 400, 300));
  // The buttons sit at whole-number positions although the rect's corner is fractional; buttons 1
  // and 3 are 52 apart.
  EXPECT_EQ(url.button(1)->pos(), QPointF(310, 23));
  EXPECT_EQ(url.button(3)->pos(), QPointF(362, 23));
  // The page starts 28 below the rect's top and is 28 shorter, the height of the bar.
  EXPECT_EQ(url.webView()->pos(), QPointF(10.5, 48.7));
  EXPECT_EQ(url.webView()->size(), QSizeF(400, 272));
  // Scaling by 1.2 makes the rect 480 by 360, while the page stays 28 shorter, so the bar keeps
  // its height.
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
  // The grip's centre, for a handle size of 24, must hit the scale handle.
  const QPointF grip = url->scaleHandleRect(24).center();
  ASSERT_EQ(url->hitTest(grip), HandleScale);
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMousePress, grip);
  // The grip moves to 1.25 times its position; with the rect at the origin that is a 1.25 step, so
  // the rect becomes 500 by 375 and the item transform stays the identity.
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, grip * 1.25, grip);
  EXPECT_EQ(url->rect(), QRectF(0, 0, 500, 375));
  EXPECT_TRUE(url->transform().isIdentity());
  // The next move, to twice that position, is a step of 2.
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, grip * 1.25 * 2, grip * 1.25);
  EXPECT_EQ(url->rect(), QRectF(0, 0, 500, 375));  // a step above 1.5 is refused
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseRelease, grip * 1.25 * 2);
  EXPECT_EQ(scaled.count(), 1);  // only the closing signal of the gesture
  EXPECT_TRUE(scaled.at(0).at(3).toBool());

  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMousePress, QPointF(100, 100));
  // Pressing on the body and moving by (30, -10) emits one moveEx that carries those offsets.
  mediatest::sendMouse(scene, url, QEvent::GraphicsSceneMouseMove, QPointF(130, 90), QPointF(100, 100));
  ASSERT_EQ(moved.count(), 1);
  EXPECT_DOUBLE_EQ(moved.at(0).at(1).toDouble(), 30);
  EXPECT_DOUBLE_EQ(moved.at(0).at(2).toDouble(), -10);
}

}  // namespace
