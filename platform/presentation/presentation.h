// Automation of the program that runs a slide show under the presentation
// overlay: what the overlay asks of it and nothing more. The default backend
// is LibreOffice Impress (impress_presentation.h); tests install a scripted
// fake (fake_presentation.h). UI thread only.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace platform {

class PresentationApp {
 public:
  virtual ~PresentationApp() = default;
  // Opens the presentation file; false when it was refused.
  virtual bool open(const QString& path) = 0;
  // Starts the slide show of the opened presentation.
  virtual void runShow() = 0;
  // The slide shown, counted from 1; 0 when the show does not answer.
  virtual int currentPosition() = 0;
  // The next or previous effect: the slide changes once its effects are done.
  virtual void next() = 0;
  virtual void previous() = 0;
  // Raises the show's window and gives it the focus.
  virtual void bringShowToFront() = 0;
  // Ends the show and closes the opened presentation only.
  virtual void closePresentation() = 0;
  // Ends the whole application.
  virtual void quit() = 0;
  // True when the application was started for this caller, so quitting it
  // loses no one else's work.
  virtual bool startedByUs() const = 0;
};

using PresentationFactory = std::function<std::unique_ptr<PresentationApp>()>;

// Creates the application; null when it cannot be created (none installed,
// or its start failed).
std::unique_ptr<PresentationApp> createPresentationApp();
// Installs a replacement factory; an empty one goes back to the backend.
void setPresentationFactory(PresentationFactory factory);

}  // namespace platform
