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

// Reads a type id and that object's record. Returns null, with the stream
// marked corrupt, for an unknown id (records carry no length, so nothing after
// it can be read) or a record that is corrupt, truncated, of another version
// or of another type; no object is left behind then. The caller owns the
// object.
BaseObject* readObject(QDataStream& stream);

// Writes the object's type id (qint32) and its record.
void writeObject(QDataStream& stream, const BaseObject* object);

// Ink stroke ids: 2 to 9 and 32.
bool isCurveType(int type);
