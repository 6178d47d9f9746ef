// The glyphs of the board's menus, toolbars, window buttons and panels
// (":/UI/Icon/..."), and the media and capture pictures under ":/UI/editIcon/".
// Each is drawn on a 32-unit grid and stored at 48 x 48 pixels.
#include "board/resources/tools/ui_glyphs.h"

#include <QtCore/QHash>
#include <QtCore/QtMath>
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygonF>

#include <functional>

namespace {

// Palette shared by every glyph: kInk for outlines and text, kPaper for sheets, and kBlue, kRed,
// kGreen and kYellow for marks.
const QColor kInk(55, 65, 80);
const QColor kBlue(40, 110, 200);
const QColor kRed(200, 50, 45);
const QColor kGreen(50, 150, 70);
const QColor kPaper(252, 252, 248);
const QColor kYellow(240, 190, 40);

using Draw = std::function<void(QPainter&)>;

// The default glyph pen, round-capped and round-joined; its width is in grid units, so 2.0 becomes
// 3 pixels in a 48 px picture.
QPen ink(qreal w = 2.0, const QColor& c = kInk) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Renders one glyph on a transparent square of size pixels whose painter is scaled by size / 32,
// so every drawing function works on the 32-unit grid. At the default 48 the factor is 1.5 and
// grid point 16 lands on pixel 24; editGlyphs' pictures use 32 (factor 1) or 96 (factor 3).
QImage render(const Draw& draw, int size = 48) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(size / 32.0, size / 32.0);
  draw(p);
  return img;
}

// Corners of an n-gon of radius r around c, from angle start in degrees, stepping by step. A step
// of 0 means an even spread of 360 / n, so a pentagon steps 72 degrees. With y pointing down, the
// default start of -90 puts the first corner straight above the centre, and start 0 puts it to the
// right.
QPolygonF regular(int n, QPointF c, qreal r, qreal start = -90, qreal step = 0) {
  QPolygonF poly;
  if (step == 0) step = 360.0 / n;
  for (int i = 0; i < n; ++i) {
    const qreal a = qDegreesToRadians(start + i * step);
    poly << QPointF(c.x() + r * qCos(a), c.y() + r * qSin(a));
  }
  return poly;
}

// A five-pointed star as ten corners 36 degrees apart from straight up, even ones on the outer
// radius r1 and odd ones on the inner r2; r2 alone sets how thin the points are.
QPolygonF star(QPointF c, qreal r1, qreal r2) {
  QPolygonF poly;
  for (int i = 0; i < 10; ++i) {
    const qreal a = qDegreesToRadians(-90 + i * 36.0);
    const qreal r = i % 2 ? r2 : r1;
    poly << QPointF(c.x() + r * qCos(a), c.y() + r * qSin(a));
  }
  return poly;
}

// Draws s centred in r. s must hold at least one character, since s.at(0) is read; a first
// character above 0x2e80 picks the CJK face, anything else the DejaVu face. The pixel size is
// rounded to a whole number before the grid scaling applies.
void text(QPainter& p, const QRectF& r, const QString& s, qreal px, bool bold = true, const QColor& c = kInk) {
  QFont f(QStringLiteral("DejaVu Sans"));
  if (s.at(0).unicode() > 0x2e80) f.setFamily(QStringLiteral("Noto Sans CJK SC"));
  f.setPixelSize(qRound(px));
  f.setBold(bold);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, s);
}

// A sheet of paper with a folded corner.
void page(QPainter& p, QRectF r = QRectF(7, 4, 18, 24)) {
  // The outline runs clockwise from the top left and cuts the top-right corner 6 units diagonally;
  // the two lines below draw the fold's inner edges. For the default rect (7, 4, 18, 24) the cut
  // runs from (19, 4) to (25, 10).
  QPainterPath path;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - 6, r.top());
  path.lineTo(r.right(), r.top() + 6);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.setPen(ink(1.5));
  p.setBrush(kPaper);
  p.drawPath(path);
  p.drawLine(QPointF(r.right() - 6, r.top()), QPointF(r.right() - 6, r.top() + 6));
  p.drawLine(QPointF(r.right() - 6, r.top() + 6), QPointF(r.right(), r.top() + 6));
}

// A filled disc of radius 6 at c with a white sign: '+' or '-' gives the horizontal bar, '+' adds
// the vertical one and 'x' draws a diagonal cross. Each character is searched for separately, so
// any other text leaves the disc plain.
void badge(QPainter& p, QPointF c, const QColor& color, const QString& sign) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(c, 6, 6);
  p.setPen(ink(2, Qt::white));
  if (sign.contains(QLatin1Char('+')) || sign.contains(QLatin1Char('-')))
    p.drawLine(c + QPointF(-3, 0), c + QPointF(3, 0));
  if (sign.contains(QLatin1Char('+'))) p.drawLine(c + QPointF(0, -3), c + QPointF(0, 3));
  if (sign.contains(QLatin1Char('x'))) {
    p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
    p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
  }
}

// A line from a to b with a filled head at b: with u the unit direction and n its normal, the tip
// sticks 2 units past b and the base lies 5 units back and 4 to either side. When a equals b the
// length is 0, so only the line is drawn and no head. The pen and brush stay set to c afterwards.
void arrow(QPainter& p, QPointF a, QPointF b, const QColor& c = kBlue, qreal w = 2.5) {
  p.setPen(ink(w, c));
  p.drawLine(a, b);
  const QPointF d = b - a;
  const qreal len = qSqrt(d.x() * d.x() + d.y() * d.y());
  if (len <= 0) return;
  const QPointF u = d / len, n(-u.y(), u.x());
  QPolygonF head;
  head << b + u * 2 << b - u * 5 + n * 4 << b - u * 5 - n * 4;
  p.setBrush(c);
  p.setPen(ink(1, c));
  p.drawPolygon(head);
}

// A pen lying diagonally with its tip at the lower left, and a stroke sample.
void pen(QPainter& p, const QColor& body, const QColor& tip, const Draw& stroke = Draw()) {
  // Body and cone are drawn in a frame moved to (18, 14) and turned 45 degrees clockwise, then
  // restored, so stroke draws in plain grid units. The tip at (0, 10.5) in that frame lands near
  // (10.6, 21.4) on the grid, at the lower left.
  p.save();
  p.translate(18, 14);
  p.rotate(45);
  p.setPen(ink(1.3));
  p.setBrush(body);
  p.drawRect(QRectF(-3.5, -12, 7, 16));
  QPolygonF cone;
  cone << QPointF(-3.5, 4) << QPointF(3.5, 4) << QPointF(0, 10);
  p.setBrush(kPaper);
  p.drawPolygon(cone);
  p.setBrush(tip);
  QPolygonF point;
  point << QPointF(-1.4, 8) << QPointF(1.4, 8) << QPointF(0, 10.5);
  p.drawPolygon(point);
  p.restore();
  if (stroke) stroke(p);
}

// An eraser turned 35 degrees counter-clockwise about (17, 13): a face-coloured block on the left
// and a blue sleeve on the right; save and restore keep the turn out of the caller's later
// drawing.
void eraser(QPainter& p, const QColor& face = QColor(235, 120, 130)) {
  p.save();
  p.translate(17, 13);
  p.rotate(-35);
  p.setPen(ink(1.3));
  p.setBrush(face);
  p.drawRoundedRect(QRectF(-9, -5, 12, 10), 1.5, 1.5);
  p.setBrush(QColor(120, 160, 230));
  p.drawRoundedRect(QRectF(3, -5, 7, 10), 1.5, 1.5);
  p.restore();
}

// A lens at (13, 13) with a thick handle out to (27, 27). Any non-empty sign adds the horizontal
// bar and only "+" adds the vertical one, so "-" gives minus and an empty string a plain lens.
void magnifier(QPainter& p, const QString& sign) {
  p.setPen(ink(2.4));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QPointF(13, 13), 8, 8);
  p.setPen(ink(4, kInk));
  p.drawLine(QPointF(19, 19), QPointF(27, 27));
  p.setPen(ink(2.2, kBlue));
  if (!sign.isEmpty()) p.drawLine(QPointF(9, 13), QPointF(17, 13));
  if (sign == QLatin1String("+")) p.drawLine(QPointF(13, 9), QPointF(13, 17));
}

void triangleGlyph(QPainter& p, bool filled = false) {
  QPolygonF t;
  t << QPointF(16, 5) << QPointF(28, 26) << QPointF(4, 26);
  p.setPen(ink(2));
  p.setBrush(filled ? QColor(150, 190, 240) : Qt::NoBrush);
  p.drawPolygon(t);
}

