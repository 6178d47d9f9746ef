// A flat ODF text document holding one picture per page, built on a
// template: the template's body holds one paragraph with a frame named
// "PagePicture"; that paragraph is repeated for each picture. The frame's
// size is the box each picture is fitted into (full width unless that makes
// it too tall). Every paragraph but the last takes the style
// "PagePictureBreak" (a page break after it), the last "PagePicture"; the
// template must define both.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSize>
#include <QtCore/QString>

namespace platform {

struct DocumentPicture {
  QByteArray png;  // the picture's file bytes
  QSize size;      // in pixels
};

// The largest template read.
constexpr qint64 kMaxTemplateBytes = 1024 * 1024;

// The document, or empty with `error` set when the template does not serve.
QByteArray buildPictureDocument(const QByteArray& templateXml, const QList<DocumentPicture>& pictures,
                                QString* error);

}  // namespace platform
