// Feeds arbitrary text to the rule for handed text, as HTML (style sheets,
// tags, runs) and as plain text, handed and as saved markup: each judgement
// ends, in one pass, whatever the text holds.
#include "board/objects/common/handed_text.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
  for (const bool rich : {true, false})
    for (const auto source : {handedtext::Source::Handed, handedtext::Source::Saved}) {
      const handedtext::Judgement j = handedtext::judge(text, rich, source);
      if (j.cost.chars < 0 || j.cost.styleSteps < 0 || j.cost.millis() < 0) __builtin_trap();
    }
  return 0;
}
