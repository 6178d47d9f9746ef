#include "board/objects/object_factory.h"

#include <memory>

#include "board/objects/base_object.h"
#include "board/objects/combine_object.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/audio_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/math_object.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/objects/video_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/table_object.h"

// One line per object class. A class joins the object stream by adding its
// type id (object_types.h) and constructor here; readObject, the clipboard and
// the classroom pick it up from this table.
BaseObject* createObject(int type) {
  switch (type) {
    case CurveObjectType:
    case TwoPenCurveType: return new CurveObject;
    case TextureCurveType: return new TextureCurve;
    case BorderCurveType: return new BorderCurve;
    case SoftCurveType: return new SoftCurve;
    case TransparentCurveType: return new TransparentCurve;
    case ObjectCurveType: return new ObjectCurve;
    case IntelligenceCurveType: return new IntelligenceCurve;
    case MaobiCurveType: return new MaobiCurve;
    case FigureObjectType: return new FigureObject;
    case LineObjectType: return new LineObject;
    case ImageObjectType: return new ImageObject;
    case ImageWindowObjectType: return new ImageWindowObject;
    case MathObjectType: return new MathObject;
    case TextObjectType: return new TextObject;
    case LinkerObjectType: return new LinkerObject;
    case UrlObjectType: return new UrlObject;
    case AudioObjectType: return new AudioObject;
    case VideoObjectType: return new VideoObject;
    case FlashObjectType: return new FlashObject;
    case TableObjectType: return new TableObject;
    case CombineObjectType: return new CombineObject;
    default: return nullptr;
  }
}

BaseObject* readObject(QDataStream& s) {
  qint32 type = 0;
  if (!readValue(s, type)) return nullptr;
  BaseObject* object = createObject(type);
  if (!object) {
    markCorrupt(s);
    return nullptr;
  }
  RecordScope record(s);
  const bool whole = object->read(s);
  if (!whole || !ok(s)) {
    // Stopped inside its record: nothing after it is in step.
    markCorrupt(s);
    deleteObjectTree(object);
    return nullptr;
  }
  if (record.damaged()) {
    noteDropped(s);
    deleteObjectTree(object);
    return nullptr;
  }
  return object;
}

void deleteObjectTree(BaseObject* object) {
  if (!object) return;
  // Members first: a group does not own them, and holds only a list.
  for (BaseObject* child : object->childObjects()) deleteObjectTree(child);
  delete object;
}

void writeObject(QDataStream& s, const BaseObject* object) {
  s << qint32(object->objectType());
  object->write(s);
}

bool isCurveType(int type) { return (type >= 2 && type <= 9) || type == MaobiCurveType; }
