/*
 * Records every command the page applies and can replay them in time. addCommand marks each
 * command as recorded, hands it to the page and lists it. start rewinds the page by undoing all
 * steps from last to first, then a 5 ms timer redoes them one at a time. Each step waits for the
 * gap between its recorded time and the previous step's, capped at 5 s. pause and stop change the
 * state that each tick checks, and stop first applies every step not yet redone. write and read
 * store the list as a count followed by framed records, one per step.
 */
#include "board/scene/recorder.h"

#include <limits>

#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/scene/command.h"
#include "board/scene/page_scene.h"

namespace {
constexpr int kTickMs = 5;
constexpr int kMaxWaitMs = 5000;
// Smallest step record: time, empty name, an empty id list.
constexpr int kMinStepBytes = 4 + 4 + 4 + 4;
}  // namespace

Recorder::Recorder(PageScene* page) : m_page(page) {
  connect(&m_timer, &QTimer::timeout, this, &Recorder::timeout);
}

Recorder::~Recorder() {
  m_timer.stop();
  // Without a page nobody else owns them.
  if (!m_page) qDeleteAll(m_commands);
}

void Recorder::addCommand(Command* cmd) {
  // Marking the command recorded before it is listed means a second call with the same pointer
  // stops at the isRecorded check.
  if (!cmd || isPlaying() || cmd->isRecorded()) return;
  cmd->setRecorded();
  if (m_page) m_page->adoptCommand(cmd);
  m_commands.append(cmd);
}

bool Recorder::prepareReplay() {
  // The count is taken once here, so commands appended later, for instance while paused
  // (addCommand only refuses while Playing), are not redone by this replay.
  m_stepCount = m_commands.size();
  if (m_stepCount == 0) return false;
  m_nextIndex = 0;
  m_pauseAnnounced = false;
  // Starting from the first step's own time makes its wait zero, so it is applied on the first
  // tick.
  m_lastStepTime = m_commands.first()->time();
  m_stepClock = elapsedMsecs();
  if (m_page) m_page->clearSelection();
  // Undoing from last to first rewinds the page to its state before the first step; update lets
  // views redraw that empty start.
  for (int i = m_commands.size() - 1; i >= 0; --i) m_commands.at(i)->undo();
  emit update();
  return true;
}

void Recorder::start() {
  if (m_state == Stopped) {
    if (!prepareReplay()) return;
    m_state = Playing;
    emit playState(Playing);
    m_timer.start(kTickMs);
  } else if (m_state == Paused) {
    m_state = Playing;
    emit playState(Playing);
  }
}

void Recorder::pause() {
  if (m_state == Playing) {
    m_state = Paused;
    m_pauseAnnounced = false;
  }
  emit playState(m_state);
}

void Recorder::applyRemaining() {
  // Bounded by both the snapshot and the current list size, so the loop never indexes past the
  // list.
  for (int i = m_nextIndex; i < m_stepCount && i < m_commands.size(); ++i) m_commands.at(i)->redo();
  m_nextIndex = m_stepCount;
  m_timer.stop();
  emit update();
}

void Recorder::stop() {
  // Left for the next tick, the steps would be undone a second time by a
  // start that came first.
  if (m_timer.isActive()) applyRemaining();
  m_state = Stopped;
  emit playState(Stopped);
}

void Recorder::timeout() {
  switch (m_state) {
    case Playing: {
      // At the end the state becomes Stopped while the timer keeps running; the next tick reaches
      // the default branch, which stops the timer.
      if (m_nextIndex >= m_stepCount) {
        m_state = Stopped;
        emit playState(Stopped);
        return;
      }
      Command* step = m_commands.at(m_nextIndex);
      // The gap is clamped to 0–5000 ms. Steps at 1000 and 1300 wait 300 ms, a step recorded
      // earlier than its predecessor waits 0, and a gap of 8000 waits 5000.
      const int wait = qBound(0, step->time() - m_lastStepTime, kMaxWaitMs);
      const int now = elapsedMsecs();
      // Not yet due; the 5 ms timer checks again on the next tick.
      if (now - m_stepClock < wait) return;
      m_lastStepTime = step->time();
      m_stepClock = now;
      step->redo();
      emit playProgress(m_nextIndex, m_stepCount);
      ++m_nextIndex;
      return;
    }
    case Paused:
      if (!m_pauseAnnounced) {
        m_pauseAnnounced = true;
        emit playState(Paused);
      }
      return;
    default:
      // Stopped with the timer still active: any steps left are applied and the timer is stopped.
      applyRemaining();
      return;
  }
}

void Recorder::write(QDataStream& stream) const {
  stream << qint32(m_commands.size());
  for (const Command* cmd : m_commands) {
    stream << cmd->name();
    cmd->write(stream);
  }
}

bool Recorder::read(QDataStream& stream) {
  int count = 0;
  // Every stroke point is a step, so a long lesson passes any fixed cap:
  // the bytes left bound the count instead.
  if (!readCount(stream, count, std::numeric_limits<qint32>::max(), kMinStepBytes)) return false;
  for (int i = 0; i < count; ++i) {
    QString name;
    // A name that is unreadable or over 256 characters fails the whole read.
    if (!readString(stream, name, 256)) return false;
    Command* cmd = createCommand(name);
    // Records carry no length, so after an unknown kind the reader cannot find the next record and
    // the list ends here.
    if (!cmd) {
      markCorrupt(stream);
      return false;
    }
    cmd->setPage(m_page);
    RecordScope record(stream);
    cmd->read(stream);
    if (!ok(stream)) {
      delete cmd;
      return false;
    }
    // The record was read to its end but held a bad value: the stream is still in step, so only
    // this step is dropped and counted.
    if (record.damaged()) {
      noteDropped(stream);
      delete cmd;
      continue;
    }
    // A step whose objects are all gone is left out without being counted as dropped.
    if (cmd->isInvalid()) {
      delete cmd;
      continue;
    }
    cmd->setRecorded();
    if (m_page) m_page->adoptCommand(cmd);
    m_commands.append(cmd);
  }
  return true;
}