// A framed picture sized to r: a green hill whose peaks sit at fixed fractions of the width and
// height, and a sun of radius 2. In (4, 6, 24, 20) the highest peak is at (12.4, 15) and the sun
// at (22, 11.6).
void picture(QPainter& p, QRectF r) {
  p.setPen(ink(1.5));
  p.setBrush(Qt::white);
  p.drawRect(r);
  QPainterPath hill;
  hill.moveTo(r.left() + 1, r.bottom() - 1);
  hill.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
  hill.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.75);
  hill.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.6);
  hill.lineTo(r.right() - 1, r.bottom() - 1);
  hill.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawPath(hill);
  p.setBrush(kYellow);
  p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.28), 2, 2);
}

// A screen on a stand, shared by the screen page, annotation and capture glyphs.
void monitor(QPainter& p) {
  p.setPen(ink(1.6));
  p.setBrush(QColor(200, 225, 250));
  p.drawRoundedRect(QRectF(4, 6, 24, 16), 1.5, 1.5);
  p.drawLine(QPointF(16, 22), QPointF(16, 26));
  p.drawLine(QPointF(10, 27), QPointF(22, 27));
}

void camera(QPainter& p) {
  p.setPen(ink(1.6));
  p.setBrush(QColor(90, 100, 115));
  p.drawRoundedRect(QRectF(4, 10, 24, 15), 2.5, 2.5);
  p.drawRect(QRectF(11, 7, 8, 4));
  p.setBrush(QColor(210, 230, 250));
  p.drawEllipse(QPointF(16, 17.5), 5, 5);
}

// A head of radius 3.5 set 5 units above c, and shoulders as the upper half of a 13 by 12 ellipse
// whose top edge is at c; chord angles are in sixteenths of a degree, so 180 * 16 is a half turn.
void person(QPainter& p, QPointF c, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawEllipse(c + QPointF(0, -5), 3.5, 3.5);
  p.drawChord(QRectF(c.x() - 6.5, c.y(), 13, 12), 0, 180 * 16);
}

// A 21 by 21 cell pattern filling r: nested finder squares of 7, 5 and 3 cells at three corners,
// and every other cell dark or light from a linear congruential sequence started at seed. The 8 by
// 8 corner blocks are skipped, so each finder keeps a white border. The same seed always gives the
// same cells.
void qrPattern(QPainter& p, QRectF r, uint seed) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(r);
  const int n = 21;
  const qreal c = r.width() / n;
  p.setBrush(Qt::black);
  auto finder = [&](int x, int y) {
    p.drawRect(QRectF(r.left() + x * c, r.top() + y * c, 7 * c, 7 * c));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + (x + 1) * c, r.top() + (y + 1) * c, 5 * c, 5 * c));
    p.setBrush(Qt::black);
    p.drawRect(QRectF(r.left() + (x + 2) * c, r.top() + (y + 2) * c, 3 * c, 3 * c));
  };
  finder(0, 0);
  finder(n - 7, 0);
  finder(0, n - 7);
  uint s = seed;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      if ((x < 8 && y < 8) || (x >= n - 8 && y < 8) || (x < 8 && y >= n - 8)) continue;
      // Each cell advances the sequence once and uses bit 16 of the new state; the state wraps
      // modulo 2^32 as unsigned arithmetic.
      s = s * 1103515245u + 12345u;
      if ((s >> 16) & 1) p.drawRect(QRectF(r.left() + x * c, r.top() + y * c, c, c));
    }
}

// base 3 gives a triangular base and any other value a four-sided one. Each face joins the apex to
// one base edge, the modulo closing the last face back to the first corner; faces are filled in
// base order, so later ones cover earlier ones.
void pyramid(QPainter& p, int base) {
  p.setPen(ink(1.6));
  p.setBrush(QColor(200, 220, 245));
  const QPointF apex(16, 4);
  QPolygonF b;
  if (base == 3)
    b << QPointF(5, 24) << QPointF(27, 24) << QPointF(19, 28);
  else
    b << QPointF(5, 22) << QPointF(22, 22) << QPointF(27, 28) << QPointF(10, 28);
  for (int i = 0; i < b.size(); ++i) {
    QPolygonF face;
    face << apex << b[i] << b[(i + 1) % b.size()];
    p.drawPolygon(face);
  }
}

// Fill colour of each named swatch. A name missing from the table returns an invalid QColor, the
// QHash default; every name the swatch loop passes is in it.
QColor namedColour(const QString& name) {
  static const QHash<QString, QColor> colours = {
      {QStringLiteral("White"), QColor(255, 255, 255)},   {QStringLiteral("Black"), QColor(0, 0, 0)},
      {QStringLiteral("Blue"), QColor(0, 0, 255)},        {QStringLiteral("Green"), QColor(0, 160, 0)},
      {QStringLiteral("LakeBule"), QColor(0, 170, 230)},  {QStringLiteral("Orange"), QColor(255, 150, 0)},
      {QStringLiteral("Red"), QColor(255, 0, 0)},         {QStringLiteral("Purple"), QColor(150, 0, 200)},
      {QStringLiteral("Yellow"), QColor(255, 230, 0)},
  };
  return colours.value(name);
}

