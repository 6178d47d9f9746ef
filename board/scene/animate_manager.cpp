/*
 * Runs object animations as page edits applied one per 10 ms timer tick. A node takes the page's
 * unlocked selected objects when built, so later selection changes leave it alone; its move, scale
 * and rotate animations end with one call flagged true. The manager owns the nodes, appends one
 * per addAnimate and starts them in insertion order through playNext, reporting through
 * animateStateChange.
 */
#include "board/scene/animate_manager.h"

#include <cmath>

#include "board/objects/base_object.h"
#include "board/scene/page_scene.h"

AnimateNode::AnimateNode(PageScene* page) : m_page(page) {
  // A null page leaves the list empty and makes each timeout return at once.
  if (m_page) m_objects = m_page->unlockedObjects(m_page->selectedItems());
  connect(&m_timer, &QTimer::timeout, this, &AnimateNode::timeout);
}

AnimateNode::~AnimateNode() { m_timer.stop(); }

void AnimateNode::setType(int type) {
  m_type = type;
  if (type == Enter || type == Show)
    for (BaseObject* o : m_objects) o->setVisible(false);
}

void AnimateNode::start() {
  // Resetting the tick lets a node play again from its first step.
  m_tick = 0;
  m_timer.start(10);
}

// Move animations gather their steps apart from the page's pending ones and
// give their last step the closing flag, so each leaves exactly one undo step
// and nothing pending, however it overlaps a drag or another animation.
void AnimateNode::timeout() {
  if (!m_page) return;
  const int n = m_tick++;
  PageScene::StepGathering gathering(m_page, m_gathered);
  switch (m_type) {
    case Enter: {
      if (n == 0) {
        m_steps.clear();
        for (BaseObject* o : m_objects) {
          const QRectF r = o->sceneRect();
          // d lifts each object's bottom edge to scene y 0: at y 100 with height 50, d is -150 and
          // each step moves it down 5.
          const float d = -float(r.y() + r.height());
          m_steps.append(d / -30.0f);
          m_page->moveObjects({o}, 0, double(d), false);
          o->setVisible(true);
        }
      }
      for (int i = 0; i < m_objects.size(); ++i) m_page->moveObjects({m_objects[i]}, 0, m_steps[i], false);
      // Ticks 0 to 28 apply one step each and the last adds one more, 30 steps of d/-30 that
      // return each object to its start; only the final object's move is flagged.
      if (n >= 28) {
        m_timer.stop();
        const int last = m_objects.size() - 1;
        for (int i = 0; i <= last; ++i) m_page->moveObjects({m_objects[i]}, 0, m_steps[i], i == last);
      }
      break;
    }
    case ZoomIn:
      m_page->scaleObjects(m_objects, 1.01, 1.01, false);
      // Ticks 0 to 31 plus the flagged call scale 33 times by 1.01, about 1.39 overall.
      if (n > 30) {
        m_timer.stop();
        m_page->scaleObjects(m_objects, 1.01, 1.01, true);
      }
      break;
    case Rotate:
      m_page->rotateObjects(m_objects, 10, false);
      // Ticks 0 to 34 plus the flagged call turn 36 times by 10 degrees, one full turn.
      if (n >= 34) {
        m_timer.stop();
        m_page->rotateObjects(m_objects, 10, true);
      }
      break;
    case Show:
      if (n > 30) {
        m_timer.stop();
        m_page->pushTransparence(m_objects, 1.0);
      }
      m_page->pushTransparence(m_objects, std::floor(m_tick / 30.0));
      if (n == 0)
        for (BaseObject* o : m_objects) o->setVisible(true);
      break;
    case Hide:
      if (n > 30) {
        m_timer.stop();
        m_page->pushTransparence(m_objects, 0.0);
      }
      m_page->pushTransparence(m_objects, 1 - std::floor(m_tick / 30.0));
      break;
    default:
      break;
  }
}

AnimateManager::AnimateManager(PageScene* page) : m_page(page) {}

// The manager owns its nodes and deletes them with itself.
AnimateManager::~AnimateManager() { qDeleteAll(m_animations); }

void AnimateManager::addAnimate(const QString& name, int type, float param1, float param2) {
  // Without a page nothing is added and no signal is sent either.
  if (!m_page || m_page->selectedItems().isEmpty()) return;
  auto* node = new AnimateNode(m_page);
  node->setType(type);
  node->setName(name);
  node->setParam1(param1);
  node->setParam2(param2);
  m_animations.append(node);
  emit animateStateChange(1);
}

void AnimateManager::playNext() {
  // A node is started without waiting for the previous one to finish; 0 is emitted when the node
  // started was the last, and on every call after that.
  if (m_nextIndex < m_animations.size()) {
    m_animations.at(m_nextIndex++)->start();
    if (m_nextIndex < m_animations.size()) return;
  }
  emit animateStateChange(0);
}
