// The board's prompts: every file, colour and text dialog and message box of
// the board goes through this one interface, so tests answer them with
// FakePrompts (fake_prompts.h) and no modal loop ever runs under test.
// The Qt backend is the default; nothing here owns the parent widgets.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>

#include <functional>
#include <optional>

class QColorDialog;
class QDialog;
class QObject;
class QPrinter;
class QWidget;

// A file chosen for saving and the filter it was chosen under, in the
// caller's own form (one of the filters passed in).
struct SaveChoice {
  QString path;
  QString filter;
};

// How a save dialog completes the typed name with the suffix of the chosen
// filter's first pattern ("Lumaslate(*.lmz)" -> ".lmz"). Qt's own dialogs on
// Linux add none, so the dialog does it before its overwrite question.
enum class SaveSuffix {
  WhenBare,  // a file name without any "." gets the suffix
  Required,  // the name gets it unless it already ends in it (any case)
};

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
  // An existing folder; nothing when cancelled. Not every backend offers
  // one: the default answers as a cancel.
  virtual std::optional<QString> folder(QWidget* parent, const QString& title, const QString& start) {
    (void)parent, (void)title, (void)start;
    return std::nullopt;
  }
  // A message with an OK button.
  virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
  // A modeless message: returns at once, runs no event loop of its own, and
  // replaces the notice still open (one at a time). The text is plain text.
  virtual void notice(QWidget* parent, const QString& title, const QString& text) = 0;
  // A file name to save under; nothing when cancelled. `selected` names the
  // filter shown first (empty: the first). `folder` may end in a proposed
  // file name. The name comes back completed by `suffix`.
  virtual std::optional<SaveChoice> saveFile(QWidget* parent, const QString& title, const QString& folder,
                                             const QString& filter, const QString& selected = QString(),
                                             SaveSuffix suffix = SaveSuffix::WhenBare) = 0;
  // A question with OK and Cancel; true for OK.
  virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
  // The print dialog over the printer; true when the user chose to print.
  virtual bool print(QWidget* parent, QPrinter* printer) = 0;
  // The program's one colour dialog: made on first use without a parent,
  // above other windows, and opened window-modal without waiting. A colour
  // chosen in it goes to `chosen` of the latest caller while `receiver`
  // lives; earlier callers get nothing more.
  virtual void sharedColor(QObject* receiver, const QColor& initial,
                           std::function<void(const QColor&)> chosen) = 0;
  // Runs one of the board's own dialogs modally and returns its result
  // (QDialog::Accepted or Rejected).
  virtual int exec(QDialog* dialog) = 0;
};

// The prompts in use: the installed ones, else the Qt backend. UI thread only.
Prompts& prompts();
// Installs replacement prompts (not owned); nullptr goes back to the Qt backend.
void setPrompts(Prompts* replacement);
// The Qt backend's shared colour dialog; null before its first use.
QColorDialog* sharedColorDialog();

// The board writes dialog filters with ";" between patterns
// ("images(*.jpg;*.png)"); Qt wants them space-separated ("images(*.jpg *.png)").
// Empty patterns are dropped; several filters stay separated by ";;".
QString qtFileFilter(const QString& filter);
// qtFileFilter with each suffix pattern listed in lower and upper case too:
// Linux file names are case-sensitive, the board's filters were written for a
// system where they were not ("*.jpg" -> "*.jpg *.JPG").
QString caseFreeFileFilter(const QString& filter);
// Of the board-form filters, the one whose Qt form (either of the above) is `qtFilter`; else "".
QString boardFilterFor(const QString& filter, const QString& qtFilter);
// The suffix of a board-form filter's first pattern ("png(*.png)" -> ".png");
// "" when it names none ("all(*)").
QString filterSuffix(const QString& filter);
// `path` completed by the filter's suffix under the rule (see SaveSuffix).
QString completeSaveName(const QString& path, const QString& filter, SaveSuffix rule);
