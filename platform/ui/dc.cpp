/*
 * Draws into an off-screen QImage through a device-context-style Dc, with Bitmap and Font as value
 * types it consumes. Dc keeps its pen, brush, font, text colours, background mode, current
 * position and dot phase as its own state, and applies them per call. It opens one QPainter lazily
 * on first use and ends it in its destructor, so the image should be read only after the Dc is
 * gone. One-pixel lines are plotted pixel by pixel to keep exact endpoint and dot rules, while
 * wider pens go through QPainter strokes. Font creation installs face substitutions once before
 * the first lookup.
 */
#include "platform/ui/dc.h"

#include <QPolygon>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

std::once_flag g_fontsOnce;

// std::call_once makes the first font made in any thread install the substitutions before Qt
// resolves a family, and later calls do nothing.
void EnsureSubstitutions() {
  std::call_once(g_fontsOnce, [] { InstallFontSubstitutions(); });
}

// Maps a 0–1000 weight onto Qt's steps: 0 or less and 301–599 are Normal, up to 300 is Light,
// 600–799 is Bold and 800 up is Black; for example 400 gives Normal and 700 gives Bold.
int QtWeight(int weight) {
  if (weight <= 0) return QFont::Normal;
  if (weight <= 300) return QFont::Light;
  if (weight < 600) return QFont::Normal;
  if (weight < 800) return QFont::Bold;
  return QFont::Black;
}

}  // namespace

// Reached through EnsureSubstitutions on the first font lookup as well as from the application;
// each face gets a list that Qt tries in order when the named family is not installed.
void InstallFontSubstitutions() {
  // Kai and Ming faces first; the sans face keeps CJK texts readable where
  // neither is installed.
  QFont::insertSubstitutions(QString::fromUtf8("楷体"),
                             {"AR PL UKai CN", "AR PL UKai TW", "Noto Serif CJK SC", "Noto Sans CJK SC"});
  QFont::insertSubstitutions(QString::fromUtf8("宋体"),
                             {"AR PL UMing CN", "Noto Serif CJK SC", "AR PL UMing TW", "Noto Sans CJK SC"});
  // The default dialog face used by DefaultGui falls back to a CJK sans face, then a Latin sans
  // face.
  QFont::insertSubstitutions("MS Shell Dlg", {"Noto Sans CJK SC", "DejaVu Sans"});
}

// QFontInfo reports the family Qt actually matched after substitution, not the requested name.
QString ResolvedFamily(const std::string& face) {
  EnsureSubstitutions();
  QFont f(QString::fromStdString(face));
  return QFontInfo(f).family();
}

// Zero or negative sizes are clamped to 0, which gives a null image that IsNull reports and
// DrawBitmap skips.
Bitmap::Bitmap(int width, int height, Colour fill)
    : image_(std::max(0, width), std::max(0, height), QImage::Format_RGB32) {
  image_.fill(fill.ToQt());
}

// Every default-constructed Font, including the one in each Dc, builds the default GUI font.
Font::Font() : font_(DefaultGui().font_) {}

// The sign of cellHeight chooses the meaning: negative is the character height used as is,
// positive is the whole cell and is scaled down to fit. For example, a height of 16 whose metrics
// report 19 becomes 16*16/19 = 13 pixels. averageWidth sets horizontal stretch as a percentage of
// the natural average width, clamped to 80–125: 6 against a natural 7 gives 85, and 12 against 7
// gives 171, clamped to 125.
Font Font::Create(int cellHeight, int averageWidth, int weight, const std::string& face) {
  EnsureSubstitutions();
  QFont f(QString::fromStdString(face));
  const int h = std::max(1, std::abs(cellHeight));
  f.setPixelSize(h);
  f.setWeight(QtWeight(weight));
  if (cellHeight > 0) {
    // A positive height is the whole text cell, leading included.
    QFontMetrics fm(f);
    if (fm.height() > h) f.setPixelSize(std::max(1, h * h / fm.height()));
  }
  if (averageWidth > 0) {
    QFontMetrics fm(f);
    const int natural = fm.averageCharWidth();
    if (natural > 0) f.setStretch(std::clamp(averageWidth * 100 / natural, 80, 125));
  }
  return Font(f);
}

Font Font::CreatePoint(int tenthsOfPoint, const std::string& face) {
  // Points at 96 dots per inch; the size names the character height.
  const int px = std::max(1, (tenthsOfPoint * 96 + 360) / 720);
  // The negative height makes Create treat the size as character height, with no cell adjustment.
  return Create(-px, 0, 400, face);
}

Font Font::DefaultGui() {
  EnsureSubstitutions();
  QFont f("MS Shell Dlg");
  f.setPixelSize(12);
  return Font(f);
}

Dc::Dc(QImage* target) : target_(target) {}

// Ending the painter here flushes all drawing into the target image.
Dc::~Dc() {
  if (painter_) {
    painter_->end();
    delete painter_;
  }
}

