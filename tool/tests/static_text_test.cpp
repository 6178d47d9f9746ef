// Texts from files and from the user's folders, shown in the pages' static
// texts and in a message box: shown as they are, whatever markup they look
// like. Judged on the pixels each label draws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <map>
#include <string>

#include "device/firmware/calibration_file.h"
#include "device/firmware/tests/image_builder.h"
#include "platform/ui/fake_services.h"
#include "platform/ui/services.h"
#include "tool/calibration_page.h"
#include "tool/firmware_page.h"
#include "tool/language.h"
#include "tool/tests/tool_test_env.h"
#include "tool/tests/tool_waits.h"

namespace tool {
namespace {

using device::testing::TempDir;
using tool_test::Sim;
using tool_test::WaitUntil;

// A picture an <img> of the text would load.
const QColor kPictureColour(0, 200, 0);

// What a label drew: the columns its ink spans, and whether the picture
// shows anywhere.
struct Drawn {
  int inkWidth = 0;
  bool picture = false;
};

Drawn DrawnBy(QWidget* w) {
  const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  std::map<QRgb, int> counts;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) ++counts[img.pixel(x, y)];
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) most = n, background = colour;
  const QColor bg(background);
  int left = img.width(), right = -1;
  Drawn d;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c(img.pixel(x, y));
      if (c == kPictureColour) d.picture = true;
      const int diff = std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue());
      if (diff > 90) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  d.inkWidth = right >= left ? right - left + 1 : 0;
  return d;
}

// The label shows `text` as its plain characters: no picture, and on one
// line its ink spans about the width of those characters in its font (or
// the whole label when they do not fit).
void ExpectShownAsIs(QLabel* label, const std::string& text, bool oneLine = true) {
  ASSERT_TRUE(label);
  const QString q = QString::fromStdString(text);
  EXPECT_EQ(label->text(), q);
  EXPECT_EQ(label->textFormat(), Qt::PlainText) << text;
  const Drawn d = DrawnBy(label);
  EXPECT_FALSE(d.picture) << "a picture shows for " << text;
  if (!oneLine) return;
  const int wanted = std::min(QFontMetrics(label->font()).horizontalAdvance(q), label->width());
  EXPECT_GE(d.inkWidth, wanted - 8) << text;
  EXPECT_LE(d.inkWidth, wanted + 2) << text;
}

class StaticTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_test::PlugBackIn(*Sim().frame);
    ASSERT_FALSE(dir_.Path().empty());
    picture_ = dir_.File("p.png");
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(kPictureColour);
    ASSERT_TRUE(img.save(QString::fromStdString(picture_)));
    parent_.resize(826, 584);
  }
  void TearDown() override { SetLanguage(Language::Chinese); }

  ui::FakeDesktop desktop_;
  QWidget parent_;
  TempDir dir_;
  std::string picture_;
};

TEST_F(StaticTextTest, CalibrationFileIdAndPathShowAsTheyAre) {
  struct Case {
    std::string id;    // the device ID stored in the file (up to 16 units)
    std::string name;  // the file's name
  };
  const Case cases[] = {
      {"<b>X</b><img>", "a.cdat"},
      {"<u>240</u>-160", "<i>cal&amp;.cdat"},  // no '/' in a file's name
      {"240-160", "<h1>big.cdat"},
      {"a&lt;b", "<font color=red>x.cdat"},
  };
  CCalibrationDlg page;
  page.Create(&parent_);
  parent_.show();
  page.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device::CalData2 record;
    record.x1 = 100, record.y1 = 200, record.x2 = 3000, record.y2 = 4000;
    const std::u16string id = QString::fromStdString(c.id).toStdU16String();
    ASSERT_LE(id.size(), 16u);
    std::copy(id.begin(), id.end(), record.deviceId);
    const std::string path = dir_.File(c.name);
    ASSERT_EQ(device::WriteCalDataFile(path, record), 0);
    desktop_.files.answers.push_back(path);
    page.ClickControl(kCalBrowse);
    EXPECT_EQ(page.GetDlgItemText(kCalErrorText), "");
    ExpectShownAsIs(page.GetStatic(kCalFileIdText), c.id);
    ExpectShownAsIs(page.GetStatic(kCalFilePathText), path);
  }
}

TEST_F(StaticTextTest, FirmwarePathsFromTheFileDialogAndDropsShowAsTheyAre) {
  CUpdateFirmDlg page;
  page.Create(&parent_);
  parent_.show();
  page.show();
  // A folder named like a picture tag, as a path can be.
  const std::string picture = "/<img src=\"" + picture_ + "\">.bin";
  const std::string paths[] = {"/x/<b>fw</b>.bin", "/x/a&lt;b&amp;c.bin", picture, "/x/<br>.bin"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    desktop_.files.answers.push_back(path);
    page.ClickControl(kFirmBrowse);
    ExpectShownAsIs(page.GetStatic(kFirmPathText), path);
    page.SetDlgItemText(kFirmPathText, "");
    page.OnDropFiles({path});
    ExpectShownAsIs(page.GetStatic(kFirmPathText), path);
  }
  // Start with a path that names no file: the page's own line, the path
  // still as it is.
  page.ClickControl(kFirmStart);
  EXPECT_EQ(page.GetDlgItemText(kFirmDetectText), "固件文件不存在, 请重新选择。");
  ExpectShownAsIs(page.GetStatic(kFirmPathText), paths[3]);
}

// The tool's start-up error names the lock folder: a message box of the
// desktop's own shows that text as it is.
TEST_F(StaticTextTest, AMessageBoxShowsItsTextAsItIs) {
  const std::string text = "Cannot start: /tmp/<b>locks</b>/<img src=\"" + picture_ + "\"> is not yours";
  std::unique_ptr<ui::MessageBoxes> boxes = ui::MakeQtMessageBoxes();
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll.stop();
    seen = true;
    QLabel* label = box->findChild<QLabel*>("qt_msgbox_label");
    ExpectShownAsIs(label, text, false);  // the box wraps long lines
    box->done(QMessageBox::Ok);
  });
  poll.start(20);
  boxes->Show(nullptr, text, "Pellary_QX", ui::MB_OK | ui::MB_ICONERROR);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tool