// Six 60-degree slices, red first at 0 degrees and going counter-clockwise; angles are in
// sixteenths of a degree, so slice i starts at i * 960.
void rainbow(QPainter& p, QRectF r) {
  const QColor cs[] = {Qt::red, QColor(255, 150, 0), Qt::yellow, QColor(0, 170, 0), Qt::blue, QColor(150, 0, 200)};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    p.setBrush(cs[i]);
    p.drawPie(r, i * 60 * 16, 60 * 16);
  }
  p.setPen(ink(1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(r);
}

// Builds the map from file name under Icon/ to drawing function. Several names share a drawing,
// either by copying an earlier entry with g.value or by inserting the same factory result twice;
// inserting a name again replaces its function.
QHash<QString, Draw> glyphs() {
  QHash<QString, Draw> g;
  // Names come as Latin-1 literals; entries made from factories below go in through g.insert
  // directly.
  auto add = [&](const char* name, Draw d) { g.insert(QString::fromLatin1(name), std::move(d)); };

  // Window buttons and the application's own pictures.
  add("appIcon.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(30, 90, 170));
    p.drawRoundedRect(QRectF(2, 4, 28, 20), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 7, 22, 14));
    p.setPen(ink(2, kRed));
    QPainterPath s;
    s.moveTo(8, 17);
    s.cubicTo(11, 9, 14, 20, 17, 12);
    s.cubicTo(19, 8, 22, 16, 24, 11);
    p.setBrush(Qt::NoBrush);
    p.drawPath(s);
    p.setPen(ink(2));
    p.drawLine(QPointF(12, 24), QPointF(9, 30));
    p.drawLine(QPointF(20, 24), QPointF(23, 30));
  });
  // g.value copies the function already stored under appIcon.png, so the logo draws the same
  // picture; a name not yet in g would give an empty function.
  add("toolbarLogo.png", g.value(QStringLiteral("appIcon.png")));
  add("sys_close.png", [](QPainter& p) {
    p.setPen(ink(3));
    p.drawLine(QPointF(9, 9), QPointF(23, 23));
    p.drawLine(QPointF(9, 23), QPointF(23, 9));
  });
  add("sys_minsize.png", [](QPainter& p) {
    p.setPen(ink(3));
    p.drawLine(QPointF(8, 22), QPointF(24, 22));
  });
  add("sys_maxsize.png", [](QPainter& p) {
    p.setPen(ink(2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 8, 16, 15));
    p.drawLine(QPointF(8, 11), QPointF(24, 11));
  });
  add("sys_skin.png", [](QPainter& p) {
    QPainterPath shirt;
    shirt.moveTo(11, 6);
    shirt.lineTo(4, 11);
    shirt.lineTo(7, 16);
    shirt.lineTo(10, 14);
    shirt.lineTo(10, 26);
    shirt.lineTo(22, 26);
    shirt.lineTo(22, 14);
    shirt.lineTo(25, 16);
    shirt.lineTo(28, 11);
    shirt.lineTo(21, 6);
    shirt.cubicTo(19, 10, 13, 10, 11, 6);
    p.setPen(ink(1.8));
    p.setBrush(QColor(240, 170, 60));
    p.drawPath(shirt);
  });
  add("drop_down.png", [](QPainter& p) {
    QPolygonF t;
    t << QPointF(9, 12) << QPointF(23, 12) << QPointF(16, 21);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPolygon(t);
  });
  add("itemMenu.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(240, 240, 235));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
    QPolygonF t;
    t << QPointF(10, 13) << QPointF(22, 13) << QPointF(16, 21);
    p.setBrush(kInk);
    p.drawPolygon(t);
  });
  add("locked.png", [](QPainter& p) {
    p.setPen(ink(2.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(10, 4, 12, 14), 0, 180 * 16);
    p.drawLine(QPointF(10, 11), QPointF(10, 15));
    p.drawLine(QPointF(22, 11), QPointF(22, 15));
    p.setPen(ink(1.5));
    p.setBrush(kYellow);
    p.drawRoundedRect(QRectF(7, 14, 18, 14), 2, 2);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(16, 20), 1.8, 1.8);
  });
  // Copies the lock drawing added just above under a second name, as edit_linker.png does below
  // for the link.
  g.insert(QStringLiteral("edit_lock.png"), g.value(QStringLiteral("locked.png")));
  add("linker.png", [](QPainter& p) {
    p.setPen(ink(2.6, kBlue));
    p.setBrush(Qt::NoBrush);
    p.save();
    p.translate(16, 16);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-12, -4, 13, 8), 4, 4);
    p.drawRoundedRect(QRectF(-1, -4, 13, 8), 4, 4);
    p.restore();
  });
  g.insert(QStringLiteral("edit_linker.png"), g.value(QStringLiteral("linker.png")));
  add("delete.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(QRectF(9, 10, 14, 18));
    p.drawLine(QPointF(6, 9), QPointF(26, 9));
    p.drawRect(QRectF(13, 5, 6, 4));
    for (int x : {13, 16, 19}) p.drawLine(QPointF(x, 13), QPointF(x, 25));
  });
  add("edit_delete.png", [](QPainter& p) {
    p.setPen(ink(3.5, kRed));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(8, 24), QPointF(24, 8));
  });
  // Eight dots on a circle of radius 10, 45 degrees apart, their alpha rising from 60 to 228 in
  // steps of 24.
  add("wait.png", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 8; ++i) {
      const qreal a = qDegreesToRadians(i * 45.0);
      p.setBrush(QColor(40, 110, 200, 60 + i * 24));
      p.drawEllipse(QPointF(16 + 10 * qCos(a), 16 + 10 * qSin(a)), 2.6, 2.6);
    }
  });
  add("add.png", [](QPainter& p) { badge(p, QPointF(16, 16), kGreen, QStringLiteral("+")); });
  add("search.png", [](QPainter& p) { magnifier(p, QString()); });
  add("web_back.png", [](QPainter& p) { arrow(p, QPointF(26, 16), QPointF(8, 16)); });
  add("web_forward.png", [](QPainter& p) { arrow(p, QPointF(6, 16), QPointF(24, 16)); });
  add("web_refresh.png", [](QPainter& p) {
    p.setPen(ink(2.6, kBlue));
    p.setBrush(Qt::NoBrush);
    // The arc starts at 60 degrees and sweeps 280 more, leaving its gap at the upper right where
    // the head sits.
    p.drawArc(QRectF(7, 7, 18, 18), 60 * 16, 280 * 16);
    QPolygonF head;
    head << QPointF(20, 4) << QPointF(26, 9) << QPointF(19, 11);
    p.setBrush(kBlue);
    p.drawPolygon(head);
  });
  // globe backs two names; add copies the lambda into each entry.
  auto globe = [](QPainter& p) {
    p.setPen(ink(1.6, kBlue));
    p.setBrush(QColor(215, 235, 255));
    p.drawEllipse(QPointF(16, 16), 11, 11);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 5, 11);
    p.drawLine(QPointF(5, 16), QPointF(27, 16));
    p.drawLine(QPointF(7, 10), QPointF(25, 10));
    p.drawLine(QPointF(7, 22), QPointF(25, 22));
  };
  add("webLib.png", globe);
  add("insert_web.png", globe);
  add("resourcesLib.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(4, 9, 24, 18));
    p.drawRect(QRectF(4, 6, 10, 4));
    picture(p, QRectF(12, 13, 12, 10));
  });
  add("pageList.png", [](QPainter& p) {
    for (int i = 0; i < 3; ++i) {
      p.setPen(ink(1.4));
      p.setBrush(kPaper);
      p.drawRect(QRectF(5, 4 + i * 8.5, 22, 6.5));
    }
  });
  add("attributeLib.png", [](QPainter& p) {
    p.setPen(ink(2));
    for (int i = 0; i < 3; ++i) {
      const qreal y = 8 + i * 8;
      p.drawLine(QPointF(5, y), QPointF(27, y));
      p.setBrush(i == 1 ? kBlue : kPaper);
      p.drawEllipse(QPointF(10 + i * 6, y), 3, 3);
    }
  });
  add("classroomLib.png", [](QPainter& p) {
    person(p, QPointF(10, 14), kBlue);
    person(p, QPointF(22, 14), kGreen);
    p.setPen(ink(1.5));
    p.drawLine(QPointF(4, 27), QPointF(28, 27));
  });
  add("list_user.png", [](QPainter& p) { person(p, QPointF(16, 13), kBlue); });
  add("enableSpeak.png", [](QPainter& p) {
    p.setPen(ink(1.8));
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(12, 4, 8, 15), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 8, 16, 15), 180 * 16, 180 * 16);
    p.drawLine(QPointF(16, 23), QPointF(16, 28));
  });
  // Captures g by value, so the lambda holds a copy of the map as it stands now, with
  // enableSpeak.png already in it and none of the later entries. It draws the microphone, then a
  // red slash across it.
  add("disableSpeak.png", [g](QPainter& p) {
    g.value(QStringLiteral("enableSpeak.png"))(p);
    p.setPen(ink(2.6, kRed));
    p.drawLine(QPointF(6, 6), QPointF(26, 26));
  });
  add("camera_rotate.png", [](QPainter& p) {
    // A yellow arc of 300 degrees inside the lens, starting at 30 degrees, so its gap faces right.
    camera(p);
    p.setPen(ink(1.8, kYellow));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(12, 13.5, 8, 8), 30 * 16, 300 * 16);
  });
  // Factory for the round recorder buttons: kind 0 draws a dot, 1 a play triangle, 2 two pause
  // bars and 3 a stop square; any other kind leaves only the grey disc. Colour and kind are
  // captured by value, so each returned function stands alone.
  auto rec = [](const QColor& c, int kind) {
    return [c, kind](QPainter& p) {
      p.setPen(ink(1.5));
      p.setBrush(QColor(245, 245, 245));
      p.drawEllipse(QPointF(16, 16), 12, 12);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      if (kind == 0) p.drawEllipse(QPointF(16, 16), 6, 6);
      if (kind == 1) {
        QPolygonF t;
        t << QPointF(13, 9.5) << QPointF(23, 16) << QPointF(13, 22.5);
        p.drawPolygon(t);
      }
      if (kind == 2) {
        p.drawRect(QRectF(11, 10, 3.5, 12));
        p.drawRect(QRectF(17.5, 10, 3.5, 12));
      }
      if (kind == 3) p.drawRect(QRectF(11, 11, 10, 10));
    };
  };
  // The toolbar's recorder and playback entries below reuse the record and play drawings.
  g.insert(QStringLiteral("recorder_record.png"), rec(kRed, 0));
  g.insert(QStringLiteral("recorder_play.png"), rec(kGreen, 1));
  g.insert(QStringLiteral("recorder_pause.png"), rec(kInk, 2));
  g.insert(QStringLiteral("recorder_stop.png"), rec(kInk, 3));
  g.insert(QStringLiteral("tool_recorder.png"), rec(kRed, 0));
  g.insert(QStringLiteral("view_playback.png"), rec(kGreen, 1));
  // Stand-ins until the dialogs put the real codes there.
  add("tool_qrcode.png", [](QPainter& p) { qrPattern(p, QRectF(4, 4, 24, 24), 3); });
  add("tool_appdownload.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(60, 70, 85));
    p.drawRoundedRect(QRectF(9, 3, 14, 26), 2.5, 2.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(11, 6, 10, 18));
    arrow(p, QPointF(16, 8), QPointF(16, 20), kGreen, 2);
  });

  // File.
  add("file_new.png", [](QPainter& p) { page(p); badge(p, QPointF(23, 23), kGreen, QStringLiteral("+")); });
  add("file_open.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(3, 8, 22, 18));
    p.drawRect(QRectF(3, 5, 9, 4));
    QPolygonF flap;
    flap << QPointF(7, 14) << QPointF(29, 14) << QPointF(25, 26) << QPointF(3, 26);
    p.setBrush(QColor(250, 220, 120));
    p.drawPolygon(flap);
  });
  // floppy is captured by value into the save-as glyph, which adds a yellow stroke across its
  // lower right.
  auto floppy = [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(50, 100, 180));
    p.drawRoundedRect(QRectF(5, 5, 22, 22), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 5, 14, 8));
    p.setBrush(QColor(200, 210, 220));
    p.drawRect(QRectF(9, 17, 14, 10));
  };
  add("file_save.png", floppy);
  add("file_saveas.png", [floppy](QPainter& p) {
    floppy(p);
    p.setPen(ink(3, kYellow));
    p.drawLine(QPointF(20, 28), QPointF(29, 19));
  });
  add("file_import.png", [](QPainter& p) {
    page(p, QRectF(12, 4, 16, 24));
    arrow(p, QPointF(2, 16), QPointF(17, 16), kGreen);
  });
  add("file_export.png", [](QPainter& p) {
    page(p, QRectF(4, 4, 16, 24));
    arrow(p, QPointF(12, 16), QPointF(28, 16), kBlue);
  });
  add("file_printpage.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(150, 160, 175));
    p.drawRoundedRect(QRectF(4, 12, 24, 11), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 19, 14, 9));
  });
  add("file_exit.png", [](QPainter& p) {
    p.setPen(ink(1.8));
    p.setBrush(QColor(180, 130, 80));
    p.drawRect(QRectF(5, 4, 13, 24));
    arrow(p, QPointF(13, 16), QPointF(29, 16), kRed);
  });

  // Edit.
  auto curved = [](bool redo) {
    // Undo and redo share one curve; redo mirrors it across the 32-unit grid with translate then
    // scale, mapping x to 32 - x, so the head at x = 4 moves to x = 28. save and restore keep the
    // mirror out of later drawing.
    return [redo](QPainter& p) {
      p.save();
      if (redo) {
        p.translate(32, 0);
        p.scale(-1, 1);
      }
      p.setPen(ink(2.8, kBlue));
      p.setBrush(Qt::NoBrush);
      QPainterPath a;
      a.moveTo(9, 13);
      a.cubicTo(16, 6, 30, 10, 24, 25);
      p.drawPath(a);
      QPolygonF head;
      head << QPointF(4, 13) << QPointF(12, 7) << QPointF(12, 18);
      p.setBrush(kBlue);
      p.setPen(ink(1, kBlue));
      p.drawPolygon(head);
      p.restore();
    };
  };
  g.insert(QStringLiteral("edit_undo.png"), curved(false));
  g.insert(QStringLiteral("edit_redo.png"), curved(true));
  add("edit_copy.png", [](QPainter& p) {
    page(p, QRectF(4, 3, 15, 20));
    page(p, QRectF(13, 9, 15, 20));
  });
  add("edit_cut.png", [](QPainter& p) {
    p.setPen(ink(2.2));
    p.drawLine(QPointF(9, 4), QPointF(20, 20));
    p.drawLine(QPointF(23, 4), QPointF(12, 20));
    p.setBrush(Qt::NoBrush);
    p.setPen(ink(2.2, kRed));
    p.drawEllipse(QPointF(10, 24), 4, 4);
    p.drawEllipse(QPointF(22, 24), 4, 4);
  });
  add("edit_paste.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(180, 130, 80));
    p.drawRoundedRect(QRectF(5, 5, 18, 23), 2, 2);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(10, 3, 8, 4));
    page(p, QRectF(14, 11, 14, 18));
  });
  add("edit_clone.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(150, 190, 240));
    p.drawEllipse(QRectF(4, 4, 15, 15));
    p.setBrush(QColor(150, 190, 240, 150));
    p.setPen(QPen(kInk, 1.6, Qt::DashLine));
    p.drawEllipse(QRectF(13, 13, 15, 15));
  });
  // side 0, 1, 2 or 3 puts the edge line at the left, top, right or bottom, with two bars of 18
  // and 12 units flush against it. For side 2 each bar starts at 25 - l, so both end at x = 25,
  // just inside the line at 27.
  auto bars = [](int side) {
    return [side](QPainter& p) {
      p.setPen(ink(2.4));
      const bool vertical = side == 0 || side == 2;
      if (side == 0) p.drawLine(QPointF(5, 4), QPointF(5, 28));
      if (side == 2) p.drawLine(QPointF(27, 4), QPointF(27, 28));
      if (side == 1) p.drawLine(QPointF(4, 5), QPointF(28, 5));
      if (side == 3) p.drawLine(QPointF(4, 27), QPointF(28, 27));
      p.setPen(ink(1.3));
      p.setBrush(QColor(120, 170, 235));
      const qreal lens[] = {18, 12};
      for (int i = 0; i < 2; ++i) {
        const qreal l = lens[i], o = 8 + i * 10;
        QRectF r;
        if (vertical) r = side == 0 ? QRectF(7, o, l, 7) : QRectF(25 - l, o, l, 7);
        else r = side == 1 ? QRectF(o, 7, 7, l) : QRectF(o, 25 - l, 7, l);
        p.drawRect(r);
      }
    };
  };
  g.insert(QStringLiteral("alignment_left.png"), bars(0));
  g.insert(QStringLiteral("alignment_top.png"), bars(1));
  g.insert(QStringLiteral("alignment_right.png"), bars(2));
  g.insert(QStringLiteral("alignment_bottom.png"), bars(3));
  g.insert(QStringLiteral("edit_alignment.png"), bars(0));
  // Three diamonds painted from the lowest (i = 2, centred at y = 20) to the top one (i = 0, at y
  // = 8), so upper layers cover lower ones. highlight picks the blue layer, -1 none; dir below 0
  // adds an upward red arrow, above 0 a downward one, 0 none.
  auto layers = [](int highlight, int dir) {
    return [highlight, dir](QPainter& p) {
      for (int i = 2; i >= 0; --i) {
        QPolygonF d;
        const qreal y = 8 + i * 6;
        d << QPointF(4, y) << QPointF(14, y - 5) << QPointF(24, y) << QPointF(14, y + 5);
        p.setPen(ink(1.3));
        p.setBrush(i == highlight ? kBlue : QColor(225, 230, 238));
        p.drawPolygon(d);
      }
      if (dir) arrow(p, QPointF(28, dir < 0 ? 24 : 6), QPointF(28, dir < 0 ? 8 : 24), kRed, 2);
    };
  };
  g.insert(QStringLiteral("edit_layer.png"), layers(-1, 0));
  g.insert(QStringLiteral("layer_top.png"), layers(0, 0));
  g.insert(QStringLiteral("layer_bottom.png"), layers(2, 0));
  g.insert(QStringLiteral("layer_up.png"), layers(1, -1));
  g.insert(QStringLiteral("layer_down.png"), layers(1, 1));
  add("edit_combine.png", [](QPainter& p) {
    p.setPen(QPen(kInk, 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 3, 26, 26));
    p.setPen(ink(1.4));
    p.setBrush(QColor(120, 170, 235));
    p.drawRect(QRectF(7, 7, 10, 10));
    p.setBrush(QColor(240, 170, 60));
    p.drawEllipse(QRectF(14, 14, 11, 11));
  });
  add("combine_cancel.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(120, 170, 235));
    p.drawRect(QRectF(3, 5, 10, 10));
    p.setBrush(QColor(240, 170, 60));
    p.drawEllipse(QRectF(18, 17, 11, 11));
    p.setPen(QPen(kRed, 1.6, Qt::DashLine));
    p.drawLine(QPointF(4, 28), QPointF(28, 4));
  });
  add("edit_select.png", [](QPainter& p) {
    QPolygonF a;
    a << QPointF(8, 4) << QPointF(8, 25) << QPointF(13, 20) << QPointF(17, 28) << QPointF(20, 27)
      << QPointF(16, 19) << QPointF(23, 19);
    p.setPen(ink(1.5));
    p.setBrush(Qt::white);
    p.drawPolygon(a);
  });
  add("edit_roam.png", [](QPainter& p) {
    arrow(p, QPointF(16, 16), QPointF(16, 4), kInk, 2);
    arrow(p, QPointF(16, 16), QPointF(16, 28), kInk, 2);
    arrow(p, QPointF(16, 16), QPointF(4, 16), kInk, 2);
    arrow(p, QPointF(16, 16), QPointF(28, 16), kInk, 2);
  });
  // An almond outline from two quadratic curves meeting at x = 3 and 29, with a blue pupil; the
  // hide glyph draws it and then strikes it through.
  auto eye = [](QPainter& p) {
    QPainterPath e;
    e.moveTo(3, 16);
    e.quadTo(16, 4, 29, 16);
    e.quadTo(16, 28, 3, 16);
    p.setPen(ink(1.6));
    p.setBrush(Qt::white);
    p.drawPath(e);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  };
  add("edit_show.png", eye);
  add("edit_hide.png", [eye](QPainter& p) {
    eye(p);
    p.setPen(ink(2.6, kRed));
    p.drawLine(QPointF(5, 27), QPointF(27, 5));
  });
  add("edit_animate.png", [](QPainter& p) {
    p.setPen(ink(1.3));
    p.setBrush(kYellow);
    p.drawPolygon(star(QPointF(20, 14), 9, 4));
    p.setPen(ink(2, kBlue));
    // Three motion lines left of the star, each shorter than the last: line i ends at x = 10 - i.
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(3, 17 + i * 4), QPointF(10 - i, 17 + i * 4));
  });
  add("edit_reading.png", [](QPainter& p) {
    QPolygonF sp;
    sp << QPointF(4, 12) << QPointF(9, 12) << QPointF(16, 6) << QPointF(16, 26) << QPointF(9, 20) << QPointF(4, 20);
    p.setPen(ink(1.5));
    p.setBrush(kInk);
    p.drawPolygon(sp);
    p.setBrush(Qt::NoBrush);
    p.setPen(ink(2, kBlue));
    // Two arcs from -60 to 60 degrees, opening to the right of the speaker shape, the second wider
    // than the first.
    p.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
    p.drawArc(QRectF(14, 6, 14, 20), -60 * 16, 120 * 16);
  });
  add("edit_spell.png", [](QPainter& p) { text(p, QRectF(0, 0, 32, 32), QStringLiteral("p\u012Bn"), 12); });

  // View.
  auto nav = [](bool back, bool end) {
    // back points the triangle left and otherwise right; end adds a bar just past the point, at x
    // = 6 or 26.
    return [back, end](QPainter& p) {
      QPolygonF t;
      if (back) t << QPointF(24, 6) << QPointF(24, 26) << QPointF(9, 16);
      else t << QPointF(8, 6) << QPointF(8, 26) << QPointF(23, 16);
      p.setPen(ink(1.4, kBlue));
      p.setBrush(QColor(90, 150, 230));
      p.drawPolygon(t);
      if (end) {
        p.setPen(ink(3, kBlue));
        const qreal x = back ? 6 : 26;
        p.drawLine(QPointF(x, 6), QPointF(x, 26));
      }
    };
  };
  g.insert(QStringLiteral("view_home.png"), nav(true, true));
  g.insert(QStringLiteral("view_end.png"), nav(false, true));
  g.insert(QStringLiteral("view_lastpage.png"), nav(true, false));
  g.insert(QStringLiteral("view_nextpage.png"), nav(false, false));
  add("view_zoomin.png", [](QPainter& p) { magnifier(p, QStringLiteral("+")); });
  add("view_zommout.png", [](QPainter& p) { magnifier(p, QStringLiteral("-")); });
  add("tool_magnifier.png", [](QPainter& p) { magnifier(p, QString()); });
  add("view_fullscreen.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(225, 235, 250));
    p.drawRect(QRectF(4, 6, 24, 20));
    p.setPen(ink(2.4, kBlue));
    // Corner brackets: c holds each corner, d the inward horizontal direction and dy the inward
    // vertical one, so the top-left bracket runs from (7, 9) to (12, 9) and down to (7, 13).
    const QPointF c[] = {{7, 9}, {25, 9}, {25, 23}, {7, 23}};
    const QPointF d[] = {{1, 0}, {-1, 0}, {-1, 0}, {1, 0}};
    const qreal dy[] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
      p.drawLine(c[i], c[i] + d[i] * 5);
      p.drawLine(c[i], c[i] + QPointF(0, dy[i] * 4));
    }
  });
  add("view_editmode.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(225, 235, 250));
    p.drawRect(QRectF(4, 6, 24, 20));
    p.setBrush(QColor(150, 160, 175));
    p.drawRect(QRectF(4, 6, 24, 5));
    p.setPen(ink(2.5, kRed));
    p.drawLine(QPointF(11, 23), QPointF(21, 14));
  });
  add("view_dock.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 5, 24, 22));
    p.setBrush(QColor(120, 170, 235));
    p.drawRect(QRectF(4, 5, 8, 22));
  });

  // Pens.
  auto sample = [](const QPen& pn) {
    return [pn](QPainter& p) {
      p.setPen(pn);
      p.setBrush(Qt::NoBrush);
      QPainterPath s;
      s.moveTo(3, 29);
      s.cubicTo(9, 23, 13, 31, 20, 27);
      p.drawPath(s);
    };
  };
  add("pen_pen.png", [sample](QPainter& p) { pen(p, kBlue, kInk, sample(ink(1.5))); });
  add("pen_pencil.png", [sample](QPainter& p) { pen(p, kYellow, kInk, sample(ink(1.2, QColor(90, 90, 90)))); });
  add("pen_soft.png", [sample](QPainter& p) { pen(p, QColor(90, 170, 120), kInk, sample(ink(2.4))); });
  add("pen_brush.png", [](QPainter& p) {
    pen(p, QColor(150, 90, 50), Qt::black, [](QPainter& q) {
      QPainterPath s;
      s.moveTo(3, 28);
      s.cubicTo(8, 24, 14, 26, 20, 30);
      s.cubicTo(14, 29, 8, 29, 3, 28);
      q.setPen(ink(1, Qt::black));
      q.setBrush(Qt::black);
      q.drawPath(s);
    });
  });
  add("pen_highlighter.png", [sample](QPainter& p) {
    // The highlighter's sample is a 5-unit flat-capped yellow at alpha 150, a translucent band.
    pen(p, QColor(250, 230, 60), QColor(250, 230, 60), sample(QPen(QColor(250, 220, 0, 150), 5, Qt::SolidLine, Qt::FlatCap)));
  });
  add("pen_texture.png", [sample](QPainter& p) {
    pen(p, QColor(200, 120, 200), kInk, sample(QPen(QColor(180, 60, 180), 3, Qt::DotLine, Qt::RoundCap)));
  });
  add("pen_flat.png", [sample](QPainter& p) {
    pen(p, QColor(220, 140, 60), kInk, sample(QPen(QColor(60, 60, 60, 200), 5, Qt::SolidLine, Qt::FlatCap)));
  });
  add("pen_smart.png", [](QPainter& p) {
    pen(p, kBlue, kInk, [](QPainter& q) {
      q.setPen(ink(1.5, kRed));
      q.setBrush(Qt::NoBrush);
      QPolygonF t;
      t << QPointF(7, 20) << QPointF(13, 29) << QPointF(2, 29);
      q.drawPolygon(t);
    });
  });
  add("pen_object.png", [](QPainter& p) {
    pen(p, QColor(240, 120, 120), kInk, [](QPainter& q) {
      q.setPen(ink(0.8));
      q.setBrush(kYellow);
      q.drawPolygon(star(QPointF(5, 26), 4, 1.8));
      q.drawPolygon(star(QPointF(14, 28), 3, 1.3));
    });
  });
  // Two pens, shifted 5 left, then 5 right and 2 down; each restore undoes its shift before the
  // next pen is drawn.
  add("pen_double.png", [](QPainter& p) {
    p.save();
    p.translate(-5, 0);
    pen(p, kBlue, kInk);
    p.restore();
    p.save();
    p.translate(5, 2);
    pen(p, kRed, kInk);
    p.restore();
  });

  // Erasers.
  add("eraser_eraser.png", [](QPainter& p) { eraser(p); });
  add("eraser_object.png", [](QPainter& p) {
    p.setPen(QPen(kInk, 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 18, 11, 11));
    eraser(p);
  });
  // The small and large erasers differ only in the dot beside the eraser, radius 2 or 4.5.
  add("eraser_small.png", [](QPainter& p) {
    eraser(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(7, 26), 2, 2);
  });
  add("eraser_large.png", [](QPainter& p) {
    eraser(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(8, 25), 4.5, 4.5);
  });
  add("eraser_picture.png", [](QPainter& p) {
    picture(p, QRectF(2, 15, 14, 13));
    eraser(p);
  });
  add("eraser_clear.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 5, 24, 20));
    p.setPen(ink(2.4, QColor(180, 140, 70)));
    p.drawLine(QPointF(26, 2), QPointF(15, 19));
    p.setPen(ink(1.2));
    p.setBrush(kYellow);
    QPolygonF b;
    b << QPointF(12, 17) << QPointF(18, 21) << QPointF(13, 30) << QPointF(5, 25);
    p.drawPolygon(b);
  });

  // Insert and pages.
  add("insert_insert.png", [](QPainter& p) { page(p); badge(p, QPointF(23, 22), kBlue, QStringLiteral("+")); });
  add("insert_newpage.png", [](QPainter& p) { page(p); badge(p, QPointF(23, 23), kGreen, QStringLiteral("+")); });
  add("insert_whitepage.png", [](QPainter& p) { page(p); });
  add("insert_page.png", [](QPainter& p) {
    page(p, QRectF(4, 3, 16, 22));
    page(p, QRectF(11, 7, 16, 22));
  });
  add("insert_imagepage.png", [](QPainter& p) {
    page(p);
    picture(p, QRectF(10, 12, 12, 10));
  });
  add("insert_screenpage.png", [](QPainter& p) { monitor(p); });
  add("insert_image.png", [](QPainter& p) { picture(p, QRectF(4, 6, 24, 20)); });
  add("insert_imagewindow.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(150, 160, 175));
    p.drawRect(QRectF(3, 4, 26, 24));
    picture(p, QRectF(6, 9, 20, 16));
  });
  add("insert_text.png", [](QPainter& p) { text(p, QRectF(0, 0, 32, 32), QStringLiteral("T"), 26, true, kBlue); });
  add("insert_table.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 6, 24, 20));
    p.setBrush(QColor(120, 170, 235));
    p.drawRect(QRectF(4, 6, 24, 5));
    for (int x : {12, 20}) p.drawLine(QPointF(x, 6), QPointF(x, 26));
    for (int y : {16, 21}) p.drawLine(QPointF(4, y), QPointF(28, y));
  });
  add("insert_flash.png", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 4, 4);
    text(p, QRectF(0, 0, 32, 32), QStringLiteral("f"), 22, true, Qt::white);
  });
  auto film = [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(50, 55, 65));
    p.drawRect(QRectF(3, 7, 26, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (int i = 0; i < 6; ++i) {
      p.drawRect(QRectF(5 + i * 4, 8.5, 2, 2));
      p.drawRect(QRectF(5 + i * 4, 21.5, 2, 2));
    }
    QPolygonF t;
    t << QPointF(13, 12) << QPointF(21, 16) << QPointF(13, 20);
    p.drawPolygon(t);
  };
  add("insert_video.png", film);
  add("insert_andio.png", [](QPainter& p) {
    p.setPen(ink(2.2));
    p.drawLine(QPointF(12, 23), QPointF(12, 6));
    p.drawLine(QPointF(24, 20), QPointF(24, 4));
    p.setPen(ink(4));
    p.drawLine(QPointF(12, 6), QPointF(24, 4));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(9, 24), 4, 3);
    p.drawEllipse(QPointF(21, 21), 4, 3);
  });
  add("insert_figure.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(150, 190, 240));
    QPolygonF t;
    t << QPointF(10, 4) << QPointF(18, 18) << QPointF(2, 18);
    p.drawPolygon(t);
    p.setBrush(QColor(240, 170, 60));
    p.drawEllipse(QRectF(14, 14, 15, 15));
  });
  // Figures.
  add("insert_triangle.png", [](QPainter& p) { triangleGlyph(p); });
  // poly captures the corner list by value; the square is built from a rectangle, which Qt turns
  // into a closed polygon.
  auto poly = [](const QPolygonF& pts) {
    return [pts](QPainter& p) {
      p.setPen(ink(2));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(pts);
    };
  };
  g.insert(QStringLiteral("insert_square.png"), poly(QPolygonF(QRectF(6, 6, 20, 20))));
  g.insert(QStringLiteral("insert_quadrilateral.png"),
           poly(QPolygonF({QPointF(9, 6), QPointF(28, 9), QPointF(24, 26), QPointF(4, 22)})));
  g.insert(QStringLiteral("insert_pentagon.png"), poly(regular(5, QPointF(16, 17), 12)));
  // start 0 puts the first hexagon corner to the right, so the hexagon has corners at left and
  // right; the pentagon keeps the default -90 with a point on top.
  g.insert(QStringLiteral("insert_hexagon.png"), poly(regular(6, QPointF(16, 16), 12, 0)));
  g.insert(QStringLiteral("insert_pentagram.png"), poly(star(QPointF(16, 17), 13, 5.2)));
  add("insert_ellipse.png", [](QPainter& p) {
    p.setPen(ink(2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 8, 26, 16));
  });
  add("insert_circle.png", [](QPainter& p) {
    p.setPen(ink(2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 5, 22, 22));
  });
  add("insert_cube.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(200, 220, 245));
    p.drawRect(QRectF(4, 11, 17, 17));
    QPolygonF top, side;
    top << QPointF(4, 11) << QPointF(11, 4) << QPointF(28, 4) << QPointF(21, 11);
    side << QPointF(21, 11) << QPointF(28, 4) << QPointF(28, 21) << QPointF(21, 28);
    p.drawPolygon(top);
    p.setBrush(QColor(170, 195, 230));
    p.drawPolygon(side);
  });
  // Body first, then the bottom ellipse filled without a pen to round the base and its lower half
  // outlined, and the lighter top ellipse last so it covers the body's top edge.
  add("insert_cylinder.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(200, 220, 245));
    p.drawRect(QRectF(7, 7, 18, 18));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(7, 21, 18, 8));
    p.setPen(ink(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(7, 21, 18, 8), 180 * 16, 180 * 16);
    p.setBrush(QColor(225, 235, 250));
    p.drawEllipse(QRectF(7, 3, 18, 8));
  });
  add("insert_cone.png", [](QPainter& p) {
    p.setPen(ink(1.6));
    p.setBrush(QColor(200, 220, 245));
    QPolygonF c;
    c << QPointF(16, 3) << QPointF(26, 24) << QPointF(6, 24);
    p.drawPolygon(c);
    p.drawEllipse(QRectF(6, 20, 20, 8));
  });
  add("insert_tripyramid.png", [](QPainter& p) { pyramid(p, 3); });
  add("insert_squarepyramid.png", [](QPainter& p) { pyramid(p, 4); });
  // Circle and triangle share centre (16, 17) and radius 13, so the three corners lie on the
  // circle.
  add("waijieyuan.png", [](QPainter& p) {
    p.setPen(ink(1.6, kBlue));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 17), 13, 13);
    p.setPen(ink(1.8));
    p.drawPolygon(regular(3, QPointF(16, 17), 13));
  });
  // The triangle's corners are at radius 14 around (16, 19), and the circle inside it has half
  // that radius, 7, which is what an equilateral triangle's inner circle measures.
  add("neiqieyuan.png", [](QPainter& p) {
    p.setPen(ink(1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(regular(3, QPointF(16, 19), 14));
    p.setPen(ink(1.6, kBlue));
    p.drawEllipse(QPointF(16, 19), 7, 7);
  });

  // Lines.
  add("line_lines.png", [](QPainter& p) {
    p.setPen(ink(2));
    p.drawLine(QPointF(4, 26), QPointF(28, 6));
    arrow(p, QPointF(4, 14), QPointF(18, 4), kBlue, 2);
  });
  add("line_line.png", [](QPainter& p) {
    p.setPen(ink(2.4));
    p.drawLine(QPointF(4, 27), QPointF(28, 5));
  });
  add("line_arrow.png", [](QPainter& p) { arrow(p, QPointF(4, 27), QPointF(26, 7), kInk, 2.4); });
  add("line_arc.png", [](QPainter& p) {
    p.setPen(ink(2.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(4, 8, 24, 30), 20 * 16, 140 * 16);
  });
  // kind 1, 2 or 3 picks one of three fixed polylines; any other kind leaves the list empty and
  // draws nothing.
  auto polyline = [](int kind) {
    return [kind](QPainter& p) {
      p.setPen(ink(2.2));
      QPolygonF l;
      if (kind == 1) l << QPointF(3, 26) << QPointF(11, 8) << QPointF(19, 24) << QPointF(28, 6);
      if (kind == 2) l << QPointF(3, 24) << QPointF(10, 10) << QPointF(22, 10) << QPointF(29, 24);
      if (kind == 3) l << QPointF(3, 16) << QPointF(9, 8) << QPointF(15, 24) << QPointF(21, 8) << QPointF(28, 24);
      p.drawPolyline(l);
    };
  };
  g.insert(QStringLiteral("line_polyline1.png"), polyline(1));
  g.insert(QStringLiteral("line_polyline2.png"), polyline(2));
  g.insert(QStringLiteral("line_polyline3.png"), polyline(3));

  // Tools.
  add("tool_tools.png", [](QPainter& p) {
    p.setPen(ink(4, QColor(120, 130, 145)));
    p.drawLine(QPointF(8, 24), QPointF(20, 12));
    p.setPen(ink(2.2, QColor(120, 130, 145)));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(17, 4, 12, 12), -120 * 16, 270 * 16);
  });
  add("tool_spotlight.png", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 40));
    p.drawRect(QRectF(3, 3, 26, 26));
    // A radial gradient of radius 9 about the centre lights the spot of radius 8 on the dark
    // square.
    QRadialGradient rg(QPointF(16, 16), 9);
    rg.setColorAt(0, QColor(255, 250, 200));
    rg.setColorAt(1, QColor(255, 230, 120));
    p.setBrush(rg);
    p.drawEllipse(QPointF(16, 16), 8, 8);
  });
  add("tool_curtain.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(180, 40, 50));
    for (int i = 0; i < 2; ++i) {
      QPainterPath c;
      // The two drapes mirror each other: the left starts at x = 4 and reaches right, the right
      // starts at 28 with dx = -1 and reaches left.
      const qreal x = i ? 28 : 4, dx = i ? -1 : 1;
      c.moveTo(x, 4);
      c.lineTo(x + dx * 10, 4);
      c.cubicTo(x + dx * 8, 14, x + dx * 3, 20, x + dx * 5, 28);
      c.lineTo(x, 28);
      c.closeSubpath();
      p.drawPath(c);
    }
    p.setPen(ink(2));
    p.drawLine(QPointF(3, 4), QPointF(29, 4));
  });
  add("tool_ruler.png", [](QPainter& p) {
    p.save();
    p.translate(16, 16);
    p.rotate(-35);
    p.setPen(ink(1.4));
    p.setBrush(QColor(245, 215, 120));
    p.drawRect(QRectF(-14, -5, 28, 10));
    // Seven ticks 4 units apart on the ruler's top edge in its turned frame, long (down to y = 0)
    // at even i and short (to -2) at odd i.
    for (int i = 0; i < 7; ++i) p.drawLine(QPointF(-11 + i * 4, -5), QPointF(-11 + i * 4, i % 2 ? -2 : 0));
    p.restore();
  });
  add("tool_protractor.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(200, 225, 250, 200));
    p.drawChord(QRectF(3, 7, 26, 36), 0, 180 * 16);
    // Five ticks at 30-degree steps: the chord's box gives radii 13 and 18 around (16, 25), and
    // each tick runs from that outer ellipse in to radii 10 and 14; y is subtracted because the
    // grid's y points down.
    for (int i = 1; i < 6; ++i) {
      const qreal a = qDegreesToRadians(180.0 * i / 6);
      p.drawLine(QPointF(16 + 13 * qCos(a), 25 - 18 * qSin(a)), QPointF(16 + 10 * qCos(a), 25 - 14 * qSin(a)));
    }
    p.drawEllipse(QPointF(16, 25), 1.5, 1.5);
  });
  add("tool_compasses.png", [](QPainter& p) {
    p.setPen(ink(2.2));
    p.drawLine(QPointF(16, 6), QPointF(8, 28));
    p.drawLine(QPointF(16, 6), QPointF(24, 28));
    p.setBrush(kInk);
    p.drawEllipse(QPointF(16, 5), 2.2, 2.2);
    p.setPen(ink(1.5, kBlue));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6, 18, 20, 14), 200 * 16, 140 * 16);
  });
  add("tool_triangle.png", [](QPainter& p) {
    QPolygonF t;
    t << QPointF(5, 4) << QPointF(5, 28) << QPointF(28, 28);
    p.setPen(ink(1.5));
    p.setBrush(QColor(245, 215, 120));
    p.drawPolygon(t);
    QPolygonF h;
    h << QPointF(9, 15) << QPointF(9, 24) << QPointF(18, 24);
    p.setBrush(Qt::white);
    p.drawPolygon(h);
  });
  add("tool_doccamera.png", [](QPainter& p) {
    p.setPen(ink(2.2));
    p.drawLine(QPointF(8, 28), QPointF(24, 28));
    p.drawLine(QPointF(12, 28), QPointF(12, 10));
    p.drawLine(QPointF(12, 10), QPointF(22, 8));
    p.setPen(ink(1.4));
    p.setBrush(QColor(90, 100, 115));
    p.drawRect(QRectF(19, 7, 9, 7));
    p.setBrush(kPaper);
    p.drawRect(QRectF(15, 22, 12, 5));
  });
  add("tool_camera.png", [](QPainter& p) { camera(p); });
  add("imagecapture.png", [](QPainter& p) { camera(p); });
  add("tool_scrivlet.png", [](QPainter& p) {
    // The character gets a 28-unit box, so it sits up and left of the red stroke in the lower
    // right.
    text(p, QRectF(0, 0, 28, 28), QStringLiteral("\u5b57"), 20);
    p.setPen(ink(2.4, kRed));
    p.drawLine(QPointF(18, 29), QPointF(29, 18));
  });
  add("tool_formula.png", [](QPainter& p) {
    p.setPen(ink(2.2));
    QPolygonF r;
    r << QPointF(3, 18) << QPointF(7, 16) << QPointF(11, 27) << QPointF(16, 5) << QPointF(29, 5);
    p.drawPolyline(r);
    text(p, QRectF(14, 8, 16, 20), QStringLiteral("x"), 15, true, kBlue);
  });
  add("tool_ppt.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(215, 90, 50));
    p.drawRect(QRectF(4, 5, 24, 17));
    p.setBrush(Qt::white);
    p.drawPie(QRectF(8, 8, 11, 11), 0, 270 * 16);
    p.setPen(ink(2));
    p.drawLine(QPointF(16, 22), QPointF(11, 29));
    p.drawLine(QPointF(16, 22), QPointF(21, 29));
  });
  add("tool_annotation.png", [](QPainter& p) {
    monitor(p);
    p.setPen(ink(2.2, kRed));
    p.setBrush(Qt::NoBrush);
    QPainterPath s;
    s.moveTo(7, 17);
    s.cubicTo(11, 9, 15, 19, 19, 11);
    p.drawPath(s);
    p.drawEllipse(QRectF(17, 8, 9, 8));
  });
  add("tool_videoedit.png", [film](QPainter& p) {
    film(p);
    p.setPen(ink(2, kYellow));
    p.drawLine(QPointF(20, 30), QPointF(30, 20));
  });
  add("tool_strokeorder.png", [](QPainter& p) {
    text(p, QRectF(0, 0, 32, 32), QStringLiteral("\u6c38"), 22);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QPointF(26, 6), 4.5, 4.5);
    // The white number's 9-unit box is centred on the red disc at (26, 6).
    text(p, QRectF(21.5, 1.5, 9, 9), QStringLiteral("1"), 7, true, Qt::white);
  });
  // kind 1 frames a page and any other kind a monitor; kind 3 marks a free outline, 2 a rectangle
  // filling the screen, and 0 or 1 a 12-unit square.
  auto capture = [](int kind) {
    return [kind](QPainter& p) {
      if (kind == 1) page(p);
      else monitor(p);
      p.setPen(QPen(kRed, 1.6, Qt::DashLine));
      p.setBrush(Qt::NoBrush);
      if (kind == 3) {
        QPainterPath f;
        f.moveTo(8, 12);
        f.cubicTo(12, 6, 22, 8, 24, 14);
        f.cubicTo(22, 20, 12, 22, 8, 12);
        p.drawPath(f);
      } else {
        p.drawRect(kind == 2 ? QRectF(5.5, 7, 21, 14) : QRectF(10, 10, 12, 12));
      }
    };
  };
  g.insert(QStringLiteral("tool_pagecapture.png"), capture(1));
  g.insert(QStringLiteral("tool_screencapture.png"), capture(0));
  g.insert(QStringLiteral("capture_rectangle.png"), capture(0));
  g.insert(QStringLiteral("capture_screen.png"), capture(2));
  g.insert(QStringLiteral("capture_custom.png"), capture(3));
  add("tool_settings.png", [](QPainter& p) {
    p.setPen(ink(1.4));
    p.setBrush(QColor(130, 140, 155));
    QPolygonF gear;
    // Sixteen corners 22.5 degrees apart, taken in pairs that alternate between radius 13 and 9.5
    // through (i / 2) % 2: corners 0 and 1 sit on the rim, 2 and 3 in a gap, giving four teeth.
    for (int i = 0; i < 16; ++i) {
      const qreal a = qDegreesToRadians(i * 22.5);
      const qreal r = (i / 2) % 2 ? 9.5 : 13;
      gear << QPointF(16 + r * qCos(a), 16 + r * qSin(a));
    }
    p.drawPolygon(gear);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 4, 4);
  });
  add("tool_customize.png", [](QPainter& p) {
    p.setPen(ink(1.3));
    for (int i = 0; i < 4; ++i) {
      p.setBrush(i == 3 ? QColor(240, 170, 60) : QColor(120, 170, 235));
      // A 2 by 2 grid: i % 2 picks the column and i / 2 the row, 14 units apart; the last tile,
      // bottom right, is orange.
      p.drawRoundedRect(QRectF(3 + (i % 2) * 14, 3 + (i / 2) * 14, 11, 11), 2, 2);
    }
  });
  add("tool_createclass.png", [](QPainter& p) {
    person(p, QPointF(13, 14), kBlue);
    badge(p, QPointF(25, 23), kGreen, QStringLiteral("+"));
  });
  add("tool_joinclass.png", [](QPainter& p) {
    person(p, QPointF(19, 14), kGreen);
    arrow(p, QPointF(2, 20), QPointF(12, 20), kBlue, 2.2);
  });
  add("tool_manual.png", [](QPainter& p) {
    p.setPen(ink(1.5));
    p.setBrush(QColor(50, 100, 180));
    p.drawRect(QRectF(6, 4, 20, 24));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 24, 17, 4));
    text(p, QRectF(6, 3, 20, 20), QStringLiteral("?"), 14, true, Qt::white);
  });
  add("tool_about.png", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 12, 12);
    text(p, QRectF(4, 4, 24, 24), QStringLiteral("i"), 17, true, Qt::white);
  });

  // Attributes.
  add("color.png", [](QPainter& p) { rainbow(p, QRectF(4, 4, 24, 24)); });
  add("fillColor.png", [](QPainter& p) {
    p.save();
    p.translate(14, 15);
    p.rotate(-30);
    p.setPen(ink(1.5));
    p.setBrush(QColor(200, 210, 220));
    p.drawRect(QRectF(-7, -6, 14, 15));
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    // The bucket is drawn turned 30 degrees counter-clockwise about (14, 15), restored before the
    // red drop at the lower right.
    p.drawEllipse(QPointF(26, 25), 3.5, 4.5);
  });
  add("lineWidth.png", [](QPainter& p) {
    for (int i = 0; i < 4; ++i) {
      // Widths 1, 2.5, 4 and 5.5 at y = 6, 12.5, 19 and 25.5.
      p.setPen(QPen(kInk, 1 + i * 1.5, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(4, 6 + i * 6.5), QPointF(28, 6 + i * 6.5));
    }
  });
  add("lineStyle.png", [](QPainter& p) {
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};
    for (int i = 0; i < 3; ++i) {
      p.setPen(QPen(kInk, 2, styles[i], Qt::FlatCap));
      p.drawLine(QPointF(4, 8 + i * 8), QPointF(28, 8 + i * 8));
    }
  });
  add("transparency.png", [](QPainter& p) {
    // A 6 by 6 checkerboard of 4-unit squares, grey where x + y is odd, under a blue gradient from
    // transparent at the left to opaque at the right.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x)
        p.fillRect(QRectF(4 + x * 4, 4 + y * 4, 4, 4), (x + y) % 2 ? QColor(200, 200, 200) : Qt::white);
    QLinearGradient lg(4, 0, 28, 0);
    lg.setColorAt(0, QColor(40, 110, 200, 0));
    lg.setColorAt(1, QColor(40, 110, 200, 255));
    p.fillRect(QRectF(4, 4, 24, 24), lg);
    p.setPen(ink(1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(4, 4, 24, 24));
  });
  // Each colour gets two swatches, the rounded square Name.png and the disc FillName.png, both
  // filled from namedColour.
  const char* colourNames[] = {"White", "Black", "Blue", "Green", "LakeBule", "Orange", "Red", "Purple", "Yellow"};
  for (const char* c : colourNames) {
    const QColor colour = namedColour(QString::fromLatin1(c));
    g.insert(QString::fromLatin1(c) + QStringLiteral(".png"), [colour](QPainter& p) {
      p.setPen(ink(1.2));
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
    });
    g.insert(QStringLiteral("Fill") + QString::fromLatin1(c) + QStringLiteral(".png"), [colour](QPainter& p) {
      p.setPen(ink(1.6));
      p.setBrush(colour);
      p.drawEllipse(QRectF(5, 5, 22, 22));
    });
  }
  // 311 gives no fill: an empty circle struck through.
  g.insert(QStringLiteral("FillWhite.png"), [](QPainter& p) {
    // Inserting FillWhite.png again replaces the white disc the loop made, leaving an empty
    // outline with a red diagonal.
    p.setPen(ink(1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 5, 22, 22));
    p.setPen(ink(2, kRed));
    p.drawLine(QPointF(8, 24), QPointF(24, 8));
  });
  // Both more-colour swatches draw the six-slice wheel at the swatch size.
  g.insert(QStringLiteral("MoreColor.png"), [](QPainter& p) { rainbow(p, QRectF(5, 5, 22, 22)); });
  g.insert(QStringLiteral("FillMoreColor.png"), [](QPainter& p) { rainbow(p, QRectF(5, 5, 22, 22)); });
  // Each width maps to a pen of 1 + 0.6 w grid units capped at 16: width 1 draws 1.6, 20 draws 13,
  // and 30 would be 19 so it is held at 16.
  for (int w : {1, 2, 3, 5, 7, 9, 15, 20, 30}) {
    g.insert(QStringLiteral("Width%1.png").arg(w), [w](QPainter& p) {
      p.setPen(QPen(kInk, qMin(1.0 + w * 0.6, 16.0), Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(9, 16), QPointF(23, 16));
    });
  }
  // The LineStype files are numbered 1 to 5 in the order of this array.
  const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  for (int i = 0; i < 5; ++i) {
    const Qt::PenStyle s = styles[i];
    g.insert(QStringLiteral("LineStype%1.png").arg(i + 1), [s](QPainter& p) {
      p.setPen(QPen(kInk, 2, s, Qt::FlatCap));
      p.drawLine(QPointF(3, 16), QPointF(29, 16));
    });
  }
  for (int v : {10, 30, 50, 70, 90, 100}) {
    // A 5 by 5 checkerboard under blue with alpha 255 - v * 255 / 100 in integer arithmetic: v =
    // 10 gives 230, v = 30 gives 179 and v = 100 gives 0, which leaves only the checkerboard.
    g.insert(QStringLiteral("Transparency%1.png").arg(v), [v](QPainter& p) {
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
          p.fillRect(QRectF(6 + x * 4, 6 + y * 4, 4, 4), (x + y) % 2 ? QColor(190, 190, 190) : Qt::white);
      // The setting is the transparency: 100 lets everything through.
      p.fillRect(QRectF(6, 6, 20, 20), QColor(40, 110, 200, 255 - v * 255 / 100));
      p.setPen(ink(1.2));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(6, 6, 20, 20));
    });
  }
  return g;
}

