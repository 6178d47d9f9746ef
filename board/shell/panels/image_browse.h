// The picture browser: a folder tree of the file system and the pictures of
// the chosen folder as an icon grid. OK hands the one selected picture on;
// a picture also drags from the grid onto a page. Built once, kept hidden
// between uses.
#pragma once

#include "board/objects/common/base_dialog.h"

class ListWidgetEx;
class QDirModel;
class QModelIndex;
class QPushButton;
class QTreeView;

class ImageBrowse : public BaseDialog {
  Q_OBJECT
 public:
  explicit ImageBrowse(QWidget* parent = nullptr);
  ~ImageBrowse() override;

  // Fills the grid with the folder's pictures.
  void showFolder(const QString& folder);

  QTreeView* folderTree() const { return tree_; }
  ListWidgetEx* grid() const { return grid_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  QDirModel* folderModel() const { return model_; }

  // Every show, also of the browser already up, raises and activates it and
  // gives its folder tree the keyboard.
  void setVisible(bool visible) override;

  // The button texts again (after a language change).
  void retranslate() override;

 signals:
  void insertImage(QString path);

 public slots:
  void clickedOK();
  void clickedCansel();
  void treeExpanded(const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QDirModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
  ListWidgetEx* grid_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};
