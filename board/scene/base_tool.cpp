#include "board/scene/base_tool.h"

#include "board/objects/common/safe_stream.h"

BaseTool::BaseTool(QGraphicsItem* parent, Qt::WindowFlags flags)
    : QGraphicsWidget(parent, flags | Qt::FramelessWindowHint) {}

BaseTool::~BaseTool() = default;

void BaseTool::write(QDataStream& stream) const {
  stream << qint32(m_toolType);
  writePath(stream, m_shapePath);
  writeMatrix(stream, transform());
}

bool BaseTool::read(QDataStream& stream) {
  qint32 type = 0;
  QPainterPath path;
  QTransform matrix;
  if (!readValue(stream, type) || !readPath(stream, path) || !readMatrix(stream, matrix)) return false;
  m_toolType = type;
  m_shapePath = path;
  setTransform(matrix);
  return true;
}
