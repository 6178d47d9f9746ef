// The office import and Word export through the real office suite, where one
// is installed (skipped otherwise). The inputs are made from committed flat
// ODF fixtures in each test's set-up; results are read back with the PDF tools.
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtWidgets/QUndoStack>

#include "board/objects/board_globals.h"
#include "board/objects/url_object.h"
#include "board/shell/document/tests/office_test_util.h"
#include "platform/office/libreoffice.h"
#include "platform/starter/program_runner.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"

namespace {

using officetest::OfficeFixture;

// Fixture that drives the real suite. SetUp checks for the office program, a PDF renderer and
// pdfinfo before the base set-up runs. If the test is skipped there, `ready` stays false and
// TearDown does nothing. convert runs the suite on this test's own profile folder, and tool runs
// one PDF utility and returns its output.
class OfficeSuite : public OfficeFixture {
 protected:
  void SetUp() override {
    office = platform::findOfficeProgram();
    NORVASH_NEEDS_INSTALLED(
        !office.isEmpty() && !platform::findPdfRenderer().isEmpty() && !platform::findExecutable("pdfinfo").isEmpty(),
        "the office suite or the PDF tools");
    OfficeFixture::SetUp();
  }
  // Converts with the suite on a profile of the test's own; the result path.
  QString convert(const QString& input, const QString& filter, const QString& outFolder, const QString& suffix) {
    QDir().mkpath(outFolder);
    platform::RunRequest r;
    r.program = office;
    r.arguments = platform::officeArguments(profile.path());
    // The suite converts `input` with `filter` and writes the result into `outFolder`.
    r.arguments << "--convert-to" << filter << "--outdir" << outFolder << input;
    r.timeoutMs = testsupport::Scaled(180000);
    r.environment = platform::officeEnvironment(profile.path());
    const platform::RunResult done = platform::runProgram(r);
    // On failure, the program's output is printed with the check.
    EXPECT_EQ(done.outcome, platform::RunResult::Finished) << done.output.constData();
    // The path is computed, not checked. For example, three_slides.fodp with suffix pptx gives
    // outFolder/three_slides.pptx, since completeBaseName drops only the last suffix. Callers
    // check that the file exists.
    return outFolder + "/" + QFileInfo(input).completeBaseName() + "." + suffix;
  }
  QString fixture(const char* name) const { return QString(ZEV_OFFICE_FIXTURES) + "/" + name; }
  // Runs the named program found by findExecutable and waits up to a scaled 120 s. It returns only
  // standard output decoded as UTF-8; the exit status is not checked.
  static QString tool(const QString& name, const QStringList& arguments) {
    QProcess p;
    p.start(platform::findExecutable(name), arguments);
    p.waitForFinished(testsupport::Scaled(120000));
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  QString office;
  // A profile folder for this test alone, removed together with the fixture.
  QTemporaryDir profile;
};

// A real pptx is made from three_slides.fodp. With three pages and page 1 shown, its slides must
// become pages 2 to 4, and the old third page moves to index 5. Each slide's background is 1024
// wide and is sampled near its lower-left corner.
TEST_F(OfficeSuite, PresentationSlidesFollowThePageShown) {
  const QString deck = convert(fixture("three_slides.fodp"), "pptx", files.filePath("decks"), "pptx");
  ASSERT_TRUE(QFileInfo(deck).isFile());
  view->newPage();
  view->newPage();
  view->gotoPage(1);
  PageScene* third = page(2);
  prompts.files.push_back(deck);
  view->dispatchAction(6);
  // No Information box means the import reported no failure.
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
  ASSERT_EQ(view->pages().size(), 6);
  EXPECT_EQ(page(5), third);
  const QColor colors[] = {QColor("#e02020"), QColor("#20b040"), QColor("#2040e0")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(page(2 + i)->backgroundImage.size().width(), 1024) << i;
    EXPECT_TRUE(near(backgroundAt(page(2 + i), 0.1, 0.9), colors[i])) << i;
  }
  EXPECT_EQ(leftovers(), QStringList());
}

// Twelve real slides whose colours are spaced 30 degrees of hue apart must appear on pages 1 to 12
// in order.
TEST_F(OfficeSuite, TwelveSlidesInOrder) {
  const QString deck = convert(fixture("twelve_slides.fodp"), "pptx", files.filePath("decks"), "pptx");
  prompts.files.push_back(deck);
  view->dispatchAction(6);
  ASSERT_EQ(view->pages().size(), 13);
  const char* colors[] = {"#e50000", "#e57200", "#e5e500", "#72e500", "#00e500", "#00e572",
                          "#00e5e5", "#0072e5", "#0000e5", "#7200e5", "#e500e5", "#e50072"};
  for (int i = 0; i < 12; ++i)
    EXPECT_TRUE(near(backgroundAt(page(1 + i), 0.1, 0.9), QColor(colors[i]))) << "slide " << i + 1;
}

TEST_F(OfficeSuite, WordDocumentsShowTheirTextFromTheKeptFolder) {
  const QString made = convert(fixture("document.fodt"), "docx", files.filePath("made"), "docx");
  ASSERT_TRUE(QFileInfo(made).isFile());
  const QString spaced = files.filePath("my lessons/plan.docx");
  const QString dashed = files.filePath("-x.docx");
  // The same converted document is copied to a path inside a folder with a space in its name and
  // to a name starting with a dash.
  QDir().mkpath(files.filePath("my lessons"));
  ASSERT_TRUE(QFile::copy(made, spaced));
  ASSERT_TRUE(QFile::copy(made, dashed));
  for (const QString& path : {spaced, dashed}) {
    SCOPED_TRACE(path.toStdString());
    PageScene* current = view->currentPage();
    const int objects = current->objectList().size();
    const int steps = current->undoStack()->count();
    prompts.files.push_back(path);
    view->dispatchAction(6);
    ASSERT_EQ(prompts.count(FakePrompts::Kind::Information), 0);
    ASSERT_EQ(current->objectList().size(), objects + 1);
    EXPECT_EQ(current->undoStack()->count(), steps + 1);
    auto* web = qobject_cast<UrlObject*>(current->objectList().last());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->rect(), QRectF(0, 0, 800, 520));
    const QString html = QUrl(web->url()).toLocalFile();
    EXPECT_EQ(QFileInfo(html).absolutePath(), wordImportFolder());
    EXPECT_TRUE(readFile(html).contains("Zebra-4711"));
    EXPECT_FALSE(web->loadedUrl().isEmpty());
  }
}

// A file that is no document: the suite, run without a window, asks nothing
// and refuses it at once, rather than holding the board until the
// converter's time limit ends it.
TEST_F(OfficeSuite, FilesThatAreNoDocumentsAreRefusedAtOnce) {
  // The real converter, given no renderer and a limit of 90000.
  platform::LibreOfficeConverter converter(office, QString(), 90000);
  for (const char* name : {"broken.pptx", "broken.docx"}) {
    SCOPED_TRACE(name);
    QTemporaryDir work;
    const QString file = work.filePath(name);
    // Starts with the ZIP signature, so the file looks like an office file until the suite reads
    // further.
    writeFile(file, "PK\x03\x04 not a document");
    // The suffix picks the entry point: a presentation goes to pictures 640 wide, and anything
    // else goes to HTML.
    const platform::OfficeResult r =
        QByteArray(name).endsWith(".pptx")
            ? converter.presentationToPictures(file, 640, work.path(), work.filePath("pictures"))
            : converter.documentToHtml(file, work.path(), work.filePath("document.htm"));
    EXPECT_EQ(r.outcome, platform::OfficeResult::Failed);
    // The detail must not start with "timed out", which shows the suite refused the file before
    // the limit.
    EXPECT_FALSE(r.detail.startsWith("timed out")) << r.detail.toStdString();
  }
}

// The real Word export, turned back into a PDF by the suite, must have three pages. Each page
// holds one image in page order, and its rendered centre must match that page's colour.
TEST_F(OfficeSuite, WordExportHoldsOnePicturePerPageInOrder) {
  QList<int> seen;
  const QColor colors[] = {QColor(220, 30, 30), QColor(30, 180, 60), QColor(30, 60, 220)};
  page(0)->setPageColor(colors[0]);
  view->newPage(colors[1]);
  view->newPage(colors[2]);
  for (PageScene* p : view->pages()) p->addItem(new officetest::IndexProbe(view, &seen));
  view->gotoPage(0);
  seen.clear();
  const QString target = files.filePath("board.doc");
  // If the export fails, the number of prompts raised is printed.
  ASSERT_TRUE(view->exportWord(target)) << prompts.requests.size();
  EXPECT_EQ(seen, (QList<int>{0, 1, 2}));
  EXPECT_EQ(view->currentIndex(), 0);

  const QString pdf = convert(target, "pdf", files.filePath("pdf"), "pdf");
  ASSERT_TRUE(QFileInfo(pdf).isFile());
  // Reads the page count from pdfinfo's "Pages:" line.
  EXPECT_TRUE(QRegularExpression("Pages:\\s+3\\n").match(tool("pdfinfo", {pdf})).hasMatch());
  // pdfimages -list prints two header lines, so dropping them leaves one line per image, and each
  // line begins with its page number.
  const QStringList images = tool("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
  ASSERT_EQ(images.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(images.at(i).trimmed().startsWith(QString::number(i + 1) + " ")) << i;
  for (int i = 0; i < 3; ++i) {
    const QString prefix = files.filePath(QString("page%1").arg(i + 1));
    // Renders only page i+1 at 30 dpi to prefix.png; -singlefile keeps the page number out of the
    // name.
    tool("pdftoppm", {"-png", "-r", "30", "-singlefile", "-f", QString::number(i + 1), "-l", QString::number(i + 1),
                      pdf, prefix});
    const QImage shown(prefix + ".png");
    ASSERT_FALSE(shown.isNull()) << i;
    EXPECT_TRUE(near(shown.pixelColor(shown.width() / 2, shown.height() / 2), colors[i])) << i;
  }
}

}  // namespace
