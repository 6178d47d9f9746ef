/*
 * Builds and runs the link editor for one object. Three checkable group boxes hold the three kinds
 * of target (a typed web address, a chosen file, a page thumbnail), and two radio buttons hold the
 * trigger. setLinkerSetting fills the controls from a stored link. A user click on one group
 * unchecks the other two, and linkerType, linker and linkerTrigger read the choice back from the
 * first checked group. thumbs_ pairs each list item with the page it was rendered from, so a
 * selected item maps back to a page id; editLinkInDialog ties the steps together for one modal
 * run.
 */
#include "board/shell/dialogs/linker_setting.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <algorithm>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/shell/view/graphics_view.h"
#include "platform/opener/desktop_opener.h"
#include "platform/prompts/prompts.h"

namespace {

const QString kBoxTitle = QStringLiteral("ZEVBoard");
constexpr int kThumbHeight = 100;

}  // namespace

// Keeps the desktop's aspect ratio at a height of 100 with integer division: a 1920 by 1080
// desktop gives 1920 * 100 / 1080 = 177.
int LinkerSetting::thumbWidth() {
  // A desktop without height (no screen yet) counts as 1 pixel high.
  return desktopWidth() * kThumbHeight / std::max(1, desktopHeight());
}

// The view is both the parent and the source of pages. build must run before retranslate, which
// sets texts on the widgets build creates. The height is fixed at 440. The minimum width leaves
// room for two thumbnails plus 80 pixels: 177 * 2 + 80 = 434 on a 1920 by 1080 desktop.
LinkerSetting::LinkerSetting(GraphicsView* view) : BaseDialog(view), view_(view) {
  initBoardResources();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setMinimumHeight(440);
  setMaximumHeight(440);
  setMinimumWidth(thumbWidth() * 2 + 80);
  build();
  retranslate();
}

LinkerSetting::~LinkerSetting() { clearPages(); }

// Sets the defaults that setLinkerSetting keeps for an unknown type or trigger: the web group is
// checked, the other two groups are unchecked, and the icon trigger is chosen.
void LinkerSetting::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(20);
  layout->addSpacing(20);
  layout->setContentsMargins(30, 20, 30, 20);

  webGroup_ = new QGroupBox(this);
  webGroup_->setCheckable(true);
  webGroup_->setChecked(true);
  webEdit_ = new QLineEdit(webGroup_);
  testButton_ = new QPushButton(webGroup_);
  auto* webRow = new QHBoxLayout(webGroup_);
  webRow->addWidget(webEdit_);
  webRow->addWidget(testButton_);
  layout->addWidget(webGroup_);

  fileGroup_ = new QGroupBox(this);
  fileGroup_->setCheckable(true);
  fileGroup_->setChecked(false);
  fileEdit_ = new QLineEdit(fileGroup_);
  fileEdit_->setReadOnly(true);
  browseButton_ = new QPushButton(QIcon(QStringLiteral(":/UI/editIcon/open.png")), QString(), fileGroup_);
  auto* fileRow = new QHBoxLayout(fileGroup_);
  fileRow->addWidget(fileEdit_);
  fileRow->addWidget(browseButton_);
  layout->addWidget(fileGroup_);

  pageGroup_ = new QGroupBox(this);
  pageGroup_->setCheckable(true);
  pageGroup_->setChecked(false);
  pageList_ = new QListWidget(pageGroup_);
  pageList_->setDragEnabled(false);
  pageList_->setViewMode(QListView::IconMode);
  pageList_->setMovement(QListView::Static);
  pageList_->setResizeMode(QListView::Adjust);
  pageList_->setSpacing(5);
  pageList_->setIconSize(QSize(thumbWidth(), kThumbHeight));
  auto* pageRow = new QHBoxLayout(pageGroup_);
  pageRow->addWidget(pageList_);
  layout->addWidget(pageGroup_);

  auto* bottom = new QHBoxLayout;
  iconTrigger_ = new QRadioButton(this);
  iconTrigger_->setChecked(true);
  iconTrigger_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  doubleClickTrigger_ = new QRadioButton(this);
  cancelButton_ = new QPushButton(this);
  cancelButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  okButton_ = new QPushButton(this);
  okButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  bottom->addWidget(iconTrigger_);
  bottom->addWidget(doubleClickTrigger_);
  bottom->addWidget(cancelButton_);
  bottom->addWidget(okButton_);
  layout->addLayout(bottom);

  // QGroupBox::clicked comes only from the user, not from setChecked. Because of that,
  // setLinkerSetting neither runs onlyGroup nor loads pages through these slots, and its page case
  // calls loadPages itself.
  connect(webGroup_, &QGroupBox::clicked, this, &LinkerSetting::webGroupCheck);
  connect(fileGroup_, &QGroupBox::clicked, this, &LinkerSetting::fileGroupCheck);
  connect(pageGroup_, &QGroupBox::clicked, this, &LinkerSetting::pageGroupCheck);
  connect(testButton_, &QPushButton::clicked, this, &LinkerSetting::webLinkerTest);
  connect(browseButton_, &QPushButton::clicked, this, &LinkerSetting::fileBrowse);
  connect(cancelButton_, &QPushButton::clicked, this, &LinkerSetting::clickedCancel);
  connect(okButton_, &QPushButton::clicked, this, &LinkerSetting::clickedOK);
}

