// Recorder: a page's editing history. It keeps every Command the page
// applies while not replaying, saves and reads them with the page, and
// replays them on a timer with the recorded spacing (at most 5 s a step).
// The page owns the Commands; the Recorder only lists them.
#pragma once

#include <QDataStream>
#include <QList>
#include <QObject>
#include <QTimer>

class Command;
class PageScene;

class Recorder : public QObject {
  Q_OBJECT

 public:
  enum State { Playing = 0, Paused = 1, Stopped = 2 };

  explicit Recorder(PageScene* page);
  ~Recorder() override;

  // Appends unless playing back. A Command already recorded is not taken again.
  void addCommand(Command* cmd);
  bool isPlaying() const { return m_state == Playing; }
  int state() const { return m_state; }
  QList<Command*> commands() const { return m_commands; }

  void start();
  // Playing becomes paused; any other state is only announced again.
  void pause();
  // Ends a replay at once: the steps not yet re-applied are applied, so the
  // page is complete before anything else (a new start, an edit, a save)
  // touches it.
  void stop();
  // Playing or paused.
  bool isReplaying() const { return m_state != Stopped; }

  void write(QDataStream& stream) const;
  // Appends the steps read. A step whose objects are all gone is left out; a
  // whole step with a bad value is dropped and counted in any DropCounter
  // open on the stream (see safe_stream.h), the stream staying Ok. An
  // unknown kind, a truncation or a count beyond the bytes left ends the
  // list (records carry no length): the steps before it are kept and false
  // is returned with the stream failed.
  bool read(QDataStream& stream);

 signals:
  void update();
  void playState(int state);
  void playProgress(int progress, int maxProgress);

 public slots:
  void timeout();

 private:
  bool prepareReplay();
  void applyRemaining();

  QList<Command*> m_commands;
  PageScene* m_page;
  QTimer m_timer;
  int m_state = Stopped;
  int m_nextIndex = 0;
  int m_stepCount = 0;
  int m_lastStepTime = 0;
  // Program clock (elapsedMsecs) when the last step was applied: monotonic,
  // so a replay across midnight keeps its pace.
  int m_stepClock = 0;
  bool m_pauseAnnounced = false;
};
