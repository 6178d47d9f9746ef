#include "board/scene/base_tool.h"

#include "board/objects/common/safe_stream.h"
#include "board/scene/instruments/instruments.h"

BaseTool::BaseTool(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags | Qt::FramelessWindowHint) {}

BaseTool::~BaseTool() = default;

// The item's place on the page is its matrix followed by its position: a
// tool placed by setPos (the compasses where the page inserts them, a plain
// tool dragged) keeps it only when the record's matrix carries it.
void BaseTool::write(QDataStream& stream) const {
  writeHead(stream, transform() * QTransform::fromTranslate(pos().x(), pos().y()));
}

void BaseTool::writeHead(QDataStream& stream, const QTransform& matrix) const {
  if (!writableGeometry(stream, m_shapePath) || !writableGeometry(stream, matrix)) return;
  stream << qint32(m_toolType);
  writePath(stream, m_shapePath);
  writeMatrix(stream, matrix);
}

bool BaseTool::read(QDataStream& stream) {
  qint32 type = 0;
  QPainterPath path;
  QTransform matrix;
  if (!readValue(stream, type) || !readPath(stream, path) || !readMatrix(stream, matrix) || !holdGeometry(stream, path))
    return false;
  // Taking the stream's type would make the next save write this record
  // under another id than its fields.
  if (type != m_toolType && !markDamaged(stream)) return false;
  m_shapePath = path;
  setTransform(matrix);
  return true;
}

BaseTool* createTool(int type) {
  if (type == 100) return new BaseTool;
  return createInstrument(type);
}

BaseTool* readTool(QDataStream& stream) {
  qint32 type = 0;
  if (!readValue(stream, type)) return nullptr;
  if (type != 100) {
    if (type < 101 || type > 106) {
      // The record gives no length: nothing after it can be found.
      markCorrupt(stream);
      return nullptr;
    }
    return readInstrument(stream, type);
  }
  auto* tool = new BaseTool;
  RecordScope record(stream);
  const bool whole = tool->read(stream);
  if (whole && !record.damaged() && ok(stream)) return tool;
  delete tool;
  if (ok(stream)) noteDropped(stream);
  return nullptr;
}

void writeTool(QDataStream& stream, const BaseTool* tool) {
  if (!tool) return;
  stream << qint32(tool->toolType());
  tool->write(stream);
}
