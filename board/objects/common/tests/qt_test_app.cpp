// One QApplication for a board test program (offscreen), made before any test runs.
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

namespace {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The board's phone server (in this process or a program it starts)
    // listens on loopback only.
    if (!qEnvironmentVariableIsSet("ZEV_PHONE_ADDRESS")) qputenv("ZEV_PHONE_ADDRESS", "127.0.0.1");
    if (!QApplication::instance()) app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[16] = "zev_board_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
