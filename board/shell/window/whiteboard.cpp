#include "board/shell/window/whiteboard.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QSettings>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

#include <unistd.h>

#include "board/classroom/phone/mobile_server.h"
#include "board/classroom/phone/qr_code_dlg.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/menu_ex.h"
#include "board/objects/common/text_fields.h"
#include "board/objects/common/toolbar_ex.h"
#include "board/resources/board_resources.h"
#include "board/scene/page_scene.h"
#include "board/shell/dialogs/base_config.h"
#include "board/shell/dialogs/info_dialogs.h"
#include "board/shell/dialogs/linker_setting.h"
#include "board/shell/dialogs/qup_config.h"
#include "board/shell/hotkeys/board_keys.h"
#include "board/shell/hotkeys/frame_hotkeys.h"
#include "board/shell/hotkeys/hotkey_message.h"
#include "board/shell/panels/attribute_lib.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/page_list.h"
#include "board/shell/panels/res_pannel.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/view_host.h"
#include "board/shell/window/command_router.h"
#include "board/shell/window/menu_file.h"
#include "board/shell/window/session_folder.h"
#include "platform/hid/hid_bus.h"
#include "board/classroom/capture/record_toolbar.h"
#include "board/classroom/capture/video_editor.h"
#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/overlay/ppt_view.h"
#include "platform/msgbus/msgbus.h"
#include "platform/msgbus/qt_bus.h"
#include "platform/opener/desktop_opener.h"
#include "platform/prompts/prompts.h"
#include "platform/starter/program_starter.h"
#include "platform/sys/named_mutex.h"
#include "tool/tool_names.h"

namespace {

const QString kIconFolder = QStringLiteral(":/UI/Icon/");
const QString kBoxTitle = QStringLiteral("ZEVBoard");

// Why the folder of the locks and the bus is refused, in the board's
// language; empty when it can be used. Refused, every device call and every
// send on the bus fails.
QString lockFolderRefusal() {
  std::string path;
  platform::LockProblem problem;
  const int fd = platform::OpenRuntimeFolder(&path, &problem);
  if (fd >= 0) {
    ::close(fd);
    return QString();
  }
  if (isChineseLanguage())
    return QStringLiteral("无法连接触摸框和白板的辅助程序：") +
           QString::fromStdString(platform::DescribeLockProblemInChinese(problem));
  return QStringLiteral("The touch frame and the board's helper programs cannot be reached: ") +
         QString::fromStdString(platform::DescribeLockProblem(problem));
}

struct Skin {
  int id;
  const char* text;
  const char* sheet;
};
// 453 is not used. "Default" is the golden sheet and "Golden" the plain one.
const Skin kSkins[] = {
    {450, "Default", ":/UI/custom_golden.qss"}, {451, "Light blue", ":/UI/custom_blue.qss"},
    {452, "Pink", ":/UI/custom_pink.qss"},      {454, "Orange", ":/UI/custom_orange.qss"},
    {455, "Green", ":/UI/custom_green.qss"},    {456, "Golden", ":/UI/custom.qss"},
};

struct WindowButton {
  int id;
  const char* icon;
  const char* tip;
};
const WindowButton kWindowButtons[] = {
    {416, "sys_skin.png", "Skin"},
    {415, "sys_minsize.png", "Minimize"},
    {414, "sys_maxsize.png", "Maximize"},
    {413, "sys_close.png", "Close"},
};

}  // namespace

// What the view asks of the window: this window, the floating toolbar of
// full-screen mode and the dock's pages, which follow the view only while
// they are shown (a page list that is shown again rebuilds itself).
class WhiteBoard::Host final : public ViewHost {
 public:
  explicit Host(WhiteBoard* window) : window_(window) {}
  QWidget* mainWindow() override { return window_; }
  QWidget* floatingToolbar() override { return window_->floatToolbar_; }
  bool startProgram(const QString& name) override { return platform::startProgram(programFolder(), name); }
  void selectPageInList(PageScene* page) override {
    if (PageList* list = window_->pageList(); list && list->isVisible()) list->selectPage(page);
  }
  void refreshPageInList(PageScene* page) override { selectPageInList(page); }
  void showPageAttributes(PageScene*) override {
    if (AttributeLib* panel = window_->attributeLib(); panel && panel->isVisible()) panel->updateFromPage();
  }

 private:
  WhiteBoard* window_;
};

