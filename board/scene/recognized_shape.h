// From a stroke of the shape-recognising pen to what the page keeps: the
// recognised line or figure, or the stroke itself as a pencil stroke when no
// shape was recognised. The board view and the presentation overlay both use
// it, so it lives with the page rather than in either of them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QString>

class BaseObject;
class CurveObject;
class PageScene;

// What the recogniser answered (recognizeShape); `recognized` false: nothing.
struct RecognizedShape {
  bool recognized = false;
  QString kind;
  QList<QPointF> keyPoints;
  double measure = 0;
  double headAngle = 0;
};

// Runs the recogniser on the stroke's points (scene coordinates).
RecognizedShape recognizeStroke(const CurveObject& stroke);

// Adds the shape to the page as one undo step, drawn with the page's pen
// settings; an unknown or unrecognised shape adds `stroke` again as a pencil
// stroke with the stroke's own colour, width, line style and transparency.
// Returns the object added; null when there was nothing to add.
BaseObject* addRecognizedShape(PageScene* page, const RecognizedShape& shape, const CurveObject* stroke);
