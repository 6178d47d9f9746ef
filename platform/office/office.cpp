/*
 * Picks the converter in use: an installed replacement if set, otherwise a process-wide
 * `LibreOfficeConverter` created on first call.
 */
#include "platform/office/office.h"

#include "platform/office/libreoffice.h"

namespace platform {
namespace {

OfficeConverter* g_installed = nullptr;

}  // namespace

OfficeConverter& officeConverter() {
  static LibreOfficeConverter real;
  // Setting nullptr makes later calls return `real` again.
  return g_installed ? *g_installed : real;
}

void setOfficeConverter(OfficeConverter* converter) { g_installed = converter; }

}  // namespace platform