// What the frame's hotkeys and the relay's codes act on.
class WhiteBoard::Keys final : public hotkeys::BoardTarget {
 public:
  explicit Keys(WhiteBoard* window) : w_(window) {}
  void dispatch(int id) override {
    if (w_->view_) w_->view_->dispatchAction(id);
  }
  void startTestTool() override {
    const char* name = isChineseLanguage() ? tool::kProgramChinese : tool::kProgramEnglish;
    platform::startProgram(programFolder(), QString::fromLatin1(name));
  }
  void closeWindow() override { w_->close(); }
  void toggleDock() override {
    if (w_->dock_) w_->dock_->setVisible(!w_->dock_->isVisible());
  }
  void setPageMode(int mode) override {
    if (PageScene* page = currentPage()) page->setMode(mode);
  }
  void resetRoam() override {
    if (PageScene* page = currentPage()) page->resetRoam();
  }
  void newPage(const QColor& color) override {
    if (w_->view_) w_->view_->newPage(color);
  }
  bool fullScreenMode() const override { return w_->fullScreenMode_; }
  void toggleFloatToolbar() override {
    if (w_->floatToolbar_) w_->floatToolbar_->toggleExpanded();
  }
  void showMinimized() override { w_->showMinimized(); }
  void showMaximized() override { w_->showMaximized(); }
  void setPenWidth(double width) override {
    if (w_->view_) w_->view_->setPenWidth(width);
  }
  int drawMode() const override { return w_->view_ ? w_->view_->drawMode() : 2; }
  void setDrawMode(int mode) override {
    if (w_->view_) w_->view_->setDrawMode(mode);
  }
  void togglePopupMenus() override {
    if (w_->view_) w_->view_->popupMenusEnabled = !w_->view_->popupMenusEnabled;
  }

 private:
  PageScene* currentPage() const { return w_->view_ ? w_->view_->currentPage() : nullptr; }
  WhiteBoard* w_;
};

namespace {

QString g_programFolder;
platform::msgbus::Bus* g_testBus = nullptr;
std::function<std::unique_ptr<hotkeys::SdkLibrary>()> g_sdkLoader;

// The relay's message to the board.
constexpr uint32_t kBoardHotkeyMessage = 3127;

platform::msgbus::Bus& processBus() {
  if (g_testBus) return *g_testBus;
  // Kept for the life of the process: endpoints may outlive any one window.
  static platform::msgbus::Bus* bus = platform::msgbus::OpenSocketBus().release();
  return *bus;
}

QIcon icon(const QString& name) { return name.isEmpty() ? QIcon() : QIcon(kIconFolder + name); }

// "宋体" is not installed on Linux: the toolbar captions take an installed CJK face.
QFont toolbarFont() {
  QFont f(QStringLiteral("Noto Sans CJK SC"), 9);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

}  // namespace

WhiteBoard::WhiteBoard(QWidget* parent, Qt::WindowFlags flags)
    : WhiteBoard(QStringLiteral(":/UI/main_ch.xml"), parent, flags) {}

WhiteBoard::WhiteBoard(const QString& menuFilePath, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags) {
  initBoardResources();
  setWindowIcon(QIcon(QStringLiteral(":/UI/Icon/appIcon.png")));
  setWindowTitle(QString::fromLatin1(platform::msgbus::kWhiteBoardTitle));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint);
  if (desktopHeight() > 0) setMaximumHeight(desktopHeight());
  setAttribute(Qt::WA_WindowPropagation);
  setAcceptDrops(true);
  resize(1024, 620);
  rememberedMode_ = 2;
  router_ = new CommandRouter(this);
  connect(router_, &CommandRouter::command, this, &WhiteBoard::actionClicked);
  build(menuFilePath);
  createView();
  createDock();
  // The key relay: started at every start, never stopped (it keeps itself single).
  platform::startProgram(programFolder(), QStringLiteral("Tabulon"));
  startHotkeysAndBus();
  qApp->installEventFilter(this);
}

WhiteBoard::~WhiteBoard() {
  qApp->removeEventFilter(this);
  delete imageBrowse_;
  // It talks on the window's bus while it goes.
  delete recordToolBar_;
  stopHotkeysAndBus(true);
  // A window that goes without its close still leaves no casting worker behind.
  MobileServer::instance()->shutdown();
  // The view goes before its host.
  delete view_;
  view_ = nullptr;
}

