// The UI language of the running build. Both builds share every source;
// each program sets its language before start-up.
#pragma once

#include <string>

#include "platform/ui/types.h"

namespace tool {

enum class Language { Chinese, English };

void SetLanguage(Language lang);
Language CurrentLanguage();
inline bool English() { return CurrentLanguage() == Language::English; }

// The text of the running build.
inline const char* Tr(const char* chinese, const char* english) { return English() ? english : chinese; }
// The bitmap resource of the running build.
inline int Res(int chinese, int english) { return English() ? english : chinese; }
// Face of the pages' own texts.
inline std::string PageFace() { return English() ? "宋体" : "楷体"; }

// Common colours of the tool.
constexpr ui::Colour kPageColour(241, 248, 252);
constexpr ui::Colour kInkColour(33, 33, 33);
constexpr ui::Colour kAccentColour(25, 134, 199);
constexpr ui::Colour kWarnColour(240, 64, 30);
constexpr ui::Colour kRuleColour(216, 224, 230);

}  // namespace tool