void LinkerSetting::retranslate() {
  setWindowTitle(translateText(578, QStringLiteral("Linker Setting")));
  webGroup_->setTitle(translateText(579, QStringLiteral("Please input web linker")));
  testButton_->setText(translateText(580, QStringLiteral("Linker Test")));
  fileGroup_->setTitle(translateText(581, QStringLiteral("Please select file")));
  browseButton_->setText(translateText(582, QStringLiteral("Browse")));
  pageGroup_->setTitle(translateText(583, QStringLiteral("Please select page")));
  iconTrigger_->setText(translateText(584, QStringLiteral("Trigger with icon")));
  doubleClickTrigger_->setText(translateText(585, QStringLiteral("Trigger with double clicked")));
  cancelButton_->setText(translateText(533, QStringLiteral("Cancel")));
  okButton_->setText(translateText(530, QStringLiteral("OK")));
}

// Each known type sets all three groups explicitly. An unknown type changes nothing. For a page
// link, the target must parse as a decimal page id. If it is not a number, or no page has that id,
// nothing is selected and linker() then returns "".
void LinkerSetting::setLinkerSetting(int linkerType, const QString& linker, int linkerTrigger) {
  switch (linkerType) {
    case 1:
      webGroup_->setChecked(true);
      fileGroup_->setChecked(false);
      pageGroup_->setChecked(false);
      webEdit_->setText(linker);
      break;
    case 2:
      webGroup_->setChecked(false);
      fileGroup_->setChecked(true);
      pageGroup_->setChecked(false);
      fileEdit_->setText(linker);
      break;
    case 3: {
      webGroup_->setChecked(false);
      fileGroup_->setChecked(false);
      pageGroup_->setChecked(true);
      loadPages();
      bool ok = false;
      const int pageId = linker.toInt(&ok);
      if (!ok) break;
      // Stops at the first thumbnail whose page has the id.
      for (const PageThumb& t : thumbs_) {
        if (t.page->pageId() != pageId) continue;
        // Current as well as selected: OK without touching the list keeps the link.
        pageList_->setCurrentItem(t.item);
        t.item->setSelected(true);
        break;
      }
      break;
    }
    default:
      break;
  }
  // Any other trigger value leaves the radio buttons as they are. Since both buttons share a
  // parent, checking one unchecks the other.
  if (linkerTrigger == 0) iconTrigger_->setChecked(true);
  else if (linkerTrigger == 1) doubleClickTrigger_->setChecked(true);
}

// Checks the groups in the same order as linker(), so both methods name the same group even if
// more than one is checked.
int LinkerSetting::linkerType() const {
  if (webGroup_->isChecked()) return 1;
  if (fileGroup_->isChecked()) return 2;
  if (pageGroup_->isChecked()) return 3;
  return 0;
}

