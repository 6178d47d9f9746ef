// The rich-text input window: closing with and without edits, editing an
// object's document (and that object going away), formatting, lists, the
// title strip's hit test and the window buttons.
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFontComboBox>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

#include <memory>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/tests/handed_pages.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/tests/object_test_util.h"
#include "board/objects/text_object.h"
#include "board/shell/input/text_input.h"
#include "platform/prompts/fake_prompts.h"
#include "testing/support/qt_warning_log.h"

namespace {

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = std::make_unique<QWidget>();
    window = new TextInput(parent.get());
    window->resize(600, 400);
    spy = std::make_unique<QSignalSpy>(window, &TextInput::textInput);
  }
  void type(const QString& text) {
    window->show();
    QTest::keyClicks(window->editor(), text);
  }
  // Selects the whole combo item by text and activates it as a user would.
  static void choose(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    emit combo->activated(i);
    emit combo->activated(text);
  }

  std::unique_ptr<QWidget> parent;
  TextInput* window = nullptr;
  std::unique_ptr<QSignalSpy> spy;
};

// What a close emits and leaves behind, by what happened before it.
TEST_F(TextInputTest, CloseTable) {
  struct Row {
    const char* name;
    bool typeText;
    bool objectDocument;
    int emitted;
  };
  const Row rows[] = {
      {"new text, unchanged", false, false, 0},
      {"new text, typed", true, false, 1},
      {"object's document, typed", true, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    spy->clear();
    TextObject object;
    object.setHtml(QStringLiteral("obj"));
    if (r.objectDocument) window->setDocument(object.document());
    window->show();
    if (r.typeText) {
      window->editor()->moveCursor(QTextCursor::End);
      QTest::keyClicks(window->editor(), QStringLiteral("hello"));
    }
    QString emittedText;
    const auto link = QObject::connect(window, &TextInput::textInput, window,
                                       [&](QTextDocument* d) { emittedText = d->toPlainText(); });
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(spy->count(), r.emitted);
    if (r.emitted) EXPECT_EQ(emittedText, QStringLiteral("hello"));
    if (r.objectDocument) EXPECT_EQ(object.document()->toPlainText(), QStringLiteral("objhello"));
    // Whatever came before, the next opening is empty and not the object's.
    EXPECT_TRUE(window->text().isEmpty());
    EXPECT_NE(window->editor()->document(), object.document());
    EXPECT_FALSE(window->editingObject());
    QObject::disconnect(link);
  }
}

// An object's document handed to the window while it is up: new text typed
// before becomes its text object first, as a close makes it; the object's
// own text is not handed on, whether edited or not.
TEST_F(TextInputTest, ObjectOpenedOverTypedTextHandsTheTypedTextOnFirst) {
  struct Row {
    const char* name;
    QString typedFirst;     // new text typed before the first object opens
    bool secondObject;      // then a second object opened over the first
    QStringList emitted;    // the texts handed on, in order, until the close
  };
  const Row rows[] = {
      {"typed, then an object", "typed words", false, {"typed words"}},
      {"nothing typed, then an object", "", false, {}},
      {"typed, then an object, then another", "typed words", true, {"typed words"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TextObject first, second;
    first.setHtml(QStringLiteral("abc"));
    second.setHtml(QStringLiteral("xyz"));
    QStringList emitted;
    bool editorHeldOwn = true;
    const auto link = QObject::connect(window, &TextInput::textInput, window, [&](QTextDocument* d) {
      emitted << d->toPlainText();
      // Handed on while the editor still holds it, as at a close.
      editorHeldOwn = editorHeldOwn && window->editor()->document() == d && !window->editingObject();
    });
    type(r.typedFirst);
    window->setDocument(first.document());
    EXPECT_EQ(window->text(), QStringLiteral("abc"));
    QTest::keyClicks(window->editor(), QStringLiteral("1"));
    if (r.secondObject) {
      window->setDocument(second.document());
      EXPECT_EQ(window->text(), QStringLiteral("xyz"));
      QTest::keyClicks(window->editor(), QStringLiteral("2"));
    }
    window->close();
    EXPECT_EQ(emitted, r.emitted);
    EXPECT_TRUE(editorHeldOwn) << "handed on after the editor let go of it";
    EXPECT_EQ(first.document()->toPlainText(), QStringLiteral("1abc"));
    EXPECT_EQ(second.document()->toPlainText(), r.secondObject ? QStringLiteral("2xyz") : QStringLiteral("xyz"));
    // The next new text starts empty, at 16 points, and a close of it
    // without typing hands nothing on.
    emitted.clear();
    window->show();
    EXPECT_TRUE(window->text().isEmpty());
    EXPECT_FALSE(window->editingObject());
    EXPECT_DOUBLE_EQ(window->editor()->currentCharFormat().fontPointSize(), 16.0);
    window->close();
    EXPECT_TRUE(emitted.isEmpty());
    QObject::disconnect(link);
  }
}

TEST_F(TextInputTest, NewTextStartsAtSixteenPoints) {
  type(QStringLiteral("abc"));
  QTextCursor c(window->editor()->document());
  c.movePosition(QTextCursor::End);
  EXPECT_DOUBLE_EQ(c.charFormat().fontPointSize(), 16.0);
  window->close();
  type(QStringLiteral("x"));
  QTextCursor d(window->editor()->document());
  d.movePosition(QTextCursor::End);
  EXPECT_DOUBLE_EQ(d.charFormat().fontPointSize(), 16.0);
}

TEST_F(TextInputTest, ObjectGoingAwayWhileEditedDetachesTheWindow) {
  auto* object = new TextObject;
  object->setHtml(QStringLiteral("text"));
  QTextDocument* own = window->editor()->document();
  window->setDocument(object->document());
  window->show();
  QTest::keyClicks(window->editor(), QStringLiteral("ab"));
  delete object;
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->editingObject());
  EXPECT_NE(window->editor()->document(), own);
  // The editor works on its fresh document; a close emits nothing.
  window->show();
  QTest::keyClicks(window->editor(), QStringLiteral("cd"));
  EXPECT_EQ(window->text(), QStringLiteral("cd"));
  window->setDocument(nullptr);
  window->close();
  EXPECT_EQ(spy->count(), 1);
}

TEST_F(TextInputTest, DetachFreesOnlyItsOwnEarlierDocument) {
  QPointer<QTextDocument> first = window->editor()->document();
  TextObject object;
  window->setDocument(object.document());
  window->close();
  // The window's earlier document is gone, the object's is untouched.
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(object.document()->toPlainText(), QString());
  QPointer<QTextDocument> second = window->editor()->document();
  window->setDocument(object.document());
  window->close();
  EXPECT_TRUE(second.isNull());
  EXPECT_NE(object.document(), nullptr);
  object.setHtml(QStringLiteral("still here"));
  EXPECT_EQ(object.document()->toPlainText(), QStringLiteral("still here"));
}

TEST_F(TextInputTest, UndoAndRedoFollowTheDocumentHeldNow) {
  TextObject object;
  object.setHtml(QStringLiteral("x"));
  object.document()->clearUndoRedoStacks();
  window->setDocument(object.document());
  EXPECT_FALSE(window->undoAction()->isEnabled());
  window->show();
  QTest::keyClicks(window->editor(), QStringLiteral("a"));
  EXPECT_TRUE(window->undoAction()->isEnabled());
  window->undoAction()->trigger();
  EXPECT_TRUE(window->redoAction()->isEnabled());
  // The fresh document after the detach has nothing to undo; typing into the
  // object's document elsewhere no longer reaches the actions.
  window->close();
  EXPECT_FALSE(window->undoAction()->isEnabled());
  EXPECT_FALSE(window->redoAction()->isEnabled());
  QTextCursor c(object.document());
  c.insertText(QStringLiteral("zz"));
  EXPECT_FALSE(window->undoAction()->isEnabled());
}

TEST_F(TextInputTest, ControlBBoldsTheWordUnderTheCursor) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  window->editor()->setPlainText(QStringLiteral("one two three"));
  QTextCursor c = window->editor()->textCursor();
  c.setPosition(5);  // inside "two"
  window->editor()->setTextCursor(c);
  QTest::keyClick(window->editor(), Qt::Key_B, Qt::ControlModifier);
  QTextDocument* d = window->editor()->document();
  auto weightAt = [&](int pos) {
    QTextCursor k(d);
    k.setPosition(pos);
    return k.charFormat().fontWeight();
  };
  EXPECT_EQ(weightAt(6), QFont::Bold);   // in "two"
  EXPECT_EQ(weightAt(7), QFont::Bold);   // end of "two"
  EXPECT_EQ(weightAt(3), QFont::Normal);  // end of "one"
  EXPECT_EQ(weightAt(13), QFont::Normal);
  EXPECT_FALSE(window->editor()->textCursor().hasSelection());
}

TEST_F(TextInputTest, RomanListFromIndentedParagraphAndBack) {
  window->editor()->setPlainText(QStringLiteral("para"));
  QTextCursor c = window->editor()->textCursor();
  QTextBlockFormat indented;
  indented.setIndent(1);
  c.setBlockFormat(indented);
  window->editor()->setTextCursor(c);
  choose(window->styleCombo(), QStringLiteral("Ordered List (Roman upper)"));
  QTextCursor k = window->editor()->textCursor();
  ASSERT_NE(k.currentList(), nullptr);
  EXPECT_EQ(k.currentList()->format().style(), QTextListFormat::ListUpperRoman);
  EXPECT_EQ(k.currentList()->format().indent(), 2);
  EXPECT_EQ(k.blockFormat().indent(), 0);
  choose(window->styleCombo(), QStringLiteral("Standard"));
  EXPECT_EQ(window->editor()->textCursor().currentList(), nullptr);
  EXPECT_EQ(window->editor()->toPlainText(), QStringLiteral("para"));
}

TEST_F(TextInputTest, SizeOnSelectionAndFamilyOnWord) {
  window->editor()->setHtml(QStringLiteral("<p style=\"font-size:11pt\">alpha beta</p>"));
  QTextCursor c = window->editor()->textCursor();
  c.setPosition(0);
  c.setPosition(5, QTextCursor::KeepAnchor);
  window->editor()->setTextCursor(c);
  choose(window->sizeCombo(), QStringLiteral("16"));
  QTextCursor at(window->editor()->document());
  at.setPosition(3);
  EXPECT_DOUBLE_EQ(at.charFormat().fontPointSize(), 16.0);
  at.setPosition(8);
  EXPECT_NE(at.charFormat().fontPointSize(), 16.0);
  // Nothing selected: the family goes to the word under the cursor.
  c.setPosition(8);
  window->editor()->setTextCursor(c);
  const QString family = window->fontCombo()->itemText(0);
  window->textFamily(family);
  at.setPosition(9);
  EXPECT_EQ(at.charFormat().fontFamily(), family);
  at.setPosition(3);
  EXPECT_NE(at.charFormat().fontFamily(), family);
  // A size that is not a positive number changes nothing.
  window->textSize(QStringLiteral("-3"));
  window->textSize(QStringLiteral("abc"));
  at.setPosition(9);
  EXPECT_NE(at.charFormat().fontPointSize(), -3.0);
}

// The window's paste and drop take handed text by the page's rule: HTML or
// plain text over it changes nothing and is said once, within it goes in.
// A drag is taken as any editor takes it: the drop is judged.
TEST_F(TextInputTest, PasteAndDropTakeHandedTextWithinTheRuleOnly) {
  FakePrompts prompts;
  using handedtext::kMaxChars;
  const struct {
    const char* name;
    bool html;
    qint64 size;
  } rows[] = {{"HTML within", true, kMaxChars},
              {"HTML over", true, kMaxChars + 1},
              {"text within", false, kMaxChars},
              {"text over", false, kMaxChars + 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    QTextEdit* edit = window->editor();
    edit->clear();
    auto* data = new QMimeData;
    if (row.html) {
      data->setHtml(QString::fromUtf8(handedpages::tableRows(row.size, "mark")));
    } else {
      data->setText(handedpages::plainLines(row.size, QStringLiteral("mark")));
    }
    QApplication::clipboard()->setMimeData(data);
    const int said = prompts.count(FakePrompts::Kind::Notice);
    edit->paste();
    const bool over = row.size > kMaxChars;
    EXPECT_EQ(edit->document()->toPlainText().left(16).contains(QLatin1String("mark")), !over);
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Notice), said + (over ? 1 : 0));
    // A drop is judged the same.
    edit->clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &drop);
    EXPECT_EQ(edit->document()->toPlainText().left(16).contains(QLatin1String("mark")), !over);
    EXPECT_EQ(prompts.count(FakePrompts::Kind::Notice), said + (over ? 2 : 0));
  }
}

