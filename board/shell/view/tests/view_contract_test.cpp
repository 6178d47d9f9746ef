// The page reaches the view by slot name: the view must offer each one with
// the page's exact signature, and the scene tests' view double no more.
#include <QtCore/QMetaMethod>

#include "board/objects/table_object.h"
#include "board/scene/tests/scene_test_util.h"
#include "board/shell/view/tests/view_test_util.h"

namespace {

using viewtest::ViewFixture;

// What the page and its objects connect to or call by name.
const char* const kByName[] = {
    "canUndoChanged(bool)",          "canRedoChanged(bool)",          "playStateChange(int)",
    "playProgress(int,int)",         "changeText(QTextDocument*)",    "tableText(TableObject*)",
    "figureRecognize(IntelligenceCurve*)",
};

TEST(GraphicsViewContract, OffersEverySlotThePageConnectsByName) {
  const QMetaObject& mo = GraphicsView::staticMetaObject;
  for (const char* slot : kByName)
    EXPECT_GE(mo.indexOfSlot(QMetaObject::normalizedSignature(slot).constData()), 0) << slot;
  const int label = mo.indexOfMethod("pageNumberText()");
  ASSERT_GE(label, 0);
  EXPECT_EQ(mo.method(label).returnType(), int(QMetaType::QString));
}

// The scene tests' stand-in for the view must not answer what the view does not.
TEST(GraphicsViewContract, SceneViewDoubleOffersNothingTheViewLacks) {
  const QMetaObject& fake = FakeView::staticMetaObject;
  const QMetaObject& real = GraphicsView::staticMetaObject;
  int checked = 0;
  for (int i = fake.methodOffset(); i < fake.methodCount(); ++i) {
    const QMetaMethod m = fake.method(i);
    const int at = real.indexOfMethod(m.methodSignature().constData());
    EXPECT_GE(at, 0) << m.methodSignature().constData();
    if (at >= 0) EXPECT_EQ(real.method(at).returnType(), m.returnType()) << m.methodSignature().constData();
    ++checked;
  }
  EXPECT_GE(checked, 6);
  EXPECT_EQ(FakeView().objectName(), GraphicsView().objectName());
}

TEST_F(ViewFixture, ConstructionLeavesOneWhitePageInModeTwo) {
  EXPECT_EQ(view->objectName(), "GraphicsView");
  ASSERT_EQ(view->pages().size(), 1);
  EXPECT_EQ(view->currentPage(), page(0));
  EXPECT_EQ(view->scene(), page(0));
  EXPECT_EQ(view->currentIndex(), 0);
  EXPECT_EQ(page(0)->parent(), view);
  EXPECT_EQ(page(0)->pageColor(), QColor(Qt::white));
  EXPECT_EQ(view->drawMode(), 2);
  EXPECT_EQ(page(0)->mode(), 2);
  EXPECT_TRUE(view->isModified());
  EXPECT_EQ(view->documentVersion(), fileVersion());
  EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 1022, 766));
  EXPECT_EQ(page(0)->sceneRect(), QRectF(0, 0, 1024, 768));
  EXPECT_TRUE(view->cellEditor()->isHidden());
  // In page pixels, as the cells draw their text at any resolution.
  EXPECT_EQ(view->cellEditor()->font().pixelSize(), TableObject::kCellTextPixels);
  EXPECT_EQ(view->pageNumberText(), "1 / 1");
  EXPECT_EQ(page(0)->pageLabel(), "1 / 1");  // the page's label asks the view by name
}

}  // namespace
