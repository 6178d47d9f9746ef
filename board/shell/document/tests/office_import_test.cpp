// Command 6 and the Word export over the fake converter, and their failure
// table over the real converter driven into stand-in programs that fail.
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtWidgets/QUndoStack>

#include "board/objects/board_globals.h"
#include "board/objects/url_object.h"
#include "board/shell/document/tests/office_test_util.h"
#include "platform/office/fake_office.h"
#include "platform/office/libreoffice.h"

namespace {

using officetest::OfficeFixture;
using platform::FakeOfficeConverter;
using platform::OfficeResult;

// Fixture for the import tests. importPath queues one path in the faked prompts and then fires
// command 6, so each call uses the path it pushed. `fake` is a FakeOfficeConverter whose calls,
// inputNames, slideColors, htmlText, produce and exported fields the tests set before an import
// and read after it. The failure test below puts it back as the converter after each row.
class OfficeImport : public OfficeFixture {
 protected:
  // Chooses `path` in the import dialog and runs command 6.
  void importPath(const QString& path) {
    // Queued before the dispatch, because command 6 asks the faked prompts for its file while it
    // runs.
    prompts.files.push_back(path);
    view->dispatchAction(6);
  }
  FakeOfficeConverter fake;
};

// Image suffixes load straight into a new page, and office suffixes reach the converter whatever
// their letter case. Anything else never reaches the converter. The dialog's title, starting
// folder and filter are checked on the first import.
TEST_F(OfficeImport, DialogAndSuffixChooseWhatHappens) {
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(QColor(10, 200, 30));
  ASSERT_TRUE(picture.save(files.filePath("photo.PNG"), "PNG"));
  // Mixed-case suffixes show that matching ignores case. The contents do not matter, because the
  // fake is told below not to produce anything.
  for (const char* name : {"deck.PPTX", "notes.Doc", "notes.txt"}) writeFile(files.filePath(name), "x");

  importPath(files.filePath("photo.PNG"));
  const FakePrompts::Request* open = prompts.last(FakePrompts::Kind::OpenFile);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->title, "Import");
  EXPECT_EQ(open->detail, QDir::homePath());
  EXPECT_EQ(open->filter, "image(*.jpg;*.png;*.bmp);;ppt(*.ppt;*.pptx);;word(*.doc;*.docx)");
  // One starting page plus the imported picture gives two pages, and the page now current carries
  // the 40x30 picture as its background.
  ASSERT_EQ(view->pages().size(), 2);
  EXPECT_EQ(view->currentPage()->backgroundImage.size(), QSize(40, 30));

  // Each row gives a name under the user's folder and the converter entry point it should reach.
  // An empty name stands for an empty path. An unknown suffix, a file that does not exist and an
  // empty path must all reach no converter entry point.
  const struct {
    const char* name;
    const char* kind;  // the converter call, or none
  } cases[] = {
      {"deck.PPTX", "presentation"}, {"notes.Doc", "document"}, {"notes.txt", nullptr},
      {"missing.pptx", nullptr},     {"", nullptr},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the size check counts only this row's import.
    fake.calls.clear();
    fake.produce = false;  // only which way it went counts here
    importPath(c.name[0] ? files.filePath(c.name) : QString());
    if (c.kind) {
      ASSERT_EQ(fake.calls.size(), 1) << c.name;
      EXPECT_EQ(fake.calls.first().kind, c.kind) << c.name;
    } else {
      EXPECT_TRUE(fake.calls.isEmpty()) << c.name;
    }
  }
  // With no path queued, the dialog yields nothing. The page count staying at 2 shows that nothing
  // was added.
  prompts.files.clear();
  view->dispatchAction(6);  // cancelled
  EXPECT_EQ(view->pages().size(), 2);
}

