// What the calibration page and views do differently in the earlier tool
// build. Both builds run the same sources; the earlier build picks its
// profile before the advanced page is created.
#pragma once

namespace tool {

struct CalibrationProfile {
  // The page's 1000 ms timer (it does nothing but keeps the page's message
  // traffic as it was).
  bool pageTimer = true;
  // Import writes and commits in one SaveCalData2 call instead of a write
  // and a separate commit.
  bool importInOneCall = false;
  // 9-point view: first target (8 = centre; the earlier build starts at 0)
  // and whether it first sets the frame to mouse report mode.
  int nineFirstState = 8;
  bool nineSetsMouseMode = false;
  // 9-point view: the target is the first whose region holds the point,
  // instead of a fixed order; an exact hit only lifts the finger (on the
  // centre it leaves) and the 12th near miss moves the point by (-1, -1).
  bool nineByRegion = false;

  static const CalibrationProfile& Tool() {
    static const CalibrationProfile p;
    return p;
  }
  static const CalibrationProfile& EarlierTool() {
    static const CalibrationProfile p{false, true, 0, true, true};
    return p;
  }
};

// The profile in use (the tool's unless a build sets another).
const CalibrationProfile& ActiveCalibrationProfile();
void SetCalibrationProfile(const CalibrationProfile& profile);

}  // namespace tool
