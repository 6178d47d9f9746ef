#include "board/shell/panels/page_list.h"

#include <QtCore/QDataStream>
#include <QtCore/QMimeData>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <vector>

#include "board/objects/curve_object.h"
#include "board/shell/panels/image_browse.h"
#include "board/shell/panels/list_widget_ex.h"
#include "board/shell/panels/tests/panels_test_util.h"
#include "board/objects/board_globals.h"
#include "testing/support/scoped_env.h"
#include "testing/support/timing.h"

namespace {

using panelstest::PanelFixture;

class PageListTest : public PanelFixture {
 protected:
  void SetUp() override {
    PanelFixture::SetUp();
    view->newPage();
    view->newPage();
    view->gotoPage(0);
    makeDock();
    window->show();
    QCoreApplication::processEvents();
    list = dock->pageList();
  }
  ListWidgetEx* widget() const { return list->listWidget(); }
  // A press on thumbnail i, `fromCorner` pixels up and left of its last pixel.
  void pressThumb(int i, QPoint fromCorner) {
    QListWidgetItem* item = widget()->item(i);
    widget()->scrollToItem(item);
    const QRect r = widget()->visualItemRect(item);
    QTest::mousePress(widget()->viewport(), Qt::LeftButton, Qt::NoModifier, r.bottomRight() - fromCorner);
    QTest::mouseRelease(widget()->viewport(), Qt::LeftButton, Qt::NoModifier, r.bottomRight() - fromCorner);
  }
  PageList* list = nullptr;
};

TEST_F(PageListTest, ThumbnailsAreTwoHundredWideWithTheCloseMarkInTheCorner) {
  EXPECT_EQ(PageList::thumbHeight(), 112);
  EXPECT_EQ(widget()->iconSize(), QSize(200, 112));
  const QImage plain = page(0)->renderToPixmap(200, 112).toImage();
  const QImage thumb = PageList::thumbnail(page(0)).toImage();
  ASSERT_EQ(thumb.size(), QSize(200, 112));
  // Outline from (0, 0) to (198, 110); the mark covers (170, 82) to (193, 105).
  const QRect mark(170, 82, 24, 24);
  int markChanged = 0;
  for (int y = 1; y < 110; ++y)
    for (int x = 1; x < 198; ++x) {
      const bool differs = thumb.pixel(x, y) != plain.pixel(x, y);
      if (mark.contains(x, y)) markChanged += differs;
      else ASSERT_FALSE(differs) << x << "," << y;
    }
  EXPECT_GT(markChanged, 24 * 24 / 4);
  EXPECT_NE(thumb.pixel(0, 50), plain.pixel(0, 50));
  EXPECT_NE(thumb.pixel(100, 110), plain.pixel(100, 110));
}

TEST_F(PageListTest, ListFollowsThePagesAndSelectsTheCurrentOne) {
  ASSERT_EQ(list->thumbs().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->thumbs()[i].page, page(i));
    EXPECT_EQ(list->thumbs()[i].item, widget()->item(i));
    EXPECT_TRUE(widget()->item(i)->text().isEmpty());
  }
  EXPECT_EQ(widget()->currentRow(), 0);
  // A page the list does not hold yet, or null, rebuilds it.
  view->newPage();
  list->selectPage(view->currentPage());
  EXPECT_EQ(list->thumbs().size(), 4);
  EXPECT_EQ(widget()->currentRow(), view->currentIndex());
  view->gotoPage(1);
  list->selectPage(page(1));
  EXPECT_EQ(widget()->currentRow(), 1);
  EXPECT_EQ(view->currentIndex(), 1);  // the panel's own selection goes to no page
  list->selectPage(nullptr);
  EXPECT_EQ(list->thumbs().size(), 4);
}

