// A page shown by a view that is not at its window's corner (the board's
// view beside the side dock): every object is drawn where it lies after the
// small repaints a user's edits cause, at any zoom.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsView>
#include <QWidget>

#include <memory>

#include "board/objects/common/file_helpers.h"
#include "board/scene/page_scene.h"
#include "board/scene/tests/placed_view_check.h"

namespace {

struct Placement {
  QPoint offset;
  double zoom;
};

class PlacedView : public ::testing::TestWithParam<Placement> {};

TEST_P(PlacedView, EveryObjectIsDrawnWhereItLies) {
  const Placement placement = GetParam();
  DesktopSizeOverride desktop(880, 660);
  QWidget window;
  window.resize(placement.offset.x() + 920, placement.offset.y() + 700);
  // Laid out as the board's own view.
  auto* view = new QGraphicsView(&window);
  view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view->setCacheMode(QGraphicsView::CacheBackground);
  view->setOptimizationFlag(QGraphicsView::IndirectPainting);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setGeometry(QRect(placement.offset, QSize(904, 684)));
  auto* page = new PageScene(view);
  page->setSceneRect(0, 0, 880, 660);
  page->setPageColor(placedview::kPage);
  const std::vector<placedview::Placed> placed = placedview::fillPage(page);
  view->setScene(page);
  view->scale(placement.zoom, placement.zoom);
  window.show();
  QApplication::processEvents();
  const int checked = placedview::expectEachDrawnInPlace(&window, view, page, placed);
  EXPECT_GE(checked, placement.zoom > 1 ? 4 : int(placed.size()));
  if (placement.zoom <= 1) {
    EXPECT_TRUE(page->hasObjectLayer());
  }
}

// At the window's corner; beside the dock; further in; zoomed out (the cached
// layer drawn smaller) and in (every object paints itself).
INSTANTIATE_TEST_SUITE_P(Offsets, PlacedView,
                         ::testing::Values(Placement{{0, 0}, 1}, Placement{{306, 178}, 1},
                                           Placement{{500, 300}, 1}, Placement{{0, 0}, 0.5},
                                           Placement{{306, 178}, 0.5}, Placement{{500, 300}, 0.5},
                                           Placement{{306, 178}, 2}),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                           return QStringLiteral("at_%1_%2_zoom_%3")
                               .arg(info.param.offset.x())
                               .arg(info.param.offset.y())
                               .arg(int(info.param.zoom * 100))
                               .toStdString();
                         });

}  // namespace
