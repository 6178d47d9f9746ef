// The pinyin tables' readers on arbitrary bytes: the first byte picks where
// the input splits into the single and the polyphonic table.
#include <cstddef>
#include <cstdint>

#include "board/shell/input/pinyin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t cut = 1 + (size_t(data[0]) * (size - 1)) / 255;
  const QByteArray single(reinterpret_cast<const char*>(data + 1), int(cut - 1));
  const QByteArray poly(reinterpret_cast<const char*>(data + cut), int(size - cut));
  PinYin pinyin(QStringLiteral("/nonexistent-pinyin-folder"));
  pinyin.loadSingle(single);
  pinyin.loadPolyphonic(poly);
  for (const QString& key : {QStringLiteral("\u554a"), QStringLiteral("a"), QString()}) (void)pinyin.pinyinOf(key);
  return 0;
}
