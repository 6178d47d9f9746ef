/*
 * Runs a frameless rich-text editing window whose QTextEdit holds either a document of the
 * window's own, for new text, or a text object's document handed to setDocument. The constructor
 * builds a title strip, an edit toolbar and two format toolbars, wires their actions to the
 * editor, and installs an application-wide event filter so presses on the frame move and resize
 * the window. attachDocument is the only place the editor's document is swapped, and it rewires
 * undo, redo and the modified mark each time. Closing with new text emits textInput and empties
 * the editor. Closing while editing an object detaches to a fresh own document and emits
 * objectEditEnded. Format slots merge a char format into the selection or the word under the
 * cursor, and the editor's format and cursor signals set the toolbar back in step.
 */
#include "board/shell/input/text_input.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtGui/QWindow>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFontComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolBar>

#include "board/objects/common/handed_text_edit.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/text_object.h"
#include "board/resources/board_resources.h"
#include "board/objects/common/language.h"
#include "platform/prompts/prompts.h"

namespace {

// Prefers the icon theme's icon of that name; the resource file `fallback` is used where the theme
// has none.
QIcon themed(const QString& name, const QString& fallback) { return QIcon::fromTheme(name, QIcon(fallback)); }

// A 20 by 20 swatch of one colour, used as the colour action's icon.
QPixmap filled(const QColor& color) {
  QPixmap pix(20, 20);
  pix.fill(color);
  return pix;
}

}  // namespace

TextInput::TextInput(QWidget* parent) : QMainWindow(parent) {
  initBoardResources();
  // A splash window without frame has no system title bar, so the menu bar built by
  // setupTitleStrip stands in for one.
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setToolButtonStyle(Qt::ToolButtonFollowStyle);
  setupTitleStrip();
  setupEditActions();
  setupTextActions();

  textEdit = new HandedTextEdit<QTextEdit>(this);
  // These two signals keep the bold, italic and underline checks, the font and size combos, the
  // colour icon and the alignment group in step with the text at the cursor.
  connect(textEdit, &QTextEdit::currentCharFormatChanged, this, &TextInput::currentCharFormatChanged);
  connect(textEdit, &QTextEdit::cursorPositionChanged, this, &TextInput::cursorPositionChanged);
  setCentralWidget(textEdit);
  textEdit->setFocus();
  textEdit->setAcceptRichText(true);

  // The signals above report only later changes, so the colour icon and alignment checks are
  // seeded once by hand.
  showColorIcon(textEdit->textColor());
  alignmentChanged(textEdit->alignment());

  // The undo and redo actions must exist before this, since attachDocument enables them from the
  // document's state.
  ownDocument_ = new SafeTextDocument(this);
  attachDocument(ownDocument_);
  connect(actionUndo, &QAction::triggered, textEdit, &QTextEdit::undo);
  connect(actionRedo, &QAction::triggered, textEdit, &QTextEdit::redo);
  connect(actionCut, &QAction::triggered, textEdit, &QTextEdit::cut);
  connect(actionCopy, &QAction::triggered, textEdit, &QTextEdit::copy);
  connect(actionPaste, &QAction::triggered, textEdit, &QTextEdit::paste);
  // Cut and copy start disabled and then follow copyAvailable, which reports whether text is
  // selected.
  actionCut->setEnabled(false);
  actionCopy->setEnabled(false);
  connect(textEdit, &QTextEdit::copyAvailable, actionCut, &QAction::setEnabled);
  connect(textEdit, &QTextEdit::copyAvailable, actionCopy, &QAction::setEnabled);
  // Paste follows the clipboard; the direct call sets it for whatever the clipboard holds at
  // start.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TextInput::clipboardDataChanged);
  clipboardDataChanged();

  editingObject_ = false;
  // With no selection the size goes onto the word under the cursor and the format for new typing,
  // so text starts at 16 points.
  textSize(QStringLiteral("16"));
  resize(640, 420);
  // Presses on the title strip and the edge bands move and resize the window.
  qApp->installEventFilter(this);
}

TextInput::~TextInput() {
  // The filter is removed first because it sees every event of the application, not only this
  // window's.
  qApp->removeEventFilter(this);
  for (const auto& c : documentLinks_) disconnect(c);
}

