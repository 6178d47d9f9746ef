/*
 * Builds the side dock: a title bar that paints its own close and restore marks and acts on clicks
 * over them, a row of checkable tabs, and a stacked layout whose pages all lie at pageRect(). The
 * page list is made in the constructor. The attribute, resource and web pages are made on the
 * first click of their tab, and the classroom page only through createClassroom. showPage switches
 * the stack and moves the check mark to a single tab, and resizeEvent places again every page that
 * exists so far.
 */
#include "board/shell/panels/res_pannel.h"

#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/shell/panels/attribute_lib.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/panels/panel_util.h"
#include "board/shell/panels/resources_lib.h"
#include "board/shell/panels/web_lib.h"

namespace {

// The id is the translation key and the number the tab is later found and switched on by.
struct Tab {
  int id;
  const char* text;
  const char* icon;
};
// Array order is tab order, and there is no tab 143.
const Tab kTabs[] = {
    {140, "Page List", ":/UI/Icon/pageList.png"},
    {141, "Page Attribute", ":/UI/Icon/attributeLib.png"},
    {142, "Resources Library", ":/UI/Icon/resourcesLib.png"},
    {144, "Web Resources", ":/UI/Icon/webLib.png"},
    {145, "Class room", ":/UI/Icon/classroomLib.png"},
};
constexpr int kTabHeight = 44;

QString dockTitle() { return translateText(404, QStringLiteral("Resources library")); }

// A function-local static built on first use and shared by every dock; each dock copies it once,
// in its constructor.
ResPannel::ClassroomFactory& defaultFactory() {
  static ResPannel::ClassroomFactory factory;
  return factory;
}

}  // namespace

// --- Title bar -------------------------------------------------------------------------------

DockTitleBar::DockTitleBar(QWidget* parent) : QWidget(parent) {
  closePixmap_ = style()->standardPixmap(QStyle::SP_TitleBarCloseButton);
  restorePixmap_ = style()->standardPixmap(QStyle::SP_TitleBarNormalButton);
}

QSize DockTitleBar::minimumSizeHint() const {
  auto* dock = qobject_cast<QDockWidget*>(parentWidget());
  // With a vertical title bar the two sides swap.
  if (dock && dock->features().testFlag(QDockWidget::DockWidgetVerticalTitleBar)) return QSize(28, 260);
  return QSize(260, 28);
}

QSize DockTitleBar::sizeHint() const { return minimumSizeHint(); }

void DockTitleBar::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(palette().window());
  p.drawRoundedRect(rect(), 5, 5);
  const QRect r = rect();
  // The close mark sits 10 pixels in from the right edge and the restore mark another 10 pixels to
  // its left; mousePressEvent finds them by 20-pixel bands.
  p.drawPixmap(r.right() - closePixmap_.width() - 10, r.top() + 10, closePixmap_);
  p.drawPixmap(r.right() - closePixmap_.width() - restorePixmap_.width() - 20, r.top() + 10, restorePixmap_);
}

void DockTitleBar::mousePressEvent(QMouseEvent* event) {
  auto* dock = qobject_cast<QDockWidget*>(parentWidget());
  // For a bar 260 wide (right 259), x = 240 gives (259 - 240 - 10) / 20 = 0, the close mark, and x
  // = 220 gives 29 / 20 = 1, the restore mark. Division truncates toward zero, so the last ten
  // pixels also give 0.
  const int n = (rect().right() - event->pos().x() - 10) / 20;
  // Presses in any other band are ignored, so Qt passes them on to the parent.
  if (!dock || (n != 0 && n != 1)) {
    event->ignore();
    return;
  }
  event->accept();
  if (n == 0) {
    dock->hide();
    return;
  }
  // Restore toggles the minimum width: on a 1920-pixel desktop a dock narrower than 1820 gets
  // 1820, and one already that wide goes back to 260.
  const int wide = desktopWidth() - 100;
  dock->setMinimumWidth(dock->width() < wide ? wide : 260);
}

// --- Dock ------------------------------------------------------------------------------------

void ResPannel::setDefaultClassroomFactory(ClassroomFactory factory) { defaultFactory() = std::move(factory); }

const ResPannel::ClassroomFactory& ResPannel::defaultClassroomFactory() { return defaultFactory(); }

