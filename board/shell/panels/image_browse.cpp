#include "board/shell/panels/image_browse.h"

#include <QtCore/QDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QtWidgets/QDirModel>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/panel_util.h"

namespace {
constexpr QSize kIconSize(64, 64);
}

ImageBrowse::ImageBrowse(QWidget* parent) : BaseDialog(parent) {
  model_ = new QDirModel(this);
  model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);

  auto* main = new QVBoxLayout(this);
  main->addSpacing(kDragBandHeight);
  auto* row = new QHBoxLayout;
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  tree_->setFixedWidth(200);
  tree_->setMinimumHeight(100);
  tree_->setHeaderHidden(true);
  tree_->setAnimated(true);
  // The top of the model: the file system root stands for the drives.
  tree_->setRootIndex(model_->index(QString()));
  for (int column : {1, 2, 3}) tree_->hideColumn(column);
  grid_ = new ListWidgetEx(this);
  grid_->setMinimumHeight(100);
  grid_->setDragEnabled(true);
  // Several pictures may be selected (and dragged); OK takes exactly one.
  grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid_->setViewMode(QListView::IconMode);
  grid_->setIconSize(kIconSize);
  grid_->setGridSize(QSize(82, 84));
  row->addWidget(tree_);
  row->addWidget(grid_);
  main->addLayout(row);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cancelButton_ = new QPushButton(this);
  okButton_ = new QPushButton(this);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  main->addLayout(buttons);

  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  resize(580, 450);

  connect(okButton_, &QPushButton::clicked, this, &ImageBrowse::clickedOK);
  connect(cancelButton_, &QPushButton::clicked, this, &ImageBrowse::clickedCansel);
  connect(tree_, &QTreeView::activated, this, &ImageBrowse::treeExpanded);
  tree_->installEventFilter(this);
  retranslate();
}

ImageBrowse::~ImageBrowse() = default;

void ImageBrowse::retranslate() {
  cancelButton_->setText(translateText(533, QStringLiteral("Cancel")));
  okButton_->setText(translateText(530, QStringLiteral("OK")));
  update();
}

void ImageBrowse::showFolder(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  grid_->clear();
  for (const QString& name : names) {
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    if (!isImageFile(path)) continue;
    auto* item = new QListWidgetItem(pictureIcon(path, kIconSize), name);
    item->setData(Qt::UserRole, path);
    grid_->addItem(item);
  }
}

void ImageBrowse::treeExpanded(const QModelIndex& index) { showFolder(model_->filePath(index)); }

bool ImageBrowse::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a folder shows it, as a double click does. Left to the tree,
  // the key would go on to the dialog's default button, Cancel (its first
  // auto-default button), which closes the dialog.
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (tree_->currentIndex().isValid()) emit tree_->activated(tree_->currentIndex());
      return true;
    }
  }
  return BaseDialog::eventFilter(watched, event);
}

void ImageBrowse::setVisible(bool visible) {
  BaseDialog::setVisible(visible);
  if (!visible) return;
  // A window manager neither activates a frameless splash window when it
  // maps nor raises one already up under the board: asked to, it does both,
  // and the folder tree takes the keyboard.
  activateWindow();
  raise();
  tree_->setFocus();
}

void ImageBrowse::clickedOK() {
  hide();
  const QList<QListWidgetItem*> chosen = grid_->selectedItems();
  if (chosen.size() == 1) emit insertImage(chosen.first()->data(Qt::UserRole).toString());
}

void ImageBrowse::clickedCansel() { hide(); }

QT_WARNING_POP
