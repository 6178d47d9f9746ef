#include "tool/language.h"

#include <atomic>

namespace tool {

namespace {
std::atomic<Language> g_language{Language::Chinese};
}

void SetLanguage(Language lang) { g_language = lang; }
Language CurrentLanguage() { return g_language; }

}  // namespace tool
