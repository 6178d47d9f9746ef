// The web panel: what typed text opens, and certificates over a loopback
// HTTPS server with a self-signed test certificate. No test leaves loopback.
#include "board/shell/panels/web_lib.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebKitWidgets/QWebFrame>
#include <QtWebKitWidgets/QWebPage>
#include <QtWebKitWidgets/QWebView>
#include <QtWidgets/QComboBox>
#include <gtest/gtest.h>

#include "platform/prompts/fake_prompts.h"

namespace {

// The presets are replaced so the query engine is "search.test": addressFor builds queries from
// the host of the first preset, with https and path "/s".
TEST(WebAddressTest, TypedTextOpensAnAddressOrAQuery) {
  WebLib::setPresetsForTesting({"https://search.test/", "https://two.test", "http://three.test", "http://four.test"});
  // The expected query percent-encodes the whole text; StrictMode keeps those escapes exactly as
  // given, so the comparison sees "&", "#" and "+" as data.
  const auto query = [](const QString& text) {
    QUrl url("https://search.test/s");
    url.setQuery("ie=utf-8&wd=" + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
    return url;
  };
  struct Case {
    QString text;
    QUrl expected;
  };
  // A non-ASCII phrase with no address mark, so it must become a query.
  const QString phrase = QStringLiteral("\u4e09\u89d2\u5f62\u9762\u79ef");
  // "https:x" starts with "http" and stays as typed; "WWW x" has only upper-case letters, which
  // the case-sensitive marks miss; empty text gives an empty QUrl.
  const Case cases[] = {
      {"a.com", QUrl("http://a.com")},
      {"https:x", QUrl("https:x", QUrl::TolerantMode)},
      {"http://b.cn/p?q=1", QUrl("http://b.cn/p?q=1")},
      {"www.c.org", QUrl("http://www.c.org")},
      {"WWW x", query("WWW x")},
      {phrase, query(phrase)},
      {"C&A", query("C&A")},
      {"a#b c++", query("a#b c++")},
      {"", QUrl()},
  };
  // The text is streamed so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(WebLib::addressFor(c.text), c.expected) << c.text.toStdString();
  // The query keeps every character in "wd".
  for (const QString& text : {QString("C&A"), phrase, QString("a#b c++=1")}) {
    // "a#b c++=1" also holds "=", which must not split the item.
    const QUrl url = WebLib::addressFor(text);
    EXPECT_EQ(url.host(), "search.test");
    EXPECT_EQ(url.path(), "/s");
    // An empty fragment shows "#" was encoded rather than cutting the URL.
    EXPECT_TRUE(url.fragment().isEmpty());
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("ie"), "utf-8");
    // The fully encoded value is decoded by hand, which recovers the exact typed text, including
    // "+" and "&".
    EXPECT_EQ(QUrl::fromPercentEncoding(q.queryItemValue("wd", QUrl::FullyEncoded).toLatin1()), text);
  }
  // An empty list brings back the built-in presets: four, the first two https.
  WebLib::setPresetsForTesting({});
  EXPECT_EQ(WebLib::presets().size(), 4);
  EXPECT_TRUE(WebLib::presets().at(0).startsWith("https://"));
  EXPECT_TRUE(WebLib::presets().at(1).startsWith("https://"));
}

// Serves one small page over TLS with the committed test certificate.
class LoopbackHttps : public QTcpServer {
 public:
  // If either file fails to open, the certificate or key stays null; the fixture's SetUp asserts
  // on the certificate. Listening on LocalHost without a port takes any free one, read later
  // through serverPort.
  explicit LoopbackHttps(const QByteArray& body) : body_(body) {
    QFile cert(QStringLiteral(PANELS_TEST_DATA "/loopback_cert.pem"));
    QFile key(QStringLiteral(PANELS_TEST_DATA "/loopback_key.pem"));
    if (cert.open(QIODevice::ReadOnly)) certificate = QSslCertificate(cert.readAll(), QSsl::Pem);
    if (key.open(QIODevice::ReadOnly)) key_ = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    listen(QHostAddress::LocalHost);
  }
  // Public so the tests can compare it with what was stored and build its fingerprint.
  QSslCertificate certificate;
  // Counts complete request heads; a refused certificate aborts during the handshake, so the
  // refusal test expects zero.
  int requests = 0;

 protected:
  // Each socket is a child of the server, so any socket still open goes with it; a descriptor that
  // cannot be adopted is dropped.
  void incomingConnection(qintptr handle) override {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key_);
    // Data is gathered per socket until the blank line ending the head; any request body is
    // ignored, and each connection is answered once and then closed.
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
      buffer_[socket] += socket->readAll();
      if (!buffer_[socket].contains("\r\n\r\n")) return;
      // The entry is removed before answering, so the buffer holds only unfinished heads.
      buffer_.remove(socket);
      ++requests;
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                    "Content-Length: " + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
      socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // Certificate and key are set first, because the handshake starts here.
    socket->startServerEncryption();
  }

 private:
  QByteArray body_;
  QSslKey key_;
  // Keyed by socket pointer, since one readyRead may carry only part of a head.
  QHash<QSslSocket*, QByteArray> buffer_;
};

