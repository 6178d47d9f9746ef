/*
 * Tests the prompts layer. Filter strings written with ';' between patterns are turned into Qt's
 * space-separated form, and a case-doubled form is made for case-sensitive file systems. A filter
 * chosen in a dialog is mapped back to the caller's own string, and typed save names are completed
 * with the chosen filter's suffix. FakePrompts makes prompts() return it while it lives, answers
 * each kind of request from its own queue in order, and records every request. Tests that build
 * real widgets first select the offscreen platform unless QT_QPA_PLATFORM is already set.
 */
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtCore/QTimer>

#include "platform/prompts/fake_prompts.h"

namespace {

// One filter as a caller writes it, paired with the string the converter must return for it.
struct FilterCase {
  const char* given;
  const char* qt;
};

// Each ';' between patterns becomes a space, and a trailing ';' before ')' is dropped, so
// "...*.as;)" ends in "*.as)". The ";;" between filters is kept, and filters already in space form
// pass through unchanged, as does the empty string.
TEST(Prompts, FiltersBecomeQtsSpaceSeparatedForm) {
  const FilterCase cases[] = {
      {"images(*.jpg;*.png;*.bmp;*.gif)", "images(*.jpg *.png *.bmp *.gif)"},
      {"video(*.avi;*.mpg;*.mp4;*.rmvb;*.wmv;*.as;)", "video(*.avi *.mpg *.mp4 *.rmvb *.wmv *.as)"},
      {"flash(*.swf)", "flash(*.swf)"},
      {"Board (*.zev *.zbk)", "Board (*.zev *.zbk)"},
      {"image(*.png;*.jpg);;all(*)", "image(*.png *.jpg);;all(*)"},
      {"", ""},
  };
  // The given string is streamed on failure, so the failing case is named in the output.
  for (const FilterCase& c : cases) EXPECT_EQ(qtFileFilter(c.given), QString(c.qt)) << c.given;
}

// The converted filter must be one Qt itself splits into the patterns meant.
TEST(Prompts, ConvertedFilterMatchesFilesInQt) {
  // The directory and everything in it are removed when dir goes out of scope.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.jpg", "b.png", "c.txt", "d.gif"}) {
    QFile f(dir.filePath(name));
    // Opening for writing creates each file empty; QFile closes it at the end of the loop body.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString qt = qtFileFilter("images(*.jpg;*.png;*.bmp;*.gif)");
  // Takes the text between the first '(' and the last character: "*.jpg *.png *.bmp *.gif", which
  // then splits on spaces into four name filters.
  const QString inside = qt.mid(qt.indexOf('(') + 1).chopped(1);
  // Sorting by name fixes the order. c.txt matches no pattern and there is no .bmp file, so three
  // names remain.
  const QStringList names = QDir(dir.path()).entryList(inside.split(' '), QDir::Files, QDir::Name);
  EXPECT_EQ(names, QStringList({"a.jpg", "b.png", "d.gif"}));
}

// Covers the queued answers of FakePrompts: a std::nullopt entry answers as a cancel, and an empty
// queue also answers as a cancel. The test also checks that constructing a fake swaps prompts()
// and that destroying it swaps it back.
TEST(Prompts, FakeAnswersInOrderAndRestoresOnExit) {
  Prompts* before = &prompts();
  {
    FakePrompts fake;
    EXPECT_EQ(&prompts(), &fake);
    // Two answers are queued, a path and then a cancel, so the third openFile call finds the queue
    // empty.
    fake.files = {QString("/tmp/x.png"), std::nullopt};
    fake.colors = {QColor(Qt::red)};
    // An empty QString is an accepted empty line, which differs from a missing value.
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
    // All three openFile calls are counted, including the one answered from an empty queue.
    EXPECT_EQ(fake.count(FakePrompts::Kind::OpenFile), 3);
    ASSERT_NE(fake.last(FakePrompts::Kind::Information), nullptr);
    EXPECT_EQ(fake.last(FakePrompts::Kind::Information)->detail, QString("Select animate type"));
    // requests keeps every call in order; for openFile the folder argument lands in detail and the
    // filter in filter.
    EXPECT_EQ(fake.requests.first().detail, QString("/media"));
    EXPECT_EQ(fake.requests.first().filter, QString("images(*.png)"));
    {
      // Fakes nest: destroying the inner one brings back the outer fake, not the original prompts.
      FakePrompts inner;
      EXPECT_EQ(&prompts(), &inner);
    }
    EXPECT_EQ(&prompts(), &fake);
  }
  EXPECT_EQ(&prompts(), before);
}

// Linux names are case-sensitive: the dialog lists each suffix in both cases.
TEST(Prompts, DialogFiltersListSuffixesInEitherCase) {
  // Each suffix is followed by its other-case forms: "*.jpg" gains "*.JPG", and a mixed-case
  // "*.Lmz" gains both "*.lmz" and "*.LMZ". "*" gains nothing, and the trailing ';' is dropped as
  // before.
  const FilterCase cases[] = {
      {"images(*.jpg;*.png;)", "images(*.jpg *.JPG *.png *.PNG)"},
      {"Board (*.zev);;all(*)", "Board (*.zev *.ZEV);;all(*)"},
      {"Mixed(*.Lmz)", "Mixed(*.Lmz *.lmz *.LMZ)"},
      {"", ""},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(caseFreeFileFilter(c.given), QString(c.qt)) << c.given;

  // A second check shows Qt's own matching accepts the converted filter when it matches
  // case-exactly.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.JPG", "b.png", "c.txt"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString qt = caseFreeFileFilter("images(*.jpg;*.png)");
  const QString inside = qt.mid(qt.indexOf('(') + 1).chopped(1);
  // Because of QDir::CaseSensitive, a.JPG matches only because "*.JPG" was added to the list.
  EXPECT_EQ(QDir(dir.path()).entryList(inside.split(' '), QDir::Files | QDir::CaseSensitive, QDir::Name),
            QStringList({"a.JPG", "b.png"}));
}

// The save dialog answers in the Qt form; the caller gets back its own filter.
TEST(Prompts, ChosenSaveFilterMapsBackToTheCallersForm) {
  // The caller's filters are in ';' form, PDF with a trailing ';', so they differ from what the
  // dialog reports.
  const QString filters = "Board(*.lmz);;PDF(*.pdf;);;Picture(*.png;*.jpg)";
  // The dialog reports the case-doubled Qt form, yet the lookup still returns the caller's entry
  // exactly as written, trailing ';' included.
  EXPECT_EQ(boardFilterFor(filters, "PDF(*.pdf *.PDF)"), QString("PDF(*.pdf;)"));
  EXPECT_EQ(boardFilterFor(filters, "Picture(*.png *.jpg)"), QString("Picture(*.png;*.jpg)"));
  EXPECT_EQ(boardFilterFor(filters, "Board(*.lmz)"), QString("Board(*.lmz)"));
  // A filter that is not among the caller's, or an empty one, yields an empty string.
  EXPECT_EQ(boardFilterFor(filters, "Other(*.x)"), QString());
  EXPECT_EQ(boardFilterFor(filters, QString()), QString());
}

TEST(Prompts, FakeSaveQuestionPrintAndDialogsAnswerInOrder) {
  // The offscreen platform lets widgets be built without a display; a platform already set in the
  // environment is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // argc and argv are static because QApplication must be able to use them for its whole lifetime.
  static int argc = 1;
  static char name[] = "prompts_tests";
  static char* argv[] = {name, nullptr};
  // A static local, so it lasts until process exit; later tests see it through
  // QApplication::instance() and do not make a second one.
  static QApplication app(argc, argv);  // the probe dialog needs one
  FakePrompts fake;
  fake.saves = {SaveChoice{"/tmp/a.pdf", "PDF(*.pdf)"}};
  // question takes true, then false, and after that the empty queue answers false, as a cancel.
  fake.answers = {true, false};
  fake.printChoices = {true};
  int seen = 0;
  // Each queued callback runs in place of exec: it receives the dialog and returns its result
  // code. seen is set only if the probe dialog itself was passed in.
  fake.dialogs.push_back([&](QDialog* d) {
    seen = d->objectName() == "probe";
    return int(QDialog::Accepted);
  });
  const auto save = prompts().saveFile(nullptr, "Save", "/docs", "PDF(*.pdf)");
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->path, QString("/tmp/a.pdf"));
  EXPECT_EQ(save->filter, QString("PDF(*.pdf)"));
  // Only one SaveChoice was queued, so the second saveFile call is a cancel.
  EXPECT_FALSE(prompts().saveFile(nullptr, "Save", "/docs", "PDF(*.pdf)").has_value());
  EXPECT_TRUE(prompts().question(nullptr, "Q", "Close?"));
  EXPECT_FALSE(prompts().question(nullptr, "Q", "Close?"));
  EXPECT_FALSE(prompts().question(nullptr, "Q", "Close?"));  // nothing queued: Cancel
  // One queued print choice answers true; the next print call finds the queue empty and answers
  // false.
  EXPECT_TRUE(prompts().print(nullptr, nullptr));
  EXPECT_FALSE(prompts().print(nullptr, nullptr));
  QDialog probe;
  probe.setObjectName("probe");
  EXPECT_EQ(prompts().exec(&probe), int(QDialog::Accepted));
  EXPECT_EQ(seen, 1);
  // No second callback is queued, so exec answers Rejected, yet the call is still recorded.
  EXPECT_EQ(prompts().exec(&probe), int(QDialog::Rejected));
  EXPECT_EQ(fake.count(FakePrompts::Kind::Dialog), 2);
  // The probe has no window title, and the recorded title of the last dialog is "QDialog".
  EXPECT_EQ(fake.last(FakePrompts::Kind::Dialog)->title, QString("QDialog"));
  EXPECT_EQ(fake.last(FakePrompts::Kind::Question)->detail, QString("Close?"));
}

}  // namespace

