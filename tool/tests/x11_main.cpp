/*
 * Parses gtest's flags and builds the QApplication, then runs `run` only on an X display using
 * Qt's xcb platform; otherwise it returns 77, which the scripts count as skipped.
 */
#include "tool/tests/x11_main.h"

#include <QApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace tooltest {

int RunOnX(int& argc, char** argv, const std::function<int()>& run) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::printf("no X display: skipped\n");
    return 77;
  }
  // Qt requires this attribute to be set before the QApplication exists.
  QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
  QApplication app(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    std::printf("not on X: skipped\n");
    return 77;
  }
  return run ? run() : RUN_ALL_TESTS();
}

}  // namespace tooltest
