// A long task on the UI thread (a lesson of thousands of pages opened): a
// small window shows how far it got, and every input made meanwhile (keys,
// clicks, touches, a window's close asked of the window manager) is taken
// from the window system and dropped, never queued to act once it ends.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QProgressDialog;
class QWidget;

class BusyProgress final : public QObject {
 public:
  // `text` takes the steps done and the total as %1 and %2. The window shows
  // once the task has taken a moment; input is dropped from the start.
  BusyProgress(QWidget* parent, const QString& text);
  // Drops what input is still on its way, then lets input act again.
  ~BusyProgress() override;
  BusyProgress(const BusyProgress&) = delete;
  BusyProgress& operator=(const BusyProgress&) = delete;

  // Shows `done` of `total`, taking the window system's events now and then.
  void step(int done, int total);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void takeEvents();

  QPointer<QWidget> parent_;
  QPointer<QProgressDialog> dialog_;
  QString text_;
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceTaken_;
};
