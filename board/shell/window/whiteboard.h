// The board program's main window: a frameless QMainWindow with the menus
// and toolbars of the menu file, its own window buttons and skin menu, the
// board view as central widget, the two window modes (edit and full screen),
// skins, the close questions and the window-level commands. Every command of
// its menus and toolbars reaches actionClicked once; after the window's own
// handling it goes on to the view's dispatcher.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>

#include "board/shell/window/float_toolbar.h"
#include "platform/frame/frame_hit.h"

class CommandRouter;
class AttributeLib;
class GraphicsView;
class ImageBrowse;
class MenuEx;
class PageList;
class MyIconStyle;
class PPT_View;
class QAction;
class QDockWidget;
class QToolBar;
class RecordToolBar;
class ResPannel;
class SessionFolder;
class ToolbarEx;
struct MenuFile;
namespace hotkeys {
class BoardCommands;
class FrameHotkeys;
class SdkLibrary;
}  // namespace hotkeys
namespace platform::msgbus {
class Bus;
class Endpoint;
class QtBus;
}  // namespace platform::msgbus

class WhiteBoard : public QMainWindow {
  Q_OBJECT
 public:
  explicit WhiteBoard(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  // Builds from another menu file (tests); the start-up uses ":/UI/main_ch.xml".
  WhiteBoard(const QString& menuFilePath, QWidget* parent, Qt::WindowFlags flags = Qt::WindowFlags());
  ~WhiteBoard() override;

  GraphicsView* graphicsView() const { return view_; }
  // The floating toolbar of full-screen mode, once made.
  FloatToolbar* floatToolbar() const { return floatToolbar_; }
  // The screen recorder's toolbar, made by the first recording command.
  RecordToolBar* recordToolBar() const;
  // The side dock, and its page list and attribute panel (null until made).
  ResPannel* resPannel() const { return dock_; }
  PageList* pageList() const;
  AttributeLib* attributeLib() const;
  // The picture browser of command 100, once made.
  ImageBrowse* imageBrowse() const;

  // True when the action is one of the actions of a listed toolbar.
  bool isToolbarAction(QAction* action) const;
  void retranslateUi();
  // Loads the style sheet and applies it to the whole application, then
  // stores the path under "BaseConfig/skin"; a sheet that does not open
  // changes and stores nothing. True when applied.
  static bool applySkin(const QString& path);

  bool isFullScreenMode() const { return fullScreenMode_; }
  const QList<MenuEx*>& menuList() const { return menus_; }
  const QList<ToolbarEx*>& toolbarList() const { return toolbars_; }
  ToolbarEx* systemButtons() const { return systemButtons_; }
  QAction* skinAction() const { return skinAction_; }

  // The temporary folder of this process, deleted when the window closes.
  void setSessionFolder(SessionFolder* folder) { session_ = folder; }
  // Saves the document for the close question; true when saved. The view's
  // save command unless replaced (tests).
  void setSaveHandler(std::function<bool()> save) { save_ = std::move(save); }

  // The folder the helper programs are started from: the program's own,
  // unless a test put another in place (empty: back to the program's).
  static QString programFolder();
  static void setProgramFolderForTesting(const QString& folder);

  // Where a press at `pos` (window coordinates) falls in the frame: the free
  // part of the menu bar is the caption; the bands resize.
  platform::FrameRegion frameRegionAt(const QPoint& pos) const;

  // Runs the action of a key relay code (message 3127 on the bus, Shift+B..Z).
  void onBoardCommand(uint32_t code);
  // The frame's hotkey set-up; null once the window has closed.
  hotkeys::FrameHotkeys* frameHotkeys() const { return hotkeys_.get(); }
  // What the close does once the questions are answered: the classroom,
  // the phone, the hotkeys, the session folder, the recorder and the
  // device library end. Runs once; the program ends right after. Also what
  // a TERM or INT signal runs, without the questions.
  void endSession();
  bool sessionEnded() const { return sessionEnded_; }

  // The window's endpoint id on the message bus; 0 when it has none.
  int64_t busId() const;
  // The bus the window registers on (not owned; null: the process's socket
  // bus) and what loads the device library (null: the program folder's).
  static void setMessageBusForTesting(platform::msgbus::Bus* bus);
  static platform::msgbus::Bus* messageBusForTesting();
  static void setSdkLoaderForTesting(std::function<std::unique_ptr<hotkeys::SdkLibrary>()> loader);

 signals:
  // Every action the window hands on to the view, just before it does.
  void actionDispatched(QAction* action);

 public slots:
  void actionClicked(QAction* action);
  void enableAction(int id, bool enabled);
  void timeout() {}
  // A frame hotkey 1-16, on the UI thread.
  void hotKey(int keyID);
  bool setupHotkey();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void build(const QString& menuFilePath);
  void buildSystemButtons();
  void buildFromFile(const MenuFile& file);
  void createView();
  void createDock();
  // Command 100: the picture browser on the program's picture folder.
  void showImageBrowse();
  void popupButtonMenu(QAction* action);
  void setFullScreenMode();
  void setEditMode();
  FloatToolbar* ensureFloatToolbar();
  void startStrokeOrder();
  void openManual();
  // The settings dialog; an accepted one is saved, then texts and the view's settings follow.
  void showSettings();
  bool saveForClose();

  class Host;
  class Keys;
  void startHotkeysAndBus();
  // Commands 123 and 124: the window hides while the overlay runs modally.
  void runPresentation();
  void runScreenAnnotation();
  void runOverlay(PPT_View* host);
  // Command 118: the recorder toolbar shown and recording started.
  void startRecording();
  void restackFloatToolbar();
  void stopHotkeysAndBus(bool unload);

  ResPannel* dock_ = nullptr;
  QPointer<ImageBrowse> imageBrowse_;
  GraphicsView* view_ = nullptr;
  QPointer<FloatToolbar> floatToolbar_;
  // The last state asked for each command id: the floating toolbar hears
  // none while it is hidden, so it takes them all whenever it shows again.
  QHash<int, bool> enabledStates_;
  QList<MenuEx*> menus_;
  QList<ToolbarEx*> toolbars_;
  ToolbarEx* systemButtons_ = nullptr;
  QAction* skinAction_ = nullptr;
  int rememberedMode_ = 2;
  MyIconStyle* iconStyle_ = nullptr;
  CommandRouter* router_ = nullptr;
  SessionFolder* session_ = nullptr;
  std::function<bool()> save_;
  bool fullScreenMode_ = false;
  bool sessionEnded_ = false;
  // Shown in full screen, the board is not yet on the screen; its unmap
  // from before is still to come in.
  bool toolbarAwaitsBoard_ = false;
  bool boardUnmapPending_ = false;
  std::unique_ptr<Host> host_;
  std::unique_ptr<Keys> keys_;
  std::unique_ptr<hotkeys::BoardCommands> boardCommands_;
  std::unique_ptr<hotkeys::FrameHotkeys> hotkeys_;
  std::unique_ptr<platform::msgbus::QtBus> bus_;
  std::unique_ptr<platform::msgbus::Endpoint> endpoint_;
  QPointer<RecordToolBar> recordToolBar_;
};
