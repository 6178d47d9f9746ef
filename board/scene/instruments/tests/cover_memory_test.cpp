// The covers of the curtain and the spotlight, a figure's picture and the
// pens' stamps and textures are pictures a page holds like any other: a page
// left drops what they decoded, and shown again it decodes them anew.
#include <QtCore/QTemporaryDir>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsView>
#include <gtest/gtest.h>

#include <cmath>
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

enum class Holder { Curtain, Spotlight, Figure, Stamp, Texture };

// A stroke of `stroke`'s pen across the page, drawn live as the page draws it.
void drawAcross(CurveObject* stroke) {
  QImage ink(1, 1, QImage::Format_ARGB32_Premultiplied);
  for (int i = 0; i <= 24; ++i) {
    stroke->addPoint(QPointF(120 + i * 70, 300 + 60 * std::sin(i / 2.0)));
    QPainter painter(&ink);
    stroke->drawNewSegments(&painter);
  }
  stroke->finishStroke();
}

// A page record holding one holder of the 8192 x 8192 picture `png`: a
// curtain or a spotlight covered by it, a figure holding it, a stroke of the
// object pen stamping it or of the texture pen filled with it. Made with a
// stand-in picture (the covers' chosen through their own prompt), the
// stand-in then replaced in the bytes.
QByteArray pageRecord(const QByteArray& png, Holder holder) {
  QTemporaryDir dir;
  EXPECT_TRUE(dir.isValid());
  const QString standIn = dir.filePath("stand-in.png");
  EXPECT_TRUE(bigpng::standInPicture().save(standIn));
  const QPixmap standInPixmap = QPixmap::fromImage(bigpng::standInPicture());
  PageScene page;
  page.setSceneRect(0, 0, 1920, 1080);
  FakePrompts fake;
  fake.files = {standIn};
  switch (holder) {
    case Holder::Curtain: {
      auto* tool = new CurtainTool;
      page.addTool(tool);
      tool->resize(1600, 900);
      tool->relayout();
      tool->setPos(160, 90);
      tool->clicked(1);
      break;
    }
    case Holder::Spotlight: {
      auto* tool = new SearchLight;
      page.addTool(tool);
      tool->clicked(1);
      break;
    }
    case Holder::Figure: {
      auto* figure = new FigureObject;
      figure->buildFigure(FigureEllipse, QRectF(200, 200, 800, 500));
      figure->setPicture(standInPixmap);
      page.addObject(figure);
      break;
    }
    case Holder::Stamp: {
      auto* stroke = new ObjectCurve;
      stroke->setPixmap(standInPixmap);
      stroke->setPenWidth(50);
      drawAcross(stroke);
      page.addObject(stroke);
      break;
    }
    case Holder::Texture: {
      auto* stroke = new TextureCurve;
      stroke->setPenWidth(40);
      stroke->setTexture(standInPixmap);
      drawAcross(stroke);
      page.addObject(stroke);
      break;
    }
  }
  QByteArray bytes;
  {
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    page.write(out);
  }
  EXPECT_EQ(bigpng::replacePictures(bytes, bigpng::standInPng(), {png}), 1);
  return bytes;
}

// The picture's decoded pixels the page's one holder keeps now.
qint64 heldPixels(const PageScene& page) {
  const auto area = [](QSize s) { return qint64(s.width()) * s.height(); };
  for (BaseTool* tool : page.toolList()) {
    if (auto* curtain = dynamic_cast<CurtainTool*>(tool)) return area(curtain->heldCoverSize());
    if (auto* light = dynamic_cast<SearchLight*>(tool)) return area(light->heldCoverSize());
  }
  for (BaseObject* object : page.objectList()) {
    if (auto* figure = qobject_cast<FigureObject*>(object)) return area(figure->heldPictureSize());
    if (auto* stamp = qobject_cast<ObjectCurve*>(object)) return area(stamp->heldStampSize());
    if (auto* texture = qobject_cast<TextureCurve*>(object)) return area(texture->heldTextureSize());
  }
  return -1;
}

int countOf(const QImage& shot, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) n += QColor(shot.pixel(x, y)) == colour;
  return n;
}

}  // namespace

