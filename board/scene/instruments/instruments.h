// The six on-board instruments by tool id.
#pragma once

class BaseTool;
class QDataStream;

// A new instrument of tool id 101 to 106 (no parent); null for any other id.
BaseTool* createInstrument(int toolId);

// Reads one instrument's own record (its id leads it): null when the id is
// not an instrument's, the stream fails, or the record is whole but holds a
// bad value (a size beyond the caps, NaN, an unknown colour). In that last
// case the stream stays Ok, the drop is noted on the stream (DropCounter) and
// `dropped` (when given) goes up by one, so the caller reads on.
BaseTool* readInstrument(QDataStream& stream, int toolId, int* dropped = nullptr);