void WhiteBoard::build(const QString& menuFilePath) {
  // One style for every window's menus; it lives as long as the application,
  // since menus still use their style while they are destroyed.
  static QPointer<MyIconStyle> shared;
  if (!shared) {
    shared = new MyIconStyle;
    shared->setParent(qApp);
  }
  iconStyle_ = shared;
  menuBar()->setFixedHeight(36);
  auto* corner = new QLabel(menuBar());
  corner->setFixedSize(48, 36);
  auto* logo = new QLabel(corner);
  logo->setGeometry(8, 4, 32, 28);
  logo->setScaledContents(true);
  logo->setPixmap(QPixmap(QStringLiteral(":/UI/Icon/appIcon.png")));
  menuBar()->setCornerWidget(corner, Qt::TopLeftCorner);
  buildSystemButtons();
  buildFromFile(readMenuFile(menuFilePath));
}

void WhiteBoard::buildSystemButtons() {
  systemButtons_ = new ToolbarEx(QStringLiteral("system buttons"), 0, menuBar());
  systemButtons_->setContentsMargins(2, 3, 2, 3);
  systemButtons_->setIconSize(QSize(25, 18));
  for (const WindowButton& b : kWindowButtons) {
    QAction* a = systemButtons_->addAction(icon(QString::fromLatin1(b.icon)), QString(), b.id);
    a->setToolTip(translateText(b.id, QString::fromLatin1(b.tip)));
    if (b.id == 416) skinAction_ = a;
  }
  menuBar()->setCornerWidget(systemButtons_, Qt::TopRightCorner);

  auto* skins = new MenuEx(QStringLiteral("file"), 888, this);
  skins->setStyle(iconStyle_);
  for (const Skin& s : kSkins) skins->addAction(translateText(s.id, QString::fromLatin1(s.text)), s.id);
  skinAction_->setMenu(skins);
  menus_.append(skins);
  router_->addToolBar(systemButtons_);
}

void WhiteBoard::buildFromFile(const MenuFile& file) {
  if (!file.valid) return;
  router_->addMenuBar(menuBar());
  for (const MenuFileSection& m : file.menus) {
    auto* menu = new MenuEx(m.caption, m.id, this);
    menu->setStyle(iconStyle_);
    menus_.append(menu);
    menuBar()->addMenu(menu)->setData(m.id);
    for (const MenuFileEntry& e : m.entries) {
      if (e.separator) {
        menu->addSeparator();
      } else if (e.submenu) {
        auto* sub = new MenuEx(e.caption, e.id, menu);
        sub->setStyle(iconStyle_);
        menu->addMenu(sub)->setIcon(icon(e.icon));
        for (const MenuFileEntry& c : e.entries) sub->addAction(icon(c.icon), c.caption, c.id);
      } else {
        menu->addAction(icon(e.icon), e.caption, e.id);
      }
    }
  }
  if (!file.hasToolbarSection) return;
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const QSize iconSize = desktopWidth() > 1024 ? QSize(36, 32) : QSize(34, 32);
  for (const MenuFileSection& t : file.toolbars) {
    if (t.newline) addToolBarBreak(Qt::TopToolBarArea);
    auto* bar = new ToolbarEx(t.caption, t.id, this);
    bar->setIconSize(iconSize);
    toolbars_.append(bar);
    addToolBar(Qt::TopToolBarArea, bar);
    for (const MenuFileEntry& e : t.entries) {
      QAction* a = bar->addAction(icon(e.icon), e.caption, e.id);
      a->setFont(toolbarFont());
      if (!e.submenu) continue;
      auto* menu = new MenuEx(e.caption, e.id, this);
      menu->setStyle(iconStyle_);
      for (const MenuFileEntry& c : e.entries) {
        if (c.separator) menu->addSeparator();
        else menu->addAction(icon(c.icon), c.caption, c.id);
      }
      a->setMenu(menu);
    }
    router_->addToolBar(bar);
  }
  if (!file.hasMenuSection) return;
  retranslateUi();
  enableAction(122, formulaInputAvailable());
}

