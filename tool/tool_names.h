// Program names of the two builds of the test tool. The whiteboard starts
// them by these names, and the build reads them from here.
#pragma once

namespace tool {

#define NORVASH_TOOL_PROGRAM_CH "Pellary_QX.1.12.0407.CH"
#define NORVASH_TOOL_PROGRAM_EN "Pellary_QX.1.12.0407.EN"

constexpr const char kProgramChinese[] = NORVASH_TOOL_PROGRAM_CH;
constexpr const char kProgramEnglish[] = NORVASH_TOOL_PROGRAM_EN;

// Shown in the about box: name, version 1.12, build 0407.
constexpr const char kAboutName[] = "Pellary_QX";
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 12;
constexpr int kBuild = 407;

}  // namespace tool
