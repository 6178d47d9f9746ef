// What the board view asks of the window around it: the main window it hides
// for screenshots, the floating toolbar shown in full-screen mode, and the
// panels that follow the current page. The main window installs its own; the
// default answers the view's top-level window and has no panels.
#pragma once

class PageScene;
class QString;
class QWidget;

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // The window hidden while the desktop is grabbed; null: none.
  virtual QWidget* mainWindow() = 0;
  // The floating toolbar of full-screen mode; null when there is none.
  virtual QWidget* floatingToolbar() { return nullptr; }
  // The page list, when it is shown, selects the page.
  virtual void selectPageInList(PageScene* page) { (void)page; }
  // The page list, when it is shown, redraws the page's thumbnail and selects it.
  virtual void refreshPageInList(PageScene* page) { (void)page; }
  // The page attribute panel, when it is shown, loads the page's settings.
  virtual void showPageAttributes(PageScene* page) { (void)page; }
  // Starts a helper program of the program folder by its plain name; true when started.
  virtual bool startProgram(const QString& name);
};

// Shows the host's main window again, and in full screen its floating
// toolbar when the window stayed on the screen. A main window that was hidden
// brings the toolbar back itself once it is mapped: mapped by us as well
// meanwhile, the window manager could be left with the toolbar unmapped.
void showMainWindowAgain(ViewHost* host);