// The menu bar is a fixed 26-pixel strip with the app icon in its left corner and the system
// buttons in its right; only presses on the bar's free part count as caption in frameRegionAt.
void TextInput::setupTitleStrip() {
  QMenuBar* bar = menuBar();
  bar->setFixedHeight(26);
  auto* iconFrame = new QLabel(bar);
  iconFrame->setFixedSize(34, 26);
  auto* icon = new QLabel(iconFrame);
  icon->setGeometry(10, 2, 24, 24);
  icon->setScaledContents(true);
  icon->setPixmap(QPixmap(QStringLiteral(":/UI/Icon/appIcon.png")));
  bar->setCornerWidget(iconFrame, Qt::TopLeftCorner);

  systemButtons_ = new ToolbarEx(QStringLiteral("system buttons"), 0, bar);
  systemButtons_->setContentsMargins(2, 3, 2, 3);
  systemButtons_->setIconSize(QSize(20, 17));
  systemButtons_->addAction(QIcon(QStringLiteral(":/UI/Icon/sys_maxsize.png")), QString(), 414);
  systemButtons_->addAction(QIcon(QStringLiteral(":/UI/Icon/sys_close.png")), QString(), 413);
  // actionClicked chooses what to do from the triggered action's data value.
  connect(systemButtons_, &QToolBar::actionTriggered, this, &TextInput::actionClicked);
  bar->setCornerWidget(systemButtons_, Qt::TopRightCorner);
  bar->show();
}

// Each edit action gets a theme icon with a resource fallback under rsrcPath and a standard
// shortcut. Undo alone keeps NormalPriority; Qt drops the text of LowPriority actions when buttons
// show text beside icons.
void TextInput::setupEditActions() {
  QToolBar* tb = addToolBar(fixedText(QStringLiteral("Edit Actions")));
  auto make = [&](const char* text, const char* theme, const char* file, QKeySequence::StandardKey key,
                  QAction::Priority priority) {
    auto* a = new QAction(themed(QLatin1String(theme), rsrcPath + QLatin1String(file)),
                          fixedText(QString::fromLatin1(text)), this);
    a->setShortcut(key);
    a->setPriority(priority);
    tb->addAction(a);
    return a;
  };
  actionUndo = make("&Undo", "edit-undo", "/editundo.png", QKeySequence::Undo, QAction::NormalPriority);
  actionRedo = make("&Redo", "edit-redo", "/editredo.png", QKeySequence::Redo, QAction::LowPriority);
  actionCut = make("Cu&t", "edit-cut", "/editcut.png", QKeySequence::Cut, QAction::LowPriority);
  actionCopy = make("&Copy", "edit-copy", "/editcopy.png", QKeySequence::Copy, QAction::LowPriority);
  actionPaste = make("&Paste", "edit-paste", "/editpaste.png", QKeySequence::Paste, QAction::LowPriority);
}

