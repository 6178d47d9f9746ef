// QupConfig: the toolbar function chooser. Two icon grids, the offered
// functions and the selected ones (at most 20); a press on an item moves it
// to the other grid. OK stores both id lists in "qup_config.ini" beside the
// configuration file, which the presentation overlay reads for its
// customisable toolbar. Cancel and the close box store nothing.
//
// Ids stay in the lists as they were stored, even those the function
// catalogue lacks: they show nothing but are written back on OK.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QListWidget>

#include "board/objects/common/base_dialog.h"
#include "board/objects/config_files.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

// A list widget that reports presses: after its own handling (which makes
// the pressed item current) it emits mousePress with its current item, if any.
class DropListWidget : public QListWidget {
  Q_OBJECT
 public:
  explicit DropListWidget(QWidget* parent = nullptr);

 signals:
  void mousePress(DropListWidget* list, QListWidgetItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class QupConfig : public BaseDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxSelected = 20;
  static const char* const kDefaultCatalogue;

  // `catalogue`: the function list (tests point it elsewhere).
  explicit QupConfig(QWidget* parent = nullptr, const QString& catalogue = QString::fromLatin1(kDefaultCatalogue));

  void loadFunctions();
  void saveFunctions();

  QStringList offeredIds() const { return allIds_; }
  QStringList selectedIds() const { return selectedIds_; }
  DropListWidget* offeredList() const { return allList_; }
  DropListWidget* selectedList() const { return selectedList_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 public slots:
  void clickedOK();
  void clickedCancel();
  void mousePress(DropListWidget* list, QListWidgetItem* item);

 protected:
  void retranslate() override;

 private:
  DropListWidget* makeGrid(int minimumHeight);

  QString catalogue_;
  QVBoxLayout* layout_ = nullptr;
  QLabel* allLabel_ = nullptr;
  DropListWidget* allList_ = nullptr;
  QStringList allIds_;
  QLabel* selectedLabel_ = nullptr;
  DropListWidget* selectedList_ = nullptr;
  QStringList selectedIds_;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* okButton_ = nullptr;
};
