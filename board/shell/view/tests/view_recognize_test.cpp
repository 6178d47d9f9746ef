// Recognised shapes (the step after the recogniser, fed with fixed answers,
// and drawn strokes end to end) and the pictures other windows hand in.
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QUndoStack>

#include <cmath>

#include "board/objects/common/geometry.h"
#include "board/objects/common/tests/stroke_shapes.h"
#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/pen_curves.h"
#include "board/scene/recognized_shape.h"
#include "board/shell/view/tests/view_test_util.h"

namespace {

using viewtest::ViewFixture;

// A finished stroke of the recognising pen, as the page hands it over.
std::unique_ptr<IntelligenceCurve> stroke(const QList<QPointF>& points, const QColor& color = Qt::red,
                                          double width = 5) {
  // Colour and width are set before any point goes in, then every point is added in order and
  // finishStroke closes the stroke, so each test works with a finished curve whose points are
  // exactly the list given.
  auto s = std::make_unique<IntelligenceCurve>();
  s->setColor(color);
  s->setPenWidth(width);
  for (const QPointF& p : points) s->addPoint(p);
  s->finishStroke();
  return s;
}

// Collects every element of the path, move-to and line-to alike, as plain points so a path can be
// compared with an expected list in one check; element kinds are dropped, so a caller must test
// move-tos on their own, as the arrow test does.
QList<QPointF> pathPoints(const QPainterPath& path) {
  QList<QPointF> out;
  for (int i = 0; i < path.elementCount(); ++i) out << QPointF(path.elementAt(i));
  return out;
}

// The page starts with a red pen of width 3. A figure built from an answer takes those page
// settings, while a stroke kept as it was keeps its own, so the two outcomes can be told apart.
class Recognition : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    view->dispatchAction(297);  // red pen: the page's settings go into the figures
    view->dispatchAction(263);  // width 3
  }
  PageScene* p() const { return view->currentPage(); }
  // Returns the page's object only when it is the single one, and null for zero or several, so
  // ASSERT_EQ(only(), added) also proves that nothing else was added.
  BaseObject* only() const { return p()->objectList().size() == 1 ? p()->objectList().first() : nullptr; }
};

TEST_F(Recognition, EachAnswerBecomesItsObjectInOneUndoStep) {
  // Corners of a 200 by 150 frame; the cases reuse them as key points, and figures must keep them
  // in the order given, as in the angle case a, c, b.
  const QPointF a(100, 100), b(300, 100), c(200, 250), d(100, 250);
  struct Case {
    const char* name;
    bool recognized;
    // The recogniser's answer as text; a name the code does not turn into a shape ("Star") falls
    // back to the stroke, like a missing answer.
    QString kind;
    QList<QPointF> keys;
    int type;        // object type added
    int figureKind;  // -1: not a figure
    QList<QPointF> corners;
  } cases[] = {
      {"line", true, "Beeline", {a, b}, LineObjectType, -1, {}},
      {"polyline", true, "Polyline", {a, b, c}, FigureObjectType, 21, {a, b, c}},
      {"angle", true, "Angle", {a, c, b}, FigureObjectType, 21, {a, c, b}},
      {"triangle", true, "Triangle", {a, b, c}, FigureObjectType, 4, {a, b, c}},
      {"rectangle", true, "Rectangle", {a, b, c, d}, FigureObjectType, 22, {a, b, c, d}},
      {"polygon", true, "Polygon", {a, b, c, d, a}, FigureObjectType, 22, {a, b, c, d, a}},
      {"nothing recognised", false, "", {}, CurveObjectType, -1, {}},
      {"unknown name", true, "Star", {a, b, c}, CurveObjectType, -1, {}},
      {"too few key points", true, "Triangle", {a, b}, CurveObjectType, -1, {}},
      {"not finite", true, "Beeline", {a, QPointF(NAN, 0)}, CurveObjectType, -1, {}},
  };
  // Blue with width 7 on purpose: it differs from the page's red and width 3, so a fallback to the
  // stroke is seen by colour and width alone.
  const auto s = stroke({{10, 10}, {20, 15}, {30, 10}, {40, 15}, {50, 10}, {60, 15}, {70, 10}}, Qt::blue, 7);
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    // Each case begins on an empty page with an empty history, so the one object and the one undo
    // step checked below belong to this case only.
    view->dispatchAction(150);  // clear the page
    p()->undoStack()->clear();
    // The two trailing fields are zero for every case here; the arrow and ellipse tests below give
    // them values.
    RecognizedShape shape{t.recognized, t.kind, t.keys, 0, 0};
    // The stroke goes along so the code has something to keep when the answer cannot become a
    // shape: not recognised, an unknown name, too few key points, or a key point that is not
    // finite.
    BaseObject* added = addRecognizedShape(p(), shape, s.get());
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(only(), added);
    EXPECT_EQ(added->objectType(), t.type);
    EXPECT_EQ(p()->undoStack()->count(), 1);
    // A figure takes the page's red pen and width 3 from SetUp, not the stroke's blue and 7, and
    // its corners must equal the key points exactly.
    if (auto* figure = qobject_cast<FigureObject*>(added)) {
      EXPECT_EQ(figure->figureKind(), t.figureKind);
      EXPECT_EQ(figure->anglePoints(), t.corners);
      EXPECT_EQ(figure->color(), QColor(Qt::red));
      EXPECT_EQ(figure->penWidth(), 3);
    } else if (t.type == CurveObjectType) {
      // Kept as the stroke it was: its colour, width and points.
      auto* pencil = qobject_cast<CurveObject*>(added);
      ASSERT_NE(pencil, nullptr);
      EXPECT_EQ(pencil->color(), QColor(Qt::blue));
      EXPECT_EQ(pencil->penWidth(), 7);
      // Exact equality with the stroke's point list: the kept curve neither resamples nor smooths
      // them.
      EXPECT_EQ(pencil->points(), s->points());
    } else {
      auto* line = qobject_cast<LineObject*>(added);
      ASSERT_NE(line, nullptr);
      // A line is checked for colour only: it must be the page's red, not the stroke's blue.
      EXPECT_EQ(line->color(), QColor(Qt::red));
    }
    // A single undo must empty the page, which shows the addition was pushed as one step.
    p()->undoStack()->undo();
    EXPECT_TRUE(p()->objectList().isEmpty());
  }
}

