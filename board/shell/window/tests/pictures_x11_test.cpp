// Pictures of awkward kinds in the built board on a real X server (Xvfb)
// under openbox: each shows on the screen at half and at its own size, goes
// into a PDF export and a picture export, and everywhere gives the pixels it
// was written with, as one reader reads it for every draw.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "board/objects/common/held_picture.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/tests/png_kinds.h"
#include "board/objects/image_object.h"
#include "board/scene/page_scene.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"

namespace {

using namespace xdrive;
using pngkinds::Kind;

class PicturesShownAndExported : public OnTheScreen {};

// Far from white and from every cell colour: where the page shows, on the
// screen and in both exports, tells where the page lies.
const QColor kPage(120, 170, 200);

// A picture of 8 x 6 flat cells of 16 pixels, so that a draw resampled by
// the PDF reader still has the cell's own colour at its centre: strong
// colours, none black (the colour key), and where the kind has alpha, some
// cells see-through and some half so.
constexpr int kCell = 16, kColumns = 8, kRows = 6;
QImage cells(Kind kind) {
  static const QRgb kColours[] = {qRgb(230, 40, 30),  qRgb(30, 200, 60), qRgb(40, 60, 230),  qRgb(240, 220, 40),
                                  qRgb(200, 40, 200), qRgb(30, 210, 210), qRgb(250, 140, 20), qRgb(20, 20, 120),
                                  qRgb(140, 250, 140), qRgb(250, 250, 250)};
  const bool keyed = pngkinds::keyed(kind);
  const bool alpha = kind == Kind::Rgba || kind == Kind::PaletteAlpha || kind == Kind::Rgba16;
  QImage image(kColumns * kCell, kRows * kCell, QImage::Format_ARGB32);
  for (int cy = 0; cy < kRows; ++cy)
    for (int cx = 0; cx < kColumns; ++cx) {
      const int i = (cx * 7 + cy * 3) % 12;
      QRgb c = kColours[i % 10];
      if (i == 10 && (keyed || alpha)) c = qRgba(0, 0, 0, 0);
      if (i == 11 && alpha) c = qRgba(qRed(c), qGreen(c), qBlue(c), 128);
      for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) image.setPixel(cx * kCell + x, cy * kCell + y, c);
    }
  return image;
}

struct Row {
  const char* name;
  Kind kind;
  bool interlaced;
  std::function<QByteArray(const QByteArray&)> made;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"closing_crc_wrong", Kind::Rgb, false, pngkinds::withBadEndCrc},
      {"sixteen_bit_colour_key", Kind::Rgb16TransparentColour, false, [](const QByteArray& p) { return p; }},
      {"text_before_pixels", Kind::Rgba, false, [](const QByteArray& p) { return pngkinds::withTextBefore(p, 48 << 20); }},
      {"palette", Kind::PaletteAlpha, false, [](const QByteArray& p) { return p; }},
      {"interlaced", Kind::Rgba, true, [](const QByteArray& p) { return p; }},
  };
  return table;
}

// Where row `i`'s picture lies on the page, at its own size or at half.
QRectF placed(size_t i, bool half) {
  const double x = 80 + 220 * double(i);
  return half ? QRectF(x, 300, kColumns * kCell / 2, kRows * kCell / 2) : QRectF(x, 120, kColumns * kCell, kRows * kCell);
}

// One judgement: the cells of every picture, where they land on an image
// that shows the page at `scale` with its origin at `origin`.
struct Judged {
  int cells = 0, wrong = 0;
  std::string worst;
};

// The true pixels of a row, seen over the page's colour.
QColor seen(const QImage& truth, int cx, int cy) {
  const QRgb p = truth.pixel(cx * kCell + kCell / 2, cy * kCell + kCell / 2);  // premultiplied
  const int a = qAlpha(p);
  const auto over = [&](int c, int page) { return c + page * (255 - a) / 255; };
  return QColor(over(qRed(p), kPage.red()), over(qGreen(p), kPage.green()), over(qBlue(p), kPage.blue()));
}

Judged judge(const QImage& shown, QPointF origin, double scale, bool half, int tolerance,
             const std::vector<QImage>& truths) {
  Judged j;
  int worst = -1;
  for (size_t i = 0; i < truths.size(); ++i) {
    const QRectF r = placed(i, half);
    const double cell = r.width() / kColumns;
    for (int cy = 0; cy < kRows; ++cy)
      for (int cx = 0; cx < kColumns; ++cx) {
        const QPointF at = origin + (r.topLeft() + QPointF((cx + 0.5) * cell, (cy + 0.5) * cell)) * scale;
        const QPoint p(int(std::floor(at.x())), int(std::floor(at.y())));
        ++j.cells;
        const QColor want = seen(truths[i], cx, cy);
        if (!shown.rect().contains(p)) {
          ++j.wrong;
          continue;
        }
        const QColor got(shown.pixel(p));
        const int off = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                  std::abs(got.blue() - want.blue())});
        if (off > tolerance) ++j.wrong;
        if (off > worst) {
          worst = off;
          char text[200];
          std::snprintf(text, sizeof text, "%s cell %d,%d: (%d,%d,%d) for (%d,%d,%d)", rows()[i].name, cx, cy,
                        got.red(), got.green(), got.blue(), want.red(), want.green(), want.blue());
          j.worst = text;
        }
      }
  }
  return j;
}

