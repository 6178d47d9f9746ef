// The presentation application on Linux: LibreOffice Impress, an instance of
// its own on a private profile folder, started as a child process and driven
// over a named pipe (no network port) by a small Python UNO bridge that
// answers one line per request. The show needs the X display. Everything the
// instance started ends with it: a quit that fails, or a destroyed object,
// kills its process group. When the board dies, the bridge (told by a death
// signal, or by its input closing) ends the suite and removes the private
// folder; folders that boards killed outright left behind are removed at the
// next start.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

#include "platform/exit_stops.h"
#include "platform/hard_end.h"
#include "platform/presentation/presentation.h"

class QProcess;

namespace platform {

class ImpressPresentation final : public PresentationApp {
 public:
  static constexpr int kStartTimeoutMs = 60 * 1000;
  static constexpr int kRequestTimeoutMs = 15 * 1000;
  static constexpr int kOpenTimeoutMs = 60 * 1000;
  static constexpr int kQuitTimeoutMs = 10 * 1000;
  // Removes the private folders whose board no longer runs; how many.
  static int removeStaleFolders();

  // Null when the suite, Python's UNO module or the X display is missing, or
  // the instance did not come up within the time-out. Empty paths are looked up.
  static std::unique_ptr<ImpressPresentation> start(const QString& officeProgram = QString(),
                                                    const QString& python = QString(),
                                                    int startTimeoutMs = kStartTimeoutMs);
  ~ImpressPresentation() override;

  bool open(const QString& path) override;
  void runShow() override;
  int currentPosition() override;
  void next() override;
  void previous() override;
  void bringShowToFront() override;
  void closePresentation() override;
  void quit() override;
  bool startedByUs() const override { return true; }

  // The process ids of the suite and the bridge; 0 once ended (tests).
  qint64 officeProcessId() const;
  qint64 bridgeProcessId() const;
  // The private folder of the profile and temporary files (tests).
  QString workFolder() const;

 private:
  ImpressPresentation();
  bool launch(const QString& office, const QString& python, int timeoutMs);
  // Sends one request line and returns the answer line; empty when the bridge
  // did not answer in time (it is then ended, and later requests answer nothing).
  QByteArray request(const QByteArray& line, int timeoutMs);
  QByteArray readLine(int timeoutMs);
  void endAll(int graceMs);

  QTemporaryDir work_;
  std::unique_ptr<QProcess> office_;
  std::unique_ptr<QProcess> bridge_;
  qint64 officePid_ = 0;
  int lockFd_ = -1;
  // The bridge outlives a hard end of the board: its death signal makes it
  // end the suite and take the document's lock file along.
  SparedOnHardEnd bridgeSpared_;
  // An exit() without unwinding (the toolkit's, when the display goes)
  // ends the suite through the bridge too.
  ExitStop exitStop_;
};

}  // namespace platform
