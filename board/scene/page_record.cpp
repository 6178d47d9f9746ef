// The page record: the page's settings, its objects, its instruments and its
// recording, one after the other with no lengths. A record that cannot be
// read to its end ends the page; a complete one with a bad value costs only
// itself.
#include <QGraphicsView>

#include <limits>

#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/object_factory.h"
#include "board/scene/base_tool.h"
#include "board/scene/page_scene.h"
#include "board/scene/recorder.h"

namespace {
// Smallest object record: type id, version and a few fields more.
constexpr qint64 kMinObjectBytes = 8;
// Smallest tool record: id, id again, an empty path, the matrix.
constexpr qint64 kMinToolBytes = 4 + 4 + 4 + 6 * 8;
}  // namespace

void PageScene::setPageId(int pageId) {
  id = pageId;
  registerId(pageId);
}

void PageScene::writeSettingsObjectsTools(QDataStream& stream) {
  endReplay();
  stream << qint32(version) << backgroundColor;
  backgroundImage.write(stream);
  stream << qint32(id) << qint32(backgroundLayout);
  stream << qint32(objects.size());
  for (const BaseObject* object : objects) writeObject(stream, object);
  stream << qint32(tools.size());
  for (const BaseTool* tool : tools) writeTool(stream, tool);
}

void PageScene::write(QDataStream& stream) {
  writeSettingsObjectsTools(stream);
  m_recorder->write(stream);
}

void PageScene::writeForSending(QDataStream& stream) {
  writeSettingsObjectsTools(stream);
  stream << qint32(0);
}

bool PageScene::read(QDataStream& stream) {
  DropCounter drops(stream);
  struct Tally {
    int& out;
    DropCounter& counter;
    ~Tally() { out = counter.count(); }
  } tally{droppedRecords, drops};

  qint32 storedVersion = 0, storedId = 0, layout = 0;
  QColor color;
  HeldPicture picture;
  {
    // A bad colour or an oversized picture costs only itself: the page
    // keeps its white and no picture.
    RecordScope settings(stream);
    if (!readValue(stream, storedVersion) || !readColor(stream, color) || !picture.read(stream, sceneRect().size().toSize()) ||
        !readValue(stream, storedId) || !readValue(stream, layout))
      return false;
    if (settings.damaged()) {
      noteDropped(stream);
    } else {
      backgroundColor = color;
      backgroundImage = picture;
    }
  }
  version = storedVersion;
  setPageId(storedId);
  backgroundLayout = layout;

  int count = 0;
  if (!readCount(stream, count, std::numeric_limits<qint32>::max(), kMinObjectBytes)) return false;
  for (int i = 0; i < count; ++i) {
    BaseObject* object = readObject(stream);
    if (object) {
      addObject(object);
    } else if (!ok(stream)) {
      return false;
    }
  }

  if (!readCount(stream, count, std::numeric_limits<qint32>::max(), kMinToolBytes)) return false;
  for (int i = 0; i < count; ++i) {
    BaseTool* tool = readTool(stream);
    if (tool) {
      addTool(tool);
    } else if (!ok(stream)) {
      return false;
    }
  }

  return m_recorder->read(stream) && ok(stream);
}

PageScene* readPage(QDataStream& stream, QGraphicsView* view) {
  auto* page = new PageScene(view);
  page->read(stream);
  return page;
}

void writePage(QDataStream& stream, PageScene* page) {
  if (page) page->write(stream);
}