TEST_F(Recognition, ArrowIsAFreePathWithItsTwoBarbs) {
  // The 20 and 30 are passed below to arrowHeadPoints together with the same shaft ends, so the
  // expected barbs come from that helper and not from copied numbers.
  RecognizedShape shape{true, "LineArrow", {{100, 100}, {300, 100}}, 20, 30};
  auto* figure = qobject_cast<FigureObject*>(addRecognizedShape(p(), shape, nullptr));
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->figureKind(), FigureFreePath);
  QPointF left, right;
  arrowHeadPoints(100, 100, 300, 100, 20, 30, left, right);
  const QPainterPath path = figure->outline();
  // Five elements: the shaft's start and end, one barb, then a move back to the tip and the other
  // barb, so the two barbs meet at the tip with no stroke joining them.
  ASSERT_EQ(path.elementCount(), 5);
  EXPECT_EQ(pathPoints(path), (QList<QPointF>{{100, 100}, {300, 100}, left, {300, 100}, right}));
  // The move-to must sit at element 3; pathPoints drops element kinds, so a line drawn from the
  // first barb back to the tip would otherwise pass the check above.
  EXPECT_TRUE(path.elementAt(3).isMoveTo());
}

TEST_F(Recognition, NearlyRoundEllipseBecomesACircle) {
  const QPointF centre(400, 300);
  struct Case {
    double b;
    QRectF bounds;
  } cases[] = {
      {104, QRectF(296, 196, 208, 208)},  // |100 / 104 - 1| < 0.05: a := b
      {106, QRectF(300, 194, 200, 212)},  // stays an ellipse
  };
  // Key points are the centre, the two ends of the horizontal axis (half-length 100), then the two
  // ends of the vertical axis (half-length b). For 106, |100 / 106 - 1| is about 0.057, which is
  // not below 0.05.
  for (const Case& t : cases) {
    SCOPED_TRACE(t.b);
    view->dispatchAction(150);
    RecognizedShape shape{true,
                          "Ellipse",
                          {centre, centre - QPointF(100, 0), centre + QPointF(100, 0), centre - QPointF(0, t.b),
                           centre + QPointF(0, t.b)},
                          0,
                          0};
    auto* figure = qobject_cast<FigureObject*>(addRecognizedShape(p(), shape, nullptr));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->figureKind(), FigureFreePath);
    // The bounding rectangle shows the semi-axes directly: for b = 104, both become 104, so the
    // square is 2 × 104 = 208 wide, with its top-left at (400 - 104, 300 - 104) = (296, 196).
    const QRectF r = figure->outline().boundingRect();
    EXPECT_NEAR(r.left(), t.bounds.left(), 1e-6);
    EXPECT_NEAR(r.top(), t.bounds.top(), 1e-6);
    EXPECT_NEAR(r.width(), t.bounds.width(), 1e-6);
    EXPECT_NEAR(r.height(), t.bounds.height(), 1e-6);
  }
  // The axis angle turns the figure the other way.
  RecognizedShape turned{true, "Ellipse", {centre, {300, 300}, {500, 300}, {400, 250}, {400, 350}}, 30, 0};
  auto* figure = qobject_cast<FigureObject*>(addRecognizedShape(p(), turned, nullptr));
  ASSERT_NE(figure, nullptr);
  // Maps the local end of the horizontal axis, (500, 300), into the scene; QLineF::angle counts
  // counter-clockwise on screen, so 30 means that end was carried up and to the right around the
  // centre.
  const QPointF end = figure->mapToScene(QPointF(500, 300));
  EXPECT_NEAR(QLineF(centre, end).angle(), 30, 1e-6);
}

