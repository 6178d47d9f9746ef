// The tool's bitmap resources. We ship no art: each bitmap is drawn on
// first use at the size the pages expect, with the texts of the running
// build.
#pragma once

#include "platform/ui/dc.h"

namespace tool {

// The bitmap of resource `id` (a null bitmap for an unknown id). Button
// bitmaps hold four strips side by side: normal, hover, pressed, disabled.
const ui::Bitmap& LoadBitmap(int id);
// Drops the cache (after a language change in tests).
void ResetBitmaps();

}  // namespace tool
