// Synthetic pointer input: moves the desktop pointer to an absolute position
// and presses or releases the left button, behind an interface so tests see
// the calls. Positions are absolute coordinates 0 to 65535 across the whole
// virtual desktop. UI thread only.
#pragma once

#include <QtCore/QList>

enum class PointerButton { NoChange, LeftDown, LeftUp };

class PointerInput {
 public:
  virtual ~PointerInput() = default;
  // Moves to (ax, ay), then presses or releases the left button if asked.
  virtual void send(int ax, int ay, PointerButton button) = 0;
};

// The input in use: the installed one, else the X11 backend (XTest), or a
// no-op that says once on the debug channel that it has no display.
PointerInput& pointerInput();
// Installs a replacement (not owned); nullptr goes back to the backend.
void setPointerInput(PointerInput* replacement);

// Records every call. Constructing one installs it; destroying it puts back
// what was there.
class FakePointerInput final : public PointerInput {
 public:
  struct Call {
    int ax;
    int ay;
    PointerButton button;
  };

  FakePointerInput();
  ~FakePointerInput() override;
  FakePointerInput(const FakePointerInput&) = delete;
  FakePointerInput& operator=(const FakePointerInput&) = delete;

  void send(int ax, int ay, PointerButton button) override { calls << Call{ax, ay, button}; }
  // Whether the left button is down after the calls so far.
  bool buttonDown() const;

  QList<Call> calls;

 private:
  PointerInput* previous_;
};