// A page added or taken out changes its own thumbnail only: the others are
// the same items, so a class joined or slides imported page by page do not
// fill the list again at every page. Any other change refills it.
TEST_F(PageListTest, OnePageAddedOrTakenOutChangesOnlyItsThumbnail) {
  const QList<QListWidgetItem*> items = {widget()->item(0), widget()->item(1), widget()->item(2)};
  view->gotoPage(0);
  PageScene* added = view->newPage();
  ASSERT_EQ(view->pages().indexOf(added), 1);
  list->selectPage(added);
  ASSERT_EQ(list->thumbs().size(), 4);
  EXPECT_EQ(widget()->currentRow(), 1);
  EXPECT_EQ(list->thumbs()[1].page, added);
  const QList<QListWidgetItem*> afterAdding = {items[0], widget()->item(1), items[1], items[2]};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->thumbs()[i].page, page(i)) << i;
    if (i != 1) EXPECT_EQ(widget()->item(i), afterAdding[i]) << i;
  }

  view->deletePage(page(2));
  list->selectPage(view->currentPage());
  ASSERT_EQ(list->thumbs().size(), 3);
  EXPECT_EQ(widget()->item(0), items[0]);
  EXPECT_EQ(widget()->item(1), afterAdding[1]);
  EXPECT_EQ(widget()->item(2), items[2]);

  // Two pages gone and one new: filled again, in step with the view.
  view->deletePage(page(0));
  view->deletePage(page(0));
  view->newPage();
  list->selectPage(view->currentPage());
  ASSERT_EQ(list->thumbs().size(), view->pages().size());
  for (int i = 0; i < view->pages().size(); ++i) {
    EXPECT_EQ(list->thumbs()[i].page, page(i)) << i;
    EXPECT_EQ(list->thumbs()[i].item, widget()->item(i)) << i;
  }
  EXPECT_EQ(widget()->currentRow(), view->currentIndex());
}

// A thumbnail holds no picture of its page until the list shows it: a lesson
// of thousands of pages draws only the few in sight. Once shown (and after a
// scroll, the ones then in sight) each shows its page.
TEST_F(PageListTest, AThumbnailIsDrawnWhenTheListFirstShowsIt) {
  while (view->pages().size() < 40) view->newPage();
  for (int i = 0; i < 40; ++i) page(i)->setPageColor(QColor::fromHsv(i * 9, 200, 220));
  view->gotoPage(0);
  list->rebuild();
  const auto shows = [&](int i) {
    const QImage thumb = list->thumbs().at(i).item->icon().pixmap(200, 112).toImage();
    return thumb.pixel(100, 50) == page(i)->pageColor().rgb();
  };
  const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
  ASSERT_TRUE(testsupport::PollUntil([&] { return shows(0); }, testsupport::Scaled(10000), pump))
      << "the first thumbnail never showed its page";
  // A page made here, far below the list's height (the pages shown before
  // went on to the end): asked for, it comes blank.
  EXPECT_FALSE(shows(30));
  widget()->scrollToItem(widget()->item(30));
  EXPECT_TRUE(testsupport::PollUntil([&] { return shows(30); }, testsupport::Scaled(10000), pump))
      << "the thumbnail never showed its page once in sight";
}

TEST_F(PageListTest, PressOutsideTheCloseMarkOnlyGoesToThePage) {
  pressThumb(2, QPoint(100, 60));
  EXPECT_EQ(view->currentIndex(), 2);
  EXPECT_EQ(view->pages().size(), 3);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Question), 0);
  // Just outside the close area: 31 pixels in from the corner.
  pressThumb(1, QPoint(31, 5));
  EXPECT_EQ(view->currentIndex(), 1);
  EXPECT_EQ(prompts.count(FakePrompts::Kind::Question), 0);
}

TEST_F(PageListTest, CloseMarkAsksAndDeletesOnlyOnOk) {
  PageScene* third = page(2);
  prompts.answers = {false};
  pressThumb(2, QPoint(5, 5));
  ASSERT_EQ(prompts.count(FakePrompts::Kind::Question), 1);
  EXPECT_EQ(prompts.last(FakePrompts::Kind::Question)->title, "ZEVBoard");
  EXPECT_EQ(view->pages().size(), 3);
  EXPECT_EQ(view->currentPage(), third);  // the pressed page became current

  prompts.answers = {true};
  pressThumb(2, QPoint(30, 30));
  EXPECT_EQ(view->pages().size(), 2);
  EXPECT_FALSE(view->pages().contains(third));
  EXPECT_EQ(list->thumbs().size(), 2);
}