void TextInput::setupTextActions() {
  QToolBar* tb = addToolBar(fixedText(QStringLiteral("Format Actions")));
  // All format actions are checkable, so their checked state both drives the format slots and is
  // set back from the editor's format.
  auto make = [&](const char* text, const char* theme, const char* file, const QKeySequence& key) {
    auto* a = new QAction(themed(QLatin1String(theme), rsrcPath + QLatin1String(file)),
                          fixedText(QString::fromLatin1(text)), this);
    a->setShortcut(key);
    a->setPriority(QAction::LowPriority);
    a->setCheckable(true);
    return a;
  };
  actionTextBold = make("&Bold", "format-text-bold", "/textbold.png", Qt::CTRL + Qt::Key_B);
  // A bold font on the action shows its effect in its own label; italic and underline below do the
  // same.
  QFont bold;
  bold.setBold(true);
  actionTextBold->setFont(bold);
  connect(actionTextBold, &QAction::triggered, this, &TextInput::textBold);
  tb->addAction(actionTextBold);

  actionTextItalic = make("&Italic", "format-text-italic", "/textitalic.png", Qt::CTRL + Qt::Key_I);
  QFont italic;
  italic.setItalic(true);
  actionTextItalic->setFont(italic);
  connect(actionTextItalic, &QAction::triggered, this, &TextInput::textItalic);
  tb->addAction(actionTextItalic);

  actionTextUnderline = make("&Underline", "format-text-underline", "/textunder.png", Qt::CTRL + Qt::Key_U);
  QFont underline;
  underline.setUnderline(true);
  actionTextUnderline->setFont(underline);
  connect(actionTextUnderline, &QAction::triggered, this, &TextInput::textUnderline);
  tb->addAction(actionTextUnderline);

  // Exclusive, so one alignment is checked at a time, and textAlign receives the triggered action.
  auto* group = new QActionGroup(this);
  group->setExclusive(true);
  connect(group, &QActionGroup::triggered, this, &TextInput::textAlign);
  auto align = [&](const char* text, const char* theme, const char* file, const QKeySequence& key) {
    QAction* a = make(text, theme, file, key);
    group->addAction(a);
    return a;
  };
  // Right-to-left layouts list right before left so the buttons follow the layout's direction;
  // justify comes last either way.
  if (QApplication::isLeftToRight()) {
    actionAlignLeft = align("&Left", "format-justify-left", "/textleft.png", Qt::CTRL + Qt::Key_L);
    actionAlignCenter = align("C&enter", "format-justify-center", "/textcenter.png", Qt::CTRL + Qt::Key_E);
    actionAlignRight = align("&Right", "format-justify-right", "/textright.png", Qt::CTRL + Qt::Key_R);
  } else {
    actionAlignRight = align("&Right", "format-justify-right", "/textright.png", Qt::CTRL + Qt::Key_R);
    actionAlignCenter = align("C&enter", "format-justify-center", "/textcenter.png", Qt::CTRL + Qt::Key_E);
    actionAlignLeft = align("&Left", "format-justify-left", "/textleft.png", Qt::CTRL + Qt::Key_L);
  }
  actionAlignJustify = align("&Justify", "format-justify-fill", "/textjustify.png", Qt::CTRL + Qt::Key_J);
  tb->addActions(group->actions());

  // Starts with a black swatch; showColorIcon replaces it with the colour at the cursor.
  actionTextColor = new QAction(QIcon(filled(Qt::black)), fixedText(QStringLiteral("&Color...")), this);
  connect(actionTextColor, &QAction::triggered, this, &TextInput::textColor);
  tb->addAction(actionTextColor);

  actionScrivlet =
      new QAction(QIcon(QStringLiteral(":/UI/Icon/tool_scrivlet.png")), fixedText(QStringLiteral("input")), this);
  // Triggering only emits scrivlet through keyboard(); what happens then is up to the listener.
  connect(actionScrivlet, &QAction::triggered, this, &TextInput::keyboard);
  tb->addAction(actionScrivlet);

  // The break puts the second format toolbar, with the style, font and size combos, on its own
  // row.
  addToolBarBreak(Qt::TopToolBarArea);
  tb = addToolBar(fixedText(QStringLiteral("Format Actions")));
  tb->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);

  // The item order is the index textStyle switches on: 0 removes a list, 1 reaches disc through
  // the default case, 2 to 8 take the listed styles.
  comboStyle = new QComboBox(tb);
  comboStyle->setMaximumWidth(130);
  for (const char* item : {"Standard", "Bullet List (Disc)", "Bullet List (Circle)", "Bullet List (Square)",
                           "Ordered List (Decimal)", "Ordered List (Alpha lower)", "Ordered List (Alpha upper)",
                           "Ordered List (Roman lower)", "Ordered List (Roman upper)"})
    comboStyle->addItem(QLatin1String(item));
  tb->addWidget(comboStyle);
  connect(comboStyle, QOverload<int>::of(&QComboBox::activated), this, &TextInput::textStyle);

  comboFont = new QFontComboBox(tb);
  comboFont->setEditable(false);
  tb->addWidget(comboFont);
  connect(comboFont, QOverload<const QString&>::of(&QComboBox::activated), this, &TextInput::textFamily);

  comboSize = new QComboBox(tb);
  comboSize->setObjectName(QStringLiteral("m_comboSize"));
  comboSize->setEditable(false);
  for (int size : QFontDatabase::standardSizes()) comboSize->addItem(QString::number(size));
  // findText gives -1 when the application font's size is no standard size, which leaves no item
  // selected.
  comboSize->setCurrentIndex(comboSize->findText(QString::number(QApplication::font().pointSize())));
  tb->addWidget(comboSize);
  connect(comboSize, QOverload<const QString&>::of(&QComboBox::activated), this, &TextInput::textSize);
}