// The painter is created on first drawing, with antialiasing off so thin shapes land on whole
// pixels; a clip set earlier is applied now.
QPainter& Dc::P() {
  if (!painter_) {
    painter_ = new QPainter(target_);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    if (clipped_) painter_->setClipRegion(clip_);
  }
  return *painter_;
}

void Dc::SetClipRegion(const QRegion& region) {
  clipped_ = true;
  clip_ = region;
  // A clip set after drawing has started also reaches the open painter.
  if (painter_) painter_->setClipRegion(clip_);
}

QRegion Dc::PaintRegion() const {
  const QRegion all(0, 0, target_->width(), target_->height());
  // The clip is intersected with the image bounds, so a clip reaching past the edges reports only
  // pixels that exist.
  return clipped_ ? clip_ & all : all;
}

int Dc::Width() const { return target_->width(); }
int Dc::Height() const { return target_->height(); }

Pen Dc::SelectPen(const Pen& pen) {
  Pen old = pen_;
  pen_ = pen;
  // Resetting the phase makes each newly selected dotted pen start with a drawn pixel.
  dotPhase_ = 0;
  return old;
}
Brush Dc::SelectBrush(const Brush& brush) {
  Brush old = brush_;
  brush_ = brush;
  return old;
}
Font Dc::SelectFont(const Font& font) {
  Font old = font_;
  font_ = font;
  return old;
}
Colour Dc::SetTextColor(Colour c) {
  Colour old = textColour_;
  textColour_ = c;
  return old;
}
Colour Dc::SetBkColor(Colour c) {
  Colour old = bkColour_;
  bkColour_ = c;
  return old;
}
BkMode Dc::SetBkMode(BkMode m) {
  BkMode old = bkMode_;
  bkMode_ = m;
  return old;
}

void Dc::FillSolidRect(const Rect& r, Colour c) {
  if (r.IsEmpty()) return;
  P().fillRect(r.ToQt(), c.ToQt());
}

void Dc::FillRect(const Rect& r, const Brush& b) {
  // A hollow brush paints nothing.
  if (b.hollow) return;
  FillSolidRect(r, b.colour);
}

void Dc::MoveTo(int x, int y) { pos_ = Point(x, y); }

// Plots a one-pixel line, leaving out (x1,y1) unless includeLast is set. Solid horizontal or
// vertical runs become one fillRect: (0,5)→(10,5) without its last pixel shrinks the end to 9 and
// fills x 0..9, and the reverse run fills x 1..10. Other lines go through the Bresenham loop
// below, where dotted pens draw every other pixel by dotPhase_. The phase carries across calls, so
// joined segments keep one dot pattern.
void Dc::PlotThin(int x0, int y0, int x1, int y1, bool includeLast) {
  QPainter& p = P();
  const QColor c = pen_.colour.ToQt();
  if (pen_.style == PenStyle::Solid && (y0 == y1 || x0 == x1)) {
    // Straight runs in one fill.
    if (y0 == y1) {
      int a = x0, b = x1;
      if (!includeLast) b += (x1 > x0) ? -1 : 1;
      // A zero-length line without its last pixel draws nothing.
      if (x0 == x1 && !includeLast) return;
      p.fillRect(QRect(QPoint(std::min(a, b), y0), QPoint(std::max(a, b), y0)), c);
    } else {
      int a = y0, b = y1;
      if (!includeLast) b += (y1 > y0) ? -1 : 1;
      p.fillRect(QRect(QPoint(x0, std::min(a, b)), QPoint(x0, std::max(a, b))), c);
    }
    return;
  }
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0, y = y0;
  while (true) {
    // The end point is tested before plotting, so an excluded last pixel neither draws nor
    // advances the dot phase.
    const bool last = (x == x1 && y == y1);
    if (last && !includeLast) break;
    const bool on = pen_.style == PenStyle::Solid || (dotPhase_ % 2) == 0;
    ++dotPhase_;
    if (on) p.fillRect(QRect(x, y, 1, 1), c);
    if (last) break;
    const int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x += sx; }
    if (e2 <= dx) { err += dx; y += sy; }
  }
}

// A Null pen only moves the position. Wide pens use a QPainter stroke with round caps that covers
// both ends, unlike the thin path, which leaves out the last pixel.
void Dc::LineTo(int x, int y) {
  if (pen_.style != PenStyle::Null) {
    if (pen_.width <= 1) {
      PlotThin(pos_.x, pos_.y, x, y, false);
    } else {
      QPainter& p = P();
      QPen qp(pen_.colour.ToQt(), pen_.width, pen_.style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine,
              Qt::RoundCap, Qt::RoundJoin);
      p.setPen(qp);
      p.drawLine(pos_.x, pos_.y, x, y);
    }
  }
  pos_ = Point(x, y);
}

