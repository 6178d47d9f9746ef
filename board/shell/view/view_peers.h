// Windows and services of other parts of the board that the view opens.
// Whoever links both sides fills an entry in (the main window, or the view
// itself for the tools below it); an empty entry leaves its command doing
// nothing. Tests fill them with doubles.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class GraphicsView;
class QObject;
class QWidget;

struct LinkChoice {
  int type = 0;
  QString target;
  int trigger = 0;
};

struct ViewPeers {
  // The rich-text window, child of the view. Signals textInput(QTextDocument*)
  // and scrivlet(); slot setDocument(QTextDocument*).
  std::function<QWidget*(GraphicsView*)> makeTextInput;
  // Runs the link dialog modally over the view, filled with `link`; true and
  // the dialog's choice in `link` when accepted.
  std::function<bool(GraphicsView*, LinkChoice& link)> editLink;
  // Opens a presentation in the annotation overlay and shows it; returns at
  // once. A presentation that does not start shows its error and nothing else.
  std::function<void(const QString& path)> openPresentation;
  // The readings of a character, most common first; empty: none.
  std::function<QStringList(QChar)> pinyinOf;
  std::function<void(const QString& text)> speakText;
  // The screen capture overlay, without parent. Signal insertImage(QPixmap,QRectF).
  std::function<QWidget*()> makeCapturer;
  // The magnifier, without parent.
  std::function<QWidget*()> makeMagnifier;
  // The document camera, child of the view. Signal imageCaptured(QImage); slot startCamera().
  std::function<QWidget*(GraphicsView*)> makeCamera;
  // The side dock's classroom page for a new classroom. Signal receiveStudent(...).
  std::function<QObject*(const QString& name)> createClassroom;
  // The student window, without parent. Signal receiveClassroom(...); slot leaveClassroom().
  std::function<QWidget*()> makeStudent;
};