void WhiteBoard::createView() {
  if (view_) return;
  view_ = new GraphicsView(this);
  host_ = std::make_unique<Host>(this);
  view_->setHost(host_.get());
  connect(view_, &GraphicsView::enableAction, this, &WhiteBoard::enableAction);
  view_->peers().editLink = editLinkInDialog;
  // The phone server binds its port now, at start-up.
  MobileServer* phone = MobileServer::instance();
  connect(phone, &MobileServer::receivedImage, view_, &GraphicsView::mobileCameraCapture);
  connect(phone, &MobileServer::receivedVideo, view_, &GraphicsView::mobileCameraVideo);
  connect(phone, &MobileServer::nextPage, view_, &GraphicsView::mobileNextPage);
  connect(phone, &MobileServer::lastPage, view_, &GraphicsView::mobileLastPage);
  setCentralWidget(view_);
  view_->resetActionEnable();
  // The view announces formula input when it is made.
  enableAction(122, formulaInputAvailable());
}

// After the view: the page list fills itself from it.
void WhiteBoard::createDock() {
  if (dock_) return;
  dock_ = new ResPannel(this);
  dock_->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  dock_->resize(300, 500);
  addDockWidget(Qt::LeftDockWidgetArea, dock_);
  // The pages are no content widget of the dock, so its area would take the
  // title bar's width; the first width is given to the area instead.
  resizeDocks({dock_}, {300}, Qt::Horizontal);
  // The classroom tab holds the teacher panel unless a factory was given.
  if (!dock_->hasClassroomFactory())
    dock_->setClassroomFactory([](const QString& name, QWidget* parent) { return new ClassroomLib(name, parent); });
  if (view_ && dock_->hasClassroomFactory()) {
    QPointer<ResPannel> dock = dock_;
    view_->peers().createClassroom = [dock](const QString& name) -> QObject* {
      return dock ? dock->createClassroom(name) : nullptr;
    };
  }
}

PageList* WhiteBoard::pageList() const { return dock_ ? dock_->pageList() : nullptr; }

AttributeLib* WhiteBoard::attributeLib() const { return dock_ ? dock_->attributeLib() : nullptr; }

ImageBrowse* WhiteBoard::imageBrowse() const { return imageBrowse_; }

void WhiteBoard::showImageBrowse() {
  if (!imageBrowse_) {
    imageBrowse_ = new ImageBrowse(nullptr);
    imageBrowse_->setAttribute(Qt::WA_DeleteOnClose, false);
    if (view_)
      connect(imageBrowse_.data(), &ImageBrowse::insertImage, view_,
              QOverload<const QString&>::of(&GraphicsView::insertImage));
  }
  imageBrowse_->showFolder(appDirPath() + QStringLiteral("/Media/image"));
  imageBrowse_->show();
}

bool WhiteBoard::isToolbarAction(QAction* action) const {
  if (!action) return false;
  for (ToolbarEx* bar : toolbars_)
    if (bar->actions().contains(action)) return true;
  return false;
}

void WhiteBoard::retranslateUi() {
  for (ToolbarEx* bar : toolbars_) bar->retranslate();
  for (MenuEx* menu : menus_) menu->retranslate();
  if (floatToolbar_) floatToolbar_->retranslate();
  if (view_) view_->retranslateMenus();
  if (dock_) dock_->retranslate();
  if (imageBrowse_) imageBrowse_->retranslate();
  for (QAction* a : systemButtons_->actions()) {
    const int id = a->data().toInt();
    for (const WindowButton& b : kWindowButtons)
      if (b.id == id) a->setToolTip(translateText(id, QString::fromLatin1(b.tip)));
  }
}

bool WhiteBoard::applySkin(const QString& path) {
  initBoardResources();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
  QSettings config(configPath(), QSettings::IniFormat);
  config.setValue(QStringLiteral("BaseConfig/skin"), path);
  config.sync();
  return true;
}

void WhiteBoard::runPresentation() {
  const std::optional<QString> path =
      prompts().openFile(nullptr, fixedText(QStringLiteral("Open PPT")), QString(), QStringLiteral("ppt(*.ppt;*.pptx)"));
  if (!path || !QFileInfo(*path).isFile()) return;
  showWait();
  PPT_View host;
  const bool started = host.openPresentation(*path);
  hideWait();
  // A presentation that did not start runs no host: the window stays.
  if (started) runOverlay(&host);
}

void WhiteBoard::runScreenAnnotation() {
  PPT_View host;
  host.openScreenAnnotation();
  runOverlay(&host);
}

void WhiteBoard::runOverlay(PPT_View* host) {
  QPointer<QWidget> toolbar;
  if (fullScreenMode_) toolbar = floatToolbar_.data();
  hide();
  if (toolbar) toolbar->hide();
  prompts().exec(host);
  // Back in full screen, the board brings its toolbar itself once it is mapped.
  show();
}

