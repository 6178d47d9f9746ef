/*
 * Lets the user move toolbar function ids between an offered grid and a selected grid, then stores
 * both lists. The id lists come from qupOfferedIds and qupSelectedIds, and an id shows as an item
 * only when the XML catalogue names it, with the catalogue's caption and icon. A press in either
 * grid reaches mousePress, which moves the item and its id to the other side. allIds_ and
 * selectedIds_ are what OK writes; the grids only show them.
 */
#include "board/shell/dialogs/qup_config.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSettings>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "board/objects/common/language.h"
#include "board/objects/config_files.h"
#include "board/resources/board_resources.h"
#include "platform/prompts/prompts.h"

namespace {

const QString kAllKey = QStringLiteral("QupConfig/All");
const QString kSelectedKey = QStringLiteral("QupConfig/QupSelected");
// The catalogue is ours, but a damaged one must not hold up the dialog.
constexpr qint64 kMaxCatalogueBytes = 1 << 20;

// The icon is a file name that fillGrid appends to ":/UI/Icon/".
struct Function {
  QString caption;
  QString icon;
};

// The first action of each id, in file order; empty when the file is missing
// or is not a function catalogue.
QHash<int, Function> readCatalogue(const QString& path) {
  // Only direct children of a <functions> root are read. A child counts only when it is an
  // <action> with a numeric id, and a later action with the same id is ignored. Any XML error
  // empties the result, even after good actions were read.
  QHash<int, Function> functions;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCatalogueBytes) return functions;
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("functions")) return {};
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("action")) {
      const QXmlStreamAttributes a = xml.attributes();
      bool ok = false;
      const int id = a.value(QLatin1String("id")).toInt(&ok);
      if (ok && !functions.contains(id))
        functions.insert(id, {a.value(QLatin1String("caption")).toString(), a.value(QLatin1String("icon")).toString()});
    }
    // Reads to the end of the current child, so the next readNextStartElement moves to its sibling
    // rather than into its children.
    xml.skipCurrentElement();
  }
  if (xml.hasError()) return {};
  return functions;
}

// Ids are trimmed before parsing, so " 79" finds 79. An id that is not a number, or that is not in
// the catalogue, gets no item but stays in the id list. The id is kept in Qt::UserRole for
// mousePress to read.
void fillGrid(QListWidget* grid, const QStringList& ids, const QHash<int, Function>& catalogue) {
  for (const QString& text : ids) {
    bool ok = false;
    const int id = text.trimmed().toInt(&ok);
    const auto f = catalogue.constFind(id);
    if (!ok || f == catalogue.constEnd()) continue;
    auto* item = new QListWidgetItem(QIcon(QStringLiteral(":/UI/Icon/") + f->icon), translateText(id, f->caption));
    item->setData(Qt::UserRole, id);
    grid->addItem(item);
  }
}

// Removes the first entry that names `id`, however it was written ("079").
void removeId(QStringList& ids, int id) {
  for (int i = 0; i < ids.size(); ++i) {
    bool ok = false;
    // ok is needed as well: toInt returns 0 for text that is not a number, which would otherwise
    // match id 0.
    if (ids[i].trimmed().toInt(&ok) == id && ok) {
      ids.removeAt(i);
      return;
    }
  }
}

}  // namespace

const char* const QupConfig::kDefaultCatalogue = ":/UI/qup_config.xml";

DropListWidget::DropListWidget(QWidget* parent) : QListWidget(parent) {}

// The base handler runs first so that currentItem() is the item just pressed.
void DropListWidget::mousePressEvent(QMouseEvent* event) {
  QListWidget::mousePressEvent(event);
  if (QListWidgetItem* item = currentItem()) emit mousePress(this, item);
}

