// The page attribute tab of the side dock: colour, picture and grid of the
// page the board view shows. Every change goes to that page at once and is
// no undo step.
#pragma once

#include <QtWidgets/QWidget>

class PageScene;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

class AttributeLib : public QWidget {
  Q_OBJECT
 public:
  explicit AttributeLib(QWidget* parent = nullptr);

  // Loads the current page's settings into the controls.
  void updateFromPage();
  void retranslate();

  // The folder the next picture dialog opens in (shared by the run).
  static QString pictureFolder();
  static void setPictureFolder(const QString& folder);
  // Grid opacity for a combo index, and the index of an alpha (-1: none).
  static int alphaOfIndex(int index);
  static int indexOfAlpha(int alpha);

  QPushButton* colorButton() const { return colorButton_; }
  QPushButton* imageButton() const { return imageButton_; }
  QGroupBox* gridGroup() const { return gridGroup_; }
  QSlider* widthSlider() const { return widthSlider_; }
  QSlider* heightSlider() const { return heightSlider_; }
  QPushButton* gridColorButton() const { return gridColorButton_; }
  QComboBox* alphaCombo() const { return alphaCombo_; }
  QRadioButton* solidButton() const { return solidButton_; }
  QRadioButton* dotButton() const { return dotButton_; }

 public slots:
  void setPageColor();
  void setPageImage();
  void gridGroupCheck(bool on);
  void widthGridReleased();
  void heightGridReleased();
  void setGridColor();
  void gridAlphaChange(int index);
  void solidLine(bool);
  void dotLine(bool);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  PageScene* page() const;
  void setPenStyle(Qt::PenStyle style);

  QGroupBox* backgroundGroup_ = nullptr;
  QPushButton* colorButton_ = nullptr;
  QPushButton* imageButton_ = nullptr;
  QGroupBox* gridGroup_ = nullptr;
  QLabel* widthLabel_ = nullptr;
  QLabel* heightLabel_ = nullptr;
  QSlider* widthSlider_ = nullptr;
  QSlider* heightSlider_ = nullptr;
  QPushButton* gridColorButton_ = nullptr;
  QComboBox* alphaCombo_ = nullptr;
  QRadioButton* solidButton_ = nullptr;
  QRadioButton* dotButton_ = nullptr;
};