TEST_F(TextInputTest, HitTest) {
  window->show();
  const int w = window->width();
  const int h = window->height();
  QMenuBar* bar = window->menuBar();
  ASSERT_EQ(bar->height(), 26);
  // A point of the bar that none of its corner widgets covers.
  const QPoint freeStrip(w / 2, 10);
  ASSERT_EQ(window->childAt(freeStrip), bar);
  const struct {
    const char* name;
    QPoint at;
    platform::FrameRegion region;
  } rows[] = {
      {"free strip", freeStrip, platform::FrameRegion::Caption},
      {"icon", QPoint(20, 12), platform::FrameRegion::None},
      {"bottom-right corner", QPoint(w - 1, h - 1), platform::FrameRegion::BottomRight},
      {"bottom-right 5x5 inner", QPoint(w - 5, h - 5), platform::FrameRegion::BottomRight},
      {"bottom-left", QPoint(1, h - 3), platform::FrameRegion::BottomLeft},
      {"left band", QPoint(3, h / 2), platform::FrameRegion::Left},
      {"right band", QPoint(w - 2, h / 2), platform::FrameRegion::Right},
      {"bottom band", QPoint(w / 2, h - 2), platform::FrameRegion::Bottom},
      {"x 0 is client", QPoint(0, h / 2), platform::FrameRegion::None},
      {"inside", QPoint(w / 2, h / 2), platform::FrameRegion::None},
      {"just above the bottom band", QPoint(w - 1, h - 6), platform::FrameRegion::Right},
  };
  for (const auto& r : rows) EXPECT_EQ(window->frameRegionAt(r.at), r.region) << r.name;
}

