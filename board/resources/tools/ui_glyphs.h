// Glyphs of the board's UI pictures, by their path under ":/UI/".
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QImage>

struct UiGlyph {
  QString path;  // "Icon/file_new.png", "editIcon/audio_play.png"
  QImage image;
};

QList<UiGlyph> uiGlyphs();
