// Shared pieces of the board view tests: a view under a plain top-level
// parent, the desktop size fixed, the prompts faked and the enabling signals
// caught.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/fake_prompts.h"

namespace viewtest {

class ViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configDir.isValid());
    setConfigPath(configDir.filePath("config.ini"));
    window = std::make_unique<QWidget>();
    window->resize(1024, 768);
    view = new GraphicsView(window.get());
    view->resize(1024, 768);
    QObject::connect(view, &GraphicsView::enableAction, view,
                     [this](int id, bool on) { enabled.append({id, on}); });
  }
  void TearDown() override {
    window.reset();
    setConfigPath(QString());
  }
  // Page i of the document.
  PageScene* page(int i) const { return view->pages().at(i); }

  QTemporaryDir configDir;
  DesktopSizeOverride desktop{1024, 768};
  FakePrompts prompts;
  std::unique_ptr<QWidget> window;
  GraphicsView* view = nullptr;
  QList<QPair<int, bool>> enabled;
};

}  // namespace viewtest