// There are three pages and page 1 is current. The fake's three slides become pages 2 to 4, the
// old page 2 moves to index 5, and the earlier pages keep their identity.
TEST_F(OfficeImport, SlidesBecomePagesAfterTheCurrentOneInSlideOrder) {
  view->newPage();
  view->newPage();
  const QList<PageScene*> before = view->pages();
  view->gotoPage(1);
  writeFile(files.filePath("lesson.pptx"), "deck");
  importPath(files.filePath("lesson.pptx"));

  ASSERT_EQ(fake.calls.size(), 1);
  const FakeOfficeConverter::Call& call = fake.calls.first();
  EXPECT_EQ(call.width, 1024);  // the screen's width
  // The converter saw a copy named by a new id inside a private folder.
  EXPECT_TRUE(QRegularExpression("^[0-9]+\\.pptx$").match(fake.inputNames.first()).hasMatch());
  EXPECT_TRUE(call.work.startsWith(privateRoot() + "/office-")) << call.work.toStdString();

  const QList<PageScene*> after = view->pages();
  // Three existing pages plus the fake's three default slides gives 6.
  ASSERT_EQ(after.size(), 6);
  EXPECT_EQ(after.at(0), before.at(0));
  EXPECT_EQ(after.at(1), before.at(1));
  EXPECT_EQ(after.at(5), before.at(2));
  const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
  // Samples the centre of each new background, using the fixture's default tolerance of 40 per
  // channel.
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(near(backgroundAt(after.at(2 + i), 0.5, 0.5), expected[i])) << i;
  EXPECT_EQ(view->currentIndex(), 4);  // the last slide's page
  EXPECT_TRUE(prompts.requests.size() == 1);  // no box
  // The working folder went with the run.
  EXPECT_EQ(leftovers(), QStringList());
}

// Twelve slides with hues 0, 30, ..., 330 must land on pages 1 to 12 in order after the single
// starting page. Each is sampled off-centre with a tolerance of 24 per channel.
TEST_F(OfficeImport, TwelveSlidesKeepTheirOrder) {
  fake.slideColors.clear();
  for (int i = 0; i < 12; ++i) fake.slideColors << QColor::fromHsv(i * 30, 255, 230);
  writeFile(files.filePath("long.ppt"), "deck");
  importPath(files.filePath("long.ppt"));
  // One starting page plus 12 slides gives 13.
  ASSERT_EQ(view->pages().size(), 13);
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(near(backgroundAt(page(i + 1), 0.3, 0.7), fake.slideColors.at(i), 24)) << "slide " << i + 1;
}

// A Word file is imported once through a folder with a space in its name and once through a name
// starting with a dash. Each import must add exactly one UrlObject to the current page as one undo
// step. The object points at an .htm file in the kept import folder that contains the fake's text.
TEST_F(OfficeImport, WordDocumentBecomesOneWebObjectAsOneStep) {
  fake.htmlText = "Zebra-4711";
  for (const QString& name : {QString("my lessons/plan.docx"), QString("-x.docx")}) {
    SCOPED_TRACE(name.toStdString());
    const QString path = files.filePath(name);
    writeFile(path, "document");
    PageScene* current = view->currentPage();
    // Counted before each import, so the second pass compares against the state left by the first.
    const int objects = current->objectList().size();
    const int steps = current->undoStack()->count();
    importPath(path);
    ASSERT_EQ(current->objectList().size(), objects + 1);
    EXPECT_EQ(current->undoStack()->count(), steps + 1);
    auto* web = qobject_cast<UrlObject*>(current->objectList().last());
    ASSERT_NE(web, nullptr);
    // The object is placed at the page origin with a size of 800x520.
    EXPECT_EQ(web->rect(), QRectF(0, 0, 800, 520));
    const QUrl address(web->url());
    ASSERT_TRUE(address.isLocalFile());
    const QString html = address.toLocalFile();
    EXPECT_EQ(QFileInfo(html).absolutePath(), wordImportFolder());
    EXPECT_TRUE(html.endsWith(".htm"));
    EXPECT_TRUE(readFile(html).contains("Zebra-4711"));
    EXPECT_FALSE(web->loadedUrl().isEmpty());  // the object shows it
    // The converter never saw the user's name.
    EXPECT_TRUE(QRegularExpression("^[0-9]+\\.docx$").match(fake.inputNames.last()).hasMatch());
  }
  // Only the kept folder's files outlive the run.
  EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(OfficeImport, WordExportRendersEveryPageAtItsOwnIndex) {
  QList<int> seen;
  const QColor colors[] = {QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 200)};
  page(0)->setPageColor(colors[0]);
  view->newPage(colors[1]);
  view->newPage(colors[2]);
  // One IndexProbe per page records view->currentIndex() whenever that page is painted, so `seen`
  // tells which index was current as each page was rendered.
  for (PageScene* p : view->pages()) p->addItem(new officetest::IndexProbe(view, &seen));
  view->gotoPage(1);
  // Cleared after the set-up, so only the export's painting is recorded.
  seen.clear();

  const QString target = files.filePath("board.doc");
  ASSERT_TRUE(view->exportWord(target));
  EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
  EXPECT_EQ(view->currentIndex(), 1);
  // Index 1 of 3 pages reads "2 / 3" in the one-based label, which shows the export put the view
  // back on the page it found.
  EXPECT_EQ(view->pageNumberText(), "2 / 3");
  ASSERT_EQ(fake.exported.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fake.exported.at(i).size(), QSize(1024, 768));
    // Pixel (500, 400) lies well inside the 1024x768 picture, so it shows the page colour within 2
    // per channel.
    EXPECT_TRUE(near(fake.exported.at(i).pixelColor(500, 400), colors[i], 2)) << i;
  }
  const QString templateFile = fake.calls.last().templateFile;
  EXPECT_EQ(templateFile, appDirPath() + "/template.fodt");
  EXPECT_TRUE(QFileInfo(templateFile).isFile());
  EXPECT_EQ(readFile(target), "WORD 3");
  EXPECT_EQ(leftovers(), QStringList());
}

