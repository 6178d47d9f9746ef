/*
 * Backs the resource library tab with a combo box whose entries match roots_ index for index, a
 * QDirModel tree rooted at the chosen root, and an icon list that listFiles fills from the folder
 * activated in the tree. The built-in roots come first, in the order of kRootTexts. addDir appends
 * to both lists and deleteDir removes the same index from both, which keeps them aligned. A double
 * click hands the stored path to the board view.
 */
#include "board/shell/panels/resources_lib.h"

#include <QtCore/QDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

// QDirModel is deprecated; the warnings stay off until QT_WARNING_POP at the end.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QtWidgets/QDirModel>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/panel_util.h"
#include "board/shell/view/graphics_view.h"
#include "platform/prompts/prompts.h"

namespace {

// The box pictures are read into: a 120 x 60 picture becomes 64 x 32.
constexpr QSize kIconSize(64, 64);

struct RootText {
  int id;
  const char* text;
};
// In the order of builtInRoots.
const RootText kRootTexts[] = {
    {553, "Image"}, {560, "Media File"}, {561, "Tool"}, {562, "My Docment"}, {563, "My Computer"},
};

}  // namespace

// Every language but Chinese uses the English material.
QStringList ResourcesLib::builtInRoots() {
  const QString language = currentLanguage() == ZEV_CHINESE_LANGUAGE ? QStringLiteral("Chinese")
                                                                     : QStringLiteral("English");
  const QString base = appDirPath() + QStringLiteral("/Resourse/") + language + QLatin1Char('/');
  // The whole file system stands for the list of drives: the top of the model.
  return {base + QStringLiteral("Images"), base + QStringLiteral("Media"), base + QStringLiteral("Tools"),
          QDir::homePath(), QString()};
}

ResourcesLib::ResourcesLib(QWidget* parent) : QWidget(parent) {
  auto* main = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  combo_ = new QComboBox(this);
  addButton_ = new QPushButton(this);
  addButton_->setIcon(QIcon(QStringLiteral(":/UI/Icon/add.png")));
  addButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  deleteButton_ = new QPushButton(this);
  deleteButton_->setIcon(QIcon(QStringLiteral(":/UI/Icon/delete.png")));
  deleteButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  top->addWidget(combo_);
  top->addWidget(addButton_);
  top->addWidget(deleteButton_);
  main->addLayout(top);

  model_ = new QDirModel(this);
  // The tree holds folders only; files show in the icon list.
  model_->setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  tree_ = new QTreeView(splitter);
  tree_->setHeaderHidden(true);
  tree_->setAnimated(true);
  tree_->setMinimumHeight(100);
  list_ = new ListWidgetEx(splitter);
  list_->setMinimumHeight(100);
  list_->setDragEnabled(true);
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(kIconSize);
  list_->setGridSize(QSize(96, 84));
  list_->setSpacing(10);
  splitter->addWidget(tree_);
  splitter->addWidget(list_);
  main->addWidget(splitter);

  roots_ = builtInRoots();
  // Five texts for the five roots, in the same order.
  for (const RootText& r : kRootTexts) combo_->addItem(translateText(r.id, QString::fromLatin1(r.text)));

  // activated fires only on a user's pick, so code that calls setCurrentIndex must call
  // setRootFolder itself, as addDir does.
  connect(combo_, QOverload<int>::of(&QComboBox::activated), this, &ResourcesLib::comboxChange);
  connect(addButton_, &QPushButton::clicked, this, &ResourcesLib::addDir);
  connect(deleteButton_, &QPushButton::clicked, this, &ResourcesLib::deleteDir);
  // Activating a folder in the tree lists its files; expanding a folder does not.
  connect(tree_, &QTreeView::activated, this, &ResourcesLib::treeExpanded);
  connect(list_, &QListWidget::itemDoubleClicked, this, &ResourcesLib::itemDoubleClicked);
  retranslate();
  combo_->setCurrentIndex(0);
  // The list starts empty, and only the tree gets rooted.
  setRootFolder(0);
}

ResourcesLib::~ResourcesLib() = default;

void ResourcesLib::retranslate() {
  addButton_->setToolTip(translateText(604, QStringLiteral("Add")));
  deleteButton_->setToolTip(translateText(605, QStringLiteral("Delete")));
  update();
}

void ResourcesLib::comboxChange(int index) { setRootFolder(index); }

void ResourcesLib::setRootFolder(int index) {
  // Also covers -1, the index of an empty combo.
  if (index < 0 || index >= roots_.size()) return;
  tree_->setModel(model_);
  // A missing folder gives an invalid index: the top of the model.
  tree_->setRootIndex(roots_.at(index).isEmpty() ? QModelIndex() : model_->index(roots_.at(index)));
  tree_->setAnimated(true);
  // Leaves only the name column of the model's four.
  for (int column : {1, 2, 3}) tree_->hideColumn(column);
}

void ResourcesLib::treeExpanded(const QModelIndex& index) { listFiles(model_->filePath(index)); }

void ResourcesLib::listFiles(const QString& folder) {
  // Sorted case-insensitively: a.JPG, B.doc, b.png.
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  // Cleared even when the folder has no files or cannot be read.
  list_->clear();
  for (const QString& name : names) {
    // Needed for roots such as "/", which already end in a slash.
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    // Lowercased first, so .WMF is dropped too.
    if (suffixOf(name).toLower() == QLatin1String(".wmf")) continue;
    // Only image files are read at icon size; a failed read falls back to the file type's icon.
    QIcon icon = isImageFile(path) ? pictureIcon(path, kIconSize) : QIcon();
    if (icon.isNull()) icon = fileIcon(path);
    auto* item = new QListWidgetItem(icon, name);
    item->setData(Qt::UserRole, path);
    list_->addItem(item);
  }
}

void ResourcesLib::addDir() {
  // No value means the dialog was cancelled.
  const auto folder = prompts().folder(nullptr, QString(), QString());
  if (!folder || folder->isEmpty()) return;
  roots_.append(*folder);
  QString name = *folder;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Only the last path segment shows, after backslashes are turned into slashes; "/" gives an
  // empty entry.
  combo_->addItem(name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
  combo_->setCurrentIndex(combo_->count() - 1);
  setRootFolder(combo_->count() - 1);
}

void ResourcesLib::deleteDir() {
  if (roots_.isEmpty()) return;
  const int index = combo_->currentIndex();
  if (index < 0 || index >= roots_.size()) return;
  // removeItem moves the combo's current index to a neighbouring entry, which is then the root
  // shown.
  combo_->removeItem(index);
  roots_.removeAt(index);
  // The tree keeps its last root; only the list is cleared.
  if (roots_.isEmpty()) {
    list_->clear();
    return;
  }
  setRootFolder(combo_->currentIndex());
}

// The view's own road for linked files: a file that could run code is
// refused, a presentation goes to the overlay (its hook lives in the view's
// peers), anything else to the desktop's program with the path as its one
// argument. A vanished file is ignored there.
void ResourcesLib::itemDoubleClicked(QListWidgetItem* item) {
  if (!item) return;
  const QString path = item->data(Qt::UserRole).toString();
  // Without a board view among the ancestors, nothing opens.
  if (GraphicsView* view = boardViewOf(this)) view->openFile(path);
}

QT_WARNING_POP
