// The covers of the curtain and the spotlight are pictures a page holds like
// any other: a page left drops what they decoded, and shown again it decodes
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

}  // namespace

// Thirty-six pages, each with a curtain or a spotlight covered by an
// 8192 x 8192 picture (about 5 or 8 MiB each page decoded at the screen's
// size), visited one after the other as the board's view turns its pages: a
// page left releases its cover, so the process stays within what a page or
// two hold and some slack (measured: 27 MiB for the curtains, 14 for the
// spotlights), far below what the 36 covers kept would (some 200 and 285
// MiB); the first page, shown again, shows its cover.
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

  // A pixel of the curtain (its picture's block), and one of the spotlight's
  // cover (the ground, by the page's upper right corner).
  const QPoint onCurtain(300, 300), onSpotlight(1900, 20);
  const struct {
    const char* name;
    bool curtain;
    std::function<bool(const QImage&)> shows;
  } rows[] = {
      {"curtain", true, [&](const QImage& s) { return QColor(s.pixel(onCurtain)) == kBlock; }},
      {"spotlight", false, [&](const QImage& s) { return QColor(s.pixel(onSpotlight)) == kGround; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QByteArray record = coveredPageRecord(png, row.curtain);
    ASSERT_TRUE(testsupport::ResetPeak());
    const double before = testsupport::StatusMiB("VmRSS");
    ASSERT_GT(before, 0);
    std::vector<std::unique_ptr<PageScene>> pages;
    for (int i = 0; i < 36; ++i) {
      pages.push_back(std::make_unique<PageScene>());
      pages.back()->setSceneRect(0, 0, 1920, 1080);
      BoardDataStream in(record);
      ASSERT_TRUE(pages.back()->read(in)) << "page " << i;
      ASSERT_EQ(pages.back()->toolList().size(), 1) << "page " << i;
    }
    double most = 0;
    PageScene* shown = nullptr;
    const auto visit = [&](PageScene* page) {
      view.setScene(page);
      if (shown) shown->deactivate();
      shown = page;
      return shot();
    };
    for (size_t i = 0; i < pages.size(); ++i) {
      const QImage s = visit(pages[i].get());
      EXPECT_TRUE(row.shows(s)) << "page " << i;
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
