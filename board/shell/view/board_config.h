// The drawing settings the board keeps in its configuration file, read the
// one way the view and the settings dialog both use: a value out of range is
// clamped, one that is no finite number takes the default.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QColor>

#include "board/objects/config_files.h"

constexpr double kDefaultPenWidth = 2.0;
constexpr double kMinPenWidth = 1.0;
constexpr double kMaxPenWidth = 30.0;
constexpr int kDefaultFillType = 2;

// "BaseConfig/PenWidth": 1..30.
double configPenWidth(const QVariant& value);
// "BaseConfig/FillType" (the background layout): 0..2.
int configFillType(const QVariant& value);
// "BaseConfig/PenColor": an unsigned ARGB value; default opaque black.
QColor configPenColor(const QVariant& value);