class WebLibTest : public ::testing::Test {
 protected:
  // The server member has already started listening before SetUp. Settings go to an INI file in a
  // fresh temporary folder, so each test starts with no stored certificates.
  void SetUp() override {
    ASSERT_TRUE(settingsDir.isValid());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName("panels-test");
    QCoreApplication::setApplicationName("web");
    ASSERT_TRUE(server.isListening());
    ASSERT_FALSE(server.certificate.isNull());
    // All four presets point at the loopback server, so a new panel's first load reaches it.
    address = QString("https://127.0.0.1:%1/").arg(server.serverPort());
    WebLib::setPresetsForTesting({address, address, address, address});
    // TearDown compares against this snapshot: accepting a certificate must not change the
    // process-wide TLS defaults.
    before = QSslConfiguration::defaultConfiguration();
  }
  void TearDown() override {
    WebLib::setPresetsForTesting({});
    const QSslConfiguration after = QSslConfiguration::defaultConfiguration();
    EXPECT_EQ(after.caCertificates(), before.caCertificates());
    EXPECT_EQ(after.peerVerifyMode(), before.peerVerifyMode());
    EXPECT_EQ(after.protocol(), before.protocol());
  }
  // Builds a panel, which opens the first preset, and waits for the load.
  bool loadNewPanel(std::unique_ptr<WebLib>& panel) {
    // The load is asynchronous, so the spy made just after construction still sees loadFinished.
    // The first check guards a signal already caught; a 20-second timeout gives false, otherwise
    // loadFinished's success flag is returned.
    panel = std::make_unique<WebLib>();
    QSignalSpy finished(panel->webView(), &QWebView::loadFinished);
    if (finished.isEmpty() && !finished.wait(20000)) return false;
    return finished.first().first().toBool();
  }
  // Plain text of the main frame, used to see whether the served page showed.
  QString pageText(WebLib& panel) const { return panel.webView()->page()->mainFrame()->toPlainText(); }

  QTemporaryDir settingsDir;
  FakePrompts prompts;
  // The page carries a "file:" link with id "f" that the link test clicks from script.
  LoopbackHttps server{"<html><body><p>loopback page</p>"
                       "<a id=\"f\" href=\"file:///etc/hostname\">local</a></body></html>"};
  QString address;
  QSslConfiguration before;
};

// A refused certificate must abort the load, ask one question naming the host and the SHA-256
// fingerprint, store nothing, and let no request head reach the server.
TEST_F(WebLibTest, RefusedCertificateAbortsAndStoresNothing) {
  prompts.answers = {false};
  std::unique_ptr<WebLib> panel;
  EXPECT_FALSE(loadNewPanel(panel));
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Question), 1);
  const QString question = prompts.last(FakePrompts::Kind::Question)->detail;
  EXPECT_TRUE(question.contains("127.0.0.1"));
  const QString sha = QString::fromLatin1(server.certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
  EXPECT_TRUE(question.contains(sha)) << question.toStdString();
  EXPECT_FALSE(pageText(*panel).contains("loopback page"));
  EXPECT_TRUE(WebLib::storedCertificates().isEmpty());
  EXPECT_EQ(server.requests, 0);
}

// After one accepted question, the second panel finds the certificate stored, so its TLS errors
// are ignored without asking and the question count stays at 1.
TEST_F(WebLibTest, AcceptedCertificateIsStoredAndTrustedNextTime) {
  prompts.answers = {true};
  std::unique_ptr<WebLib> panel;
  ASSERT_TRUE(loadNewPanel(panel));
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Question), 1);
  EXPECT_TRUE(pageText(*panel).contains("loopback page"));
  EXPECT_EQ(WebLib::storedCertificates(), QList<QSslCertificate>{server.certificate});
  // Stored as PEM blocks, each followed by a line feed.
  EXPECT_EQ(QSettings().value("CaCertificates").toByteArray(), server.certificate.toPem() + "\n");

  std::unique_ptr<WebLib> again;
  ASSERT_TRUE(loadNewPanel(again));
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Question), 1);
  EXPECT_TRUE(pageText(*again).contains("loopback page"));
  EXPECT_EQ(WebLib::storedCertificates().size(), 1);
}

// Storing the certificate first means the load asks nothing.
TEST_F(WebLibTest, LinksLoadOnlyWebAddresses) {
  WebLib::storeCertificates({server.certificate});
  std::unique_ptr<WebLib> panel;
  ASSERT_TRUE(loadNewPanel(panel));
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Question), 0);
  // All links delegated means a click raises linkClicked instead of WebKit following it.
  EXPECT_EQ(panel->webView()->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);
  const QUrl shown = panel->webView()->url();
  // A click inside the page reaches the panel, which leaves "file:" alone.
  panel->webView()->page()->mainFrame()->evaluateJavaScript("document.getElementById('f').click();");
  // The short wait gives a navigation time to start; the view must still show the same address.
  QTest::qWait(200);
  EXPECT_EQ(panel->webView()->url(), shown);
  // Direct calls with "file:" and "javascript:" addresses are dropped as well.
  panel->linkClicked(QUrl("file:///etc/hostname"));
  panel->linkClicked(QUrl("javascript:alert(1)"));
  QTest::qWait(200);
  EXPECT_EQ(panel->webView()->url(), shown);
  EXPECT_TRUE(pageText(*panel).contains("loopback page"));
  // A web link loads in the panel.
  const int served = server.requests;
  QSignalSpy finished(panel->webView(), &QWebView::loadFinished);
  panel->linkClicked(QUrl(address + "next"));
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_EQ(panel->webView()->url(), QUrl(address + "next"));
  EXPECT_GT(server.requests, served);
}

}  // namespace
