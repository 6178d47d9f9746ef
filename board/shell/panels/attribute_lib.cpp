/*
 * Builds a settings panel for the current page's background and grid: colour and image buttons for
 * the background, and a checkable grid group with width and height sliders, a grid colour button,
 * an opacity combo and solid or dot line choices. Each control acts on the page that page()
 * returns, the current page of the board view found for this widget, and does nothing when there
 * is none. Grid edits read the page's grid pen, change one property and write it back, so the
 * other properties survive. Each show refreshes the controls from the page through updateFromPage.
 */
#include "board/shell/panels/attribute_lib.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/language.h"
#include "board/scene/page_scene.h"
#include "board/shell/panels/panel_util.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/prompts.h"

namespace {

// One folder shared by every instance for the whole run; empty until a picture has been chosen.
QString& rememberedFolder() {
  static QString folder;
  return folder;
}

constexpr QSize kIconSize(32, 32);

}  // namespace

QString AttributeLib::pictureFolder() {
  // Until a folder is set, dialogs start in Media/background under appDirPath().
  if (rememberedFolder().isEmpty()) return appDirPath() + QStringLiteral("/Media/background");
  return rememberedFolder();
}

void AttributeLib::setPictureFolder(const QString& folder) { rememberedFolder() = folder; }

// Maps combo index 0 to 9, meaning 100 % down to 10 %, to an 8-bit alpha with integer division: 0
// gives 255, 1 gives 229, 5 gives 127 and 9 gives 25.
int AttributeLib::alphaOfIndex(int index) { return (10 - index) * 2550 / 100; }

// The inverse works by search, so only those ten exact values match; any other alpha, such as 200,
// gives -1.
int AttributeLib::indexOfAlpha(int alpha) {
  for (int i = 0; i < 10; ++i)
    if (alphaOfIndex(i) == alpha) return i;
  return -1;
}