// Required appends the filter's suffix unless the file name already ends with it, compared
// case-insensitively, so "A.LMZ" is kept while "2016...33" and "a.lmz.bak" gain ".lmz". WhenBare
// appends only when the file name has no suffix of its own: "notes.txt" is kept, and the dot in
// "u.d" does not count. The suffix comes from the first pattern of the first filter, so png or
// jpg; "*" adds nothing. A path ending in '/' and an empty path are returned unchanged.
TEST(Prompts, SaveNamesAreCompletedByTheChosenFiltersSuffix) {
  const struct {
    const char* path;
    const char* filter;
    SaveSuffix rule;
    const char* completed;
  } cases[] = {
      {"/home/u/lesson", "Lumaslate(*.lmz)", SaveSuffix::Required, "/home/u/lesson.lmz"},
      {"/home/u/2016.07.26.14.05.33", "Lumaslate(*.lmz)", SaveSuffix::Required, "/home/u/2016.07.26.14.05.33.lmz"},
      {"/home/u/A.LMZ", "Lumaslate(*.lmz)", SaveSuffix::Required, "/home/u/A.LMZ"},
      {"/home/u/a.lmz.bak", "Lumaslate(*.lmz)", SaveSuffix::Required, "/home/u/a.lmz.bak.lmz"},
      {"/home/u/lesson", "pdf(*.pdf)", SaveSuffix::WhenBare, "/home/u/lesson.pdf"},
      {"/home/u.d/lesson", "png(*.png);;bmp(*.bmp)", SaveSuffix::WhenBare, "/home/u.d/lesson.png"},
      {"/home/u/notes.txt", "png(*.png)", SaveSuffix::WhenBare, "/home/u/notes.txt"},
      {"/home/u/lesson", "images(*.jpg;*.png)", SaveSuffix::WhenBare, "/home/u/lesson.jpg"},
      {"/home/u/lesson", "all(*)", SaveSuffix::WhenBare, "/home/u/lesson"},
      {"/home/u/", "pdf(*.pdf)", SaveSuffix::WhenBare, "/home/u/"},
      {"", "pdf(*.pdf)", SaveSuffix::Required, ""},
  };
  // Path and filter are streamed on failure to name the case.
  for (const auto& c : cases)
    EXPECT_EQ(completeSaveName(c.path, c.filter, c.rule), QString(c.completed)) << c.path << " " << c.filter;
}