TEST_F(TextInputTest, WindowButtons) {
  QAction* maximise = window->systemButtons()->findAction(414);
  QAction* close = window->systemButtons()->findAction(413);
  ASSERT_TRUE(maximise && close);
  EXPECT_EQ(window->systemButtons()->id(), 0);
  window->show();
  maximise->trigger();
  EXPECT_TRUE(window->isMaximized());
  maximise->trigger();
  EXPECT_FALSE(window->isMaximized());
  type(QStringLiteral("typed"));
  close->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(spy->count(), 1);
  EXPECT_TRUE(window->text().isEmpty());
}

TEST_F(TextInputTest, HandwritingButtonAsksForInput) {
  QSignalSpy scrivlet(window, &TextInput::scrivlet);
  window->keyboard();
  EXPECT_EQ(scrivlet.count(), 1);
}

TEST_F(TextInputTest, SetTextKeepsPlainText) {
  window->editor()->setHtml(QStringLiteral("<b>ab</b>"));
  window->setText(window->text() + QStringLiteral("cd"));
  EXPECT_EQ(window->text(), QStringLiteral("abcd"));
  QTextCursor c(window->editor()->document());
  c.setPosition(1);
  EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
}

// Typing changes the document's modified state at once; the window's title
// has no "[*]" placeholder to show it, so nothing is set (Qt warns at each).
TEST_F(TextInputTest, EditsLogNoWarning) {
  testsupport::WarningLog log;
  TextObject object;
  window->setDocument(object.document());
  type(QStringLiteral("ab"));
  object.document()->setModified(false);
  type(QStringLiteral("c"));
  window->close();
  type(QStringLiteral("own"));
  EXPECT_EQ(log.lines(QStringLiteral("setWindowModified")).join("\n").toStdString(), "");
}

// Pasted HTML in the window's own document: a picture naming a local file
// loads nothing and one over the picture caps is not decoded; both show as
// missing pictures.
TEST_F(TextInputTest, PastedPicturesAreBoundedAndLoadNoFile) {
  const QString huge = QStringLiteral("data:image/png;base64,") +
                       QString::fromLatin1(testutil::blankPng(20000, 20000).toBase64());
  const QString local = QStringLiteral("file:///dev/zero");
  window->show();
  window->editor()->textCursor().insertHtml(
      QStringLiteral("<p>a<img src=\"%1\">b<img src=\"%2\">c</p>").arg(huge, local));
  window->editor()->viewport()->grab();
  QTextDocument* doc = window->editor()->document();
  EXPECT_TRUE(qobject_cast<SafeTextDocument*>(doc));
  for (const QString& src : {huge, local}) {
    const QVariant v = doc->resource(QTextDocument::ImageResource, QUrl(src));
    EXPECT_EQ(v.value<QImage>().size(), QSize(1, 1)) << src.left(30).toStdString();
  }
  EXPECT_TRUE(window->text().startsWith(QLatin1Char('a')) && window->text().endsWith(QLatin1Char('c')));
}

}  // namespace
