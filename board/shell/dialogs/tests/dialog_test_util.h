// Shared pieces of the dialog tests: a private configuration folder beside
// which "qup_config.ini" lies, a copy of the language files (choosing a
// language writes its table), fake prompts and a fixed desktop.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <gtest/gtest.h>

#include "board/objects/board_globals.h"
#include "board/objects/common/base_dialog.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "platform/prompts/fake_prompts.h"

namespace dialogtest {

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    setConfigPath(dir.filePath("config.ini"));
  }
  void TearDown() override {
    resetLanguageTable();
    setConfigPath(QString());
  }
  // Loads a copy of the board's language files; `name` is then selected.
  void useLanguage(const QString& name) {
    const QString folder = dir.filePath("Language");
    QDir().mkpath(folder);
    for (const QString& file : QDir(ZEV_LANGUAGE_DIR).entryList(QDir::Files))
      QFile::copy(QString(ZEV_LANGUAGE_DIR) + "/" + file, folder + "/" + file);
    loadLanguage(folder);
    setLanguage(name);
  }
  QString configFile() const { return dir.filePath("config.ini"); }
  QString qupFile() const { return dir.filePath("qup_config.ini"); }
  void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }
  // A press in the dialog's close box.
  static void pressCloseBox(BaseDialog* dialog) {
    const QPoint at = dialog->closeBoxRect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, dialog->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(dialog, &press);
  }

  QTemporaryDir dir;
  DesktopSizeOverride desktop{1920, 1080};
  FakePrompts prompts;
};

}  // namespace dialogtest