void WhiteBoard::actionClicked(QAction* action) {
  if (!action) return;
  if (action->menu() && (isToolbarAction(action) || action == skinAction_)) {
    popupButtonMenu(action);
    QToolTip::showText(QCursor::pos(), action->toolTip());
    return;
  }
  QToolTip::showText(QCursor::pos(), action->toolTip());
  switch (action->data().toInt()) {
    case 10:
    case 413:
      close();
      break;
    case 20:
      if (view_) view_->resetActionEnable();
      break;
    case 100:
      showImageBrowse();
      break;
    case 80:
      setFullScreenMode();
      break;
    case 81:
      setEditMode();
      break;
    case 118:
      startRecording();
      break;
    case 123:
      runPresentation();
      break;
    case 124:
      runScreenAnnotation();
      break;
    case 125: {
      VideoEditor editor(this);
      prompts().exec(&editor);
      break;
    }
    case 126:
      startStrokeOrder();
      break;
    case 134:
      openManual();
      break;
    case 131:
      showSettings();
      break;
    case 132: {
      QupConfig chooser(this);
      prompts().exec(&chooser);
      break;
    }
    case 136: {
      AboutDlg about;
      prompts().exec(&about);
      break;
    }
    case 396: {
      QRCodeDlg dialog(nullptr);
      prompts().exec(&dialog);
      break;
    }
    case 404:
      if (dock_) dock_->setVisible(!dock_->isVisible());
      break;
    case 414:
      if (isMaximized()) showNormal();
      else showMaximized();
      break;
    case 415:
      showMinimized();
      break;
    case 397: {
      AppDownloadDlg download(1);
      prompts().exec(&download);
      break;
    }
    default:
      for (const Skin& s : kSkins)
        if (s.id == action->data().toInt()) applySkin(QString::fromLatin1(s.sheet));
      break;
  }
  emit actionDispatched(action);
  if (view_) view_->actionClicked(action);
}

void WhiteBoard::showSettings() {
  BaseConfig settings(this);
  if (prompts().exec(&settings) != QDialog::Accepted) return;
  settings.saveConfig();
  retranslateUi();
  if (view_) view_->loadConfig();
}

void WhiteBoard::popupButtonMenu(QAction* action) {
  QMenu* menu = action->menu();
  QToolBar* bar = nullptr;
  QWidget* button = nullptr;
  for (QWidget* w : action->associatedWidgets()) {
    if (auto* b = qobject_cast<QToolBar*>(w)) bar = b;
  }
  if (bar) button = bar->widgetForAction(action);
  // Below the button, wherever its toolbar is (docked, floating or in the menu bar's corner).
  const QPoint at = button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos();
  menu->popup(at);
}

void WhiteBoard::setFullScreenMode() {
  for (ToolbarEx* bar : toolbars_) bar->hide();
  menuBar()->hide();
  if (dock_) {
    dock_->hide();
    dock_->setFloating(true);
  }
  fullScreenMode_ = true;
  ensureFloatToolbar()->show();
  if (view_) view_->resetActionEnable();
  showFullScreen();
}

void WhiteBoard::setEditMode() {
  for (ToolbarEx* bar : toolbars_) bar->show();
  menuBar()->show();
  if (dock_) {
    dock_->show();
    dock_->setFloating(false);
  }
  fullScreenMode_ = false;
  ensureFloatToolbar()->hide();
  showMaximized();
}

FloatToolbar* WhiteBoard::ensureFloatToolbar() {
  if (floatToolbar_) return floatToolbar_;
  floatToolbar_ = new FloatToolbar(this);
  floatToolbar_->installEventFilter(this);
  connect(floatToolbar_, &FloatToolbar::actionSignals, this, &WhiteBoard::actionClicked);
  floatToolbar_->setMainWindow(this);
  return floatToolbar_;
}

void WhiteBoard::startStrokeOrder() {
  const QString name = isChineseLanguage() ? QStringLiteral("GlyphTrace") : QStringLiteral("GlyphTraceEN");
  platform::startProgram(programFolder(), name, {QStringLiteral("board")});
}

// The manual of the language in use, else the English one; opened as it is
// (it ships with the program, so the link rules do not apply).
void WhiteBoard::openManual() {
  const QString folder = programFolder() + QStringLiteral("/Language/");
  QString path = folder + currentLanguage() + QStringLiteral(".pdf");
  if (!QFileInfo::exists(path)) path = folder + QStringLiteral("English.pdf");
  if (QFileInfo(path).isFile()) platform::desktopOpener().open(QUrl::fromLocalFile(path));
}

