// Prompts for tests: each answer is queued beforehand, each request logged.
// Constructing one installs it; destroying it puts back what was there.
#pragma once

#include <QtCore/QList>

#include <deque>

#include "platform/prompts/prompts.h"

class FakePrompts final : public Prompts {
 public:
  enum class Kind { OpenFile, Color, Text, Information };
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
  QList<Request> requests;

  int count(Kind kind) const;
  const Request* last(Kind kind) const;

  std::optional<QString> openFile(QWidget* parent, const QString& title, const QString& folder,
                                  const QString& filter) override;
  std::optional<QColor> color(QWidget* parent, const QColor& initial, const QString& title) override;
  std::optional<QString> text(QWidget* parent, const QString& title, const QString& label,
                              const QString& initial = QString()) override;
  void information(QWidget* parent, const QString& title, const QString& text) override;

 private:
  Prompts* previous_;
};
