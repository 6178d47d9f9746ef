// A main window stand-in for the dock's pages: a top-level widget holding the
// board view and the dock, on a faked 1920 x 1080 desktop, with fake prompts.
#pragma once

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/scene/page_scene.h"
#include "board/shell/panels/res_pannel.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/fake_prompts.h"

namespace panelstest {

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configDir.isValid());
    setConfigPath(configDir.filePath("config.ini"));
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    view = new GraphicsView(window.get());
    view->resize(700, 700);
  }
  void TearDown() override {
    window.reset();
    setConfigPath(QString());
  }
  // The dock, made after the view as the main window makes it.
  ResPannel* makeDock() {
    dock = new ResPannel(window.get());
    dock->setGeometry(710, 0, 300, 700);
    return dock;
  }
  PageScene* page(int i) const { return view->pages().at(i); }

  QTemporaryDir configDir;
  DesktopSizeOverride desktop{1920, 1080};
  FakePrompts prompts;
  std::unique_ptr<QWidget> window;
  GraphicsView* view = nullptr;
  ResPannel* dock = nullptr;
};

}  // namespace panelstest
