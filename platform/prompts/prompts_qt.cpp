// The Qt Widgets backend of the prompts.
#include "platform/prompts/prompts.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QMessageBox>

namespace {

class QtPrompts final : public Prompts {
 public:
  std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) override {
    const QString path = QFileDialog::getOpenFileName(parent, title, folder, qtFileFilter(filter));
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