// The pictures under ":/UI/editIcon/" beside the instruments' buttons.
QHash<QString, Draw> editGlyphs(const QHash<QString, Draw>& icons) {
  QHash<QString, Draw> g;
  // round sets an Icon glyph in a light disc at 70 percent about the centre: translate, scale,
  // translate maps a point q to 16 + 0.7 (q - 16), so grid x = 4 moves to 7.6 and 28 to 24.4.
  auto round = [](Draw inner) {
    return [inner](QPainter& p) {
      p.setPen(ink(1.2));
      p.setBrush(QColor(245, 245, 240));
      p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
      p.save();
      p.translate(16, 16);
      p.scale(0.7, 0.7);
      p.translate(-16, -16);
      inner(p);
      p.restore();
    };
  };
  // Every name looked up here is in the map glyphs() returns; a missing one would yield an empty
  // function.
  g.insert(QStringLiteral("audio_record.png"), round(icons.value(QStringLiteral("recorder_record.png"))));
  g.insert(QStringLiteral("audio_play.png"), round(icons.value(QStringLiteral("recorder_play.png"))));
  g.insert(QStringLiteral("audio_pause.png"), round(icons.value(QStringLiteral("recorder_pause.png"))));
  g.insert(QStringLiteral("audio_stop.png"), round(icons.value(QStringLiteral("recorder_stop.png"))));
  g.insert(QStringLiteral("audio_open.png"), round(icons.value(QStringLiteral("file_open.png"))));
  g.insert(QStringLiteral("open.png"), round(icons.value(QStringLiteral("file_open.png"))));
  g.insert(QStringLiteral("imagecapture.png"), round(icons.value(QStringLiteral("imagecapture.png"))));
  g.insert(QStringLiteral("bkimage.png"), round(icons.value(QStringLiteral("insert_imagepage.png"))));
  g.insert(QStringLiteral("zoomin.png"), round(icons.value(QStringLiteral("view_zoomin.png"))));
  g.insert(QStringLiteral("zoomout.png"), round(icons.value(QStringLiteral("view_zommout.png"))));
  // The two page pictures are copied without the disc; uiGlyphs renders names ending in _page.png
  // at 96 pixels.
  g.insert(QStringLiteral("flash_page.png"), icons.value(QStringLiteral("insert_flash.png")));
  g.insert(QStringLiteral("video_page.png"), icons.value(QStringLiteral("insert_video.png")));
  return g;
}

}  // namespace

