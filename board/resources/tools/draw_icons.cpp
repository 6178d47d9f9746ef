// Draws the board's pictures into the resource folder (the committed PNGs
// under board/resources/UI come from here), then gen_ui.py lists them:
//   zev_draw_icons board/resources/UI
//   python3 board/resources/tools/gen_ui.py board/resources
// Shapes and a few characters of the Noto and DejaVu faces.
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstdio>
#include <functional>

#include "board/resources/download_address.h"
#include "board/resources/tools/qr_picture.h"
#include "board/resources/tools/ui_glyphs.h"

namespace {

// Shared colours: kInk for outlines and marks, kFace for the round button faces, kAccent for
// arrows and highlights.
const QColor kInk(60, 60, 60);
const QColor kFace(245, 245, 240);
const QColor kAccent(40, 110, 200);

// Every picture starts fully transparent, so whatever no shape covers stays see-through in the
// saved PNG.
QImage canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

// A round button face of the instruments' 32 px buttons.
void buttonFace(QPainter& p, int size) {
  // The 1.5 inset keeps the 1.5 px outline inside the image: for size 32 the ellipse's box runs
  // from 1.5 to 30.5, and half the pen on either side stays between 0.75 and 31.25.
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(kFace);
  p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
}

// A grip: a rounded tab with three ridges, pointing into the curtain.
QImage grip(bool vertical) {
  // A vertical grip is 47 wide and 82 tall and a horizontal one the same turned; the flag also
  // decides which way the ridges run.
  const int w = vertical ? 47 : 82, h = vertical ? 82 : 47;
  QImage img = canvas(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(230, 230, 225, 230));
  p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 10, 10);
  p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
  // Three ridges 8 px apart around the middle, stopping 22 px short of each end: a vertical grip
  // gets lines at x = 15.5, 23.5 and 31.5 from y = 22 to 60.
  for (int i = -1; i <= 1; ++i) {
    if (vertical)
      p.drawLine(QPointF(w / 2.0 + 8 * i, 22), QPointF(w / 2.0 + 8 * i, h - 22));
    else
      p.drawLine(QPointF(22, h / 2.0 + 8 * i), QPointF(w - 22, h / 2.0 + 8 * i));
  }
  return img;
}

// Paints the shared 32 px round face first, then lets draw add its symbol on top with the same
// antialiased painter.
QImage button(const std::function<void(QPainter&)>& draw) {
  QImage img = canvas(32, 32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  buttonFace(p, 32);
  draw(p);
  return img;
}

// The rich-text window's 24 px toolbar pictures.
QImage editIcon(const std::function<void(QPainter&)>& draw) {
  QImage img = canvas(24, 24);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  draw(p);
  return img;
}

// The text box starts at y = -1, lifting the letter one pixel to leave room for the underline at y
// = 21.5 from x 6 to 18, which is drawn only when underline is set.
QImage letter(const QString& text, bool bold, bool italic, bool underline) {
  return editIcon([&](QPainter& p) {
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setPixelSize(19);
    f.setBold(bold);
    f.setItalic(italic);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(0, -1, 24, 22), Qt::AlignCenter, text);
    if (underline) {
      p.setPen(QPen(kInk, 1.8));
      p.drawLine(QPointF(6, 21.5), QPointF(18, 21.5));
    }
  });
}

// Four lines, as the text of a paragraph lies with that alignment.
QImage alignment(Qt::Alignment a) {
  return editIcon([&](QPainter& p) {
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::FlatCap));
    const double lengths[] = {18, 12, 18, 10};
    for (int i = 0; i < 4; ++i) {
      // Justify makes every line the full 18 px; otherwise 18, 12, 18, 10 give the ragged edge.
      // The alignment flags are separate bits, so each test picks out one case.
      const double len = (a & Qt::AlignJustify) ? 18 : lengths[i];
      double x = 3;
      // Left keeps x = 3, centre puts each line's middle at 12, right ends it at 21: a
      // right-aligned line of 12 starts at x = 9. Lines sit at y = 5, 9.5, 14 and 18.5.
      if (a & Qt::AlignHCenter) x = 12 - len / 2;
      else if (a & Qt::AlignRight) x = 21 - len;
      const double y = 5 + i * 4.5;
      p.drawLine(QPointF(x, y), QPointF(x + len, y));
    }
  });
}

