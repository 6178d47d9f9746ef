#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/prompts/fake_prompts.h"

namespace {

struct FilterCase {
  const char* given;
  const char* qt;
};

TEST(Prompts, FiltersBecomeQtsSpaceSeparatedForm) {
  const FilterCase cases[] = {
      {"images(*.jpg;*.png;*.bmp;*.gif)", "images(*.jpg *.png *.bmp *.gif)"},
      {"video(*.avi;*.mpg;*.mp4;*.rmvb;*.wmv;*.as;)", "video(*.avi *.mpg *.mp4 *.rmvb *.wmv *.as)"},
      {"flash(*.swf)", "flash(*.swf)"},
      {"Board (*.zev *.zbk)", "Board (*.zev *.zbk)"},
      {"image(*.png;*.jpg);;all(*)", "image(*.png *.jpg);;all(*)"},
      {"", ""},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(qtFileFilter(c.given), QString(c.qt)) << c.given;
}

// The converted filter must be one Qt itself splits into the patterns meant.
TEST(Prompts, ConvertedFilterMatchesFilesInQt) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.jpg", "b.png", "c.txt", "d.gif"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString qt = qtFileFilter("images(*.jpg;*.png;*.bmp;*.gif)");
  const QString inside = qt.mid(qt.indexOf('(') + 1).chopped(1);
  const QStringList names = QDir(dir.path()).entryList(inside.split(' '), QDir::Files, QDir::Name);
  EXPECT_EQ(names, QStringList({"a.jpg", "b.png", "d.gif"}));
}

TEST(Prompts, FakeAnswersInOrderAndRestoresOnExit) {
  Prompts* before = &prompts();
  {
    FakePrompts fake;
    EXPECT_EQ(&prompts(), &fake);
    fake.files = {QString("/tmp/x.png"), std::nullopt};
    fake.colors = {QColor(Qt::red)};
    fake.texts = {QString()};
    EXPECT_EQ(prompts().openFile(nullptr, "Open File", "/media", "images(*.png)"), QString("/tmp/x.png"));
    EXPECT_FALSE(prompts().openFile(nullptr, "t", "f", "x").has_value());
    EXPECT_FALSE(prompts().openFile(nullptr, "t", "f", "x").has_value());  // queue empty: cancel
    EXPECT_EQ(prompts().color(nullptr, Qt::gray, QString()), QColor(Qt::red));
    EXPECT_FALSE(prompts().color(nullptr, Qt::gray, QString()).has_value());
    const auto t = prompts().text(nullptr, "Title", "Label");
    ASSERT_TRUE(t.has_value());  // accepted empty line is not a cancel
    EXPECT_TRUE(t->isEmpty());
    prompts().information(nullptr, "ZEVBoard", "Select animate type");
    EXPECT_EQ(fake.count(FakePrompts::Kind::OpenFile), 3);
    ASSERT_NE(fake.last(FakePrompts::Kind::Information), nullptr);
    EXPECT_EQ(fake.last(FakePrompts::Kind::Information)->detail, QString("Select animate type"));
    EXPECT_EQ(fake.requests.first().detail, QString("/media"));
    EXPECT_EQ(fake.requests.first().filter, QString("images(*.png)"));
    {
      FakePrompts inner;
      EXPECT_EQ(&prompts(), &inner);
    }
    EXPECT_EQ(&prompts(), &fake);
  }
  EXPECT_EQ(&prompts(), before);
}

}  // namespace