QString WhiteBoard::programFolder() { return g_programFolder.isEmpty() ? appDirPath() : g_programFolder; }

void WhiteBoard::setProgramFolderForTesting(const QString& folder) { g_programFolder = folder; }

void WhiteBoard::enableAction(int id, bool enabled) {
  enabledStates_.insert(id, enabled);
  for (ToolbarEx* bar : toolbars_) bar->enableAction(id, enabled);
  for (MenuEx* menu : menus_) menu->enableAction(id, enabled);
  if (floatToolbar_ && floatToolbar_->isVisible()) floatToolbar_->enableAction(id, enabled);
}

bool WhiteBoard::saveForClose() {
  if (save_) return save_();
  if (!view_) return true;
  // False for a cancelled dialog or a failed write (already shown).
  return view_->saveDocument();
}

void WhiteBoard::closeEvent(QCloseEvent* event) {
  // The picture browser has no parent: it goes first, and is made anew next time.
  delete imageBrowse_;
  if (!prompts().question(this, kBoxTitle, translateText(543, QStringLiteral("Are you exit software?")))) {
    event->ignore();
    return;
  }
  // The save question comes before anything is torn down: a save that fails
  // or is cancelled keeps the window as it was. New text in the text window
  // is part of the document the question is about, and the save writes it.
  if (view_ && (view_->isModified() || view_->hasNewText()) &&
      prompts().question(this, kBoxTitle, translateText(540, QStringLiteral("Are you save current file?")))) {
    if (!saveForClose()) {
      event->ignore();
      return;
    }
  }
  // What the editors show goes where their closes put it: the page and the class.
  if (view_) view_->closeEditors();
  endSession();
  event->accept();
}

void WhiteBoard::endSession() {
  if (sessionEnded_) return;
  sessionEnded_ = true;
  // The classroom stops here once it exists. A paired phone hears that the
  // board stops; the casting worker is joined.
  if (view_) view_->leaveClassroom();
  stopHotkeysAndBus(false);
  MobileServer::instance()->shutdown();
  if (session_) session_->remove();
  if (floatToolbar_) floatToolbar_->hide();
  // The recorder hears that its toolbar goes.
  delete recordToolBar_;
  // The device library goes last.
  stopHotkeysAndBus(true);
}

RecordToolBar* WhiteBoard::recordToolBar() const { return recordToolBar_; }

void WhiteBoard::startRecording() {
  if (!recordToolBar_) recordToolBar_ = new RecordToolBar(QStringLiteral("Recorder"), this, bus_.get());
  recordToolBar_->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // A tool bar names itself a toolbar window first, and a window manager
  // reads that before the splash type and frames it (title bar, close button).
  recordToolBar_->setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, false);
  recordToolBar_->show();
  recordToolBar_->recordStart();
}

void WhiteBoard::startHotkeysAndBus() {
  // Said once, over the window once it shows; the hotkey set-up's failed
  // tries that follow stay silent.
  const QString refused = lockFolderRefusal();
  if (!refused.isEmpty())
    QMetaObject::invokeMethod(
        this, [this, refused] { prompts().notice(this, kBoxTitle, refused); }, Qt::QueuedConnection);
  keys_ = std::make_unique<Keys>(this);
  boardCommands_ = std::make_unique<hotkeys::BoardCommands>();
  hotkeys_ = std::make_unique<hotkeys::FrameHotkeys>(
      g_sdkLoader ? g_sdkLoader() : hotkeys::loadSdkLibrary(programFolder()), &platform::DefaultHidBus());
  connect(hotkeys::HotkeyMessage::instance(), &hotkeys::HotkeyMessage::hotKey, this, &WhiteBoard::hotKey);
  bus_ = std::make_unique<platform::msgbus::QtBus>(processBus());
  // The view's handwriting link talks over the same bus.
  if (view_) view_->setMessageBus(bus_.get());
  std::string error;
  endpoint_ = bus_->Register(platform::msgbus::kWhiteBoardTitle, [this](const platform::msgbus::Message& m) -> int64_t {
    if (m.msg == kBoardHotkeyMessage) onBoardCommand(static_cast<uint32_t>(m.wParam));
    return 0;
  }, &error);
  if (!endpoint_) qWarning("board window not reachable by the key relay: %s", error.c_str());
}

