#include "board/resources/board_resources.h"

#include <QtCore/QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static bool registerBoardResources() {
  Q_INIT_RESOURCE(board_resources);
  return true;
}

void initBoardResources() {
  static const bool registered = registerBoardResources();  // thread-safe once
  (void)registered;
}