// Every way a conversion can go wrong, through the real converter into
// stand-in programs: the box, nothing added, the old export target intact,
// no working folder left, nothing under a fixed name in the temporary folder.
TEST_F(OfficeImport, FailuresShowTheirBoxAndLeaveNothingBehind) {
  // Writes a /bin/sh script under the user's folder and gives it owner-only read, write and
  // execute permissions, then returns its path for use as a converter program.
  const auto script = [this](const QString& name, const QByteArray& body) {
    const QString path = files.filePath("bin/" + name);
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  };
  // A renderer that always succeeds, so every failure comes from the office program in each row.
  const QString renderer = script("renderer", "exit 0\n");
  // A suite whose registration lacks the word processor.
  writeFile(files.filePath("suite/share/registry/main.xcd"), "");
  writeFile(files.filePath("suite/share/registry/impress.xcd"), "");
  const char* const openPpt = "Open(QString, long, long, long) Fail";
  const char* const noPpt = "Open Powerpoint Application Fail";
  const char* const openWord = "Open(QString) Fail";
  const char* const noWord = "Open Word Application Fail";
  const char* const saveWord = "SaveAs(QString) Fail";
  // The rows are: a program path that does not exist, a script that exits 1 with an error message,
  // a script that sleeps for 30 seconds, and a script that exits 0 but writes no output. The last
  // row is the suite without a word processor, where the presentation fails at opening but both
  // Word operations report that there is no Word application.
  const struct {
    const char* name;
    QString program;
    const char* presentation;  // the box of each: import, import, export
    const char* document;
    const char* exported;
  } rows[] = {
      {"missing", files.filePath("bin/none"), noPpt, noWord, noWord},
      {"failing", script("failing", "echo no >&2; exit 1\n"), openPpt, openWord, saveWord},
      {"timing out", script("hanging", "sleep 30\n"), openPpt, openWord, saveWord},
      {"yielding nothing", script("silent", "exit 0\n"), openPpt, openWord, saveWord},
      {"no word processor", script("../suite/program/soffice", "echo no >&2; exit 1\n"), openPpt, noWord, noWord},
  };
  writeFile(files.filePath("deck.pptx"), "deck");
  writeFile(files.filePath("plan.docx"), "plan");
  const QString target = files.filePath("old.doc");
  writeFile(target, "the old export");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built with the row's program, the always-succeeding renderer and a limit of 1000, which the
    // sleeping script is expected to run past.
    platform::LibreOfficeConverter converter(row.program, renderer, 1000);
    platform::setOfficeConverter(&converter);
    const int pages = view->pages().size();
    const int objects = view->currentPage()->objectList().size();

    importPath(files.filePath("deck.pptx"));
    // Each of the three operations must show one Information box titled Error, whose detail
    // matches the row's text exactly.
    ASSERT_NE(prompts.last(FakePrompts::Kind::Information), nullptr);
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->title, "Error");
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail.toStdString(), row.presentation);

    importPath(files.filePath("plan.docx"));
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail.toStdString(), row.document);

    EXPECT_FALSE(view->exportWord(target));
    EXPECT_EQ(prompts.last(FakePrompts::Kind::Information)->detail.toStdString(), row.exported);
    // Three boxes means exactly one per operation. The requests are cleared so the next row counts
    // from zero.
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Information), 3);
    prompts.requests.clear();

    // Nothing may be added, and the old export must stay intact. No office- folder or stray entry
    // may remain in the temporary folder, and the htm folder under the private root must be empty.
    EXPECT_EQ(view->pages().size(), pages);
    EXPECT_EQ(view->currentPage()->objectList().size(), objects);
    EXPECT_EQ(readFile(target), "the old export");
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_TRUE(QDir(privateRoot() + "/htm").isEmpty());
    platform::setOfficeConverter(&fake);
  }
}

}  // namespace
