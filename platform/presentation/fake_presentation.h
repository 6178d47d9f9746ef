// A scripted presentation application for tests: a slide show whose slides
// each have a number of effect steps, and a log of every call. Constructing
// a FakePresentationFactory installs it; destroying it goes back to the
// backend. The script outlives the application it made.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

#include "platform/presentation/presentation.h"

namespace platform {

struct FakeSlideShow {
  // How the application behaves.
  bool creatable = true;       // false: the application is not created
  bool opens = true;           // false: the file is refused
  bool alreadyRunning = false; // the user had it running: not started by us
  bool answering = true;       // false: positions read 0
  QList<int> effects{0, 0, 0}; // per slide, the effect steps before it changes

  // What happened. `position` is 0 until the show runs.
  int created = 0;
  int position = 0;
  int effect = 0;
  bool presentationOpen = false;
  bool applicationRunning = false;
  QString openedPath;
  QStringList calls;  // "open", "run", "position", "next", "previous", "front", "close", "quit"
};

class FakePresentationFactory {
 public:
  FakePresentationFactory();
  ~FakePresentationFactory();
  FakePresentationFactory(const FakePresentationFactory&) = delete;
  FakePresentationFactory& operator=(const FakePresentationFactory&) = delete;

  const std::shared_ptr<FakeSlideShow> show = std::make_shared<FakeSlideShow>();
};

}  // namespace platform
