#include "platform/prompts/fake_prompts.h"

namespace {

template <typename T>
std::optional<T> take(std::deque<std::optional<T>>& queue) {
  if (queue.empty()) return std::nullopt;
  std::optional<T> v = std::move(queue.front());
  queue.pop_front();
  return v;
}

}  // namespace

FakePrompts::FakePrompts() : previous_(&prompts()) { setPrompts(this); }

// The previous prompts may be the Qt backend; installing it is the same as going back to it.
FakePrompts::~FakePrompts() { setPrompts(previous_); }

int FakePrompts::count(Kind kind) const {
  int n = 0;
  for (const Request& r : requests) n += r.kind == kind;
  return n;
}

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

void FakePrompts::information(QWidget*, const QString& title, const QString& text) {
  requests.append({Kind::Information, title, text, QString(), QColor()});
}