TEST_F(PageListTest, DeletingTheOnlyPageLeavesOneNewEmptyPage) {
  view->deletePage(page(2));
  view->deletePage(page(1));
  list->rebuild();
  ASSERT_EQ(view->pages().size(), 1);
  PageScene* only = page(0);
  prompts.answers = {true};
  pressThumb(0, QPoint(15, 15));
  ASSERT_EQ(view->pages().size(), 1);
  EXPECT_NE(page(0), only);
  EXPECT_TRUE(page(0)->objectList().isEmpty());
  EXPECT_EQ(list->thumbs().size(), 1);
  EXPECT_EQ(list->thumbs()[0].page, page(0));
}

// A press on a thumbnail, then moves far past the drag distance with the
// button held (sent as events: QTest::mouseMove only moves the cursor). A
// drag would leave its QDrag as a child of the list until the event loop
// deletes it; the pages and the thumbnails keep their order and places.
TEST_F(PageListTest, PageListStartsNoDrag) {
  EXPECT_FALSE(widget()->dragEnabled());
  const QList<PageScene*> pages = view->pages();
  ASSERT_EQ(pages.size(), 3);
  QList<QRect> places;
  for (int i = 0; i < 3; ++i) places << widget()->visualItemRect(widget()->item(i));
  widget()->selectAll();
  QWidget* port = widget()->viewport();
  const QPoint from = places[0].center();
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
  QPoint to = from;
  for (int i = 0; i < 4; ++i) {
    to += QPoint(0, 40);
    QMouseEvent move(QEvent::MouseMove, to, port->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port, &move);
  }
  EXPECT_TRUE(widget()->findChildren<QDrag*>().isEmpty());
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->pages(), pages);
  ASSERT_EQ(list->thumbs().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->thumbs()[i].page, pages[i]) << i;
    EXPECT_EQ(widget()->visualItemRect(widget()->item(i)), places[i]) << i;
  }
}

// The page drawn now, as a thumbnail draws it (QGraphicsScene::render).
QImage drawnNow(PageScene* page) {
  QPixmap picture(200, 112);
  picture.fill(page->pageColor());
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  page->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
  painter.end();
  return picture.toImage();
}

// Largest difference of one channel inside the outline, the close mark left out.
int thumbDifference(const QImage& a, const QImage& b) {
  int most = 0;
  for (int y = 1; y < 110; ++y)
    for (int x = 1; x < 198; ++x) {
      if (QRect(170, 82, 24, 24).contains(x, y)) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q))});
    }
  return most;
}

CurveObject* thickStroke(QPointF from) {
  auto* s = new CurveObject;
  s->setPenWidth(30);
  s->setColor(Qt::black);
  for (int k = 0; k <= 10; ++k) s->addPoint(from + QPointF(60 * k, 25 * (k % 2)));
  // Drawn live first, as a pen draws it: the finished stroke then renders whole.
  QImage ink(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  s->drawNewSegments(&painter);
  painter.end();
  s->finishStroke();
  return s;
}

// A thumbnail is drawn again only after its page changed: every kind of
// change shows in the list at the next refresh, on the page shown and on one
// that is not.
TEST_F(PageListTest, AChangedPageGetsANewThumbnail) {
  struct Case {
    const char* name;
    std::function<void(PageScene*, CurveObject*)> change;
  };
  const std::vector<Case> cases = {
      {"stroke added", [](PageScene* p, CurveObject*) { p->addObject(thickStroke(QPointF(200, 700))); }},
      {"stroke added as a step", [](PageScene* p, CurveObject*) { p->pushAddObject(thickStroke(QPointF(200, 700)), true); }},
      {"object removed", [](PageScene* p, CurveObject* s) { p->removeObject(s); }},
      {"object deleted as a step", [](PageScene* p, CurveObject* s) { p->pushDeleteObjects({s}); }},
      {"object moved", [](PageScene* p, CurveObject* s) { p->moveObjects({s}, 300, 400, true); }},
      {"object recoloured", [](PageScene* p, CurveObject* s) { p->pushColor({s}, QColor(230, 20, 20)); }},
      {"object hidden", [](PageScene* p, CurveObject* s) { p->pushVisible({s}, false); }},
      {"page colour", [](PageScene* p, CurveObject*) { p->setPageColor(QColor(40, 80, 160)); }},
      {"grid shown",
       [](PageScene* p, CurveObject*) {
         p->setGridPen(QPen(Qt::black, 8));
         p->setGridVisible(true);
       }},
      {"background picture",
       [](PageScene* p, CurveObject*) {
         QPixmap picture(64, 36);
         picture.fill(QColor(20, 160, 40));
         p->setBackgroundImage(picture);
       }},
      {"background layout",
       [this](PageScene* p, CurveObject*) {
         QPixmap picture(64, 36);
         picture.fill(QColor(20, 160, 40));
         p->setBackgroundImage(picture);
         p->setBackgroundLayout(0);
         list->selectPage(p);  // the thumbnail of the centred picture is kept
         p->setBackgroundLayout(1);
       }},
  };
  for (bool shown : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shown ? ", page shown" : ", page not shown"));
      PageScene* page = view->newPage();
      CurveObject* stroke = thickStroke(QPointF(200, 200));
      page->addObject(stroke);
      if (!shown) view->gotoPage(0);
      list->selectPage(page);
      const int at = view->pages().indexOf(page);
      ASSERT_EQ(list->thumbs().at(at).page, page);
      const QImage before = list->thumbs().at(at).item->icon().pixmap(200, 112).toImage();
      ASSERT_LE(thumbDifference(before, drawnNow(page)), 2);
      c.change(page, stroke);
      list->selectPage(page);
      const QImage after = list->thumbs().at(at).item->icon().pixmap(200, 112).toImage();
      EXPECT_GT(thumbDifference(after, before), 40);
      EXPECT_LE(thumbDifference(after, drawnNow(page)), 2);
    }
  }
}

