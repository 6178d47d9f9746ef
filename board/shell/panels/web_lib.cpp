/*
 * Runs the web panel: an editable address box filled with the start pages, search, back and
 * forward buttons above a WebKit view. Text from the box goes through addressFor and loads in the
 * view, and every link a page delegates goes through linkClicked, which only loads http and https.
 * TLS errors from the page's network manager reach networkReply_sslErrors. It checks them against
 * the certificates kept under one key of the default QSettings, asks the user about new ones, and
 * stores those accepted. Presets come from a process-wide test list when it is non-empty,
 * otherwise from the built-in list.
 */
#include "board/shell/panels/web_lib.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QSettings>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslCertificate>
#include <QtWebKit/QWebSettings>
#include <QtWebKitWidgets/QWebPage>
#include <QtWebKitWidgets/QWebView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

namespace {

// The key is read from the default QSettings, so which file it lands in follows the application
// and organization names set at the time of the call.
const QString kCertificatesKey = QStringLiteral("CaCertificates");

// Used when no test list is set; the host of the first entry is the one addressFor sends queries
// to.
const char* const kBuiltInPresets[] = {
    "https://www.baidu.com",
    "https://www.bing.com",
    "http://news.sina.com.cn",
    "http://image.baidu.com",
};

// A function-local static shared by every panel in the process, so setting it affects panels made
// afterwards as well as addressFor.
QStringList& testPresets() {
  static QStringList presets;
  return presets;
}

// The typed text names an address when it holds one of these (case-sensitive).
const char* const kAddressMarks[] = {"www", "http:", "https:", ".cn", ".com"};

// Colon-separated upper-case hex of the SHA-256 digest, one pair per byte; the refusal test builds
// the same string to find it in the question.
QString fingerprint(const QSslCertificate& certificate) {
  return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

}  // namespace

// Builds a fresh list from the built-in strings on each call; an empty test list falls through to
// it.
QStringList WebLib::presets() {
  if (!testPresets().isEmpty()) return testPresets();
  QStringList list;
  for (const char* p : kBuiltInPresets) list << QString::fromLatin1(p);
  return list;
}

void WebLib::setPresetsForTesting(const QStringList& presets) { testPresets() = presets; }

QUrl WebLib::addressFor(const QString& text) {
  if (text.isEmpty()) return QUrl();
  for (const char* mark : kAddressMarks) {
    if (!text.contains(QLatin1String(mark))) continue;
    const QString address = text.left(4) == QLatin1String("http") ? text : QStringLiteral("http://") + text;
    return QUrl(address, QUrl::TolerantMode);
  }
  // A query: every character of the text stays in "wd", "&", "#" and "+" too.
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QUrl(presets().value(0)).host());
  url.setPath(QStringLiteral("/s"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("ie"), QStringLiteral("utf-8"));
  query.addQueryItem(QStringLiteral("wd"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
  url.setQuery(query);
  return url;
}

// An absent key gives an empty byte array and so an empty list; every PEM block in the value
// becomes one certificate.
QList<QSslCertificate> WebLib::storedCertificates() {
  return QSslCertificate::fromData(QSettings().value(kCertificatesKey).toByteArray(), QSsl::Pem);
}

// Overwrites the whole stored list, so callers pass every certificate to keep; sync writes it at
// once so a panel made next, or a test, reads it back.
void WebLib::storeCertificates(const QList<QSslCertificate>& certificates) {
  QByteArray pem;
  for (const QSslCertificate& c : certificates) {
    pem += c.toPem();
    pem += '\n';
  }
  QSettings settings;
  settings.setValue(kCertificatesKey, pem);
  settings.sync();
}

// Construction ends by calling search with the first preset current, so a new panel starts loading
// that page before the constructor returns.
WebLib::WebLib(QWidget* parent) : QWidget(parent) {
  auto* main = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  combo_ = new QComboBox(this);
  combo_->setEditable(true);
  combo_->addItems(presets());
  combo_->setCurrentIndex(0);
  // Choosing an item in the box reloads through comboxChange, which calls search.
  connect(combo_, QOverload<int>::of(&QComboBox::activated), this, &WebLib::comboxChange);
  row->addWidget(combo_);

  // Each button is fixed-size and joins the row in call order: search, back, forward.
  const auto button = [&](const char* icon) {
    auto* b = new QPushButton(this);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(b);
    return b;
  };
  searchButton_ = button(":/UI/Icon/search.png");
  backButton_ = button(":/UI/Icon/web_back.png");
  forwardButton_ = button(":/UI/Icon/web_forward.png");
  connect(searchButton_, &QPushButton::clicked, this, &WebLib::search);
  connect(backButton_, &QPushButton::clicked, this, &WebLib::back);
  connect(forwardButton_, &QPushButton::clicked, this, &WebLib::forward);
  main->addLayout(row);

  view_ = new QWebView(this);
  // Applies to pages that do not declare their own character set.
  view_->settings()->setDefaultTextEncoding(QStringLiteral("GB2312"));
  // With every link delegated, WebKit emits linkClicked instead of following the link, so the
  // scheme filter in linkClicked sees each click.
  view_->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
  connect(view_->page(), &QWebPage::linkClicked, this, &WebLib::linkClicked);
  // The page's network manager carries all of its requests, so each TLS error of the page comes
  // through here.
  connect(view_->page()->networkAccessManager(), &QNetworkAccessManager::sslErrors, this,
          &WebLib::networkReply_sslErrors);
  main->addWidget(view_);
  retranslate();
  search();
}

void WebLib::retranslate() {
  searchButton_->setToolTip(translateText(564, QStringLiteral("Search")));
  backButton_->setToolTip(translateText(565, QStringLiteral("Last Page")));
  forwardButton_->setToolTip(translateText(566, QStringLiteral("Next Page")));
}

// Empty text gives an empty, invalid QUrl, and then nothing loads.
void WebLib::search() {
  const QUrl url = addressFor(combo_->currentText());
  if (url.isValid() && !url.isEmpty()) view_->load(url);
}

// The index is not needed: after activation the box's current text is the chosen item.
void WebLib::comboxChange(int) { search(); }

void WebLib::back() { view_->back(); }

void WebLib::forward() { view_->forward(); }

// Every link of a page comes here: only web addresses load, so a remote
// page's "file:" link never reaches local files.
void WebLib::linkClicked(const QUrl& url) {
  // The scheme is lower-cased so "HTTPS:" passes; "file:", "javascript:" and any other scheme are
  // dropped without a message.
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
  view_->load(url);
}

// Errors about certificates the user has accepted before are ignored; any
// other certificate is shown to the user, and only an accepted one is
// stored and lets this reply go on. The default TLS set-up stays as it is.
void WebLib::networkReply_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
  // A null reply has nothing to abort or continue.
  if (!reply) return;
  QList<QSslCertificate> stored = storedCertificates();
  QList<QSslCertificate> fresh;
  bool unknownWithoutCertificate = false;
  // One certificate can raise several errors (self-signed and wrong host, for example), so fresh
  // collects each certificate once, while errors about stored certificates are skipped.
  for (const QSslError& e : errors) {
    const QSslCertificate c = e.certificate();
    if (!c.isNull() && stored.contains(c)) continue;
    if (c.isNull()) unknownWithoutCertificate = true;
    else if (!fresh.contains(c)) fresh.append(c);
  }
  // Every error concerns a stored certificate, so the reply goes on without asking.
  if (!unknownWithoutCertificate && fresh.isEmpty()) {
    reply->ignoreSslErrors(errors);
    return;
  }
  // An error without a certificate cannot be shown or stored, so the reply is aborted without a
  // question.
  if (unknownWithoutCertificate) {
    reply->abort();
    return;
  }
  // One fingerprint per line under the reply's host name forms the question the user answers.
  QStringList prints;
  for (const QSslCertificate& c : fresh) prints << fingerprint(c);
  const QString text = translateText(670, QStringLiteral("The certificate of %1 is not trusted.\n"
                                                         "SHA-256 fingerprint:\n%2\n"
                                                         "Do you trust this certificate?"))
                           .arg(reply->url().host(), prints.join(QLatin1Char('\n')));
  // A refusal aborts the reply and stores nothing; the page load then reports failure.
  if (!prompts().question(this, fixedText(QStringLiteral("ZEVBoard")), text)) {
    reply->abort();
    return;
  }
  // The list read at the start plus the new certificates is stored whole; only this reply ignores
  // its errors, and the default TLS configuration is left as it was.
  stored.append(fresh);
  storeCertificates(stored);
  reply->ignoreSslErrors(errors);
}