QString LinkerSetting::linker() const {
  if (webGroup_->isChecked()) return webEdit_->text();
  if (fileGroup_->isChecked()) return fileEdit_->text();
  if (!pageGroup_->isChecked()) return QString();
  // The list gets a current item of its own on focus, without selecting it;
  // only a page the user sees chosen counts.
  QListWidgetItem* current = pageList_->currentItem();
  if (!current || !current->isSelected()) return QString();
  for (const PageThumb& t : thumbs_)
    if (t.item == current) return QString::number(t.page->pageId());
  return QString();
}

// Anything but the icon button counts as a double click.
int LinkerSetting::linkerTrigger() const { return iconTrigger_->isChecked() ? 0 : 1; }

// Clears first, so checking the page group again does not add the pages twice. Each page is
// rendered at thumbWidth by 100, and thumbs_ keeps the list's order. Without a view, the list
// stays empty.
void LinkerSetting::loadPages() {
  clearPages();
  if (!view_) return;
  const int width = thumbWidth();
  for (PageScene* page : view_->pages()) {
    auto* item = new QListWidgetItem(QIcon(page->renderToPixmap(width, kThumbHeight)), QString());
    pageList_->addItem(item);
    thumbs_.append({item, page});
  }
}

// thumbs_ goes first: clear() deletes the list's items, and the entries would otherwise point at
// freed items.
void LinkerSetting::clearPages() {
  thumbs_.clear();
  if (pageList_) pageList_->clear();
}

// An empty field gets the same prompt as the group title and opens nothing.
void LinkerSetting::webLinkerTest() {
  const QString address = webEdit_->text();
  if (address.isEmpty()) {
    prompts().information(this, kBoxTitle, translateText(579, QStringLiteral("Please input web linker")));
    return;
  }
  // Links travel in documents and over the network: only web and mail
  // addresses go to the desktop, never a file or a script address.
  const std::optional<QUrl> url = platform::webAddress(address);
  if (!url) {
    prompts().information(this, kBoxTitle, translateText(641, QStringLiteral("This link is not opened")));
    return;
  }
  platform::desktopOpener().open(*url);
}

// A cancelled prompt gives no path. A path that is not an existing regular file, such as a folder,
// leaves the field as it was. The field is read-only, so this and setLinkerSetting are the only
// ways to fill it.
void LinkerSetting::fileBrowse() {
  // "(*)": on Linux "*.*" would hide every name without a dot.
  const std::optional<QString> path = prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")),
                                                         QDir::homePath(), QStringLiteral("(*)"));
  if (!path) return;
  const QFileInfo file(*path);
  if (file.exists() && file.isFile()) fileEdit_->setText(*path);
}

void LinkerSetting::clickedOK() { accept(); }

// close() ends the run without Accepted, so editLinkInDialog leaves the link unchanged.
void LinkerSetting::clickedCancel() { close(); }

// The kept group keeps whatever state the click gave it. A click on the checked group therefore
// leaves no group checked, and linkerType() returns 0.
void LinkerSetting::onlyGroup(QGroupBox* kept) {
  for (QGroupBox* g : {webGroup_, fileGroup_, pageGroup_})
    if (g != kept) g->setChecked(false);
}

void LinkerSetting::webGroupCheck(bool) { onlyGroup(webGroup_); }

void LinkerSetting::fileGroupCheck(bool) { onlyGroup(fileGroup_); }

// Thumbnails are rebuilt only when the group becomes checked; unchecking it keeps the list as it
// is.
void LinkerSetting::pageGroupCheck(bool checked) {
  onlyGroup(pageGroup_);
  if (checked) loadPages();
}

// The dialog lives on the stack for this one run. A rejected run returns false and leaves `link`
// untouched. An accepted run replaces all three fields, so a page group with nothing selected
// stores type 3 with an empty target.
bool editLinkInDialog(GraphicsView* view, LinkChoice& link) {
  LinkerSetting dialog(view);
  dialog.setLinkerSetting(link.type, link.target, link.trigger);
  if (prompts().exec(&dialog) != QDialog::Accepted) return false;
  link = {dialog.linkerType(), dialog.linker(), dialog.linkerTrigger()};
  return true;
}
