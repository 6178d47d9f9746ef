/*
 * Checks the download and about dialogs through the accessors they expose. The download dialog's
 * instruction text follows the language set through the fixture, and its picture is chosen by a
 * kind number. The committed pictures must equal QR codes drawn afresh from the two download
 * addresses. The about dialog keeps a fixed size and four centred labels.
 */
#include "board/shell/dialogs/info_dialogs.h"

#include <QtWidgets/QLabel>

#include "board/resources/download_address.h"
#include "board/resources/tools/qr_picture.h"
#include "board/shell/dialogs/tests/dialog_test_util.h"

namespace {

using dialogtest::DialogFixture;

TEST_F(DialogFixture, DownloadInstructionFollowsTheLanguage) {
  // A new dialog is built after each language change, so each check sees the words of the language
  // in force when that dialog was made.
  EXPECT_EQ(AppDownloadDlg(1).instructionLabel()->text(), "Scan QR Cord And Download Client");
  useLanguage(ZEV_CHINESE_LANGUAGE);
  EXPECT_EQ(AppDownloadDlg(1).instructionLabel()->text(), QString::fromUtf8("扫描二维码,下载手机客户端"));
  // After switching back to English, kind 2 shows the same instruction as kind 1: the text does
  // not depend on the kind.
  setLanguage("English");
  EXPECT_EQ(AppDownloadDlg(2).instructionLabel()->text(), "Scan QR Cord And Download Client");
}

TEST_F(DialogFixture, DownloadPictureByKind) {
  AppDownloadDlg one(1), two(2), three(3);
  const QPixmap first = one.pictureLabel()->pixmap(Qt::ReturnByValue);
  const QPixmap second = two.pictureLabel()->pixmap(Qt::ReturnByValue);
  EXPECT_FALSE(first.isNull());
  EXPECT_FALSE(second.isNull());
  EXPECT_NE(first.toImage(), second.toImage());
  // Only kinds 1 and 2 have a picture, so kind 3 leaves the label empty.
  EXPECT_TRUE(three.pictureLabel()->pixmap(Qt::ReturnByValue).isNull());
  // With the Qt::Window bit masked out, the frameless hint is the only flag left.
  EXPECT_EQ(one.windowFlags() & ~Qt::Window, Qt::FramelessWindowHint);
  EXPECT_TRUE(one.testAttribute(Qt::WA_TranslucentBackground));
}

// The committed pictures are the codes of today's addresses: a changed
// address without redrawn pictures fails here.
TEST_F(DialogFixture, DownloadPicturesAreTheCodesOfTheDownloadAddresses) {
  const QImage remote = qrPicture(ZEV_APP_DOWNLOAD_REMOTE, kAppDownloadModule);
  const QImage classroom = qrPicture(ZEV_APP_DOWNLOAD_CLASSROOM, kAppDownloadModule);
  ASSERT_FALSE(remote.isNull());
  EXPECT_EQ(QImage(AppDownloadDlg::pictureOf(1)).convertToFormat(QImage::Format_RGB32), remote);
  EXPECT_EQ(QImage(AppDownloadDlg::pictureOf(2)).convertToFormat(QImage::Format_RGB32), classroom);
  // Quiet zone white, the top-left finder pattern's corner black.
  EXPECT_EQ(remote.pixel(0, 0), qRgb(255, 255, 255));
  // The quiet zone is four modules wide, so the point at four modules in each direction is the
  // first module of the top-left finder pattern.
  EXPECT_EQ(remote.pixel(4 * kAppDownloadModule, 4 * kAppDownloadModule), qRgb(0, 0, 0));
}

TEST_F(DialogFixture, AboutShowsNameAndVersionCentred) {
  AboutDlg about;
  EXPECT_EQ(about.size(), QSize(400, 320));
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>()) {
    texts << label->text();
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
  }
  // The about dialog has exactly four labels, taken in findChildren order: the name, the version,
  // and two more that only need to be non-empty.
  ASSERT_EQ(texts.size(), 4);
  EXPECT_EQ(texts[0], "ZEVBoard");
  EXPECT_EQ(texts[1], "version:3.0.0");
  EXPECT_FALSE(texts[2].isEmpty());
  EXPECT_FALSE(texts[3].isEmpty());
}

}  // namespace