AttributeLib::AttributeLib(QWidget* parent) : QWidget(parent) {
  auto* main = new QVBoxLayout(this);
  main->setSpacing(20);
  main->setContentsMargins(20, 20, 20, 20);

  backgroundGroup_ = new QGroupBox(this);
  backgroundGroup_->setFixedHeight(110);
  auto* background = new QVBoxLayout(backgroundGroup_);
  colorButton_ = new QPushButton(backgroundGroup_);
  imageButton_ = new QPushButton(backgroundGroup_);
  imageButton_->setIcon(QIcon(QStringLiteral(":/UI/editIcon/bkimage.png")));
  background->addWidget(colorButton_);
  background->addWidget(imageButton_);
  main->addWidget(backgroundGroup_);

  gridGroup_ = new QGroupBox(this);
  gridGroup_->setCheckable(true);
  gridGroup_->setChecked(false);
  gridGroup_->setFixedHeight(170);
  auto* grid = new QVBoxLayout(gridGroup_);

  const int w = desktopWidth();
  const int h = desktopHeight();
  auto* widthRow = new QHBoxLayout;
  widthLabel_ = new QLabel(gridGroup_);
  widthSlider_ = new QSlider(Qt::Horizontal, gridGroup_);
  widthSlider_->setTickPosition(QSlider::TicksAbove);
  // The range runs from 10 to the desktop width, and stays at least 10 on a zero-width desktop.
  widthSlider_->setRange(10, std::max(10, w));
  widthSlider_->setValue(100);
  widthSlider_->setPageStep(100);
  widthRow->addWidget(widthLabel_);
  widthRow->addWidget(widthSlider_);
  grid->addLayout(widthRow);

  auto* heightRow = new QHBoxLayout;
  heightLabel_ = new QLabel(gridGroup_);
  heightSlider_ = new QSlider(Qt::Horizontal, gridGroup_);
  heightSlider_->setTickPosition(QSlider::TicksAbove);
  heightSlider_->setRange(10, std::max(10, h));
  heightSlider_->setValue(100);
  // The page step below scales width's 100 by height over width: a 1920 by 1080 desktop gives 1080
  // * 100 / 1920 = 56.
  heightSlider_->setSingleStep(10);
  // A desktop without width (no screen) counts as one pixel wide.
  heightSlider_->setPageStep(h * 100 / std::max(1, w));
  heightRow->addWidget(heightLabel_);
  heightRow->addWidget(heightSlider_);
  grid->addLayout(heightRow);

  auto* colorRow = new QHBoxLayout;
  gridColorButton_ = new QPushButton(gridGroup_);
  alphaCombo_ = new QComboBox(gridGroup_);
  // Ten items, 100 % to 10 %, so an item's index is the index alphaOfIndex takes.
  for (int percent = 100; percent >= 10; percent -= 10)
    alphaCombo_->addItem(QStringLiteral("%1 %").arg(percent));
  colorRow->addWidget(gridColorButton_);
  colorRow->addWidget(alphaCombo_);
  grid->addLayout(colorRow);

  auto* lineRow = new QHBoxLayout;
  solidButton_ = new QRadioButton(gridGroup_);
  dotButton_ = new QRadioButton(gridGroup_);
  lineRow->addWidget(solidButton_);
  lineRow->addWidget(dotButton_);
  grid->addLayout(lineRow);
  main->addWidget(gridGroup_);
  main->addStretch();

  connect(colorButton_, &QPushButton::clicked, this, &AttributeLib::setPageColor);
  connect(imageButton_, &QPushButton::clicked, this, &AttributeLib::setPageImage);
  // The group's clicked fires only on user clicks, not on the setChecked call in updateFromPage.
  connect(gridGroup_, &QGroupBox::clicked, this, &AttributeLib::gridGroupCheck);
  // Grid sizes apply when a slider is released, not while it is dragged; setValue emits no
  // release, so a refresh never writes back.
  connect(widthSlider_, &QSlider::sliderReleased, this, &AttributeLib::widthGridReleased);
  connect(heightSlider_, &QSlider::sliderReleased, this, &AttributeLib::heightGridReleased);
  connect(gridColorButton_, &QPushButton::clicked, this, &AttributeLib::setGridColor);
  connect(alphaCombo_, QOverload<int>::of(&QComboBox::activated), this, &AttributeLib::gridAlphaChange);
  connect(solidButton_, &QRadioButton::clicked, this, &AttributeLib::solidLine);
  connect(dotButton_, &QRadioButton::clicked, this, &AttributeLib::dotLine);
  retranslate();
}

// Null when no board view is found or it has no current page; every action below checks this.
PageScene* AttributeLib::page() const {
  GraphicsView* view = boardViewOf(this);
  return view ? view->currentPage() : nullptr;
}

void AttributeLib::retranslate() {
  backgroundGroup_->setTitle(translateText(551, QStringLiteral("Page Background")));
  colorButton_->setText(translateText(552, QStringLiteral("Color")));
  imageButton_->setText(translateText(553, QStringLiteral("Image")));
  gridGroup_->setTitle(translateText(554, QStringLiteral("Page Grid")));
  widthLabel_->setText(translateText(555, QStringLiteral("Width")));
  heightLabel_->setText(translateText(556, QStringLiteral("Height")));
  gridColorButton_->setText(translateText(557, QStringLiteral("Grid Color")));
  solidButton_->setText(translateText(558, QStringLiteral("Solid Line")));
  dotButton_->setText(translateText(559, QStringLiteral("Dot Line")));
  update();
}

// A cancelled dialog changes nothing: the page keeps its colour and picture.
void AttributeLib::setPageColor() {
  // The dialog starts from white, not from the page's current colour.
  const auto color = prompts().color(nullptr, Qt::white, QString());
  PageScene* page = this->page();
  if (!color || !color->isValid() || !page) return;
  page->setPageColor(*color);
  colorButton_->setIcon(colorIcon(*color, kIconSize.width(), kIconSize.height()));
}

