// What a linked file from a document, the classroom or a drop may open.
// Links are outside input: a file that could run code is refused. (Web
// addresses pass platform::webAddress.)
#pragma once

#include <QtCore/QString>

enum class FileLinkVerdict {
  Missing,  // nothing there: ignored
  Refused,  // an executable, library, script, installer, Java archive or desktop entry
  Open,
};

// The one check of a linked file, shared by the view and the resource library.
FileLinkVerdict checkLinkedFile(const QString& path);