// Thirty-six pages, each with one holder of an 8192 x 8192 picture (256 MiB
// decoded whole): a curtain's or a spotlight's cover (about 5 or 8 MiB each
// page decoded at the screen's size), a figure's picture (held, never drawn),
// an object pen's stamp (decoded at the stamp's size) and a texture pen's
// tile (the part under the stroke, some 6 MiB), visited one after the other
// as the board's view turns its pages: a page left releases its picture, so
// the process stays within what a page or two hold and some slack
// (measured: 27 MiB for the curtains, 14 for the spotlights), far below what
// the 36 kept would (some 200 and 285 MiB for the covers, 220 for the
// textures); the first page, shown again, shows its picture.
#ifndef ZEV_UNDER_SANITIZER  // the sanitizer's own allocator hides the resident sizes
TEST(CoverMemory, ThirtySixPagesOfLargeCoversReleaseEachWhenLeft) {
  const DesktopSizeOverride desktop(1920, 1080);
  bigpng::Picture p;
  p.width = p.height = kSide;
  p.ground = kGround;
  p.blocks.append({QRect(0, 0, kSide / 2, kSide / 2), kBlock});
  const QByteArray png = bigpng::encode(p, false);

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

  // A pixel of the curtain (its picture's block), one of the spotlight's
  // cover (the ground, by the page's upper right corner); the stamps and
  // the texture's ink show the picture's block and ground, the texture's
  // along the stroke in the picture's upper left quarter.
  const QPoint onCurtain(300, 300), onSpotlight(1900, 20);
  // A stroke shows the picture it was drawn with as it was drawn; given
  // another colour it is drawn again from its points and its picture.
  int turn = 0;
  const auto recolour = [&](PageScene* page) {
    for (BaseObject* object : page->objectList()) object->setColor(++turn % 2 ? Qt::blue : Qt::darkGreen);
  };
  const struct {
    const char* name;
    Holder holder;
    std::function<bool(const QImage&)> shows;
    // What the teacher does on each page before looking.
    std::function<void(PageScene*)> touch;
  } rows[] = {
      {"curtain", Holder::Curtain, [&](const QImage& s) { return QColor(s.pixel(onCurtain)) == kBlock; }},
      {"spotlight", Holder::Spotlight, [&](const QImage& s) { return QColor(s.pixel(onSpotlight)) == kGround; }},
      // A figure holds its picture and never draws it.
      {"figure", Holder::Figure, [&](const QImage&) { return true; }},
      {"stamp", Holder::Stamp, [&](const QImage& s) { return countOf(s, kBlock) > 2000 && countOf(s, kGround) > 2000; },
       recolour},
      {"texture", Holder::Texture, [&](const QImage& s) { return countOf(s, kBlock) > 20000; }, recolour},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QByteArray record = pageRecord(png, row.holder);
    ASSERT_TRUE(testsupport::ResetPeak());
    const double before = testsupport::StatusMiB("VmRSS");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<PageScene>> pages;
    for (int i = 0; i < 36; ++i) {
      pages.push_back(std::make_unique<PageScene>());
      pages.back()->setSceneRect(0, 0, 1920, 1080);
      BoardDataStream in(record);
      ASSERT_TRUE(pages.back()->read(in)) << "page " << i;
      ASSERT_EQ(pages.back()->toolList().size() + pages.back()->objectList().size(), 1) << "page " << i;
    }
    double most = 0;
    PageScene* shown = nullptr;
    const auto visit = [&](PageScene* page) {
      view.setScene(page);
      if (row.touch) row.touch(page);
      if (shown) shown->deactivate();
      shown = page;
      return shot();
    };
    for (size_t i = 0; i < pages.size(); ++i) {
      const QImage s = visit(pages[i].get());
      EXPECT_TRUE(row.shows(s)) << "page " << i;
      if (i > 0) EXPECT_EQ(heldPixels(*pages[i - 1]), 0) << "page " << i - 1 << " left";
      most = qMax(most, testsupport::StatusMiB("VmRSS") - before);
    }
    // Back on the first page: its cover decoded again.
    EXPECT_TRUE(row.shows(visit(pages.front().get()))) << "the first page shown again";
    const double peak = testsupport::StatusMiB("VmHWM") - before;
    std::printf("%s: 36 pages visited: at most %.0f MiB resident, peak %.0f MiB, above %.0f MiB at the start\n",
                row.name, most, peak, before);
    EXPECT_LT(most, 60) << "MiB resident while the pages were visited";
    EXPECT_LT(peak, 60) << "MiB at the peak";
    view.setScene(nullptr);
    shown->deactivate();
  }
}
#endif
