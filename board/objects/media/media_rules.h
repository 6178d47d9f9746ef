// Behaviour shared by the media objects (pictures, formulas, text, links,
// web pages, audio, video, Flash).
#pragma once

#include <QPainterPath>
#include <QRectF>

class BaseObject;
class QGraphicsSceneMouseEvent;

// Hit shape: handles and menu icon while selected, only the outline otherwise.
QPainterPath mediaShape(const BaseObject* object);

// The resize rule of web pages, picture windows, video and Flash: such an
// object changes its rect instead of its transform, never shrinks below
// 200 x 150 by this route, and grows at most by half per call. Returns the
// new rect, or false when the call is refused (also for factors that are not
// finite or not above 0).
bool mediaResizedRect(const QRectF& rect, double sx, double sy, QRectF& resized);

// Drag of the same objects while a handle is pressed: rotate emits rotateEx,
// the scale grip resizes through the object's own scaleItem, the body emits
// moveEx.
void mediaDragStep(BaseObject* object, int pressedHandle, QGraphicsSceneMouseEvent* event);

// Pictures of the media objects' bars, loaded once.
const QPixmap& flashPagePicture();
const QPixmap& videoPagePicture();
