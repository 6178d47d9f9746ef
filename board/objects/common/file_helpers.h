// Stateless helpers every board subsystem uses: paths and names, folder
// listing and deletion, icons, the desktop size, rectangles, a local address,
// a blocking wait and the formula-input capability. Embedded files live in
// safe_stream.h.
#pragma once

#include <QtCore/QFileInfo>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtGui/QIcon>

// Folder of the program file, "/" separators, no trailing separator.
QString appDirPath();
// Size of the whole virtual desktop in pixels (0 without a screen).
int desktopWidth();
int desktopHeight();
// Tests set the desktop size the board sees (the offscreen platform reports
// 800 x 600); a non-positive size goes back to the real screens.
void setDesktopSizeForTest(int width, int height);

// Sets the desktop size for a test's scope and puts back the previous one.
class DesktopSizeOverride {
 public:
  DesktopSizeOverride(int width, int height);
  ~DesktopSizeOverride();
  DesktopSizeOverride(const DesktopSizeOverride&) = delete;
  DesktopSizeOverride& operator=(const DesktopSizeOverride&) = delete;

 private:
  int oldWidth_;
  int oldHeight_;
};

// Text after the last "/" once "\\" counts as "/"; the whole path when there is neither.
QString fileNameOf(const QString& path);
// From the last "." to the end, dot included; the whole path without a ".".
QString suffixOf(const QString& path);
// Full paths (folder + "/" + name) of the folder's visible files whose
// lower-cased suffix equals `suffix` (given in lower case), by name ignoring case.
QStringList filesWithSuffix(const QString& folder, const QString& suffix);
// Deletes a file, or a folder with its visible entries. A link is removed
// itself, never followed. Hidden entries stay, and so does their folder.
void removePath(const QFileInfo& info);
// An existing file whose path holds ".png", ".jpg", ".bmp" or ".gif" (case-sensitive).
bool isImageFile(const QString& path);
QIcon fileIcon(const QString& path);
// width x height filled with the colour, with a 1-pixel black outline.
QIcon colorIcon(const QColor& color, int width, int height);

QRectF rectFromPoints(const QPointF& a, const QPointF& b);
// Left and top kept; width = right - left + 1, height = bottom - top + 1.
QRectF rectFFromRect(const QRect& r);

// First non-loopback IPv4 address of an interface that is up and running;
// empty when there is none.
QString localIPv4Address();
// Spins until more than `ms` milliseconds have passed; processes no events.
void busyWait(int ms);

// Whether a formula (handwritten maths) input backend is there to offer the
// formula-input command. A backend announces itself with setFormulaInputAvailable.
bool formulaInputAvailable();
void setFormulaInputAvailable(bool available);
