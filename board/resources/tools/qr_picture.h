// A QR code as a picture: black modules on white with the standard quiet
// zone of four modules, each module `moduleSize` pixels square.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

// Null when the text does not fit a QR code.
QImage qrPicture(const QByteArray& text, int moduleSize);
