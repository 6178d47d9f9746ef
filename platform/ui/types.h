// Basic value types and codes of the dialog framework layer. Rectangles and
// points follow the desktop conventions the dialogs were laid out with:
// a rectangle holds left/top and excludes right/bottom.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPoint>
#include <QRect>

namespace ui {

struct Point {
  int x = 0;
  int y = 0;
  Point() = default;
  Point(int px, int py) : x(px), y(py) {}
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
  QPoint ToQt() const { return QPoint(x, y); }
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  Rect() = default;
  Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  static Rect FromSize(int x, int y, int w, int h) { return Rect(x, y, x + w, y + h); }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  QRect ToQt() const { return QRect(left, top, Width(), Height()); }
  static Rect FromQt(const QRect& r) { return Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
};

// A colour as the drawing code names it: RGB(r, g, b).
struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  constexpr Colour() = default;
  constexpr Colour(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue) {}
  bool operator==(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Colour& o) const { return !(*this == o); }
  QColor ToQt() const { return QColor(r, g, b); }
  static Colour FromQt(const QColor& c) { return Colour(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }
};
constexpr Colour RGB(uint8_t r, uint8_t g, uint8_t b) { return Colour(r, g, b); }

// Dialog results and standard control ids.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Virtual key codes used by the programs.
enum : int {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
  VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_DELETE = 0x2E, VK_F1 = 0x70, VK_F4 = 0x73, VK_F12 = 0x7B
};

// Modifier flags of hotkeys.
enum : unsigned { MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4, MOD_WIN = 8 };

// Mouse button flags passed with mouse messages.
enum : unsigned { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

// Non-client hit-test results.
enum class HitTest { Client, Caption, Nowhere };

// Device change events.
enum class DeviceEvent { Arrival, RemoveComplete };

}  // namespace ui