// The Qt dialog completes the name itself, so its overwrite question (and the
// caller) see the final name.
TEST(Prompts, QtSaveDialogCompletesTheTypedName) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "prompts_tests";
  static char* argv[] = {name, nullptr};
  // Made on the heap and never deleted, so it outlives the test; one made by an earlier test is
  // reused.
  if (!QApplication::instance()) new QApplication(argc, argv);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* typed;
    SaveSuffix rule;
    const char* chosen;
  } cases[] = {
      {"lesson", SaveSuffix::WhenBare, "lesson.pdf"},
      {"2016.07.26", SaveSuffix::Required, "2016.07.26.pdf"},
      {"notes.txt", SaveSuffix::WhenBare, "notes.txt"},
  };
  // Each case runs the real Qt save dialog and answers it from a zero-delay timer.
  for (const auto& c : cases) {
    // The timer fires inside the modal loop that saveFile runs, while c still refers to this case.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // When no file dialog is the active modal widget, the callback does nothing.
      if (!dialog) return;
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      // Types into the dialog's own name field, which Qt calls "fileNameEdit".
      if (edit) edit->setText(c.typed);
      QMetaObject::invokeMethod(dialog, "accept");  // as the Save button does
    });
    // The case's suffix rule is passed as the last argument.
    const auto save = prompts().saveFile(nullptr, "Save", dir.path(), "pdf(*.pdf)", QString(), c.rule);
    ASSERT_TRUE(save.has_value()) << c.typed;
    // The returned path is already completed: "lesson" with WhenBare becomes lesson.pdf, and
    // "2016.07.26" with Required becomes 2016.07.26.pdf because ".26" is not the filter's suffix.
    EXPECT_EQ(save->path, dir.filePath(c.chosen));
    EXPECT_EQ(save->filter, QString("pdf(*.pdf)"));
  }
}

