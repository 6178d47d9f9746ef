// Shared set-up of the overlay tests: a 1920 x 1080 desktop, the prompts,
// input region and presentation application replaced, and the chooser's
// file in a temporary folder.
#pragma once

#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>

#include <gtest/gtest.h>

#include <memory>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/config_files.h"
#include "platform/input_region/input_region.h"
#include "platform/presentation/fake_presentation.h"
#include "platform/prompts/fake_prompts.h"

namespace overlaytest {

class OverlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    oldConfig = configPath();
    setConfigPath(dir.path() + QStringLiteral("/config.ini"));
    presentation = dir.path() + QStringLiteral("/lesson.pptx");
    QFile f(presentation);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("slides");
  }
  void TearDown() override { setConfigPath(oldConfig); }

  void selectIds(const QString& ids) {
    QSettings s(qupConfigPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("QupConfig/QupSelected"), ids);
    s.sync();
  }

  platform::FakeSlideShow& show() { return *apps.show; }

  QTemporaryDir dir;
  QString oldConfig;
  QString presentation;
  DesktopSizeOverride desktop{1920, 1080};
  FakePrompts prompts;
  FakeInputRegion region;
  platform::FakePresentationFactory apps;
};

// A command as the toolbar hands it on.
inline void run(QObject* view, int id) {
  QAction action;
  action.setData(id);
  QMetaObject::invokeMethod(view, "actionClicked", Q_ARG(QAction*, &action));
}

}  // namespace overlaytest
