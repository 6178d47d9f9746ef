// The board's prompts: every file, colour and text dialog and message box of
// the board goes through this one interface, so tests answer them with
// FakePrompts (fake_prompts.h) and no modal loop ever runs under test.
// The Qt backend is the default; nothing here owns the parent widgets.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

class QWidget;

class Prompts {
 public:
  virtual ~Prompts() = default;

  // An existing file to open; nothing when cancelled. `filter` may use the
  // board's "name(*.a;*.b)" form.
  virtual std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder,
                                          const QString& filter) = 0;
  // A chosen colour; nothing when cancelled (never an invalid colour).
  virtual std::optional<QColor> color(QWidget* parent, const QColor& initial, const QString& title) = 0;
  // A line of text; nothing when cancelled. An accepted empty line is "".
  virtual std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                                      const QString& initial = QString()) = 0;
  // A message with an OK button.
  virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The prompts in use: the installed ones, else the Qt backend. UI thread only.
Prompts& prompts();
// Installs replacement prompts (not owned); nullptr goes back to the Qt backend.
void setPrompts(Prompts* replacement);

// The board writes dialog filters with ";" between patterns
// ("images(*.jpg;*.png)"); Qt wants them space-separated ("images(*.jpg *.png)").
// Empty patterns are dropped; several filters stay separated by ";;".
QString qtFileFilter(const QString& filter);