void WhiteBoard::stopHotkeysAndBus(bool unload) {
  endpoint_.reset();
  if (!hotkeys_) return;
  hotkeys_->stop();
  if (!unload) return;
  disconnect(hotkeys::HotkeyMessage::instance(), nullptr, this, nullptr);
  hotkeys_->unloadLibrary();
  hotkeys_.reset();
}

int64_t WhiteBoard::busId() const { return endpoint_ ? endpoint_->Id() : 0; }

void WhiteBoard::setMessageBusForTesting(platform::msgbus::Bus* bus) { g_testBus = bus; }
platform::msgbus::Bus* WhiteBoard::messageBusForTesting() { return g_testBus; }

void WhiteBoard::setSdkLoaderForTesting(std::function<std::unique_ptr<hotkeys::SdkLibrary>()> loader) {
  g_sdkLoader = std::move(loader);
}

bool WhiteBoard::setupHotkey() { return hotkeys_ && hotkeys_->setupHotkey(); }

void WhiteBoard::hotKey(int keyID) {
  if (!hotkeys_ || hotkeys_->stopped()) return;
  hotkeys::runHotkey(keyID, *keys_);
}

void WhiteBoard::onBoardCommand(uint32_t code) { boardCommands_->run(code, *keys_); }

void WhiteBoard::keyPressEvent(QKeyEvent* event) {
  QMainWindow::keyPressEvent(event);
  if (keyMeantForField(this)) return;
  const int key = event->key();
  if ((event->modifiers() & Qt::ShiftModifier) && key >= Qt::Key_B && key <= Qt::Key_Z)
    onBoardCommand(static_cast<uint32_t>(key - Qt::Key_A));
  switch (key) {
    case Qt::Key_Escape:
      close();
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      if (view_) view_->mobileNextPage();
      break;
    case Qt::Key_Up:
    case Qt::Key_Right:
      if (view_) view_->mobileLastPage();
      break;
    default:
      break;
  }
}

void WhiteBoard::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Back in full screen (the logo, the relay, the end of an overlay, a
  // capture or a screen page): the toolbar goes over the board once the
  // board is on the screen.
  if (fullScreenMode_ && floatToolbar_) {
    toolbarAwaitsBoard_ = true;
    // Hidden and shown again before the events in between came in: the
    // exposure still to come from before the hide is not the board's map.
    boardUnmapPending_ = windowHandle() && windowHandle()->isExposed();
  }
}

void WhiteBoard::restackFloatToolbar() {
  if (!fullScreenMode_ || !floatToolbar_ || !isVisible()) return;
  // Mapped while the board was not, the toolbar is no transient of the board
  // for the window manager, which then stacks the active full-screen board
  // above it, hints or not. Mapped again now, it is the board's again.
  floatToolbar_->hide();
  floatToolbar_->show();
  floatToolbar_->raise();
}

void WhiteBoard::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslateUi();
  QMainWindow::changeEvent(event);
}

platform::FrameRegion WhiteBoard::frameRegionAt(const QPoint& pos) const {
  const QWidget* child = childAt(pos);
  const QPoint inBar = menuBar()->mapFrom(this, pos);
  const bool caption = child == menuBar() && !menuBar()->actionAt(inBar);
  return platform::frameHit(pos.x(), pos.y(), width(), height(), caption);
}

bool WhiteBoard::eventFilter(QObject* watched, QEvent* event) {
  // Back by whatever way, the floating toolbar shows what changed while it was away.
  if (event->type() == QEvent::Show && floatToolbar_ && watched == floatToolbar_) {
    for (auto it = enabledStates_.cbegin(); it != enabledStates_.cend(); ++it)
      floatToolbar_->enableAction(it.key(), it.value());
  }
  // Exposed after its unmap, the board is mapped: the window manager has
  // taken it.
  if (toolbarAwaitsBoard_ && event->type() == QEvent::Expose && watched == windowHandle()) {
    if (!windowHandle()->isExposed()) {
      boardUnmapPending_ = false;
    } else if (!boardUnmapPending_) {
      toolbarAwaitsBoard_ = false;
      QMetaObject::invokeMethod(this, &WhiteBoard::restackFloatToolbar, Qt::QueuedConnection);
    }
  }
  if (platform::handleFrameMouse(this, watched, event, [this](const QPoint& p) { return frameRegionAt(p); })) {
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}