// --- Documents ---------------------------------------------------------------------------

void TextInput::attachDocument(QTextDocument* document) {
  // Links to the previous document go first, or a replaced document would still drive undo, redo
  // and the modified mark.
  for (const auto& c : documentLinks_) disconnect(c);
  documentLinks_.clear();
  textEdit->setDocument(document);
  // Undo, redo and the modified mark follow the document held now.
  documentLinks_ << connect(document, &QTextDocument::undoAvailable, actionUndo, &QAction::setEnabled);
  documentLinks_ << connect(document, &QTextDocument::redoAvailable, actionRedo, &QAction::setEnabled);
  documentLinks_ << connect(document, &QTextDocument::modificationChanged, this, &TextInput::showModified);
  // These signals fire only on change, so the new document's current state is pushed once by hand.
  showModified(document->isModified());
  actionUndo->setEnabled(document->isUndoAvailable());
  actionRedo->setEnabled(document->isRedoAvailable());
  // Only an object's document is watched for destruction: setDocument sets editingObject_ before
  // attaching, and detach clears it first.
  if (editingObject_)
    documentLinks_ << connect(document, &QObject::destroyed, this, &TextInput::objectDocumentDestroyed);
}

// Only a title with the "[*]" placeholder can show the mark: Qt warns on
// every change of a window whose title has none.
void TextInput::showModified(bool modified) {
  if (windowTitle().contains(QLatin1String("[*]"))) setWindowModified(modified);
}

void TextInput::setDocument(QTextDocument* document) {
  // A null document is ignored and the editor keeps what it holds.
  if (!document) return;
  // New text typed so far would go with the editor's own document at the
  // close: it becomes its text object now, as the close would make it.
  QTextDocument* edited = editingObject_ ? textEdit->document() : nullptr;
  // ownDocument_ is not freed here; it stays ownDocument_ until detach replaces it.
  if (!editingObject_) finishNewText();
  editingObject_ = true;
  attachDocument(document);
  // For example, setDocument(A) then setDocument(B) emits objectEditEnded(A); passing A twice
  // re-attaches it without a signal.
  if (edited && edited != document) emit objectEditEnded(edited);
}

// True only while the own document is held and has been changed since the last finishNewText.
bool TextInput::hasNewText() const { return !editingObject_ && textEdit->document()->isModified(); }

void TextInput::finishNewText() {
  QTextDocument* document = textEdit->document();
  // Slots connected directly see the text before the clear below empties this same document.
  if (document->isModified()) emit textInput(document);
  textEdit->clear();
  // The flag is reset so the emptied editor counts as no new text until the next edit.
  textEdit->document()->setModified(false);
  // The next text then starts at 16 points, like the first.
  textSize(QStringLiteral("16"));
}

void TextInput::detach() {
  // The QPointer turns null if the own document has already been destroyed, so it is never deleted
  // twice.
  QPointer<QTextDocument> old = ownDocument_;
  ownDocument_ = new SafeTextDocument(this);
  editingObject_ = false;
  attachDocument(ownDocument_);
  // Only a document of our own is freed, and only once the editor has let go.
  if (old && old != textEdit->document()) delete old.data();
  textSize(QStringLiteral("16"));
}

void TextInput::objectDocumentDestroyed() {
  // The destroyed link exists only while an object is edited; this guard ignores a late call after
  // returning to new text.
  if (!editingObject_) return;
  // No objectEditEnded here, since the document is already gone.
  detach();
  hide();
}

// Reads whichever document is held, the window's own or an object's.
QString TextInput::text() const { return textEdit->document()->toPlainText(); }

