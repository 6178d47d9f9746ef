// The rich-text input window: a frameless window with a slim title strip
// (icon, maximise and close buttons), the edit and format toolbars and a
// rich-text editor. The view uses it for new text (closing a modified editor
// emits textInput, then the editor is emptied) and to edit a text object's
// own document in place (setDocument; closing only detaches and tells).
//
// While it edits an object's document it watches that document: when the
// object goes away (its page deleted, another document opened) the window
// detaches at once, so the editor never holds a freed document.
#pragma once

#include <QtCore/QPointer>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QMainWindow>

#include "platform/frame/frame_hit.h"

class QAction;
class QComboBox;
class QFontComboBox;
class QTextDocument;
class QTextEdit;
class ToolbarEx;

class TextInput : public QMainWindow {
  Q_OBJECT

 public:
  explicit TextInput(QWidget* parent = nullptr);
  ~TextInput() override;

  // Edits `document` in place until the window closes; the caller keeps it.
  // New text typed before is handed on first, as the close hands it on.
  Q_INVOKABLE void setDocument(QTextDocument* document);
  // New text ends: a modified editor emits textInput, then is emptied. The
  // close does this; so does the view before it writes the page.
  void finishNewText();
  // Typed text of the window's own that is no object yet.
  bool hasNewText() const;
  QString text() const;
  // Replaces the editor's content with plain text (formatting is lost).
  void setText(const QString& text);

  // Every show, also of the window already up, activates it and gives its
  // editor the keyboard.
  void setVisible(bool visible) override;

  QTextEdit* editor() const { return textEdit; }
  bool editingObject() const { return editingObject_; }
  ToolbarEx* systemButtons() const { return systemButtons_; }
  QComboBox* styleCombo() const { return comboStyle; }
  QFontComboBox* fontCombo() const { return comboFont; }
  QComboBox* sizeCombo() const { return comboSize; }
  QAction* undoAction() const { return actionUndo; }
  QAction* redoAction() const { return actionRedo; }
  QAction* boldAction() const { return actionTextBold; }

  // Where a press at `pos` (window coordinates) falls: the free part of the
  // title strip is the caption; 5-pixel bands resize.
  platform::FrameRegion frameRegionAt(const QPoint& pos) const;

 signals:
  void textInput(QTextDocument* document);
  // The window stops editing an object's document: closed, or given another.
  void objectEditEnded(QTextDocument* document);
  void scrivlet();

 public slots:
  void textBold();
  void textUnderline();
  void textItalic();
  void textFamily(const QString& family);
  void textSize(const QString& size);
  void textStyle(int styleIndex);
  void textColor();
  void keyboard();
  void textAlign(QAction* action);
  void actionClicked(QAction* action);
  void currentCharFormatChanged(const QTextCharFormat& format);
  void cursorPositionChanged();
  void clipboardDataChanged();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setupTitleStrip();
  void setupEditActions();
  void setupTextActions();
  void applyCharFormat(const QTextCharFormat& format);
  void showFontState(const QFont& font);
  void showColorIcon(const QColor& color);
  void alignmentChanged(Qt::Alignment alignment);
  // Gives the editor `document` and points undo, redo and the modified mark at it.
  void attachDocument(QTextDocument* document);
  void showModified(bool modified);
  // A fresh empty document of our own; the previous own one is freed.
  void detach();
  void objectDocumentDestroyed();

  QAction* actionTextBold = nullptr;
  QAction* actionTextUnderline = nullptr;
  QAction* actionTextItalic = nullptr;
  QAction* actionTextColor = nullptr;
  QAction* actionAlignLeft = nullptr;
  QAction* actionAlignCenter = nullptr;
  QAction* actionAlignRight = nullptr;
  QAction* actionAlignJustify = nullptr;
  QAction* actionUndo = nullptr;
  QAction* actionRedo = nullptr;
  QAction* actionCut = nullptr;
  QAction* actionCopy = nullptr;
  QAction* actionPaste = nullptr;
  QAction* actionScrivlet = nullptr;
  QComboBox* comboStyle = nullptr;
  QFontComboBox* comboFont = nullptr;
  QComboBox* comboSize = nullptr;
  QTextEdit* textEdit = nullptr;
  QString rsrcPath = QStringLiteral(":/UI/editIcon");
  bool editingObject_ = false;

  ToolbarEx* systemButtons_ = nullptr;
  // The document of our own the editor holds when it edits no object.
  QPointer<QTextDocument> ownDocument_;
  QList<QMetaObject::Connection> documentLinks_;
};
