// A QApplication for the whole test program (offscreen platform).
#include <QApplication>

#include <gtest/gtest.h>

#include "platform/ui/dc.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The offscreen platform is set only when the environment names none, and it must be set
    // before the QApplication that reads it is built.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = new QApplication(argc_, argv_);
    ui::InstallFontSubstitutions();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  // QApplication keeps the argument count and vector it is given, so they are members that live as
  // long as app_.
  int argc_ = 1;
  char name_[16] = "tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
