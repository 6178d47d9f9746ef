// Which part of a top-level window takes pointer input. Where it takes none,
// presses and moves reach the windows beneath, however the window looks
// there. X11 does this with the SHAPE extension's input region; other
// platforms (offscreen tests) ignore it. UI thread only.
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

  // True when the window has a restricted region; `region` then holds it.
  bool isRestricted(const QWidget* window, QRegion* region = nullptr) const;
  int calls = 0;

 private:
  QHash<const QWidget*, QRegion> regions_;
  InputRegion* previous_;
};