// Collects every picture with its path relative to the resource folder: the Icon/ map at 48
// pixels, then the editIcon/ map, then the splash. QHash iteration order is unspecified, so the
// list order can vary between runs; each path appears once, as each map holds a name once and the
// two prefixes differ.
QList<UiGlyph> uiGlyphs() {
  // The map is built once here and handed to editGlyphs, which copies drawing functions out of it.
  const QHash<QString, Draw> icons = glyphs();
  QList<UiGlyph> out;
  for (auto it = icons.begin(); it != icons.end(); ++it)
    out.append({QStringLiteral("Icon/") + it.key(), render(it.value())});
  const QHash<QString, Draw> edit = editGlyphs(icons);
  for (auto it = edit.begin(); it != edit.end(); ++it) {
    // Names ending in _page.png become 96 px (scale 3), the rest 32 px (scale 1).
    const int size = it.key().endsWith(QLatin1String("_page.png")) ? 96 : 32;
    out.append({QStringLiteral("editIcon/") + it.key(), render(it.value(), size)});
  }
  // The wait splash is a small window of its own.
  QImage wait(220, 90, QImage::Format_ARGB32);
  // Unlike the transparent glyphs, the splash has an opaque light background.
  wait.fill(QColor(250, 250, 250));
  {
    QPainter p(&wait);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ink(1.5));
    p.drawRect(QRectF(0.5, 0.5, 219, 89));
    // Unscaled, the wait glyph is 32 pixels, so moving it to (14, 29) centres it at (30, 45),
    // halfway down the 90-pixel window; resetTransform then returns to window pixels for the text
    // starting at x = 60.
    p.translate(14, 29);
    icons.value(QStringLiteral("wait.png"))(p);
    p.resetTransform();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(60, 0, 160, 90), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Please wait..."));
  }
  // Replaces the 48 px wait.png rendered above with the splash, so Icon/wait.png holds the splash
  // while every other entry keeps its glyph.
  for (UiGlyph& glyph : out)
    if (glyph.path == QLatin1String("Icon/wait.png")) glyph.image = wait;
  return out;
}