ResPannel::ResPannel(QWidget* parent, Qt::WindowFlags flags) : QDockWidget(parent, flags) {
  setWindowTitle(dockTitle());
  // A later setDefaultClassroomFactory does not reach this dock; only setClassroomFactory does.
  classroomFactory_ = defaultFactory();
  titleBar_ = new DockTitleBar(this);
  setTitleBarWidget(titleBar_);

  tabs_ = new ToolbarEx(this, 100);
  connect(tabs_, &QToolBar::actionTriggered, this, &ResPannel::actionClicked);
  tabs_->setIconSize(QSize(42, 32));
  // The tab row starts 10 pixels in, right under the title bar.
  tabs_->setGeometry(10, titleBar_->sizeHint().height(), width(), kTabHeight);
  tabs_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const Tab& t : kTabs) {
    QAction* a = tabs_->addAction(QIcon(QString::fromLatin1(t.icon)), translateText(t.id, QString::fromLatin1(t.text)), t.id);
    a->setCheckable(true);
    tabActions_.append(a);
  }
  // The classroom tab stays off until createClassroom enables it.
  tabs_->enableAction(145, false);
  tabs_->findAction(140)->setChecked(true);

  // Made without a parent widget, so the destructor deletes it; the pages themselves are children
  // of the dock.
  stack_ = new QStackedLayout;

  pageList_ = new PageList(this);
  addPage(pageList_);
  stack_->setCurrentWidget(pageList_);
  tabs_->findAction(140)->setChecked(true);
  // boardViewOf walks up from the dock, so this gives null while the dock has no ancestor holding
  // a board view.
  pageList_->rebuild(boardViewOf(pageList_));
}

// The stack has no widget of its own; the pages are the dock's children.
ResPannel::~ResPannel() { delete stack_; }

QRect ResPannel::pageRect() const {
  // With a 28-pixel title bar and 44-pixel tabs, a 300 x 600 dock gives QRect(2, 72, 296, 526).
  const int y = titleBar_->sizeHint().height() + tabs_->height();
  return QRect(2, y, width() - 4, height() - y - 2);
}

QWidget* ResPannel::currentPage() const { return stack_->currentWidget(); }

void ResPannel::addPage(QWidget* page) {
  page->setGeometry(pageRect());
  stack_->addWidget(page);
}

void ResPannel::showPage(QWidget* page, int tab) {
  // A null page leaves the stack alone but still moves the check mark.
  if (page) stack_->setCurrentWidget(page);
  uncheckTabs();
  if (QAction* a = tabs_->findAction(tab)) a->setChecked(true);
}

void ResPannel::uncheckTabs() {
  for (QAction* a : tabActions_) a->setChecked(false);
}

void ResPannel::actionClicked(QAction* action) {
  // A disabled tab's action can still be triggered by code; its page may not exist.
  if (!action || !action->isEnabled()) return;
  QToolTip::showText(QCursor::pos(), action->toolTip());
  const int id = action->data().toInt();
  switch (id) {
    case 140:
      return showPage(pageList_, id);
    case 141:
      // The page is made and added to the stack only once; the pointer keeps it from then on.
      if (!attributeLib_) addPage(attributeLib_ = new AttributeLib(this));
      return showPage(attributeLib_, id);
    case 142:
      if (!resourcesLib_) addPage(resourcesLib_ = new ResourcesLib(this));
      return showPage(resourcesLib_, id);
    case 144:
      if (!webLib_) addPage(webLib_ = new WebLib(this));
      return showPage(webLib_, id);
    case 145:
      // Before createClassroom has made the page, the click does nothing.
      if (!classroomLib_) return;
      return showPage(classroomLib_, id);
    default:
      return;
  }
}

QWidget* ResPannel::createClassroom(const QString& name) {
  // Only the first call's name is used; later calls only enable the tab and show the page again.
  if (!classroomLib_) {
    // Without a factory the tab is not enabled.
    if (!classroomFactory_) return nullptr;
    QWidget* page = classroomFactory_(name, this);
    if (!page) return nullptr;
    classroomLib_ = page;
    addPage(page);
  }
  tabs_->enableAction(145, true);
  showPage(classroomLib_, 145);
  return classroomLib_;
}

void ResPannel::retranslate() {
  setWindowTitle(dockTitle());
  tabs_->retranslate();
  // Pages not yet made are skipped.
  if (attributeLib_) attributeLib_->retranslate();
  if (resourcesLib_) resourcesLib_->retranslate();
  if (webLib_) webLib_->retranslate();
}

void ResPannel::paintEvent(QPaintEvent* event) {
  QDockWidget::paintEvent(event);
  QPainter p(this);
  p.setBrush(palette().window());
  if (isFloating()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.drawRoundedRect(rect(), 5, 5);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  p.setPen(QPen(QColor(53, 80, 95), 1));
  // The separator line is fixed at y 74 and does not follow pageRect().
  p.drawLine(3, 74, width(), 74);
}

void ResPannel::resizeEvent(QResizeEvent* event) {
  QDockWidget::resizeEvent(event);
  tabs_->setGeometry(10, tabs_->y(), width() - 11, tabs_->height());
  const QRect area = pageRect();
  // Every page slot is listed here; the ones not yet made are null and skipped.
  for (QWidget* page : {static_cast<QWidget*>(pageList_), static_cast<QWidget*>(attributeLib_),
                        static_cast<QWidget*>(resourcesLib_), static_cast<QWidget*>(webLib_), classroomLib_})
    if (page) page->setGeometry(area);
}
