/*
 * Turns raw configuration values into drawing settings. Pen width and fill type share one parser
 * that accepts a number given as text or as a number and rejects anything non-finite, then clamp
 * the result. Pen colour is read as an unsigned 32-bit ARGB value. Any value that fails to parse
 * gives the default.
 */
#include "board/shell/view/board_config.h"

#include <algorithm>
#include <cmath>

#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"

namespace {

// A number written as text or as a number; nothing else.
bool finiteNumber(const QVariant& value, double* out) {
  if (!value.isValid()) return false;
  bool ok = false;
  const double d = value.toString().trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(d)) return false;
  *out = d;
  return true;
}

}  // namespace

double configPenWidth(const QVariant& value) {
  double d = 0;
  if (!finiteNumber(value, &d)) return kDefaultPenWidth;
  return std::clamp(d, kMinPenWidth, kMaxPenWidth);
}

int configFillType(const QVariant& value) {
  double d = 0;
  if (!finiteNumber(value, &d)) return kDefaultFillType;
  // 1.9 truncates to 1, -3 clamps to 0 and 7 clamps to 2.
  return int(std::clamp(std::trunc(d), 0.0, 2.0));
}

QColor configPenColor(const QVariant& value) {
  if (!value.isValid()) return QColor(0, 0, 0);
  bool ok = false;
  const qulonglong v = value.toString().trimmed().toULongLong(&ok);
  // Negative text, non-numbers and values wider than 32 bits all give opaque black.
  if (!ok || v > 0xffffffffULL) return QColor(0, 0, 0);
  return QColor::fromRgba(QRgb(v));
}

