// The Qt Widgets backend of the prompts.
#include "platform/prompts/prompts.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtPrintSupport/QPrintDialog>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMessageBox>

namespace {

class QtPrompts final : public Prompts {
 public:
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

  void information(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::information(parent, title, text);
  }

  std::optional<SaveChoice> saveFile(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter, const QString& selected) override {
    QString chosen = selected.isEmpty() ? QString() : caseFreeFileFilter(selected);
    const QString path = QFileDialog::getSaveFileName(parent, title, folder, caseFreeFileFilter(filter), &chosen);
    if (path.isEmpty()) return std::nullopt;
    return SaveChoice{path, boardFilterFor(filter, chosen)};
  }

  bool question(QWidget* parent, const QString& title, const QString& text) override {
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) ==
           QMessageBox::Ok;
  }

  bool print(QWidget* parent, QPrinter* printer) override {
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
  }

  int exec(QDialog* dialog) override { return dialog ? dialog->exec() : int(QDialog::Rejected); }
};

Prompts* gInstalled = nullptr;

}  // namespace

Prompts& prompts() {
  static QtPrompts qtPrompts;
  return gInstalled ? *gInstalled : qtPrompts;
}

void setPrompts(Prompts* replacement) { gInstalled = replacement; }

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

QString boardFilterFor(const QString& filter, const QString& qtFilter) {
  if (qtFilter.isEmpty()) return QString();
  for (const QString& f : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
    if (f == qtFilter || qtFileFilter(f) == qtFilter || caseFreeFileFilter(f) == qtFilter) return f;
  return QString();
}
