// The covers of the curtain and the spotlight are pictures a page holds like
// any other, as are a figure's picture and the stamp and texture pens':
// a page left drops what they decoded or held, and shown again it decodes
// them anew.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/figure_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/tests/big_png.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/page_scene.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/memory.h"

namespace {

constexpr int kSide = 8192;  // 256 MiB a cover, decoded whole
const QColor kGround(40, 150, 200);
const QColor kBlock(230, 120, 20);

// A page record holding a curtain or a spotlight covered by the 8192 x 8192
// picture `png`: made with a stand-in picture chosen through the cover's own
// prompt, the stand-in then replaced in the bytes.
QByteArray coveredPageRecord(const QByteArray& png, bool curtain) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString standIn = dir.filePath("stand-in.png");
  EXPECT_TRUE(bigpng::standInPicture().save(standIn));
  PageScene page;
  page.setSceneRect(0, 0, 1920, 1080);
  FakePrompts fake;
  fake.files = {standIn};
  if (curtain) {
    auto* tool = new CurtainTool;
    page.addTool(tool);
    tool->resize(1600, 900);
    tool->relayout();
    tool->setPos(160, 90);
    tool->clicked(1);
  } else {
    auto* tool = new SearchLight;
    page.addTool(tool);
    tool->clicked(1);
  }
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    page.write(out);
  }
  EXPECT_EQ(bigpng::replacePictures(bytes, bigpng::standInPng(), {png}), 1);
  return bytes;
}

// A picture as large as the screen, all `colour`: 8 MiB held whole.
QPixmap screenPicture(QColor colour) {
  QImage image(1920, 1080, QImage::Format_ARGB32);
  image.fill(colour);
  return QPixmap::fromImage(image);
}

}  // namespace

// Thirty-six pages, each holding one large picture, visited one after the
// other as the board's view turns its pages: a page left releases what its
// picture decoded or held, whatever holds it. Rows: a curtain and a
// spotlight covered by an 8192 x 8192 picture, read from a record (about 5
// and 8 MiB each page decoded at the screen's size); and, as the pens and
// the attribute panel give them, a figure's picture, a stamp pen's stamp and
// a texture pen's texture, each of the screen's size (8 MiB a page held
// whole until the page is left). The process stays within what one page
// and some slack hold, far below what 36 pages kept would (some 200 to 300
// MiB); each page shown again shows its picture.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(CoverMemory, ThirtySixPagesOfLargePicturesReleaseEachWhenLeft) {
  const DesktopSizeOverride desktop(1920, 1080);
  bigpng::Picture p;
  p.width = p.height = kSide;
  p.ground = kGround;
  p.blocks.append({QRect(0, 0, kSide / 2, kSide / 2), kBlock});
  const QByteArray png = bigpng::encode(p, false);
  const QByteArray curtainRecord = coveredPageRecord(png, true);
  const QByteArray spotlightRecord = coveredPageRecord(png, false);

  QGraphicsView view;
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view.resize(1920, 1080);
  view.show();
  const auto shot = [&] {
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.viewport()->render(&image);
    return image;
  };

  const auto readPage = [](const QByteArray& record) {
    auto page = std::make_unique<PageScene>();
    page->setSceneRect(0, 0, 1920, 1080);
    BoardDataStream in(record);
    EXPECT_TRUE(page->read(in));
    EXPECT_EQ(page->toolList().size(), 1);
    return page;
  };
  const auto pageWith = [](BaseObject* object) {
    auto page = std::make_unique<PageScene>();
    page->setSceneRect(0, 0, 1920, 1080);
    page->addObject(object);
    return page;
  };
  // Each page's picture its own, as each pick makes one.
  const auto colourOf = [](int i) { return QColor(20 + i * 5, 200 - i * 3, 90); };
  const QPoint onCurtain(300, 300), onSpotlight(1900, 20), onStroke(400, 500);
  const struct {
    const char* name;
    std::function<std::unique_ptr<PageScene>(int)> make;
    std::function<bool(const QImage&, int)> shows;
  } rows[] = {
      {"curtain", [&](int) { return readPage(curtainRecord); },
       [&](const QImage& s, int) { return QColor(s.pixel(onCurtain)) == kBlock; }},
      {"spotlight", [&](int) { return readPage(spotlightRecord); },
       [&](const QImage& s, int) { return QColor(s.pixel(onSpotlight)) == kGround; }},
      {"figure",
       [&](int i) {
         auto* figure = new FigureObject;
         figure->buildFigure(FigureRectangle, QRectF(100, 100, 600, 400));
         figure->setPicture(screenPicture(colourOf(i)));
         return pageWith(figure);
       },
       {}},
      {"stamp",
       [&](int i) {
         auto* stroke = new ObjectCurve;
         stroke->setPixmap(screenPicture(colourOf(i)));
         for (int x = 100; x <= 1700; x += 200) stroke->addPoint(QPointF(x, onStroke.y()));
         stroke->finishStroke();
         return pageWith(stroke);
       },
       [&](const QImage& s, int i) { return QColor(s.pixel(onStroke)) == colourOf(i); }},
      {"texture",
       [&](int i) {
         auto* stroke = new TextureCurve;
         stroke->setPenWidth(40);
         stroke->setTexture(screenPicture(colourOf(i)));
         for (int x = 100; x <= 1700; x += 200) stroke->addPoint(QPointF(x, onStroke.y()));
         stroke->finishStroke();
         return pageWith(stroke);
       },
       [&](const QImage& s, int i) { return QColor(s.pixel(onStroke)) == colourOf(i); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(testsupport::ResetPeak());
    const double before = testsupport::StatusMiB("VmRSS");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<PageScene>> pages;
    double most = 0;
    PageScene* shown = nullptr;
    const auto visit = [&](PageScene* page) {
      view.setScene(page);
      if (shown) shown->deactivate();
      shown = page;
      return shot();
    };
    for (int i = 0; i < 36; ++i) {
      pages.push_back(row.make(i));
      const QImage s = visit(pages.back().get());
      if (row.shows) EXPECT_TRUE(row.shows(s, i)) << "page " << i;
      most = qMax(most, testsupport::StatusMiB("VmRSS") - before);
    }
    // Back on the first page: its picture decoded again.
    const QImage first = visit(pages.front().get());
    if (row.shows) EXPECT_TRUE(row.shows(first, 0)) << "the first page shown again";
    const double peak = testsupport::StatusMiB("VmHWM") - before;
    std::printf("%s: 36 pages visited: at most %.0f MiB resident, peak %.0f MiB, above %.0f MiB at the start\n",
                row.name, most, peak, before);
    EXPECT_LT(most, 100) << "MiB resident while the pages were visited";
    EXPECT_LT(peak, 120) << "MiB at the peak";
    view.setScene(nullptr);
    shown->deactivate();
  }
}
#endif
