// The web tab of the side dock: a small browser with an address box of
// preset start pages, search, back and forward. Typed text opens as an
// address or goes to the search engine as a query. Certificates the user has
// accepted are kept under "CaCertificates" in the default settings store.
#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslError>
#include <QtWidgets/QWidget>

class QComboBox;
class QNetworkReply;
class QPushButton;
class QSslCertificate;
class QWebView;

class WebLib : public QWidget {
  Q_OBJECT
 public:
  explicit WebLib(QWidget* parent = nullptr);

  // The four start pages: two search engines (https, the first also answers
  // queries), a news portal and an image search. Tests put loopback
  // addresses in place; an empty list goes back to the built-in ones.
  static QStringList presets();
  static void setPresetsForTesting(const QStringList& presets);

  // What the address box's text opens: an address, a query to the first
  // preset's engine, or nothing (empty text).
  static QUrl addressFor(const QString& text);

  // The certificates accepted so far, and storing them (PEM, each followed by a line feed).
  static QList<QSslCertificate> storedCertificates();
  static void storeCertificates(const QList<QSslCertificate>& certificates);

  void retranslate();

  QComboBox* addressBox() const { return combo_; }
  QWebView* webView() const { return view_; }
  QPushButton* searchButton() const { return searchButton_; }
  QPushButton* backButton() const { return backButton_; }
  QPushButton* forwardButton() const { return forwardButton_; }

 public slots:
  void search();
  void forward();
  void back();
  void comboxChange(int index);
  void linkClicked(const QUrl& url);
  void networkReply_sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

 private:
  QComboBox* combo_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* forwardButton_ = nullptr;
  QWebView* view_ = nullptr;
};