void TextInput::setText(const QString& text) { textEdit->setPlainText(text); }

// --- Formatting --------------------------------------------------------------------------

void TextInput::applyCharFormat(const QTextCharFormat& format) {
  // The selection is made on a copy of the cursor, so the visible cursor and selection stay as
  // they were. mergeCurrentCharFormat also applies the format to text typed next. For example,
  // with the cursor inside "hello" and nothing selected, Bold makes the whole word bold.
  QTextCursor cursor = textEdit->textCursor();
  if (!cursor.hasSelection()) cursor.select(QTextCursor::WordUnderCursor);
  cursor.mergeCharFormat(format);
  textEdit->mergeCurrentCharFormat(format);
}

void TextInput::textBold() {
  QTextCharFormat fmt;
  // An unchecked action sets weight 0, which showFontState reads as not bold because it is below
  // QFont::Normal.
  fmt.setFontWeight(actionTextBold->isChecked() ? QFont::Bold : 0);
  applyCharFormat(fmt);
}

void TextInput::textUnderline() {
  QTextCharFormat fmt;
  fmt.setFontUnderline(actionTextUnderline->isChecked());
  applyCharFormat(fmt);
}

void TextInput::textItalic() {
  QTextCharFormat fmt;
  fmt.setFontItalic(actionTextItalic->isChecked());
  applyCharFormat(fmt);
}

void TextInput::textFamily(const QString& family) {
  QTextCharFormat fmt;
  fmt.setFontFamily(family);
  applyCharFormat(fmt);
}

void TextInput::textSize(const QString& size) {
  const double points = size.toDouble();
  if (points > 0) {
    QTextCharFormat fmt;
    fmt.setFontPointSize(points);
    applyCharFormat(fmt);
  }
}

void TextInput::textStyle(int styleIndex) {
  QTextCursor cursor = textEdit->textCursor();
  if (styleIndex == 0) {
    // An object index of -1 clears the property, so merging it would keep the
    // list: the block's whole format goes back without one.
    QTextBlockFormat plain = cursor.blockFormat();
    plain.setObjectIndex(-1);
    cursor.setBlockFormat(plain);
    return;
  }
  // Index 1 and any index outside 2 to 8 stay on disc.
  QTextListFormat::Style style = QTextListFormat::ListDisc;
  switch (styleIndex) {
    case 2: style = QTextListFormat::ListCircle; break;
    case 3: style = QTextListFormat::ListSquare; break;
    case 4: style = QTextListFormat::ListDecimal; break;
    case 5: style = QTextListFormat::ListLowerAlpha; break;
    case 6: style = QTextListFormat::ListUpperAlpha; break;
    case 7: style = QTextListFormat::ListLowerRoman; break;
    case 8: style = QTextListFormat::ListUpperRoman; break;
    default: break;
  }
  // One edit block, so undo reverts the whole list change in a single step.
  cursor.beginEditBlock();
  QTextBlockFormat blockFmt = cursor.blockFormat();
  QTextListFormat listFmt;
  // An existing list keeps its format and changes only its style. A new list takes the block's
  // indent plus one, and the block's own indent goes to 0 so it isn't counted twice: block indent
  // 1 becomes list indent 2 and block indent 0.
  if (cursor.currentList()) {
    listFmt = cursor.currentList()->format();
  } else {
    listFmt.setIndent(blockFmt.indent() + 1);
    blockFmt.setIndent(0);
    cursor.setBlockFormat(blockFmt);
  }
  listFmt.setStyle(style);
  cursor.createList(listFmt);
  cursor.endEditBlock();
}

void TextInput::textColor() {
  const std::optional<QColor> col = prompts().color(this, textEdit->textColor(), QString());
  // An empty result or an invalid colour changes neither the text nor the icon.
  if (!col || !col->isValid()) return;
  QTextCharFormat fmt;
  fmt.setForeground(QBrush(*col, Qt::SolidPattern));
  applyCharFormat(fmt);
  showColorIcon(*col);
}

void TextInput::keyboard() { emit scrivlet(); }

