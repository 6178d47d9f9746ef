// A test program's whole life on a touch screen of its own: the Xorg with
// the touch driver, and the program's one QApplication on it (a QApplication
// is made once per process). Register it with AddGlobalTestEnvironment.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "testing/support/touch_server.h"

namespace testsupport {

class OnATouchScreen : public ::testing::Environment {
 public:
  // Null until SetUp; the application stays null where the server did not start.
  static inline TouchXServer* server = nullptr;
  static inline QApplication* app = nullptr;

  explicit OnATouchScreen(const char* program) { qstrncpy(name_, program, sizeof name_); }
  void SetUp() override {
    server = new TouchXServer;
    if (!server->start()) return;
    qputenv("DISPLAY", QByteArray::fromStdString(server->name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    app = new QApplication(argc_, argv_);
    // A tap's hold goes on in the test's own windows as on a program's.
    server->setHold([](int ms) {
      QEventLoop held;
      QTimer::singleShot(ms, &held, &QEventLoop::quit);
      held.exec();
    });
  }
  void TearDown() override {
    delete app;
    app = nullptr;
    delete server;
    server = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[32] = {};
  char* argv_[2] = {name_, nullptr};
};

}  // namespace testsupport