// Content that an object shows only after it was added (an imported
// document's page loads later) reaches the page's thumbnail by itself, with
// no other change of the page and no page switch.
TEST_F(PageListTest, LateContentOfAnObjectReachesItsThumbnail) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  testsupport::ScopedEnv tmp("TMPDIR", QFile::encodeName(root.path()).constData());
  const QString folder = wordImportFolder();
  ASSERT_TRUE(folder.startsWith(root.path()));
  QFile html(folder + "/doc.htm");
  ASSERT_TRUE(html.open(QIODevice::WriteOnly));
  html.write("<html><body style='margin:0;background:#1e50c8'><div style='height:2000px'></div></body></html>");
  html.close();

  for (bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "page shown" : "page not shown");
    PageScene* page = view->newPage();
    page->insertUrl(QUrl::fromLocalFile(html.fileName()).toString(), QRectF(0, 0, 1920, 1080));
    page->clearSelection();
    if (!shown) view->gotoPage(0);
    list->selectPage(page);
    const int at = view->pages().indexOf(page);
    ASSERT_EQ(list->thumbs().at(at).page, page);
    const auto blueAt = [&](int x, int y) {
      const QColor c = list->thumbs().at(at).item->icon().pixmap(200, 112).toImage().pixelColor(x, y);
      return c.blue() > 150 && c.red() < 80 && c.green() < 120;
    };
    // Drawn before the document loaded: no blue yet.
    ASSERT_FALSE(blueAt(100, 50));
    ASSERT_TRUE(testsupport::PollUntil([&] { return blueAt(100, 50) && blueAt(30, 20); }, testsupport::Scaled(60000),
                                       [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }));
  }
}

TEST(ListWidgetExTest, ResLibCarriesTheFirstDraggedPathInBoardStreamForm) {
  ListWidgetEx list;
  EXPECT_EQ(list.mimeTypes(), QStringList{"reslib"});
  for (const char* path : {"/m/a.png", "/m/b.png", "/m/c.png"}) {
    auto* item = new QListWidgetItem(QString::fromLatin1(path).mid(3));
    item->setData(Qt::UserRole, QString::fromLatin1(path));
    list.addItem(item);
  }
  const QModelIndexList none;
  EXPECT_EQ(list.model()->mimeData(none), nullptr);
  const QModelIndexList dragged = {list.model()->index(1, 0), list.model()->index(2, 0)};
  std::unique_ptr<QMimeData> data(list.model()->mimeData(dragged));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->formats(), QStringList{"reslib"});
  // A QString: its byte length (big-endian), then UTF-16BE.
  const QByteArray golden("\x00\x00\x00\x10" "\x00/\x00m\x00/\x00" "b\x00.\x00p\x00n\x00g", 20);
  EXPECT_EQ(data->data("reslib"), golden);
  QDataStream in(golden);
  in.setVersion(QDataStream::Qt_5_3);
  QString path;
  in >> path;
  EXPECT_EQ(path, "/m/b.png");
}

}  // namespace
