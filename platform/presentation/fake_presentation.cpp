#include "platform/presentation/fake_presentation.h"

namespace platform {
namespace {

class FakePresentationApp final : public PresentationApp {
 public:
  explicit FakePresentationApp(std::shared_ptr<FakeSlideShow> show) : s_(std::move(show)) {
    s_->applicationRunning = true;
  }

  bool open(const QString& path) override {
    s_->calls << QStringLiteral("open");
    if (!s_->opens) return false;
    s_->openedPath = path;
    s_->presentationOpen = true;
    return true;
  }
  void runShow() override {
    s_->calls << QStringLiteral("run");
    if (!s_->presentationOpen || s_->effects.isEmpty()) return;
    s_->position = 1;
    s_->effect = 0;
  }
  int currentPosition() override {
    s_->calls << QStringLiteral("position");
    return s_->answering ? s_->position : 0;
  }
  void next() override {
    s_->calls << QStringLiteral("next");
    if (s_->position < 1) return;
    if (s_->effect < s_->effects.value(s_->position - 1)) ++s_->effect;
    else if (s_->position < s_->effects.size()) {
      ++s_->position;
      s_->effect = 0;
    }
  }
  void previous() override {
    s_->calls << QStringLiteral("previous");
    if (s_->position < 1) return;
    if (s_->effect > 0) --s_->effect;
    else if (s_->position > 1) {
      --s_->position;
      s_->effect = s_->effects.value(s_->position - 1);
    }
  }
  void bringShowToFront() override { s_->calls << QStringLiteral("front"); }
  void closePresentation() override {
    s_->calls << QStringLiteral("close");
    s_->presentationOpen = false;
    s_->position = 0;
  }
  void quit() override {
    s_->calls << QStringLiteral("quit");
    s_->presentationOpen = false;
    s_->applicationRunning = false;
    s_->position = 0;
  }
  bool startedByUs() const override { return !s_->alreadyRunning; }

 private:
  std::shared_ptr<FakeSlideShow> s_;
};

}  // namespace

FakePresentationFactory::FakePresentationFactory() {
  std::shared_ptr<FakeSlideShow> script = show;
  setPresentationFactory([script]() -> std::unique_ptr<PresentationApp> {
    ++script->created;
    if (!script->creatable) return nullptr;
    return std::make_unique<FakePresentationApp>(script);
  });
}

FakePresentationFactory::~FakePresentationFactory() { setPresentationFactory(nullptr); }

}  // namespace platform
