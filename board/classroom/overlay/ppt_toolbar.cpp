/*
 * Builds the overlay's toolbar from the customisable selection, looking each selected id up in an
 * XML function catalogue. Fixed colour and width menus and a close button are appended after it.
 * Clicks on plain buttons and on menu entries both pass through slotActionClicked and leave as
 * actionClicked. Mouse handling on the widget itself drags it, and a short click on the logo
 * toggles between the full width and the collapsed width, reporting which through iconClicked.
 */
#include "board/classroom/overlay/ppt_toolbar.h"

#include <QtCore/QFile>
#include <QtCore/QLineF>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/objects/config_files.h"
#include "board/resources/board_resources.h"

namespace {

// The catalogue is ours, but a damaged one must not hold up the toolbar.
constexpr qint64 kMaxCatalogueBytes = 1 << 20;
// Each selected function gets this much width, on top of a fixed allowance for the logo and the
// fixed buttons.
constexpr int kButtonWidth = 40;
// Pointer travel, in parent pixels, below which a release on the logo counts as a click rather
// than a drag.
constexpr int kClickDistance = 10;

struct Entry {
  int id;
  const char* text;
};

constexpr Entry kColours[] = {{291, "White"}, {292, "Black"}, {293, "Blue"},   {294, "Green"},  {295, "LakeBule"},
                              {296, "Orange"}, {297, "Red"},  {298, "Purple"}, {299, "Yellow"}, {300, "MoreColor"}};
constexpr Entry kWidths[] = {{261, "1"}, {262, "2"},  {263, "3"},  {264, "5"}, {265, "7"},
                             {266, "9"}, {267, "15"}, {268, "20"}, {269, "30"}};

struct Function {
  int id;
  QString icon;
  QString caption;
};

// The root's <action> children in document order; false when the file is
// missing, unreadable or not a function catalogue.
bool readCatalogue(const QString& path, QList<Function>* functions) {
  QFile file(path);
  // A file over the size cap is refused outright, so the toolbar is built without custom
  // functions.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > kMaxCatalogueBytes) return false;
  QXmlStreamReader xml(&file);
  // The root element must be named functions, or the file is not treated as a catalogue.
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("functions")) return false;
  QList<Function> found;
  while (xml.readNextStartElement()) {
    const QXmlStreamAttributes a = xml.attributes();
    bool ok = false;
    const int id = a.value(QLatin1String("id")).toInt(&ok);
    // Entries whose id is missing or not an integer are skipped silently; icon and caption may be
    // empty.
    if (ok) found.append({id, a.value(QLatin1String("icon")).toString(), a.value(QLatin1String("caption")).toString()});
    xml.skipCurrentElement();
  }
  if (xml.hasError()) return false;
  *functions = found;
  return true;
}

}  // namespace

const char* const PPT_Toolbar::kDefaultCatalogue = ":/UI/qup_config.xml";