void AttributeLib::setPageImage() {
  const auto file = prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")), pictureFolder(),
                                       QStringLiteral("images(*.jpg;*.png;*.bmp;)"));
  // An empty or missing path ends the action here.
  if (!file || file->isEmpty() || !QFileInfo::exists(*file)) return;
  // A picture that does not read leaves the page as it was.
  const QPixmap picture = QPixmap::fromImage(loadPictureFile(*file));
  PageScene* page = this->page();
  if (picture.isNull() || !page) return;
  page->setBackgroundImage(picture);
  // The folder is the path before the last '/', such as /a/b for /a/b/c.png, and becomes the start
  // of the next dialog in any panel.
  setPictureFolder(file->left(file->lastIndexOf(QLatin1Char('/'))));
}

void AttributeLib::setGridColor() {
  const auto color = prompts().color(nullptr, Qt::white, QString());
  // The icon follows the chosen colour even when there is no page to apply it to.
  if (!color || !color->isValid()) return;
  gridColorButton_->setIcon(colorIcon(*color, kIconSize.width(), kIconSize.height()));
  PageScene* page = this->page();
  if (!page) return;
  QPen pen = page->gridPen();
  QColor c = *color;
  // Only the colour's RGB is taken: the pen keeps its alpha, so the opacity set by the combo
  // survives.
  c.setAlpha(pen.color().alpha());
  pen.setColor(c);
  page->setGridPen(pen);
}

void AttributeLib::gridAlphaChange(int index) {
  PageScene* page = this->page();
  // Only the ten combo indices are accepted.
  if (!page || index < 0 || index > 9) return;
  QPen pen = page->gridPen();
  QColor c = pen.color();
  c.setAlpha(alphaOfIndex(index));
  pen.setColor(c);
  page->setGridPen(pen);
}

void AttributeLib::setPenStyle(Qt::PenStyle style) {
  PageScene* page = this->page();
  if (!page) return;
  QPen pen = page->gridPen();
  pen.setStyle(style);
  page->setGridPen(pen);
}

// The checked argument is ignored, so any click sets the style.
void AttributeLib::solidLine(bool) { setPenStyle(Qt::SolidLine); }

void AttributeLib::dotLine(bool) { setPenStyle(Qt::DotLine); }

void AttributeLib::gridGroupCheck(bool on) {
  (void)on;
  // Reads the group's state rather than the argument.
  if (PageScene* page = this->page()) page->setGridVisible(gridGroup_->isChecked());
}

void AttributeLib::widthGridReleased() {
  if (PageScene* page = this->page()) page->setGridWidth(double(widthSlider_->value()));
}

void AttributeLib::heightGridReleased() {
  if (PageScene* page = this->page()) page->setGridHeight(double(heightSlider_->value()));
}

// The controls are set by code here, and since the connected signals are clicked, released and
// activated, none of this writes back to the page.
void AttributeLib::updateFromPage() {
  PageScene* page = this->page();
  if (!page) return;
  colorButton_->setIcon(colorIcon(page->pageColor(), kIconSize.width(), kIconSize.height()));
  const QPen pen = page->gridPen();
  gridColorButton_->setIcon(colorIcon(pen.color(), kIconSize.width(), kIconSize.height()));
  // A pen style other than solid or dot leaves both radio buttons as they were.
  if (pen.style() == Qt::SolidLine) solidButton_->setChecked(true);
  else if (pen.style() == Qt::DotLine) dotButton_->setChecked(true);
  gridGroup_->setChecked(page->isGridVisible());
  // Grid sizes are truncated to whole slider steps, so 25.7 shows as 25.
  widthSlider_->setValue(int(page->gridWidth()));
  heightSlider_->setValue(int(page->gridHeight()));
  const int index = indexOfAlpha(pen.color().alpha());
  // An alpha that is not one of the ten combo values leaves the combo as it was.
  if (index >= 0) alphaCombo_->setCurrentIndex(index);
}

void AttributeLib::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshing on each show picks up a page changed while the panel was hidden.
  updateFromPage();
}
