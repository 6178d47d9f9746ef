// Object animations of a page: each AnimateNode runs one animation over the
// objects selected when it was added, as ordinary recorded page edits on a
// 10 ms timer; AnimateManager keeps a page's animations and plays them one
// by one.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class BaseObject;
class PageScene;

class AnimateNode : public QObject {
  Q_OBJECT

 public:
  enum Type { Enter = 1, ZoomIn = 2, Rotate = 3, Show = 4, Hide = 5 };

  explicit AnimateNode(PageScene* page);
  ~AnimateNode() override;

  // Enter and show animations hide their objects until they play.
  void setType(int type);
  void setName(const QString& name) { m_name = name; }
  void setParam1(float v) { m_param1 = v; }
  void setParam2(float v) { m_param2 = v; }
  float param1() const { return m_param1; }
  float param2() const { return m_param2; }
  int type() const { return m_type; }
  QString name() const { return m_name; }
  QList<BaseObject*> objects() const { return m_objects; }
  bool isRunning() const { return m_timer.isActive(); }

  void start();

 public slots:
  void timeout();

 private:
  PageScene* m_page;
  QList<BaseObject*> m_objects;
  QString m_name;
  int m_type = 0;
  float m_param1 = 0;
  float m_param2 = 0;
  QTimer m_timer;
  int m_tick = 0;
  QList<float> m_steps;
  // This animation's applied steps until its closing step wraps them.
  QList<class Command*> m_gathered;
};

class AnimateManager : public QObject {
  Q_OBJECT

 public:
  explicit AnimateManager(PageScene* page);
  ~AnimateManager() override;

  // Nothing when the page has no selection.
  void addAnimate(const QString& name, int type, float param1, float param2);
  bool isFinished() const { return m_nextIndex >= m_animations.size(); }
  void playNext();
  QList<AnimateNode*> animations() const { return m_animations; }

 signals:
  // 1 while animations wait to be played, 0 once the last one has started.
  void animateStateChange(int state);

 private:
  PageScene* m_page;
  QList<AnimateNode*> m_animations;
  int m_nextIndex = 0;
};
