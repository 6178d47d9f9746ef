// The tool's bitmap resources. We ship no art: each bitmap is drawn on
// first use at the size the pages expect, with the texts of the running
// build.
#pragma once

#include <QIcon>

#include "platform/ui/dc.h"

namespace tool {

// The bitmap of resource `id` (a null bitmap for an unknown id). Button
// bitmaps hold four strips side by side: normal, hover, pressed, disabled.
const ui::Bitmap& LoadBitmap(int id);
// Adds bitmap `id` of another build, drawn as bitmap `like` is but with
// its own texts (null: those of `like`). Call before the first LoadBitmap of `id`.
void AddBitmapLike(int id, int like, const char* chinese = nullptr, const char* english = nullptr);
// Drops the cache (after a language change in tests).
void ResetBitmaps();

// Icon resource 128: the application's icon, the same in both builds.
constexpr int kAppIconId = 128;
// The icon at every size a window manager asks for (window and task bar).
QIcon AppIcon();

}  // namespace tool
