// A page the rule for handed text takes at each of its bounds, once on the
// page, is written by the toolkit's export far longer than it came: its
// record must still be written, and read back whole.
#include <gtest/gtest.h>
#include "board/objects/common/handed_text.h"
#include "board/objects/common/safe_stream.h"
#include "board/objects/common/tests/handed_pages.h"
#include "board/objects/text_object.h"
#include "board/objects/object_factory.h"
namespace {
using namespace handedpages;
TEST(HandedExport, EveryPageTakenAtItsBoundIsWrittenAndReadBack) {
  const struct { const char* name; std::function<QString(qint64, const QString&)> make; qint64 limit; } kinds[] = {
    {"table rows", [](qint64 n, const QString& m) { return QString::fromUtf8(tableRows(n, m.toUtf8())); }, 16 * handedtext::kMaxChars},
    {"lines", [](qint64 n, const QString& m) { return plainLines(n, m, 512); }, 16 * handedtext::kMaxChars},
    {"dense", [](qint64 n, const QString& m) { return QString::fromUtf8(denseCells(n, m.toUtf8())); }, 16 * handedtext::kMaxBlocks},
    {"list", listItems, 16 * handedtext::kMaxBlocks},
    {"pictures", pictures, 16 * handedtext::kMaxBlocks},
    {"nestedcells", nestedCells, 16 * handedtext::kMaxBlocks},
    {"deep", [](qint64 n, const QString& m) { return deepLines(n, 0, m); }, 16 * handedtext::kMaxDepth},
  };
  for (const auto& k : kinds) {
    const qint64 n = largestFitting([&](qint64 i) { return k.make(i, "mark"); }, k.limit);
    TextObject t;
    t.setHtml(k.make(n, "mark"));
    QByteArray bytes;
    BoardDataStream out(&bytes, QIODevice::WriteOnly);
    WriteLimits limits(out);
    writeObject(out, &t);
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(ok(out)) << limits.reason().toStdString();
    BoardDataStream in(bytes);
    std::unique_ptr<BaseObject, void (*)(BaseObject*)> back(readObject(in), deleteObjectTree);
    ASSERT_TRUE(back);
    EXPECT_TRUE(qobject_cast<TextObject*>(back.get())->document()->toPlainText().contains(QLatin1String("mark")));
  }
}
}  // namespace