PPT_Toolbar::PPT_Toolbar(bool presentation, QWidget* parent, const QString& catalogue)
    : QWidget(parent), style_(std::make_unique<MyIconStyle>()) {
  initBoardResources();
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);

  logo_ = new QLabel(this);
  logo_->setStyleSheet(QStringLiteral("background: transparent;border:0px"));
  logo_->setGeometry(0, 0, kHeight, kHeight);
  logo_->setScaledContents(true);
  logo_->setPixmap(QPixmap(QStringLiteral(":/UI/Icon/appIcon.png")));

  bar_ = new ToolbarEx(this, 100);
  bar_->setStyleSheet(QStringLiteral("background: transparent;border:0px"));
  bar_->move(kHeight, 6);
  bar_->setIconSize(QSize(40, 32));
  connect(bar_, &QToolBar::actionTriggered, this, &PPT_Toolbar::slotActionClicked);

  const QStringList selection = qupSelectedIds();
  const int n = selection.size();
  // The width comes from the selection count, even for ids that turn out to be unknown. Example: 5
  // ids give 5 * 40 + 210 = 410.
  fullWidth_ = n * kButtonWidth + 210;
  resize(fullWidth_, kHeight);

  QList<Function> functions;
  // On a bad catalogue the constructor stops here: no custom, slide, colour, width or close
  // buttons are added.
  if (!readCatalogue(catalogue, &functions)) {
    bar_->resize(bar_->sizeHint());
    return;
  }
  // Buttons follow the selection's order, not the catalogue's; an id listed twice in the catalogue
  // adds two buttons.
  for (const QString& part : selection) {
    bool ok = false;
    const int id = part.toInt(&ok);
    if (!ok) continue;
    for (const Function& f : functions)
      if (f.id == id) bar_->addAction(QIcon(QStringLiteral(":UI/Icon/") + f.icon), translateText(id, f.caption), id);
  }

  if (presentation) {
    // Makes room for the previous and next slide buttons; 5 ids give 470.
    fullWidth_ = n * kButtonWidth + 270;
    resize(fullWidth_, kHeight);
    bar_->addAction(QIcon(QStringLiteral(":/UI/Icon/view_lastpage.png")), translateText(72, QStringLiteral("last")), 72);
    bar_->addAction(QIcon(QStringLiteral(":/UI/Icon/view_nextpage.png")), translateText(73, QStringLiteral("next")), 73);
  }

  QAction* colour = bar_->addAction(QIcon(QStringLiteral(":/UI/Icon/color.png")), translateText(290, QStringLiteral("color")), 290);
  auto* colours = new MenuEx(translateText(290, QStringLiteral("color")), 290, this);
  colours->setStyle(style_.get());
  for (const Entry& e : kColours) {
    const QString text = QString::fromLatin1(e.text);
    colours->addAction(QIcon(QStringLiteral(":/UI/Icon/") + text + QStringLiteral(".png")), translateText(e.id, text), e.id);
  }
  // The menu's entries are not connected here; slotActionClicked connects the menu's triggered
  // signal when the button is pressed.
  colour->setMenu(colours);

  QAction* width = bar_->addAction(QIcon(QStringLiteral(":/UI/Icon/lineWidth.png")), translateText(260, QStringLiteral("width")), 260);
  auto* widths = new MenuEx(translateText(260, QStringLiteral("width")), 260, this);
  widths->setStyle(style_.get());
  for (const Entry& e : kWidths) {
    const QString text = QString::fromLatin1(e.text);
    widths->addAction(QIcon(QStringLiteral(":/UI/Icon/Width") + text + QStringLiteral(".png")), translateText(e.id, text), e.id);
  }
  width->setMenu(widths);

  bar_->addAction(QIcon(QStringLiteral(":/UI/Icon/delete.png")), translateText(10, QStringLiteral("close")), 10);
  bar_->resize(bar_->sizeHint());
}

PPT_Toolbar::~PPT_Toolbar() {
  // The menus use the style: they go first.
  qDeleteAll(findChildren<MenuEx*>(QString(), Qt::FindDirectChildrenOnly));
}

void PPT_Toolbar::slotActionClicked(QAction* action) {
  if (!action) return;
  QMenu* menu = action->menu();
  // Menu entries come back through this slot too, and having no menu of their own, they are
  // emitted from here.
  if (!menu) {
    emit actionClicked(action);
    return;
  }
  // Disconnecting first keeps one connection however often the menu is opened, so an entry is
  // never emitted twice.
  disconnect(menu, &QMenu::triggered, this, &PPT_Toolbar::slotActionClicked);
  connect(menu, &QMenu::triggered, this, &PPT_Toolbar::slotActionClicked);
  const QRect button = bar_->actionGeometry(action);
  // Pops the menu below the button's bottom edge, in the bar's parent coordinates.
  QPoint at(bar_->x() + button.left(), bar_->y() + button.bottom());
  if (bar_->isFloating()) at.ry() -= 22;
  menu->popup(mapToGlobal(at));
}

void PPT_Toolbar::paintEvent(QPaintEvent*) {
  // Nearly transparent, so the bar's empty parts still take the pointer.
  QPainter painter(this);
  painter.fillRect(rect(), QColor(255, 255, 255, 1));
}

// Records the grab point within the widget for dragging, and the point in the parent to measure
// the click distance on release.
void PPT_Toolbar::mousePressEvent(QMouseEvent* event) {
  pressX_ = event->pos().x();
  pressY_ = event->pos().y();
  const QPoint inParent = mapToParent(event->pos());
  parentPressX_ = inParent.x();
  parentPressY_ = inParent.y();
}

void PPT_Toolbar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint inParent = mapToParent(event->pos());
  // Keeps the grab point under the pointer while dragging.
  move(inParent.x() - pressX_, inParent.y() - pressY_);
}

void PPT_Toolbar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint inParent = mapToParent(event->pos());
  const double moved = QLineF(QPointF(parentPressX_, parentPressY_), QPointF(inParent)).length();
  // Example: a 4-pixel jitter on the logo still toggles, while a 12-pixel drag does not; a release
  // elsewhere only ends a drag.
  if (moved >= kClickDistance || childAt(event->pos()) != logo_) return;
  // The current width decides the direction, so the collapsed state needs no separate flag.
  if (width() == kCollapsedWidth) {
    resize(fullWidth_, kHeight);
    emit iconClicked(false);
  } else {
    resize(kCollapsedWidth, kHeight);
    emit iconClicked(true);
  }
}