void TextInput::textAlign(QAction* action) {
  // Left and right add AlignAbsolute so they keep their physical side in right-to-left text.
  if (action == actionAlignLeft) textEdit->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  else if (action == actionAlignCenter) textEdit->setAlignment(Qt::AlignHCenter);
  else if (action == actionAlignRight) textEdit->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  else if (action == actionAlignJustify) textEdit->setAlignment(Qt::AlignJustify);
}

void TextInput::actionClicked(QAction* action) {
  if (!action) return;
  // 413 closes the window and 414 toggles between maximised and normal; any other value is
  // ignored.
  switch (action->data().toInt()) {
    case 413: close(); break;
    case 414:
      if (isMaximized()) showNormal();
      else showMaximized();
      break;
    default: break;
  }
}

void TextInput::currentCharFormatChanged(const QTextCharFormat& format) {
  showFontState(format.font());
  showColorIcon(format.foreground().color());
}

// Alignment belongs to the block, so it is read again on every cursor move.
void TextInput::cursorPositionChanged() { alignmentChanged(textEdit->alignment()); }

void TextInput::clipboardDataChanged() {
  // Null mime data leaves paste as it was; otherwise paste is enabled only when the clipboard
  // holds text.
  if (const QMimeData* data = QApplication::clipboard()->mimeData()) actionPaste->setEnabled(data->hasText());
}

void TextInput::showFontState(const QFont& font) {
  // QFontInfo gives the family actually resolved. Matching is exact and case-sensitive, and a
  // family or size not listed gives index -1, so no item is shown.
  comboFont->setCurrentIndex(comboFont->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
  comboSize->setCurrentIndex(
      comboSize->findText(QString::number(font.pointSize()), Qt::MatchExactly | Qt::MatchCaseSensitive));
  // Any weight above Normal checks bold, DemiBold included; any style other than normal checks
  // italic, oblique included.
  actionTextBold->setChecked(font.weight() > QFont::Normal);
  actionTextItalic->setChecked(font.style() != QFont::StyleNormal);
  actionTextUnderline->setChecked(font.underline());
}

void TextInput::showColorIcon(const QColor& color) { actionTextColor->setIcon(QIcon(filled(color))); }

void TextInput::alignmentChanged(Qt::Alignment a) {
  // The tests run in order, so AlignLeft|AlignAbsolute checks Left; a value with none of the four
  // flags leaves the checks unchanged.
  if (a & Qt::AlignLeft) actionAlignLeft->setChecked(true);
  else if (a & Qt::AlignHCenter) actionAlignCenter->setChecked(true);
  else if (a & Qt::AlignRight) actionAlignRight->setChecked(true);
  else if (a & Qt::AlignJustify) actionAlignJustify->setChecked(true);
}

// --- Window ------------------------------------------------------------------------------

void TextInput::closeEvent(QCloseEvent* event) {
  // The close is always accepted, but the window is only hidden, and the same instance serves the
  // next show.
  event->accept();
  if (editingObject_) {
    // The object keeps its edited document.
    QTextDocument* edited = textEdit->document();
    detach();
    hide();
    emit objectEditEnded(edited);
    return;
  }
  hide();
  // The own document stays and comes back empty for the next show.
  finishNewText();
}

void TextInput::setVisible(bool visible) {
  QMainWindow::setVisible(visible);
  if (!visible) return;
  // A window manager does not activate a frameless splash window when it
  // maps, and a show of the window already up (the board took the keyboard
  // meanwhile) maps nothing: asked to, it gives the window the keyboard, and
  // the editor takes it.
  activateWindow();
  raise();
  textEdit->setFocus();
}

platform::FrameRegion TextInput::frameRegionAt(const QPoint& pos) const {
  // childAt returns the icon label or a system button for presses on them, so only the bar's free
  // part counts as caption.
  const bool caption = childAt(pos) == menuBar();
  return platform::frameHit(pos.x(), pos.y(), width(), height(), caption);
}

bool TextInput::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on qApp, so this sees every event. A press that handleFrameMouse
  // reports as handled is consumed; everything else gets normal processing.
  if (platform::handleFrameMouse(this, watched, event, [this](const QPoint& p) { return frameRegionAt(p); })) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
