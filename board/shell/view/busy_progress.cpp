#include "board/shell/view/busy_progress.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QProgressDialog>

#include <algorithm>

#include "board/objects/common/language.h"

namespace {

// The window is drawn again and input taken at most this often: enough to
// look alive, little against the task's own work.
constexpr int kTakeEveryMs = 100;
// A short task ends before its window would show.
constexpr int kShowAfterMs = 300;

bool isInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    // Asked by the window manager (its close button, Alt+F4); the program's
    // own closes are not spontaneous.
    case QEvent::Close:
      return event->spontaneous();
    default:
      return false;
  }
}

}  // namespace

BusyProgress::BusyProgress(QWidget* parent, const QString& text) : parent_(parent), text_(text) {
  qApp->installEventFilter(this);
  sinceStart_.start();
  sinceTaken_.start();
}

BusyProgress::~BusyProgress() {
  // The window goes first: input made while it showed reached the window
  // system before its going, and so before the round trip below; all of it
  // comes in and goes.
  delete dialog_.data();
  QGuiApplication::sync();
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  qApp->removeEventFilter(this);
}

void BusyProgress::step(int done, int total) {
  if (sinceTaken_.elapsed() < kTakeEveryMs) return;
  total = std::max(1, total);
  if (!dialog_ && sinceStart_.elapsed() >= kShowAfterMs) {
    dialog_ = new QProgressDialog(parent_);
    dialog_->setWindowTitle(fixedText(QStringLiteral("ZEVBoard")));
    dialog_->setCancelButton(nullptr);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumWidth(420);
    dialog_->show();
    dialog_->raise();
  }
  if (dialog_) {
    dialog_->setRange(0, total);
    dialog_->setLabelText(text_.arg(done).arg(total));
    dialog_->setValue(std::min(done, total));
  }
  takeEvents();
}

void BusyProgress::takeEvents() {
  // Other programs' messages (a class's datagrams, the frame's keys) wait for
  // the end: only the window system's events are taken here.
  QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
  sinceTaken_.start();
}

bool BusyProgress::eventFilter(QObject* watched, QEvent* event) {
  if (!isInput(event)) return QObject::eventFilter(watched, event);
  event->ignore();
  return true;
}
