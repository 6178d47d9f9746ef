// Which part of a top-level window takes pointer input. Where it takes none,
// presses and moves reach the windows beneath, however the window looks
// there. X11 does this with the SHAPE extension's input region; other
// platforms (offscreen tests) ignore it. Also which part is shown at all,
// and whether see-through parts show what lies beneath (a compositing
// manager runs). UI thread only.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QRegion>

class QWidget;

class InputRegion {
 public:
  virtual ~InputRegion() = default;
  // Only `region` (in the window's coordinates) of `window`'s top-level
  // window takes input.
  virtual void restrict(QWidget* window, const QRegion& region) = 0;
  // The whole window takes input again.
  virtual void reset(QWidget* window) = 0;
  // Whether a compositing manager runs (the _NET_WM_CM_S<screen> selection
  // has an owner). Without one a translucent window's see-through parts
  // show black, not the windows beneath. True off X11.
  virtual bool compositing() = 0;
  // Only `region` of the window is shown (and takes input); elsewhere the
  // windows beneath are seen and reached as if it were not there.
  virtual void restrictShown(QWidget* window, const QRegion& region) = 0;
  // The whole window is shown again.
  virtual void resetShown(QWidget* window) = 0;
};

// The region control in use: the installed one, else the X11 backend.
InputRegion& inputRegion();
// Installs a replacement (not owned); nullptr goes back to the backend.
void setInputRegion(InputRegion* replacement);

// Records the region of each window: none (whole window) until restricted.
// Constructing one installs it; destroying it puts back what was there.
class FakeInputRegion final : public InputRegion {
 public:
  FakeInputRegion();
  ~FakeInputRegion() override;
  FakeInputRegion(const FakeInputRegion&) = delete;
  FakeInputRegion& operator=(const FakeInputRegion&) = delete;

  void restrict(QWidget* window, const QRegion& region) override;
  void reset(QWidget* window) override;
  bool compositing() override { return compositingManager; }
  void restrictShown(QWidget* window, const QRegion& region) override;
  void resetShown(QWidget* window) override;

  // True when the window has a restricted region; `region` then holds it.
  bool isRestricted(const QWidget* window, QRegion* region = nullptr) const;
  // The same for the shown region.
  bool isShownRestricted(const QWidget* window, QRegion* region = nullptr) const;
  int calls = 0;
  bool compositingManager = true;

 private:
  QHash<const QWidget*, QRegion> regions_;
  QHash<const QWidget*, QRegion> shown_;
  InputRegion* previous_;
};