void Dc::PolylineTo(const std::vector<Point>& points) {
  if (points.empty()) return;
  // Thin and Null pens repeat LineTo so each segment leaves out its end and shares one dot phase.
  if (pen_.style == PenStyle::Null || pen_.width <= 1) {
    for (const Point& p : points) LineTo(p.x, p.y);
    return;
  }
  // Wide strokes start the polygon at the current position and draw it as one polyline, so joints
  // get round joins instead of overlapping caps.
  QPolygon poly;
  poly.reserve(int(points.size()) + 1);
  poly << pos_.ToQt();
  for (const Point& p : points) poly << p.ToQt();
  QPainter& p = P();
  p.setPen(QPen(pen_.colour.ToQt(), pen_.width, pen_.style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine,
                Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(poly);
  pos_ = points.back();
}

void Dc::Rectangle(const Rect& r) {
  if (r.IsEmpty()) return;
  // With a Null pen, the fill covers the area the outline would otherwise share.
  if (pen_.style == PenStyle::Null) {
    // Without an outline the filled area is one pixel smaller.
    FillRect(Rect(r.left, r.top, r.right - 1, r.bottom - 1), brush_);
    return;
  }
  if (pen_.width <= 1) {
    // The one-pixel outline runs along columns left and right-1 and rows top and bottom-1, and the
    // fill is inset inside it. The phase reset plus includeLast lets a dotted outline continue its
    // pattern around the corners.
    FillRect(Rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), brush_);
    const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
    dotPhase_ = 0;
    PlotThin(l, t, rr, t, true);
    PlotThin(rr, t, rr, b, true);
    PlotThin(rr, b, l, b, true);
    PlotThin(l, b, l, t, true);
    return;
  }
  const int w = pen_.width;
  // For wide pens, the fill is inset by half the pen width. The square-cornered stroke is then
  // centred on a path inset by half the width, with a half-pixel shift to land on pixel centres.
  FillRect(Rect(r.left + w / 2, r.top + w / 2, r.right - w / 2, r.bottom - w / 2), brush_);
  QPainter& p = P();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pen_.colour.ToQt(), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawRect(QRectF(r.left + w / 2.0 - 0.5, r.top + w / 2.0 - 0.5, r.Width() - w, r.Height() - w));
}

void Dc::Ellipse(const Rect& r) {
  if (r.IsEmpty()) return;
  QPainter& p = P();
  p.setBrush(brush_.hollow ? QBrush(Qt::NoBrush) : QBrush(brush_.colour.ToQt()));
  if (pen_.style == PenStyle::Null) {
    p.setPen(Qt::NoPen);
  } else {
    p.setPen(QPen(pen_.colour.ToQt(), std::max(1, pen_.width), pen_.style == PenStyle::Dot ? Qt::DotLine : Qt::SolidLine));
  }
  // The bounding QRect is one smaller in each dimension, so the shape stays off the right and
  // bottom edges.
  p.drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

QSize Dc::GetTextExtent(const QString& text) const {
  QFontMetrics fm(font_.Qt());
  return QSize(fm.horizontalAdvance(text), fm.height());
}

void Dc::TextOut(int x, int y, const QString& text) {
  if (text.isEmpty()) return;
  QPainter& p = P();
  p.setFont(font_.Qt());
  QFontMetrics fm(font_.Qt());
  if (bkMode_ == BkMode::Opaque) {
    p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), bkColour_.ToQt());
  }
  p.setPen(textColour_.ToQt());
  // drawText takes a baseline, so the ascent is added to put the cell's top at y; the opaque
  // background covers the full cell first.
  p.drawText(x, y + fm.ascent(), text);
}

void Dc::DrawBitmap(const Bitmap& bmp, int x, int y) {
  if (bmp.IsNull()) return;
  BitBlt(x, y, bmp.Width(), bmp.Height(), bmp.Image(), 0, 0);
}

void Dc::BitBlt(int x, int y, int w, int h, const QImage& src, int sx, int sy) {
  if (src.isNull() || w <= 0 || h <= 0) return;
  QPainter& p = P();
  // Source mode copies pixels as they are instead of blending. Restoring SourceOver keeps later
  // drawing blended.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QRect(x, y, w, h), src, QRect(sx, sy, w, h));
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Dc::BitBltRegion(const QRegion& region, const QImage& src) {
  // Each rectangle of the region is copied from the same coordinates of src, for example to
  // restore dirty areas from a back buffer.
  for (const QRect& r : region) BitBlt(r.x(), r.y(), r.width(), r.height(), src, r.x(), r.y());
}

void Dc::StretchBlt(const Rect& dest, const QImage& src, const Rect& srcRect) {
  if (src.isNull() || dest.IsEmpty() || srcRect.IsEmpty()) return;
  QPainter& p = P();
  // Smooth filtering is enabled only for this copy, so other drawing stays unfiltered.
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p.drawImage(dest.ToQt(), src, srcRect.ToQt());
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void Dc::SetPixel(int x, int y, Colour c) { P().fillRect(QRect(x, y, 1, 1), c.ToQt()); }

Colour Dc::GetPixel(int x, int y) const {
  // Out-of-range coordinates return a default Colour instead of reading the image.
  if (x < 0 || y < 0 || x >= target_->width() || y >= target_->height()) return Colour();
  return Colour::FromQt(QColor(target_->pixel(x, y)));
}

}  // namespace ui
