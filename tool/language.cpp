#include "tool/language.h"

#include <atomic>

#include "platform/ui/dialog.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {
std::atomic<Language> g_language{Language::Chinese};
}

void SetLanguage(Language lang) {
  g_language = lang;
  // The framework's own messages follow the build's language.
  ui::SetFrameworkLanguage(lang == Language::Chinese ? ui::FrameworkLanguage::Chinese : ui::FrameworkLanguage::English);
  ui::SetProgramName(ToolProfile::Current().programName);
}
Language CurrentLanguage() { return g_language; }

}  // namespace tool
