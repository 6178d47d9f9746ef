/*
 * Defines the three fixed link profiles, each a function-local static built once on first call and
 * returned by reference.
 */
#include "device/link_profile.h"

namespace device {

const LinkProfile& LinkProfile::Tool() {
  static const LinkProfile p{Revision::Tool, false, 0, 6};
  return p;
}

const LinkProfile& LinkProfile::Library() {
  // The library revision selects devices by the caller's filter and makes every wait 400 ms.
  static const LinkProfile p{Revision::Library, true, 400, 6};
  return p;
}

const LinkProfile& LinkProfile::EarlierTool() {
  // The earlier tool also uses filter discovery, but reads only four pen-box slots.
  static const LinkProfile p{Revision::EarlierTool, true, 0, 4};
  return p;
}

}  // namespace device
