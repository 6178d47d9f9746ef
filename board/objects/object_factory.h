// The object factory and the object stream: every stream that carries board
// objects (page records, groups, the clipboard format "object", classroom
// datagrams) puts each object behind its 32-bit type id with writeObject and
// takes it back with readObject.
#pragma once

#include <QDataStream>

class BaseObject;

// A new, empty object of the class with that type id, or null for an id
// without a class. 2 and 9 both give a pencil stroke (reporting type 2).
// The caller owns the object.
BaseObject* createObject(int type);

// Reads a type id and that object's record; the caller owns the object.
// Returns null in two ways, told apart by the stream status:
//  - stream still Ok: the record was read whole but held a bad value (NaN
//    geometry, an unknown colour spec, a picture over the caps, a record
//    naming another type than its id), so only it is dropped; it counts in
//    any DropCounter open on the stream, and the caller reads on;
//  - stream failed: an unknown id, a truncation, another version, a count
//    beyond the bytes left or nesting past the cap. Records carry no length,
//    so nothing after it can be read.
// No object (nor member of a group) is left behind either way.
BaseObject* readObject(QDataStream& stream);

// Deletes an object and, for a group, every member it holds, nested groups
// included (a group does not own its members; see CombineObject).
void deleteObjectTree(BaseObject* object);

// Writes the object's type id (qint32) and its record.
void writeObject(QDataStream& stream, const BaseObject* object);

// Ink stroke ids: 2 to 9 and 32.
bool isCurveType(int type);