// A notice returns at once and a newer one takes the older one's place, so a
// caller that shows one from a socket's slot keeps reading.
TEST(Prompts, QtNoticesAreModelessAndReplaceEachOther) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "prompts_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  // Lists the visible top-level message boxes; hidden or deleted ones do not count.
  auto shownBoxes = [] {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    return boxes;
  };
  // notice returns without waiting for an answer, so one processEvents pass is enough for the box
  // to appear.
  prompts().notice(nullptr, "ZEVBoard", "You can speak now.");
  QCoreApplication::processEvents();
  ASSERT_EQ(shownBoxes().size(), 1);
  EXPECT_FALSE(shownBoxes().first()->isModal());
  prompts().notice(nullptr, "ZEVBoard", "<b>You can't speak now.</b>");
  // Flushes deferred deletions so that a box dropped by the second notice is gone before counting.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const auto boxes = shownBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes.first()->text(), QString("<b>You can't speak now.</b>"));
  // Markup in the text is shown as plain text, so "<b>" appears literally.
  EXPECT_EQ(boxes.first()->textFormat(), Qt::PlainText);
  // Closing the box and flushing deletions leaves no box visible.
  boxes.first()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(shownBoxes().isEmpty());

  // With a fake installed, no box is shown: openNotice holds only the newest notice, while both
  // calls are counted.
  FakePrompts fake;
  prompts().notice(nullptr, "ZEVBoard", "one");
  prompts().notice(nullptr, "ZEVBoard", "two");
  ASSERT_TRUE(fake.openNotice.has_value());
  EXPECT_EQ(fake.openNotice->detail, QString("two"));
  EXPECT_EQ(fake.count(FakePrompts::Kind::Notice), 2);
}
