// The resource library tab of the side dock: a root folder chosen in a combo
// box (the program's material folders, the home folder, the whole file
// system, or folders the user adds), its folder tree, and an icon list of the
// files of the folder activated in the tree. Files drag out onto a page or
// open on a double click.
#pragma once

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class ListWidgetEx;
class QComboBox;
class QDirModel;
class QListWidgetItem;
class QModelIndex;
class QPushButton;
class QTreeView;

class ResourcesLib : public QWidget {
  Q_OBJECT
 public:
  explicit ResourcesLib(QWidget* parent = nullptr);
  ~ResourcesLib() override;

  // The built-in roots for the current language, in combo order.
  static QStringList builtInRoots();

  void setRootFolder(int index);
  void listFiles(const QString& folder);
  void retranslate();

  QComboBox* rootCombo() const { return combo_; }
  QTreeView* folderTree() const { return tree_; }
  ListWidgetEx* iconList() const { return list_; }
  QDirModel* folderModel() const { return model_; }
  const QStringList& roots() const { return roots_; }

 public slots:
  void comboxChange(int index);
  void addDir();
  void deleteDir();
  void treeExpanded(const QModelIndex& index);
  void itemDoubleClicked(QListWidgetItem* item);

 private:
  QComboBox* combo_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QDirModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  ListWidgetEx* list_ = nullptr;
  QStringList roots_;
};
