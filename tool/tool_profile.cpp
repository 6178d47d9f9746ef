/*
 * Keeps the one build profile the pages read: Set replaces it wholesale and renames the program,
 * and Profiled passes templates through its template hook.
 */
#include "tool/tool_profile.h"

namespace tool {

namespace {
ToolProfile& Profile() {
  static ToolProfile profile;
  return profile;
}
}  // namespace

const ToolProfile& ToolProfile::Current() { return Profile(); }
void ToolProfile::Set(const ToolProfile& profile) {
  Profile() = profile;
  ui::SetProgramName(profile.programName);
}

ui::DialogTemplate Profiled(ui::DialogTemplate t) {
  if (Profile().templateTable) Profile().templateTable(t);
  return t;
}

}  // namespace tool
