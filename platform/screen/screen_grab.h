// Grabbing the desktop as a picture, behind an interface so tests inject the
// picture and see which windows were up when it was taken. UI thread only.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>

class QWidget;

class ScreenGrab {
 public:
  virtual ~ScreenGrab() = default;
  // The whole desktop from (0, 0), full width and height; null without a screen.
  virtual QPixmap grabDesktop() = 0;
};

// The grab in use: the installed one, else the QScreen backend.
ScreenGrab& screenGrab();
// Installs a replacement (not owned); nullptr goes back to the backend.
void setScreenGrab(ScreenGrab* replacement);

// Returns the injected picture and records, per grab, the top-level widgets
// visible at that moment. Constructing one installs it; destroying it puts
// back what was there.
class FakeScreenGrab final : public ScreenGrab {
 public:
  FakeScreenGrab();
  ~FakeScreenGrab() override;
  FakeScreenGrab(const FakeScreenGrab&) = delete;
  FakeScreenGrab& operator=(const FakeScreenGrab&) = delete;

  QPixmap picture;
  QList<QList<QPointer<QWidget>>> visibleAtGrab;

  int grabs() const { return visibleAtGrab.size(); }
  bool wasVisible(int grab, const QWidget* widget) const;
  QPixmap grabDesktop() override;

 private:
  ScreenGrab* previous_;
};
