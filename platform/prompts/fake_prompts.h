// Prompts for tests: each answer is queued beforehand, each request logged.
// Constructing one installs it; destroying it puts back what was there.
#pragma once

#include <QtCore/QList>

#include <QtCore/QPointer>

#include <deque>
#include <functional>

#include "platform/prompts/prompts.h"

class FakePrompts final : public Prompts {
 public:
  enum class Kind { OpenFile, Color, Text, Information, SaveFile, Question, Print, Dialog, Folder, Notice, SharedColor };
  struct Request {
    Kind kind;
    QString title;
    QString detail;  // folder, label or message
    QString filter;  // file filter, as the caller wrote it
    QColor initial;
  };

  FakePrompts();
  ~FakePrompts() override;
  FakePrompts(const FakePrompts&) = delete;
  FakePrompts& operator=(const FakePrompts&) = delete;

  // Queued answers, taken in order; an empty queue (or nullopt) is a cancel.
  std::deque<std::optional<QString>> files;
  std::deque<std::optional<QColor>> colors;
  std::deque<std::optional<QString>> texts;
  std::deque<std::optional<QString>> folders;
  std::deque<std::optional<SaveChoice>> saves;
  std::deque<bool> answers;  // questions; empty: Cancel
  std::deque<bool> printChoices;  // print dialogs; empty: cancelled
  // Board dialogs: each handler may fill the dialog and returns its result;
  // an empty queue rejects. The request's title is the dialog's class name.
  std::deque<std::function<int(QDialog*)>> dialogs;
  QList<Request> requests;
  // The notice on screen: held open until the test closes it (or a newer one
  // replaces it); notices shown in all.
  std::optional<Request> openNotice;
  void closeNotice() { openNotice.reset(); }

  int count(Kind kind) const;
  const Request* last(Kind kind) const;

  std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) override;
  std::optional<QColor> color(QWidget* parent, const QColor& initial, const QString& title) override;
  std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                              const QString& initial = QString()) override;
  std::optional<QString> folder(QWidget* parent, const QString& title, const QString& start) override;
  void information(QWidget* parent, const QString& title, const QString& text) override;
  void notice(QWidget* parent, const QString& title, const QString& text) override;
  std::optional<SaveChoice> saveFile(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter, const QString& selected = QString(),
                                     SaveSuffix suffix = SaveSuffix::WhenBare) override;
  bool question(QWidget* parent, const QString& title, const QString& text) override;
  bool print(QWidget* parent, QPrinter* printer) override;
  int exec(QDialog* dialog) override;
  void sharedColor(QObject* receiver, const QColor& initial, std::function<void(const QColor&)> chosen) override;

  // The user picks `color` in the shared colour dialog: the latest caller
  // gets it while its receiver lives. False when no one got it.
  bool chooseSharedColor(const QColor& color);

 private:
  Prompts* previous_;
  QPointer<QObject> colorReceiver_;
  bool colorHasReceiver_ = false;
  std::function<void(const QColor&)> colorChosen_;
};
