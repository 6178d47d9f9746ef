// The media tests restore files into the private folder under the temporary
// folder; each test program gets a temporary folder of its own, so what it
// restores can be counted and is removed at the end.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <stdlib.h>

namespace {

class OwnTempFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + QStringLiteral("/zev-media-tests-XXXXXX"));
    if (::mkdtemp(tmpl.data())) {
      folder_ = QFile::decodeName(tmpl);
      qputenv("TMPDIR", tmpl);
    }
  }
  void TearDown() override {
    if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
  }

 private:
  QString folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new OwnTempFolder);

}  // namespace
