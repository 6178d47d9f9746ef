/*
 * Creates the presentation application: a factory installed by setPresentationFactory takes
 * precedence, otherwise the Impress backend is started.
 */
#include "platform/presentation/presentation.h"

#include <utility>

#include "platform/presentation/impress_presentation.h"

namespace platform {
namespace {

PresentationFactory& installed() {
  static PresentationFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<PresentationApp> createPresentationApp() {
  // An installed factory's result is returned even when null; Impress starts only while no factory
  // is installed.
  if (installed()) return installed()();
  return ImpressPresentation::start();
}

void setPresentationFactory(PresentationFactory factory) { installed() = std::move(factory); }

}  // namespace platform