// A curved arrow turning back (undo) or forward (redo).
QImage turnArrow(bool back) {
  return editIcon([&](QPainter& p) {
    // Redo is undo mirrored across the 24 px width, translate then scale mapping x to 24 - x; the
    // painter serves this one picture, so nothing restores the transform.
    if (!back) {
      p.translate(24, 0);
      p.scale(-1, 1);
    }
    p.setPen(QPen(kAccent, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath arc;
    arc.moveTo(6, 10);
    arc.cubicTo(QPointF(12, 4), QPointF(21, 7), QPointF(20, 14));
    arc.cubicTo(QPointF(19.5, 18), QPointF(15, 20), QPointF(11, 19));
    p.drawPath(arc);
    QPainterPath head;
    head.moveTo(3, 11);
    head.lineTo(9, 4.5);
    head.lineTo(10, 12.5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(head);
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Lets rendering run with no display when QT_QPA_PLATFORM is unset while keeping a platform the
  // caller chose; it must be set before the QGuiApplication is built.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built before argc is checked because QGuiApplication takes argc by reference and removes the
  // Qt options it knows; it is also what QFont needs for the letter pictures.
  QGuiApplication app(argc, argv);
  // Exit codes: 2 for wrong usage, 1 when a folder or file cannot be written, 0 when every picture
  // is saved.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const QDir ui(QString::fromLocal8Bit(argv[1]));
  const QDir out(ui.filePath(QStringLiteral("editIcon")));
  // Both subfolders must exist before any save: editIcon/ takes this file's pictures, Icon/ the QR
  // codes, and uiGlyphs() paths fall under these two.
  if (!QDir().mkpath(out.path()) || !QDir().mkpath(ui.filePath(QStringLiteral("Icon")))) return 1;

  struct Icon {
    const char* name;
    QImage image;
  };
  const QPen ink(kInk, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Every image is rendered as the array is built, before any file is written; each name becomes a
  // file under editIcon/.
  const Icon icons[] = {
      {"curtain_left.png", grip(true)},
      {"curtain_right.png", grip(true)},
      {"curtain_top.png", grip(false)},
      {"curtain_bottom.png", grip(false)},
      {"curtain_image.png", button([&](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(8, 10, 16, 12));
         QPainterPath hill;
         hill.moveTo(9, 21);
         hill.lineTo(14, 15);
         hill.lineTo(18, 19);
         hill.lineTo(20, 17);
         hill.lineTo(23, 21);
         hill.closeSubpath();
         p.setBrush(QColor(90, 160, 90));
         p.drawPath(hill);
         p.setBrush(QColor(230, 170, 40));
         p.setPen(Qt::NoPen);
         p.drawEllipse(QPointF(19.5, 13.5), 1.8, 1.8);
       })},
      {"curtain_color.png", button([&](QPainter& p) {
         // Four quarter pies make a colour wheel; drawPie counts in sixteenths of a degree, so
         // quarter i starts at i * 1440 and spans 1440.
         const QColor colors[] = {QColor(220, 60, 50), QColor(60, 170, 80), kAccent, QColor(240, 190, 40)};
         for (int i = 0; i < 4; ++i) {
           p.setPen(Qt::NoPen);
           p.setBrush(colors[i]);
           p.drawPie(QRectF(8, 8, 16, 16), i * 90 * 16, 90 * 16);
         }
         p.setPen(QPen(kInk, 1.2));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QRectF(8, 8, 16, 16));
       })},
      {"close.png", button([&](QPainter& p) {
         p.setPen(QPen(QColor(190, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(11, 11), QPointF(21, 21));
         p.drawLine(QPointF(11, 21), QPointF(21, 11));
       })},
      {"round.png", button([&](QPainter& p) {
         p.setPen(ink);
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QRectF(9, 9, 14, 14));
       })},
      {"square.png", button([&](QPainter& p) {
         p.setPen(ink);
         p.setBrush(Qt::NoBrush);
         p.drawRect(QRectF(9.5, 9.5, 13, 13));
       })},
      {"editundo.png", turnArrow(true)},
      {"editredo.png", turnArrow(false)},
      {"editcut.png", editIcon([&](QPainter& p) {
         p.setPen(QPen(kInk, 1.8, Qt::SolidLine, Qt::RoundCap));
         p.drawLine(QPointF(8, 15), QPointF(17, 3));
         p.drawLine(QPointF(16, 15), QPointF(7, 3));
         p.setPen(QPen(kAccent, 1.8));
         p.setBrush(Qt::NoBrush);
         p.drawEllipse(QPointF(7, 18), 3.2, 3.2);
         p.drawEllipse(QPointF(17, 18), 3.2, 3.2);
       })},
      {"editcopy.png", editIcon([&](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(Qt::white);
         p.drawRect(QRectF(3.5, 3.5, 11, 13));
         p.drawRect(QRectF(9.5, 7.5, 11, 13));
         p.setPen(QPen(kAccent, 1.2));
         for (int i = 0; i < 3; ++i) p.drawLine(QPointF(12, 11.5 + i * 3), QPointF(18, 11.5 + i * 3));
       })},
      {"editpaste.png", editIcon([&](QPainter& p) {
         p.setPen(QPen(kInk, 1.5));
         p.setBrush(QColor(200, 160, 100));
         p.drawRoundedRect(QRectF(4.5, 4.5, 15, 17), 2, 2);
         p.setBrush(Qt::white);
         p.drawRect(QRectF(7.5, 8.5, 9, 11));
         p.setBrush(QColor(150, 150, 150));
         p.drawRoundedRect(QRectF(8.5, 2.5, 7, 4), 1.5, 1.5);
       })},
      {"textbold.png", letter(QStringLiteral("B"), true, false, false)},
      {"textitalic.png", letter(QStringLiteral("I"), false, true, false)},
      {"textunder.png", letter(QStringLiteral("U"), false, false, true)},
      {"textleft.png", alignment(Qt::AlignLeft)},
      {"textcenter.png", alignment(Qt::AlignHCenter)},
      {"textright.png", alignment(Qt::AlignRight)},
      {"textjustify.png", alignment(Qt::AlignJustify)},
  };
  // The first picture that cannot be saved ends the run with code 1; files already written stay on
  // disk.
  for (const Icon& icon : icons) {
    const QString path = out.filePath(QString::fromLatin1(icon.name));
    if (!icon.image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  // The app-download pictures: QR codes of the download addresses.
  const struct {
    const char* name;
    const char* address;
  } codes[] = {{"appdownload.png", ZEV_APP_DOWNLOAD_REMOTE}, {"zqdownload.png", ZEV_APP_DOWNLOAD_CLASSROOM}};
  // Each address becomes a picture of kAppDownloadModule pixels per module in Icon/; an address
  // too long for a code gives a null image, whose save fails and ends the run.
  for (const auto& c : codes) {
    const QString path = ui.filePath(QStringLiteral("Icon/") + QString::fromLatin1(c.name));
    if (!qrPicture(c.address, kAppDownloadModule).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  // Last come the ui_glyphs.cpp pictures, each path relative to the folder given on the command
  // line.
  for (const UiGlyph& glyph : uiGlyphs()) {
    const QString path = ui.filePath(glyph.path);
    if (!glyph.image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
