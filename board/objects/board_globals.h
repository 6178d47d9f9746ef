// Process-wide values of the board: document version, unique ids, the
// program clock, the global view scale, configuration and temporary paths,
// and the wait splash. All of it is used on the UI thread only.
#pragma once

#include <QSet>
#include <QString>

class BaseObject;

// The document version, first in every document, page and object record.
int fileVersion();
bool isFileVersion(int v);

// A new random id that is neither 0 nor in use; it is registered as in use.
int newUniqueId();
// Marks an id as in use (ids read from a stream, page ids).
void registerId(int id);
bool idExists(int id);
// The ids in use now (tests: what an input leaves behind).
QSet<int> idsInUse();
// Forgets every id in use, for a process that starts over with no object or
// page left (a fuzzer between two inputs): an input's ids then meet none of
// the earlier inputs', and the set stops growing with every object made.
void forgetIds();
// Gives the object, and every object inside it, a fresh id. Pasted and cloned
// objects carry the ids of their originals until this runs.
void renewIds(BaseObject* object);

// Program clock: milliseconds since startClock (or the first use), on a
// monotonic clock, so it never goes back or wraps at midnight.
void startClock();
int elapsedMsecs();

double globalScale();
void multiplyGlobalScale(double factor);
// Sets the factor outright (a document shown at its own scale); a factor that
// is not finite and positive changes nothing.
void setGlobalScale(double factor);

QString configPath();
void setConfigPath(const QString& path);

// The board's temporary folder, ending in "/": embedded files are restored
// there and the recorder writes there. It is always private to this user
// (mode 0700, owned by this user, not a link), never a folder shared in the
// system temporary folder that others could fill beforehand: the folder given
// to setTempDir when that one is or can be made private, else the private
// per-user root (privateTempRoot). Empty only when no private folder can be had.
QString tempDir();
// Stores the folder and creates it 0700 when missing (not its parents).
void setTempDir(const QString& path);

// Where imported word-processor documents are kept as HTML: "htm" in the
// private per-user root, outside the board's temporary folder since saved
// documents keep its addresses. Created 0700 when missing; empty when no
// private folder can be had. Web objects load local files from here only.
QString wordImportFolder();

// Splash shown while a presentation opens; created on first use.
void showWait();
void hideWait();
