#include "board/scene/instruments/instruments.h"

#include <QtCore/QDataStream>

#include "board/objects/common/safe_stream.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/triangles.h"

BaseTool* createInstrument(int toolId) {
  switch (toolId) {
    case 101: return new CurtainTool;
    case 102: return new SearchLight;
    case 103: return new Ruler;
    case 104: return new Protractor;
    case 105: return new Compasses;
    case 106: return new Triangles;
    default: return nullptr;
  }
}

BaseTool* readInstrument(QDataStream& stream, int toolId, int* dropped) {
  BaseTool* tool = createInstrument(toolId);
  if (!tool) return nullptr;
  // A bad value in a whole record (NaN, unknown colour, a size over the caps)
  // costs only this instrument: the record is read to its end and dropped.
  RecordScope record(stream);
  const bool whole = tool->read(stream);
  if (whole && !record.damaged() && ok(stream)) return tool;
  delete tool;
  if (ok(stream)) {
    noteDropped(stream);
    if (dropped) ++*dropped;
  }
  return nullptr;
}