// The page's place in an export: the box of its colour, which it fills
// edge to edge (the pictures lie inside it). Its width gives the scale.
std::optional<QRect> pageIn(const QImage& image) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(image.pixel(x, y), kPage, 6)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return std::nullopt;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// An export through File > Export, `path` typed into its dialog, and the
// exported page read back by `readBack` once it reads.
QImage exportThroughMenu(const QString& window, const QString& path,
                         const std::function<QImage(const QString&)>& readBack) {
  const QStringList old = windows("^Export$");
  menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down"});  // file: export
  const QString dialog = newWindow("^Export$", old);
  if (dialog.isEmpty()) return QImage();
  answer(dialog, path);
  QImage page;
  waitFor([&] {
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) return false;
    page = readBack(path);
    return !page.isNull() && pageIn(page).has_value();
  });
  return page;
}

TEST_F(PicturesShownAndExported, AsTheirOwnPixelsOnTheScreenInThePdfAndInThePicture) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftoppm").isEmpty(), "pdftoppm (poppler-utils)");
  std::vector<QImage> truths;
  std::vector<QByteArray> pngs;
  for (const Row& row : rows()) {
    const QImage picture = cells(row.kind);
    truths.push_back(pngkinds::written(picture, row.kind));
    pngs.push_back(row.made(pngkinds::encode(picture, row.kind, row.interlaced)));
    ASSERT_GT(pngs.back().size(), 100) << row.name;
  }
  const QString document = files_.filePath("pictures.lmz");
  ASSERT_TRUE(writeDocument(document, kPage, 1, [&](PageScene& page) {
    for (size_t i = 0; i < pngs.size(); ++i)
      for (bool half : {false, true}) {
        auto* image = new ImageObject;
        // The record holds the row's own PNG, byte for byte: put in place of
        // the picture the object was made with.
        QByteArray record;
        {
          QDataStream out(&record, QIODevice::WriteOnly);
          out << qint32(1);
          out.writeRawData(pngs[i].constData(), pngs[i].size());
        }
        BoardDataStream read(record);
        HeldPicture held;
        ASSERT_TRUE(held.read(read)) << rows()[i].name;
        image->setPicture(held);
        image->setRect(placed(i, half));
        page.addObject(image);
      }
  }));

  RealBoard board;
  const QString failure = board.open(document, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

  // The screen, at half and at full size: the page at 1:1, its origin where
  // its marker shows.
  QImage shot;
  Judged half, whole;
  waitFor([&] {
    shot = screen();
    const std::optional<QPoint> origin = pageOrigin(shot);
    if (!origin) return false;
    half = judge(shot, QPointF(*origin), 1, true, 6, truths);
    whole = judge(shot, QPointF(*origin), 1, false, 6, truths);
    return half.wrong == 0 && whole.wrong == 0;
  });
  keep(shot, "pictures_on_the_screen");
  EXPECT_EQ(half.wrong, 0) << "of " << half.cells << " cells on the screen at half size; worst " << half.worst;
  EXPECT_EQ(whole.wrong, 0) << "of " << whole.cells << " cells on the screen at full size; worst " << whole.worst;

  // The PDF export, read back at 300 dots an inch: a cell is some 27 pixels.
  const QImage pdf = exportThroughMenu(board.window(), files_.filePath("pictures.pdf"), [&](const QString& path) {
    const QString stem = files_.filePath("pictures_pdf");
    // Quietly: the PDF may still be being written.
    QProcess pdftoppm;
    pdftoppm.start("pdftoppm", {"-r", "300", "-png", "-singlefile", path, stem});
    if (!pdftoppm.waitForFinished(testsupport::Scaled(60000)) || pdftoppm.exitCode() != 0) return QImage();
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
  });
  ASSERT_FALSE(pdf.isNull()) << "no PDF export read back";
  keep(pdf, "pictures_in_the_pdf");
  const QRect pdfPage = *pageIn(pdf);
  const double pdfScale = pdfPage.width() / 1918.0;
  for (bool atHalf : {true, false}) {
    const Judged j = judge(pdf, QPointF(pdfPage.topLeft()), pdfScale, atHalf, 12, truths);
    EXPECT_EQ(j.wrong, 0) << "of " << j.cells << " cells in the PDF, " << (atHalf ? "half" : "full")
                          << " size; worst " << j.worst;
  }

  // The picture export: the page at the screen's size.
  const QImage picture = exportThroughMenu(board.window(), files_.filePath("pictures.png"), [](const QString& path) {
    return QImage(path).convertToFormat(QImage::Format_RGB32);
  });
  ASSERT_FALSE(picture.isNull()) << "no picture export read back";
  keep(picture, "pictures_in_the_picture_export");
  const QRect picturePage = *pageIn(picture);
  const double pictureScale = picturePage.width() / 1918.0;
  for (bool atHalf : {true, false}) {
    const Judged j = judge(picture, QPointF(picturePage.topLeft()), pictureScale, atHalf, 6, truths);
    EXPECT_EQ(j.wrong, 0) << "of " << j.cells << " cells in the picture export, " << (atHalf ? "half" : "full")
                          << " size; worst " << j.worst;
  }
}

}  // namespace