QupConfig::QupConfig(QWidget* parent, const QString& catalogue) : BaseDialog(parent), catalogue_(catalogue) {
  initBoardResources();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  layout_ = new QVBoxLayout(this);
  layout_->addSpacing(20);
  layout_->setContentsMargins(40, 30, 40, 20);
  layout_->setSpacing(20);

  allLabel_ = new QLabel(this);
  layout_->addWidget(allLabel_, 0, Qt::AlignLeft);
  allList_ = makeGrid(180);
  layout_->addWidget(allList_);
  selectedLabel_ = new QLabel(this);
  layout_->addWidget(selectedLabel_, 0, Qt::AlignLeft);
  selectedList_ = makeGrid(110);
  layout_->addWidget(selectedList_);

  auto* buttons = new QHBoxLayout;
  cancelButton_ = new QPushButton(this);
  okButton_ = new QPushButton(this);
  buttons->addWidget(cancelButton_);
  buttons->addWidget(okButton_);
  layout_->addLayout(buttons);
  connect(cancelButton_, &QPushButton::clicked, this, &QupConfig::clickedCancel);
  connect(okButton_, &QPushButton::clicked, this, &QupConfig::clickedOK);
  retranslate();
  loadFunctions();
}

// Each cell is 82 by 84 pixels around a 64-pixel icon, in a grid at least 700 pixels wide.
DropListWidget* QupConfig::makeGrid(int minimumHeight) {
  auto* grid = new DropListWidget(this);
  grid->setMinimumHeight(minimumHeight);
  grid->setMinimumWidth(700);
  grid->setViewMode(QListView::IconMode);
  grid->setIconSize(QSize(64, 64));
  grid->setGridSize(QSize(82, 84));
  // Items stay in their cells: a drag would only shuffle the view, never the lists.
  grid->setMovement(QListView::Static);
  grid->setResizeMode(QListView::Adjust);
  connect(grid, &DropListWidget::mousePress, this, &QupConfig::mousePress);
  return grid;
}

void QupConfig::retranslate() {
  allLabel_->setText(translateText(620, QStringLiteral("All Functions")));
  selectedLabel_->setText(translateText(621, QStringLiteral("Selected Functions")));
  cancelButton_->setText(translateText(533, QStringLiteral("Cancel")));
  okButton_->setText(translateText(530, QStringLiteral("OK")));
}

// Both grids are cleared before refilling, so a second call does not duplicate items. The
// catalogue is read once and serves both grids.
void QupConfig::loadFunctions() {
  allIds_ = qupOfferedIds();
  selectedIds_ = qupSelectedIds();
  allList_->clear();
  selectedList_->clear();
  const QHash<int, Function> catalogue = readCatalogue(catalogue_);
  fillGrid(allList_, allIds_, catalogue);
  fillGrid(selectedList_, selectedIds_, catalogue);
}

// Each list is joined with commas, for example {"3", "79"} becomes "3,79". Ids the catalogue lacks
// are written back as well. sync() writes the file now rather than when the settings object is
// destroyed.
void QupConfig::saveFunctions() {
  QSettings settings(qupConfigPath(), QSettings::IniFormat);
  settings.setValue(kAllKey, allIds_.join(QLatin1Char(',')));
  settings.setValue(kSelectedKey, selectedIds_.join(QLatin1Char(',')));
  settings.sync();
}

// Saves before accept(), so a caller that reads the file after the run sees the new lists.
void QupConfig::clickedOK() {
  saveFunctions();
  accept();
}

void QupConfig::clickedCancel() { close(); }

// Ignores items that do not belong to the list that reported them, and lists other than the two
// grids. The limit applies only to moves into the selected grid: with 20 ids selected, a press in
// the offered grid only shows a message. Moves back are always allowed.
void QupConfig::mousePress(DropListWidget* list, QListWidgetItem* item) {
  if (!item || item->listWidget() != list) return;
  const bool fromOffered = list == allList_;
  if (!fromOffered && list != selectedList_) return;
  if (fromOffered && selectedIds_.size() >= kMaxSelected) {
    prompts().information(nullptr, fixedText(QStringLiteral("ZEVBoard")),
                          translateText(622, QStringLiteral("Can only choose up to 20")));
    return;
  }
  DropListWidget* to = fromOffered ? selectedList_ : allList_;
  QStringList& fromIds = fromOffered ? allIds_ : selectedIds_;
  QStringList& toIds = fromOffered ? selectedIds_ : allIds_;
  const int id = item->data(Qt::UserRole).toInt();
  // The clone is added before the original is taken out and deleted. The id goes in as plain
  // decimal, so a stored "079" arrives as "79".
  to->addItem(item->clone());
  toIds.append(QString::number(id));
  delete list->takeItem(list->row(item));
  removeId(fromIds, id);
}
