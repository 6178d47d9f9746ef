// The Qt Widgets backend of the prompts.
#include "platform/prompts/prompts.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtPrintSupport/QPrintDialog>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>

#include <sys/stat.h>

namespace {

// A save dialog that completes the typed name before accepting it, so its own
// overwrite question asks about the file that will be written. Qt's widget
// dialog is used: the accept step of a native one cannot be reached.
class CompletingSaveDialog final : public QFileDialog {
 public:
  CompletingSaveDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                       SaveSuffix rule)
      : QFileDialog(parent, title, folder, caseFreeFileFilter(filter)), filter_(filter), rule_(rule) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setOption(QFileDialog::DontUseNativeDialog);
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !files.first().isEmpty() && !QFileInfo(files.first()).isDir()) {
      const QString fixed = completeSaveName(files.first(), chosenFilter(), rule_);
      // Completion only ever appends. selectFile leaves a focused name field
      // alone, and the field is what the base accept reads.
      if (fixed != files.first()) {
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
          edit->setText(edit->text() + fixed.mid(files.first().size()));
        else
          selectFile(fixed);
      }
    }
    QFileDialog::accept();
  }

  // The chosen filter in the caller's form; the first when none matches.
  QString chosenFilter() const {
    const QString board = boardFilterFor(filter_, selectedNameFilter());
    return board.isEmpty() ? filter_.section(QStringLiteral(";;"), 0, 0) : board;
  }

 private:
  QString filter_;
  SaveSuffix rule_;
};

// The toolkit's print dialog proves its output file by opening it for
// appending when OK is pressed: a named pipe there would stop the program in
// that open for good. A name holding something that is neither a regular
// file nor a folder goes on unopened (the board refuses to write it and says
// why); every other name keeps the dialog's own checks (a folder, a file that
// cannot be written, the question before replacing a file).
void passSpecialFilesUnopened(QPrintDialog* dialog) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>();
  if (!name || !buttons || dialog->metaObject()->indexOfSlot("_q_checkFields()") < 0) return;
  if (!QObject::disconnect(buttons, SIGNAL(accepted()), dialog, nullptr)) return;
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, name] {
    struct stat st {};
    if (name->isEnabled() && ::stat(QFile::encodeName(name->text()).constData(), &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      dialog->accept();
      return;
    }
    QMetaObject::invokeMethod(dialog, "_q_checkFields");
  });
}

QColorDialog* gColorDialog = nullptr;
QMetaObject::Connection gColorChoice;

class QtPrompts final : public Prompts {
 public:
  void sharedColor(QObject* receiver, const QColor& initial, std::function<void(const QColor&)> chosen) override {
    if (!gColorDialog) {
      // Lives as long as the program, so every caller gets the same one.
      gColorDialog = new QColorDialog;
      gColorDialog->setWindowFlags(Qt::SplashScreen | Qt::WindowStaysOnTopHint);
      gColorDialog->setWindowModality(Qt::WindowModal);
    }
    QObject::disconnect(gColorChoice);
    gColorChoice = QObject::connect(gColorDialog, &QColorDialog::colorSelected, receiver ? receiver : gColorDialog,
                                    [chosen = std::move(chosen)](const QColor& c) {
                                      if (chosen && c.isValid()) chosen(c);
                                    });
    if (initial.isValid()) gColorDialog->setCurrentColor(initial);
    gColorDialog->open();
  }

