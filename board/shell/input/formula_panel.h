// The formula panel: a frameless window over the main window with a MathML
// field (typed or pasted), a preview laid out by MathmlDocument, and Insert
// (only for accepted markup), Clear and Close.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "board/shell/input/formula_input.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class FormulaPreview;

class FormulaPanel : public FormulaInput {
  Q_OBJECT

 public:
  explicit FormulaPanel(QObject* parent = nullptr);
  ~FormulaPanel() override;

  void setPlacement(const QRect& rect, QWidget* owner) override;
  void show() override;
  void hide() override;
  void clear() override;

  QWidget* window() const { return window_; }
  QPlainTextEdit* field() const { return field_; }
  QPushButton* insertButton() const { return insert_; }
  QPushButton* clearButton() const { return clear_; }
  QPushButton* closeButton() const { return close_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* statusLabel() const { return status_; }

 private:
  void build(QWidget* owner);
  void markupChanged();
  // Title, buttons and hint in the current language.
  void retranslate();

  QRect rect_;
  QPointer<QWidget> window_;
  QPlainTextEdit* field_ = nullptr;
  FormulaPreview* preview_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* insert_ = nullptr;
  QPushButton* clear_ = nullptr;
  QPushButton* close_ = nullptr;
};
