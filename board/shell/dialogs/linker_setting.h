// LinkerSetting: the dialog in which the user sets one object's link: a web
// address, a file, or another page of the document (shown as thumbnails),
// and whether the link icon or a double click opens it. Built for one modal
// run with the board view as parent; the caller reads linkerType, linker and
// linkerTrigger after an accepted run. The dialog owns its thumbnail entries;
// the list widget owns their items; the pages stay the view's.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "board/objects/common/base_dialog.h"
#include "board/shell/view/view_peers.h"

class GraphicsView;
class PageScene;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

// One page of the document in the page list: its item and the page it shows.
struct PageThumb {
  QListWidgetItem* item = nullptr;
  PageScene* page = nullptr;
};

class LinkerSetting : public BaseDialog {
  Q_OBJECT
 public:
  explicit LinkerSetting(GraphicsView* view);
  ~LinkerSetting() override;

  // Fills the dialog from an object's link (LinkerType, target, LinkerTrigger).
  void setLinkerSetting(int linkerType, const QString& linker, int linkerTrigger);
  // 1 web, 2 file, 3 page, after the first checked group; 0 with none.
  int linkerType() const;
  // The address, the path, or the chosen page's id in decimal; "" otherwise.
  QString linker() const;
  // 0 the link icon, 1 a double click on the object.
  int linkerTrigger() const;

  // The page list again from the view's pages, each rendered anew.
  void loadPages();
  void clearPages();
  const QList<PageThumb>& pageThumbs() const { return thumbs_; }

  // Thumbnail width for a height of 100: the desktop's aspect ratio.
  static int thumbWidth();

  QGroupBox* webGroup() const { return webGroup_; }
  QGroupBox* fileGroup() const { return fileGroup_; }
  QGroupBox* pageGroup() const { return pageGroup_; }
  QLineEdit* webEdit() const { return webEdit_; }
  QLineEdit* fileEdit() const { return fileEdit_; }
  QListWidget* pageList() const { return pageList_; }
  QPushButton* testButton() const { return testButton_; }
  QPushButton* browseButton() const { return browseButton_; }
  QRadioButton* iconTrigger() const { return iconTrigger_; }
  QRadioButton* doubleClickTrigger() const { return doubleClickTrigger_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  void webLinkerTest();
  void fileBrowse();
  void clickedOK();
  void clickedCancel();
  void webGroupCheck(bool checked);
  void fileGroupCheck(bool checked);
  void pageGroupCheck(bool checked);

 protected:
  void retranslate() override;

 private:
  void build();
  // A click on one group box turns the other two off, whatever it did to itself.
  void onlyGroup(QGroupBox* kept);

  GraphicsView* view_;
  QList<PageThumb> thumbs_;

  QGroupBox* webGroup_ = nullptr;
  QLineEdit* webEdit_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QGroupBox* fileGroup_ = nullptr;
  QLineEdit* fileEdit_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QGroupBox* pageGroup_ = nullptr;
  QListWidget* pageList_ = nullptr;
  QRadioButton* iconTrigger_ = nullptr;
  QRadioButton* doubleClickTrigger_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
};

// The view's link editor (ViewPeers::editLink): the dialog over `view`,
// filled with `link`, run modally; an accepted run's choice goes into `link`.
bool editLinkInDialog(GraphicsView* view, LinkChoice& link);