  std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) override {
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, caseFreeFileFilter(filter));
    if (path.isEmpty()) return std::nullopt;
    return path;
  }

  std::optional<QColor> color(QWidget* parent, const QColor& initial, const QString& title) override {
    const QColor c = QColorDialog::getColor(initial, parent, title);
    if (!c.isValid()) return std::nullopt;  // the dialog's answer to a cancel
    return c;
  }

  std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                              const QString& initial) override {
    bool ok = false;
    const QString t = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return t;
  }

  std::optional<QString> folder(QWidget* parent, const QString& title, const QString& start) override {
    const QString path = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    if (path.isEmpty()) return std::nullopt;
    return path;
  }

  void information(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::information(parent, title, text);
  }

  void notice(QWidget* parent, const QString& title, const QString& text) override {
    if (notice_) notice_->close();  // deletes itself
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    notice_ = box;
    box->show();
  }

  std::optional<SaveChoice> saveFile(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter, const QString& selected, SaveSuffix suffix) override {
    CompletingSaveDialog dialog(parent, title, folder, filter, suffix);
    if (!selected.isEmpty()) dialog.selectNameFilter(caseFreeFileFilter(selected));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return SaveChoice{files.first(), dialog.chosenFilter()};
  }

  bool question(QWidget* parent, const QString& title, const QString& text) override {
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
  }

  bool print(QWidget* parent, QPrinter* printer) override {
    QPrintDialog dialog(printer, parent);
    passSpecialFilesUnopened(&dialog);
    return dialog.exec() == QDialog::Accepted;
  }

  int exec(QDialog* dialog) override { return dialog ? dialog->exec() : int(QDialog::Rejected); }

 private:
  QPointer<QMessageBox> notice_;
};

Prompts* gInstalled = nullptr;

}  // namespace

Prompts& prompts() {
  static QtPrompts qtPrompts;
  return gInstalled ? *gInstalled : qtPrompts;
}

void setPrompts(Prompts* replacement) { gInstalled = replacement; }

QColorDialog* sharedColorDialog() { return gColorDialog; }

QString qtFileFilter(const QString& filter) {
  QStringList out;
  const QStringList filters = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  static const QRegularExpression group(QStringLiteral("\\(([^()]*)\\)"));
  for (QString f : filters) {
    // Only the part in brackets lists patterns; the name before it is kept.
    QRegularExpressionMatch m = group.match(f);
    if (m.hasMatch()) {
      QStringList patterns = m.captured(1).split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
      f.replace(m.capturedStart(1), m.capturedLength(1), patterns.join(QLatin1Char(' ')));
    }
    out << f;
  }
  return out.join(QStringLiteral(";;"));
}

QString caseFreeFileFilter(const QString& filter) {
  QStringList out;
  static const QRegularExpression group(QStringLiteral("\\(([^()]*)\\)"));
  for (QString f : qtFileFilter(filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
    QRegularExpressionMatch m = group.match(f);
    if (m.hasMatch()) {
      QStringList patterns;
      for (const QString& p : m.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        for (const QString& v : {p, p.toLower(), p.toUpper()})
          if (!patterns.contains(v)) patterns << v;
      f.replace(m.capturedStart(1), m.capturedLength(1), patterns.join(QLatin1Char(' ')));
    }
    out << f;
  }
  return out.join(QStringLiteral(";;"));
}

QString filterSuffix(const QString& filter) {
  static const QRegularExpression first(QStringLiteral("\\(\\s*\\*(\\.[^;\\s()*]+)"));
  const QRegularExpressionMatch m = first.match(filter.section(QStringLiteral(";;"), 0, 0));
  return m.hasMatch() ? m.captured(1) : QString();
}

QString completeSaveName(const QString& path, const QString& filter, SaveSuffix rule) {
  const QString suffix = filterSuffix(filter);
  if (path.isEmpty() || suffix.isEmpty()) return path;
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty()) return path;
  const bool add = rule == SaveSuffix::WhenBare ? !name.contains(QLatin1Char('.'))
                                                : !name.toLower().endsWith(suffix.toLower());
  return add ? path + suffix : path;
}

QString boardFilterFor(const QString& filter, const QString& qtFilter) {
  if (qtFilter.isEmpty()) return QString();
  for (const QString& f : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
    if (f == qtFilter || qtFileFilter(f) == qtFilter || caseFreeFileFilter(f) == qtFilter) return f;
  return QString();
}
