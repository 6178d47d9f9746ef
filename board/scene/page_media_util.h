// Helpers shared by the page's drop, download and media inserts.
#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>

namespace pagemedia {

// The picture in the file (loadPictureFile: a regular file only, decoded
// only after its declared size passes the board's picture limits); null
// for anything else.
QImage loadPicture(const QString& path);

// Video suffixes the board plays, with their dot, lower case.
bool isVideoSuffix(const QString& suffix);

}  // namespace pagemedia
