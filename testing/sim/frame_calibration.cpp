// The frame's calibration as a mouse-mode pointer: where a touch is
// reported from the active 2- or 9-point record. Built from the frame's
// geometry alone (its axes, mirror and rotation), never from the tool's
// correction tables, so that tests of those tables check something.
#include <algorithm>
#include <cmath>

#include "testing/sim/frame_model.h"

namespace simframe {
namespace {

// The frame's axes against the screen: extents (fa along its first axis,
// fb along its second) and the two maps between screen and frame points.
struct Geometry {
  int w, h, rotation, reverse;
  double fa() const { return (rotation & 1) ? h : w; }
  double fb() const { return (rotation & 1) ? w : h; }

  // Screen point of a frame output point (a mirrored first when reversed).
  void ToScreen(double a, double b, double& sx, double& sy) const {
    if (reverse == 1) a = fa() - a;
    switch (rotation & 3) {
      case 0: sx = a; sy = b; break;
      case 1: sx = w - b; sy = a; break;
      case 2: sx = w - a; sy = h - b; break;
      default: sx = b; sy = h - a; break;
    }
  }
  void ToFrame(double sx, double sy, double& a, double& b) const {
    switch (rotation & 3) {
      case 0: a = sx; b = sy; break;
      case 1: b = w - sx; a = sy; break;
      case 2: a = w - sx; b = h - sy; break;
      default: b = sx; a = h - sy; break;
    }
    if (reverse == 1) a = fa() - a;
  }
};

// Position of x among sorted nodes: the cell index and the share of the
// upper node (clamped outside the outer nodes).
void Locate(const double* nodes, int count, double x, int& cell, double& t) {
  cell = 0;
  while (cell < count - 2 && x > nodes[cell + 1]) ++cell;
  const double span = nodes[cell + 1] - nodes[cell];
  t = span > 0 ? std::clamp((x - nodes[cell]) / span, 0.0, 1.0) : 0.0;
}

ScreenPoint Round(double x, double y) { return ScreenPoint{int(std::lround(x)), int(std::lround(y))}; }

}  // namespace

CalData2Wire FrameModel::CalibratedRecord2(int w, int h) const {
  const Geometry g{w, h, rotation_, reverse_};
  const int i = kTwoPointInset;
  return CalData2Wire::FromPoints(uint16_t(kRawOrigin + i), uint16_t(kRawOrigin + i),
                                  uint16_t(kRawOrigin + int(g.fa()) - i),
                                  uint16_t(kRawOrigin + int(g.fb()) - i));
}

std::array<uint16_t, 18> FrameModel::CalibratedRecord9(int w, int h) const {
  const Geometry g{w, h, rotation_, reverse_};
  const int fa = int(g.fa()), fb = int(g.fb());
  const int as[3] = {fa / kNinePointDivisor, fa / 2, fa - fa / kNinePointDivisor};
  const int bs[3] = {fb / kNinePointDivisor, fb / 2, fb - fb / kNinePointDivisor};
  std::array<uint16_t, 18> v{};
  for (int p = 0; p < 9; ++p) {
    v[size_t(2 * p)] = uint16_t(kRawOrigin + as[kNinePointNodes[p].column]);
    v[size_t(2 * p + 1)] = uint16_t(kRawOrigin + bs[kNinePointNodes[p].row]);
  }
  return v;
}

ScreenPoint FrameModel::ReportedPoint(int w, int h, ScreenPoint touch) const {
  const Geometry g{w, h, rotation_, reverse_};
  double a = 0, b = 0;
  g.ToFrame(touch.x, touch.y, a, b);
  // Offsets of the record from the calibrated one, in raw units = pixels.
  double offA = 0, offB = 0;
  if (calMode_ == 2) {
    const std::array<uint16_t, 18> ideal = CalibratedRecord9(w, h);
    double nodesA[3], nodesB[3];
    for (int p = 0; p < 9; ++p) {
      nodesA[kNinePointNodes[p].column] = ideal[size_t(2 * p)] - kRawOrigin;
      nodesB[kNinePointNodes[p].row] = ideal[size_t(2 * p + 1)] - kRawOrigin;
    }
    int ca = 0, cb = 0;
    double ta = 0, tb = 0;
    Locate(nodesA, 3, a, ca, ta);
    Locate(nodesB, 3, b, cb, tb);
    for (int p = 0; p < 9; ++p) {
      const int col = kNinePointNodes[p].column, row = kNinePointNodes[p].row;
      if (col < ca || col > ca + 1 || row < cb || row > cb + 1) continue;
      const double weight = (col == ca ? 1 - ta : ta) * (row == cb ? 1 - tb : tb);
      offA += weight * (double(ideal[size_t(2 * p)]) - cal9Active_[size_t(2 * p)]);
      offB += weight * (double(ideal[size_t(2 * p + 1)]) - cal9Active_[size_t(2 * p + 1)]);
    }
  } else {
    const CalData2Wire ideal = CalibratedRecord2(w, h);
    const double nodesA[2] = {double(ideal.x1() - kRawOrigin), double(ideal.x2() - kRawOrigin)};
    const double nodesB[2] = {double(ideal.y1() - kRawOrigin), double(ideal.y2() - kRawOrigin)};
    int cell = 0;
    double ta = 0, tb = 0;
    Locate(nodesA, 2, a, cell, ta);
    Locate(nodesB, 2, b, cell, tb);
    offA = (1 - ta) * (double(ideal.x1()) - cal2Active_.x1()) + ta * (double(ideal.x2()) - cal2Active_.x2());
    offB = (1 - tb) * (double(ideal.y1()) - cal2Active_.y1()) + tb * (double(ideal.y2()) - cal2Active_.y2());
  }
  double sx = 0, sy = 0;
  g.ToScreen(a + offA, b + offB, sx, sy);
  return Round(sx, sy);
}

}  // namespace simframe