TEST_F(Recognition, DrawnStrokesEndToEnd) {
  struct Case {
    const char* name;
    QList<QPointF> points;
    int type;
    int figureKind;
  } cases[] = {
      {"straight", outlineStroke({{100, 100}, {400, 250}}, 2, false) << QPointF(400, 250), LineObjectType, -1},
      {"triangle", outlineStroke({{100, 100}, {300, 100}, {200, 250}, {100, 101}}, 2, false) << QPointF(100, 101),
       FigureObjectType, 4},
      {"rectangle", outlineStroke({{100, 100}, {300, 100}, {300, 200}, {100, 200}}, 2, true) << QPointF(100, 101),
       FigureObjectType, 22},
      {"circle", ellipseStroke({300, 300}, 80, 80, 0, 60), FigureObjectType, 21},
      {"scribble", {{0, 0}, {5, 40}, {10, 0}, {15, 40}, {20, 0}, {200, 3}, {3, 200}, {0, 1}}, -1, -1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    view->dispatchAction(150);
    p()->undoStack()->clear();
    const auto s = stroke(t.points);
    // Runs the live recogniser on a drawn stroke; whatever it answers, exactly one object and one
    // undo step must appear, and the view must be marked modified.
    view->figureRecognize(s.get());
    ASSERT_EQ(p()->objectList().size(), 1);
    EXPECT_EQ(p()->undoStack()->count(), 1);
    EXPECT_TRUE(view->isModified());
    BaseObject* added = only();
    // The scribble's answer is not pinned down, so only the single object, the single step and the
    // modified flag are checked for it.
    if (t.type < 0) {
      // Whatever the recogniser made of it, nothing is lost.
      continue;
    }
    EXPECT_EQ(added->objectType(), t.type);
    if (auto* figure = qobject_cast<FigureObject*>(added)) EXPECT_EQ(figure->figureKind(), t.figureKind);
  }
}

TEST_F(Recognition, CurveWithoutPageOrPointsAddsNothing) {
  // A null page gives null before anything else is used.
  EXPECT_EQ(addRecognizedShape(nullptr, RecognizedShape{true, "Beeline", {{0, 0}, {9, 9}}, 0, 0}, nullptr), nullptr);
  IntelligenceCurve empty;
  // A default answer with an empty curve leaves neither a shape nor points to keep, so nothing is
  // added and no undo step is pushed.
  EXPECT_EQ(addRecognizedShape(p(), RecognizedShape{}, &empty), nullptr);
  EXPECT_EQ(p()->undoStack()->count(), 0);
}

// --- Pictures -----------------------------------------------------------------------------

QImage picture(int w, int h) {
  // A plain filled image, so the picture that is saved and loaded again is never null.
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::green);
  return image;
}

