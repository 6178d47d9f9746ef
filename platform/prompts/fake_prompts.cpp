/*
 * Test double for the prompts interface: each call appends a Request to `requests`, then pops the
 * next answer from the matching public queue, and an empty queue means a cancel or rejection. The
 * constructor installs the object as the current prompts and the destructor reinstalls whatever
 * was there before, so nested fakes must be destroyed in reverse order of creation. The shared
 * colour dialog is not answered at once: it stores the latest callback, and `chooseSharedColor`
 * fires it later.
 */
#include "platform/prompts/fake_prompts.h"

#include <QtWidgets/QDialog>

namespace {

// Pops the front answer. An empty queue and a queued nullopt both give nullopt, which callers read
// as a cancel. The swap moves the value out before the slot is popped.
template <typename T>
std::optional<T> take(std::deque<std::optional<T>>& queue) {
  if (queue.empty()) return std::nullopt;
  std::optional<T> v;
  v.swap(queue.front());
  queue.pop_front();
  return v;
}

}  // namespace

// `prompts()` gives the Qt backend when nothing is installed, so `previous_` is never null.
FakePrompts::FakePrompts() : previous_(&prompts()) { setPrompts(this); }

// The previous prompts may be the Qt backend; installing it is the same as going back to it.
FakePrompts::~FakePrompts() { setPrompts(previous_); }

int FakePrompts::count(Kind kind) const {
  int n = 0;
  for (const Request& r : requests) n += r.kind == kind;
  return n;
}

// Scans from the end, so the newest request of that kind wins. The pointer is into `requests` and
// may dangle once a later request is appended.
const FakePrompts::Request* FakePrompts::last(Kind kind) const {
  for (int i = requests.size() - 1; i >= 0; --i)
    if (requests[i].kind == kind) return &requests[i];
  return nullptr;
}

std::optional<QString> FakePrompts::openFile(QWidget*, const QString& title, const QString& folder,
                                             const QString& filter) {
  requests.append({Kind::OpenFile, title, folder, filter, QColor()});
  return take(files);
}

std::optional<QColor> FakePrompts::color(QWidget*, const QColor& initial, const QString& title) {
  requests.append({Kind::Color, title, QString(), QString(), initial});
  return take(colors);
}

std::optional<QString> FakePrompts::text(QWidget*, const QString& title, const QString& label, const QString&) {
  requests.append({Kind::Text, title, label, QString(), QColor()});
  return take(texts);
}

std::optional<QString> FakePrompts::folder(QWidget*, const QString& title, const QString& start) {
  requests.append({Kind::Folder, title, start, QString(), QColor()});
  return take(folders);
}

void FakePrompts::information(QWidget*, const QString& title, const QString& text) {
  requests.append({Kind::Information, title, text, QString(), QColor()});
}

void FakePrompts::notice(QWidget*, const QString& title, const QString& text) {
  requests.append({Kind::Notice, title, text, QString(), QColor()});
  // Holds a copy, so a later notice simply overwrites it.
  openNotice = requests.last();
}

// The answer comes back as queued: callers complete the name themselves too.
std::optional<SaveChoice> FakePrompts::saveFile(QWidget*, const QString& title, const QString& folder,
                                                const QString& filter, const QString&, SaveSuffix) {
  requests.append({Kind::SaveFile, title, folder, filter, QColor()});
  return take(saves);
}

bool FakePrompts::question(QWidget*, const QString& title, const QString& text) {
  requests.append({Kind::Question, title, text, QString(), QColor()});
  if (answers.empty()) return false;
  const bool ok = answers.front();
  answers.pop_front();
  return ok;
}

bool FakePrompts::print(QWidget*, QPrinter*) {
  requests.append({Kind::Print, QString(), QString(), QString(), QColor()});
  if (printChoices.empty()) return false;
  const bool ok = printChoices.front();
  printChoices.pop_front();
  return ok;
}

int FakePrompts::exec(QDialog* dialog) {
  requests.append({Kind::Dialog, dialog ? QString::fromLatin1(dialog->metaObject()->className()) : QString(),
                   QString(), QString(), QColor()});
  // A null dialog rejects without using up a queued handler.
  if (dialogs.empty() || !dialog) return QDialog::Rejected;
  std::function<int(QDialog*)> handler = std::move(dialogs.front());
  dialogs.pop_front();
  // An empty queued handler is still used up and counts as a rejection.
  return handler ? handler(dialog) : int(QDialog::Rejected);
}

void FakePrompts::sharedColor(QObject* receiver, const QColor& initial, std::function<void(const QColor&)> chosen) {
  requests.append({Kind::SharedColor, QString(), QString(), QString(), initial});
  colorReceiver_ = receiver;
  // Tells a null receiver, which always gets the colour, from one that existed but has since been
  // destroyed, which the QPointer then reads as null.
  colorHasReceiver_ = receiver != nullptr;
  colorChosen_ = std::move(chosen);
}

bool FakePrompts::chooseSharedColor(const QColor& color) {
  if (!colorChosen_ || (colorHasReceiver_ && !colorReceiver_)) return false;
  colorChosen_(color);
  return true;
}
