// A device-context-like painter over an off-screen image. It keeps the
// drawing rules the dialogs were designed with: a text cell is placed by its
// top-left corner and drawn with an opaque background unless told otherwise,
// LineTo leaves out its last pixel, rectangles and ellipses exclude their
// right and bottom edges, and a hollow brush leaves the inside alone.
#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>

#include <string>
#include <vector>

#include "platform/ui/types.h"

class QPainter;

namespace ui {

// An image that can be drawn at its own size or stretched.
class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(QImage image) : image_(std::move(image)) {}
  Bitmap(int width, int height, Colour fill);
  bool IsNull() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const QImage& Image() const { return image_; }
  QImage& Image() { return image_; }

 private:
  QImage image_;
};

// A font made the way the pages ask for one: a cell height in pixels (the
// height of the text cell, as positive heights mean), an average character
// width (0 = natural) and a weight (400 normal, 700 bold).
class Font {
 public:
  Font();
  static Font Create(int cellHeight, int averageWidth, int weight, const std::string& face);
  // A font by point size in tenths of a point at 96 dots per inch.
  static Font CreatePoint(int tenthsOfPoint, const std::string& face);
  // The stand-in for the system's default GUI font.
  static Font DefaultGui();
  const QFont& Qt() const { return font_; }

 private:
  explicit Font(QFont f) : font_(std::move(f)) {}
  QFont font_;
};

enum class PenStyle { Solid, Dot, Null };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;
  Colour colour;
  Pen() = default;
  Pen(PenStyle s, int w, Colour c) : style(s), width(w), colour(c) {}
};

struct Brush {
  bool hollow = false;
  Colour colour{255, 255, 255};
  static Brush Solid(Colour c) { Brush b; b.colour = c; return b; }
  static Brush Hollow() { Brush b; b.hollow = true; return b; }
};

enum class BkMode { Opaque, Transparent };

class Dc {
 public:
  // Draws into `target`, which must outlive the Dc.
  explicit Dc(QImage* target);
  ~Dc();
  Dc(const Dc&) = delete;
  Dc& operator=(const Dc&) = delete;

  int Width() const;
  int Height() const;
  QImage& Target() { return *target_; }

  // Limits drawing to `region` (a paint's dirty area); pixels outside keep
  // what they had. Without a clip the whole target is drawn.
  void SetClipRegion(const QRegion& region);
  // What a paint has to draw: the clip, or the whole target without one.
  QRegion PaintRegion() const;

  // Selection returns the previous object, as selecting into a DC does.
  Pen SelectPen(const Pen& pen);
  Brush SelectBrush(const Brush& brush);
  Font SelectFont(const Font& font);
  Colour SetTextColor(Colour c);
  Colour SetBkColor(Colour c);
  BkMode SetBkMode(BkMode m);
  Colour GetTextColor() const { return textColour_; }
  Colour GetBkColor() const { return bkColour_; }
  BkMode GetBkMode() const { return bkMode_; }

  void FillSolidRect(const Rect& r, Colour c);
  void FillRect(const Rect& r, const Brush& b);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  Point CurrentPosition() const { return pos_; }
  // LineTo through each point in turn, drawn in one pass (long strokes).
  void PolylineTo(const std::vector<Point>& points);
  void Rectangle(const Rect& r);
  void Ellipse(const Rect& r);
  // Text cell with its top-left corner at (x, y).
  void TextOut(int x, int y, const QString& text);
  void TextOut(int x, int y, const std::string& utf8) { TextOut(x, y, QString::fromStdString(utf8)); }
  // Width and height of the text cells of `text` in the selected font.
  QSize GetTextExtent(const QString& text) const;

  // Copies a bitmap at its own size with its top-left corner at (x, y).
  void DrawBitmap(const Bitmap& bmp, int x, int y);
  // Copies the source rectangle of `src` to (x, y) (same size).
  void BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy);
  // Copies the pixels of `region` from `src` to the same place.
  void BitBltRegion(const QRegion& region, const QImage& src);
  // Stretches the source rectangle onto the destination with smooth filtering.
  void StretchBlt(const Rect& dest, const QImage& src, const Rect& srcRect);

  void SetPixel(int x, int y, Colour c);
  Colour GetPixel(int x, int y) const;

 private:
  void PlotThin(int x0, int y0, int x1, int y1, bool includeLast);
  QPainter& P();

  QImage* target_;
  QPainter* painter_ = nullptr;
  bool clipped_ = false;
  QRegion clip_;
  Pen pen_;
  Brush brush_;
  Font font_;
  Colour textColour_{0, 0, 0};
  Colour bkColour_{255, 255, 255};
  BkMode bkMode_ = BkMode::Opaque;
  Point pos_;
  int dotPhase_ = 0;
};

// Face names of the original layouts mapped to installed fonts ("楷体" to a
// Kai face, "宋体" to a Ming/Song face). Called once by the application.
void InstallFontSubstitutions();
// The installed family that a face name resolves to (for tests and logs).
QString ResolvedFamily(const std::string& face);

}  // namespace ui