// Two pages exist, and the first is shown. The press point has fractions, so each path shows
// whether it keeps, rounds or truncates them.
class Pictures : public ViewFixture {
 protected:
  void SetUp() override {
    ViewFixture::SetUp();
    view->newPage();
    view->gotoPage(0);
    press(250.7, 99.9);
  }
  // Writes the page's pressPos field directly, with no mouse event.
  void press(double x, double y) { view->currentPage()->pressPos = QPointF(x, y); }
  ImageObject* lastImage() const {
    const QList<BaseObject*> objects = view->currentPage()->objectList();
    // The newest object is last; qobject_cast gives null when it is not an image.
    return objects.isEmpty() ? nullptr : qobject_cast<ImageObject*>(objects.last());
  }
};

TEST_F(Pictures, BrowserPictureLandsAtThePressPointCutDownAndSelectsOnEveryPage) {
  const QString path = configDir.filePath("pic.png");
  ASSERT_TRUE(picture(40, 30).save(path));
  view->dispatchAction(190);
  view->insertImage(path);
  ImageObject* image = lastImage();
  ASSERT_NE(image, nullptr);
  // (250.7, 99.9) becomes (250, 99), and the picture keeps its own 40 by 30 size.
  EXPECT_EQ(image->rect(), QRectF(250, 99, 40, 30));
  EXPECT_EQ(view->currentPage()->undoStack()->count(), 1);
  EXPECT_EQ(view->drawMode(), 20);
  // Every page, including the second one made in SetUp, must be in mode 20, not only the page
  // shown.
  for (PageScene* page : view->pages()) EXPECT_EQ(page->mode(), 20);

  // A picture that does not load: empty, zero-sized, at the press point.
  press(-3.6, 7.2);
  view->insertImage(configDir.filePath("missing.png"));
  ASSERT_NE(lastImage(), image);
  // (-3.6, 7.2) becomes (-3, 7): -3.6 goes to -3 and not -4, so the coordinates are truncated
  // toward zero rather than floored.
  EXPECT_EQ(lastImage()->rect(), QRectF(-3, 7, 0, 0));
  EXPECT_TRUE(lastImage()->pixmap().isNull());
}

TEST_F(Pictures, CameraPictureAtThePressPointLeavesTheMode) {
  view->dispatchAction(190);
  const int mode = view->drawMode();
  view->imageCaptued(picture(64, 48));
  ASSERT_NE(lastImage(), nullptr);
  // Unlike the file path, the camera path keeps the fractions of the press point.
  EXPECT_EQ(lastImage()->rect(), QRectF(250.7, 99.9, 64, 48));
  EXPECT_EQ(view->drawMode(), mode);
  EXPECT_EQ(view->currentPage()->undoStack()->count(), 1);
}

TEST_F(Pictures, PhonePhotoAtTheCornerAndFramesReplaceTheBackgroundWithoutSteps) {
  QImage photo = picture(320, 240);
  view->mobileCameraCapture(photo);
  ASSERT_NE(lastImage(), nullptr);
  // Placed at the page origin whatever the press point (250.7, 99.9) is.
  EXPECT_EQ(lastImage()->rect(), QRectF(0, 0, 320, 240));
  EXPECT_EQ(view->currentPage()->undoStack()->count(), 1);

  // Two colours in turn, so the second frame must replace the first rather than the background
  // being set only once.
  for (QColor c : {Qt::red, Qt::blue}) {
    QImage frame(160, 120, QImage::Format_RGB32);
    frame.fill(c);
    view->mobileCameraVideo(frame);
    EXPECT_EQ(view->currentPage()->backgroundImage.fullImage().pixelColor(5, 5), c);
  }
  // Still one step and one object after both frames: the video changes only the background.
  EXPECT_EQ(view->currentPage()->undoStack()->count(), 1);
  EXPECT_EQ(view->currentPage()->objectList().size(), 1);
}

TEST_F(Pictures, CapturedPictureBringsTheWindowBack) {
  // Shown and then hidden, so the window is hidden but has been on screen; the insert must make it
  // visible again.
  window->show();
  window->hide();
  // With a rectangle given, the picture takes that rectangle and not the press point.
  view->insertImage(QPixmap::fromImage(picture(10, 10)), QRectF(5, 6, 10, 10));
  ASSERT_NE(lastImage(), nullptr);
  EXPECT_EQ(lastImage()->rect(), QRectF(5, 6, 10, 10));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(view->drawMode(), 20);
}

}  // namespace
