/*
 * Implements the table item as a vector of heap-held cells, each with an inclusive rect in item
 * coordinates, a selected flag and text. createCells builds the grid; the menu operations and
 * grid-line drags reshape it and then call fitRect so the item's rect follows the cells.
 * m_currentCell points into the vector, so removeCellAt and clearCells null it before any cell is
 * freed. Outside cell mode, mouse events go to BaseObject. In cell mode, a press either grabs a
 * grid line, which is moved on release, or starts a rubber band, whose cells are selected on
 * release. write and read carry the row and column counts, the sized flag and every cell's rect
 * and text.
 */
#include "board/objects/table_object.h"

#include <QFont>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "board/objects/common/handed_text.h"
#include "board/objects/common/language.h"
#include "board/objects/common/safe_stream.h"

namespace {

// A grid request larger than this on either side is cut to it: far beyond any
// screen, and it keeps a forged rect from asking for millions of cells.
constexpr int kMaxGridSide = 1000;
// Cell coordinates a record may carry. Operations add and subtract small
// amounts, so this keeps them far from int overflow.
constexpr int kMaxCoordinate = 1 << 24;
// Text of one cell as read from a record.
constexpr qint64 kMaxCellChars = 1024 * 1024;
// Smallest cell entry of a record: QRect (16 bytes) and an empty QString (4).
constexpr qint64 kMinCellBytes = 20;
// A dragged grid line stays this far from the left or top edge of its cells.
constexpr int kMinCellSide = 20;
// A press this close to a right or bottom cell edge picks the grid line.
constexpr int kLineGrip = 5;

// The corners are inclusive, so cellRect(0, 0, 79, 39) is one 80 by 40 cell.
QRect cellRect(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

bool coordinateOk(int v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

// All four edges must lie within ±kMaxCoordinate; this is checked for each cell before writing and
// after reading.
bool cellRectOk(const QRect& r) {
  return coordinateOk(r.left()) && coordinateOk(r.top()) && coordinateOk(r.right()) &&
         coordinateOk(r.bottom());
}

// QRect::contains counts edges. selectCells tests both directions because a small band inside one
// cell holds none of that cell's corners, but the cell holds the band's.
bool hasCorner(const QRect& area, const QRect& cell) {
  return area.contains(cell.topLeft()) || area.contains(cell.topRight()) ||
         area.contains(cell.bottomLeft()) || area.contains(cell.bottomRight());
}

}  // namespace

TableObject::TableObject(QGraphicsItem* parent) : BaseObject(parent) {
  setObjectType(TableObjectType);
}

TableObject::~TableObject() = default;

// --- Grid -----------------------------------------------------------------------

void TableObject::appendCell(const QRect& rect) {
  // Cells are held through unique_ptr, so m_currentCell keeps pointing at the same cell while the
  // vector grows or erases.
  auto cell = std::make_unique<Cell>();
  cell->rect = rect;
  m_cells.push_back(std::move(cell));
}

void TableObject::removeCellAt(int index) {
  // The pointer is dropped before erase frees the cell, so it never dangles.
  if (m_cells[index].get() == m_currentCell) m_currentCell = nullptr;
  m_cells.erase(m_cells.begin() + index);
}

void TableObject::clearCells() {
  m_currentCell = nullptr;
  m_cells.clear();
}

void TableObject::createCells(double x, double y, int rows, int columns) {
  clearCells();
  // The counts are stored even when no cells are made. setRect compares against them, so a
  // repeated request for the same counts does not rebuild.
  m_rows = rows;
  m_columns = columns;
  // Non-positive counts or a non-finite origin leave the table empty.
  if (rows <= 0 || columns <= 0 || !std::isfinite(x) || !std::isfinite(y)) return;
  // With the origin within half the range, even 1000 cells of 80 added to it stay inside
  // kMaxCoordinate.
  if (std::abs(x) > kMaxCoordinate / 2 || std::abs(y) > kMaxCoordinate / 2) return;
  // Only the cells made are capped; m_rows and m_columns keep the counts as requested.
  rows = std::min(rows, kMaxGridSide);
  columns = std::min(columns, kMaxGridSide);
  m_cells.reserve(size_t(rows) * size_t(columns));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // int() truncates toward zero. For example, with origin (10.7, 5), column 2 and row 1, x1 =
      // int(170.7) = 170 and y1 = 45, which gives the cell 170..249 by 45..84.
      const int x1 = int(c * kCellWidth + x);
      const int y1 = int(r * kCellHeight + y);
      appendCell(cellRect(x1, y1, x1 + kCellWidth - 1, y1 + kCellHeight - 1));
    }
  }
}

void TableObject::setRect(const QRectF& r) {
  if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) ||
      !std::isfinite(r.height())) {
    return;
  }
  // Only whole cells count: a height of 130 gives 3 rows. Clamping at -1 bounds a negative size
  // before the int cast, and createCells then empties the table.
  const int rows = int(std::clamp(r.height() / kCellHeight, -1.0, double(kMaxGridSide)));
  const int columns = int(std::clamp(r.width() / kCellWidth, -1.0, double(kMaxGridSide)));
  // Keeping the same counts leaves the existing cells and their text as they are.
  if (rows != m_rows || columns != m_columns) createCells(r.x(), r.y(), rows, columns);
  QPainterPath outline;
  outline.addRect(r);
  // shape() returns outlinePath while the item is not selected.
  outlinePath = outline;
  BaseObject::setRect(r);
}

void TableObject::fitRect() {
  // Once m_sized is set, paint stops drawing m_rect as a frame of its own.
  m_sized = true;
  QRectF r(m_rect.topLeft(), QSizeF(0, 0));
  // A table without cells shrinks to its top-left corner.
  if (!m_cells.empty()) {
    int right = -10000, bottom = -10000;
    for (const auto& c : m_cells) {
      right = std::max(right, c->rect.right());
      bottom = std::max(bottom, c->rect.bottom());
    }
    // The width is right - x, not right - x + 1. For one cell 0..79 the width is 79, so the rect
    // reaches the cell's right edge coordinate.
    r.setWidth(right - r.x());
    r.setHeight(bottom - r.y());
  }
  QPainterPath outline;
  outline.addRect(r);
  outlinePath = outline;
  BaseObject::setRect(r);
}

TableObject::Cell* TableObject::cellAt(const QPoint& p) {
  // Cells are searched in vector order, and the first match wins.
  for (const auto& c : m_cells) {
    if (c->rect.contains(p)) return c.get();
  }
  return nullptr;
}

QList<QRect> TableObject::cellRects() const {
  QList<QRect> rects;
  for (const auto& c : m_cells) rects.append(c->rect);
  return rects;
}

// --- Selection and the current cell ----------------------------------------------

void TableObject::clearSelection() {
  for (const auto& c : m_cells) c->selected = false;
  update();
}

void TableObject::setCellSelected(int index, bool selected) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= cellCount()) return;
  m_cells[index]->selected = selected;
  update();
}

int TableObject::selectedCellCount() const {
  return int(std::count_if(m_cells.begin(), m_cells.end(),
                           [](const std::unique_ptr<Cell>& c) { return c->selected; }));
}

int TableObject::singleSelected() const {
  int found = -1;
  // The loop stops with -1 at the second selected cell; with no cell selected it also ends at -1.
  for (int i = 0; i < cellCount(); ++i) {
    if (!m_cells[i]->selected) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

void TableObject::selectCells(const QRect& r) {
  int left = 10000, top = 10000, right = -10000, bottom = -10000;
  for (const auto& c : m_cells) {
    // Every touched cell is selected, and its edges widen the bounding box of the selection.
    if (hasCorner(r, c->rect) || hasCorner(c->rect, r)) {
      c->selected = true;
      left = std::min(left, c->rect.left());
      top = std::min(top, c->rect.top());
      right = std::max(right, c->rect.right());
      bottom = std::max(bottom, c->rect.bottom());
    }
  }
  // Fill the selection out to a rectangle of cells.
  const QRect box = cellRect(left, top, right - 1, bottom - 1);
  // The box runs from the smallest left and top to one short of the largest right and bottom
  // edges. Any cell with a corner inside it joins the selection.
  for (const auto& c : m_cells) {
    if (hasCorner(box, c->rect)) c->selected = true;
  }
  update();
}

void TableObject::setCellMode(bool on) {
  m_cellMode = on;
  update();
}

QRect TableObject::currentCellSceneRect() const {
  if (!m_currentCell) return QRect();
  // The mapped rect is the scene bounding rect of the cell, rounded to integers.
  return mapRectToScene(QRectF(m_currentCell->rect)).toRect();
}

QString TableObject::currentCellText() const {
  return m_currentCell ? m_currentCell->text : QString();
}

void TableObject::setCurrentCellText(const QString& text) {
  if (!m_currentCell) return;
  m_currentCell->text = text;
  update();
}

bool TableObject::setCurrentCellAt(const QPoint& p) {
  // A miss also replaces the current cell, leaving none.
  m_currentCell = cellAt(p);
  return m_currentCell != nullptr;
}

// --- Operations -----------------------------------------------------------------------

bool TableObject::mergeCells() {
  // One cell or none would only lose text (or, with none, add a cell
  // spanning nothing).
  if (selectedCellCount() < 2) return false;
  int left = 10000, top = 10000, right = -10000, bottom = -10000;
  // The loop runs backward so that erasing in removeCellAt does not shift the indexes still to
  // visit.
  for (int i = cellCount() - 1; i >= 0; --i) {
    const Cell& c = *m_cells[i];
    if (!c.selected) continue;
    left = std::min(left, c.rect.left());
    top = std::min(top, c.rect.top());
    right = std::max(right, c.rect.right());
    bottom = std::max(bottom, c.rect.bottom());
    removeCellAt(i);
  }
  // The merged cell is new: its text is empty and it is not selected. For example, cells 0..79 and
  // 80..159 on row 0..39 become one cell 0..159 by 0..39, appended last.
  appendCell(cellRect(left, top, right, bottom));
  update();
  return true;
}

bool TableObject::breakRow() {
  const int s = singleSelected();
  if (s < 0) return false;
  const QRect S = m_cells[s]->rect;
  int split = 0;  // first row of the lower cell
  bool found = false;
  // The loop looks for another cell whose top is at or below S's top and whose bottom is above S's
  // bottom, and it stops at the first such cell in vector order. For example, S = 0..79 by 0..79
  // and a neighbour 80..159 by 0..39 give split = 40.
  for (int i = 0; i < cellCount() && !found; ++i) {
    const QRect& c = m_cells[i]->rect;
    if (i != s && c.top() >= S.top() && c.bottom() < S.bottom()) {
      split = c.bottom() + 1;
      found = true;
    }
  }
  // With no such cell, S splits at its midpoint: top 0 and bottom 39 give split 19, so the halves
  // are 0..18 and 19..39.
  if (!found) split = (S.top() + S.bottom()) / 2;
  // Both halves must hold at least one row.
  if (split - 1 < S.top() || split > S.bottom()) return false;
  // Both halves are new cells, without S's text or selection.
  removeCellAt(s);
  appendCell(cellRect(S.left(), S.top(), S.right(), split - 1));
  appendCell(cellRect(S.left(), split, S.right(), S.bottom()));
  update();
  return true;
}

bool TableObject::breakColumn() {
  const int s = singleSelected();
  if (s < 0) return false;
  const QRect S = m_cells[s]->rect;
  int split = 0;  // first column of the right cell
  bool found = false;
  // This mirrors breakRow, with columns: another cell's right edge inside S sets the split, and
  // otherwise S splits at its midpoint.
  for (int i = 0; i < cellCount() && !found; ++i) {
    const QRect& c = m_cells[i]->rect;
    if (i != s && c.left() >= S.left() && c.right() < S.right()) {
      split = c.right() + 1;
      found = true;
    }
  }
  if (!found) split = (S.left() + S.right()) / 2;
  // A one-column cell would leave an empty left half, so the break is refused.
  if (split - 1 < S.left() || split > S.right()) return false;
  removeCellAt(s);
  appendCell(cellRect(S.left(), S.top(), split - 1, S.bottom()));
  appendCell(cellRect(split, S.top(), S.right(), S.bottom()));
  update();
  return true;
}

bool TableObject::insertColumn() {
  const int s = singleSelected();
  if (s < 0) return false;
  // Every cell is placed relative to R, the selected cell's right edge.
  const int R = m_cells[s]->rect.right();
  const int present = cellCount();
  // The count is taken before the loop, so the cells appended inside it are not visited again.
  for (int i = 0; i < present; ++i) {
    QRect& c = m_cells[i]->rect;
    // Cells wholly to the right of R shift one column. Cells ending at R get a new cell beside
    // them over the same rows. Cells spanning R widen. For example, with R = 79, the cell 80..159
    // moves to 160..239 and a new cell 80..159 appears.
    if (c.left() > R) {
      c.translate(kCellWidth, 0);
    } else if (c.right() == R) {
      appendCell(cellRect(R + 1, c.top(), R + kCellWidth, c.bottom()));
    } else if (c.right() > R) {
      c.setRight(c.right() + kCellWidth);
    }
  }
  // fitRect grows the item's rect to the new right edge.
  fitRect();
  return true;
}

bool TableObject::insertRow() {
  const int s = singleSelected();
  if (s < 0) return false;
  const int B = m_cells[s]->rect.bottom();
  const int present = cellCount();
  for (int i = 0; i < present; ++i) {
    QRect& c = m_cells[i]->rect;
    // This mirrors insertColumn, with the selected cell's bottom edge B in place of R.
    if (c.top() > B) {
      c.translate(0, kCellHeight);
    } else if (c.bottom() == B) {
      appendCell(cellRect(c.left(), B + 1, c.right(), B + kCellHeight));
    } else if (c.bottom() > B) {
      c.setBottom(c.bottom() + kCellHeight);
    }
  }
  fitRect();
  return true;
}

bool TableObject::deleteColumn() {
  const int s = singleSelected();
  if (s < 0) return false;
  const int L = m_cells[s]->rect.left();
  const int R = m_cells[s]->rect.right();
  // w is the width of the selected cell's column span: for L = 80 and R = 159, w = 80.
  const int w = R - L + 1;
  auto inside = [&](const QRect& c) { return L <= c.left() && c.right() <= R; };
  // The last column stays: a table without cells has nothing left to edit.
  if (std::all_of(m_cells.begin(), m_cells.end(),
                  [&](const std::unique_ptr<Cell>& c) { return inside(c->rect); })) {
    return false;
  }
  // The loop runs backward so that erasing does not skip cells.
  for (int i = cellCount() - 1; i >= 0; --i) {
    QRect& c = m_cells[i]->rect;
    if (inside(c)) {
      removeCellAt(i);
    } else if (c.left() >= R) {
      c.translate(-w, 0);
    } else if (c.left() <= L && c.right() >= R) {
      c.setRight(c.right() - w);
    }
  }
  fitRect();
  return true;
}

bool TableObject::deleteRow() {
  const int s = singleSelected();
  if (s < 0) return false;
  const int T = m_cells[s]->rect.top();
  const int B = m_cells[s]->rect.bottom();
  const int h = B - T + 1;
  auto inside = [&](const QRect& c) { return T <= c.top() && c.bottom() <= B; };
  if (std::all_of(m_cells.begin(), m_cells.end(),
                  [&](const std::unique_ptr<Cell>& c) { return inside(c->rect); })) {
    return false;
  }
  // This mirrors deleteColumn, with rows: cells below shift up by h, and cells spanning T..B
  // shrink by h.
  for (int i = cellCount() - 1; i >= 0; --i) {
    QRect& c = m_cells[i]->rect;
    if (inside(c)) {
      removeCellAt(i);
    } else if (c.top() >= B) {
      c.translate(0, -h);
    } else if (c.top() <= T && c.bottom() >= B) {
      c.setBottom(c.bottom() - h);
    }
  }
  fitRect();
  return true;
}

// --- Grid lines -----------------------------------------------------------------------

bool TableObject::gridLineAt(int x, int y, QLine& line, int& minX, int& minY) const {
  // Cells are tested in vector order. A right edge within 4 pixels of x is tested before the
  // bottom edge, so near a corner the vertical line wins. Only one of minX and minY is written.
  for (const auto& cell : m_cells) {
    const QRect& c = cell->rect;
    if (c.right() - kLineGrip < x && x < c.right() + kLineGrip) {
      // The whole vertical grid line: every cell whose right edge it is. It
      // may not come closer than kMinCellSide to the left edge of any of them,
      // so no cell along it turns inside out.
      int top = c.top(), bottom = c.bottom(), least = c.left() + kMinCellSide;
      for (const auto& other : m_cells) {
        if (other->rect.right() != c.right()) continue;
        top = std::min(top, other->rect.top());
        bottom = std::max(bottom, other->rect.bottom());
        least = std::max(least, other->rect.left() + kMinCellSide);
      }
      // For example, three cells with right edge 79 over rows 0..39, 40..79 and 80..119 give the
      // line (79,0)-(79,119), and minX = 0 + 20 = 20.
      line = QLine(c.right(), top, c.right(), bottom);
      minX = least;
      return true;
    }
    if (c.bottom() - kLineGrip < y && y < c.bottom() + kLineGrip) {
      int left = c.left(), right = c.right(), least = c.top() + kMinCellSide;
      for (const auto& other : m_cells) {
        if (other->rect.bottom() != c.bottom()) continue;
        left = std::min(left, other->rect.left());
        right = std::max(right, other->rect.right());
        least = std::max(least, other->rect.top() + kMinCellSide);
      }
      line = QLine(left, c.bottom(), right, c.bottom());
      minY = least;
      return true;
    }
  }
  return false;
}

void TableObject::moveGridLine(const QLine& from, const QLine& to) {
  // The line is vertical when its x's match and it has height, or when a zero-length line is moved
  // sideways.
  const bool vertical = from.x1() == from.x2() && (from.y1() != from.y2() || to.x1() != from.x1());
  if (vertical) {
    const int X = from.x1();
    const int d = to.x1() - X;
    for (const auto& cell : m_cells) {
      QRect& c = cell->rect;
      // Cells starting at or beyond X move by d, and cells reaching X stretch. For example, X = 79
      // and d = 41 turn 0..79 into 0..120, and 80..159 becomes 121..200.
      if (c.left() >= X) {
        c.translate(d, 0);
      } else if (c.right() >= X) {
        c.setRight(c.right() + d);
      }
    }
  } else {
    const int Y = from.y1();
    const int d = to.y1() - Y;
    for (const auto& cell : m_cells) {
      QRect& c = cell->rect;
      // This mirrors the vertical case along y.
      if (c.top() >= Y) {
        c.translate(0, d);
      } else if (c.bottom() >= Y) {
        c.setBottom(c.bottom() + d);
      }
    }
  }
  fitRect();
}

// --- Record --------------------------------------------------------------------------

void TableObject::write(QDataStream& s) const {
  BaseObject::write(s);
  s << qint32(m_rows) << qint32(m_columns) << m_sized;
  // The limits' names are passed as callables that return the translated text.
  const LimitName cells = [] { return translateText(701, QStringLiteral("Cells of one table")); };
  const LimitName cellChars = [] { return translateText(702, QStringLiteral("Characters of one table cell")); };
  // If the count fails its limit, nothing about the cells is written.
  if (!writeCount(s, m_cells.size(), StreamLimits::kMaxCount, cells)) return;
  for (const auto& c : m_cells) {
    if (!cellRectOk(c->rect)) refuseWrite(s, farGeometryText());
    s << c->rect;
    if (!handedtext::writeMarkup(s, c->text, false, translateText(751, QStringLiteral("A table")), kMaxCellChars,
                                 cellChars))
      return;
  }
}

bool TableObject::read(QDataStream& s) {
  if (!BaseObject::read(s)) return false;
  BoardReader r(s);
  qint32 rows = 0, columns = 0;
  bool sized = false;
  r >> rows >> columns >> sized;
  int count = 0;
  // kMinCellBytes gives readCount the smallest size of one cell entry.
  if (!r.ok() || !readCount(s, count, StreamLimits::kMaxCount, kMinCellBytes)) return false;
  // The cells are built aside. Any failure returns false with the table's current cells and counts
  // untouched.
  std::vector<std::unique_ptr<Cell>> cells;
  cells.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    auto cell = std::make_unique<Cell>();
    if (!readIntRect(s, cell->rect) || 
        !handedtext::readMarkup(s, cell->text, false, translateText(751, QStringLiteral("A table")), kMaxCellChars))
      return false;
    // The cell was read whole: a bad rect costs only this table.
    if (!cellRectOk(cell->rect) && !markDamaged(s)) return false;
    cells.push_back(std::move(cell));
  }
  // Only after every cell is read does the table take the new state. Modes and drags are reset,
  // and the current cell is dropped because the old cells are freed.
  m_rows = rows;
  m_columns = columns;
  m_sized = sized;
  m_currentCell = nullptr;
  m_cells = std::move(cells);
  m_cellMode = false;
  m_lineDragging = false;
  m_cellPress = false;
  m_rubberPath = QPainterPath();
  update();
  return true;
}

// --- Input -----------------------------------------------------------------------------

void TableObject::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_cellMode) {
    // Outside cell mode the table behaves as a plain board item.
    BaseObject::mousePressEvent(event);
    return;
  }
  if (event->button() != Qt::LeftButton) {
    // Other buttons are ignored so the event can go elsewhere.
    event->ignore();
    return;
  }
  const QPoint p = event->pos().toPoint();
  QLine line;
  // Grid lines are tested first, so a press near a right or bottom cell edge drags the line
  // instead of starting a band.
  if (gridLineAt(p.x(), p.y(), line, m_minLineX, m_minLineY)) {
    m_lineDragging = true;
    m_pressLine = m_dragLine = line;
  } else {
    clearSelection();
    // The press position is kept in item coordinates, to match event->pos() on move and release.
    pressScenePos = event->pos();
    m_cellPress = true;
  }
  update();
}

void TableObject::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_cellMode) {
    BaseObject::mouseMoveEvent(event);
    return;
  }
  const QPointF p = event->pos();
  if (m_lineDragging) {
    // The same vertical test as in moveGridLine. The line is held at or beyond the minimum found
    // by gridLineAt: with m_minLineX = 20, a pointer at x = 5 leaves the line at 20.
    if (m_pressLine.x1() == m_pressLine.x2() && m_pressLine.y1() != m_pressLine.y2()) {
      const int x = std::max(int(std::lround(p.x())), m_minLineX);
      m_dragLine.setP1(QPoint(x, m_dragLine.y1()));
      m_dragLine.setP2(QPoint(x, m_dragLine.y2()));
    } else {
      const int y = std::max(int(std::lround(p.y())), m_minLineY);
      m_dragLine.setP1(QPoint(m_dragLine.x1(), y));
      m_dragLine.setP2(QPoint(m_dragLine.x2(), y));
    }
  } else if (m_cellPress) {
    QPainterPath band;
    // Normalizing lets the band be dragged up or left of the press.
    band.addRect(QRectF(pressScenePos, p).normalized());
    m_rubberPath = band;
  }
  update();
}

void TableObject::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_cellMode) {
    BaseObject::mouseReleaseEvent(event);
    return;
  }
  if (m_lineDragging) {
    m_lineDragging = false;
    // moveGridLine shifts the cells and then fits the rect.
    moveGridLine(m_pressLine, m_dragLine);
  } else if (m_cellPress) {
    m_cellPress = false;
    m_rubberPath = QPainterPath();
    // The press already cleared the selection, so the band's cells replace it.
    selectCells(QRectF(pressScenePos, event->pos()).normalized().toRect());
  }
  update();
}

void TableObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_cellMode) {
    // A first double click only enters cell mode; later ones pick a cell and ask the view, through
    // tableText, to edit it.
    setCellMode(true);
    return;
  }
  if (setCurrentCellAt(event->pos().toPoint())) emit tableText(this);
}

QVariant TableObject::itemChange(GraphicsItemChange change, const QVariant& value) {
  // On deselection the table leaves cell mode and drops any drag, band and cell selection, so it
  // starts fresh when selected again.
  if (change == ItemSelectedChange && !value.toBool()) {
    m_cellMode = false;
    m_lineDragging = false;
    m_cellPress = false;
    m_rubberPath = QPainterPath();
    clearSelection();
  }
  return BaseObject::itemChange(change, value);
}

// --- Painting ----------------------------------------------------------------------------

QPainterPath TableObject::shape() const { return isSelected() ? shapePath : outlinePath; }

void TableObject::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Without Tahoma the font machinery picks an installed sans-serif face.
  // Sized in the page's pixels, as the cell editor is: a point size would
  // follow the device's resolution, not the page's transform.
  QFont font(QStringLiteral("Tahoma"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kCellTextPixels);
  painter->setFont(font);
  if (m_cellMode) {
    painter->setPen(QPen(QBrush(Qt::blue), 2));
  } else {
    painter->setPen(QPen(QBrush(m_color), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  painter->setBrush(Qt::NoBrush);
  // Until fitRect has run, the dragged-out rect is drawn as a frame.
  if (!m_sized) painter->drawRect(m_rect);
  for (const auto& c : m_cells) {
    const QRectF r(c->rect);
    // The translucent red goes under the cell's outline and text.
    if (c->selected) painter->fillRect(r, QColor(255, 0, 0, 30));
    painter->drawRect(c->rect);
    if (!c->text.isEmpty()) {
      // Text is inset 5 pixels on each side, left-aligned and vertically centred.
      painter->drawText(r.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, c->text);
    }
  }
  // The dragged line or the band is drawn last, in red over the cells.
  if (m_lineDragging) {
    painter->setPen(QPen(QBrush(Qt::red), 2));
    painter->drawLine(m_dragLine);
  } else if (!m_rubberPath.isEmpty()) {
    painter->setPen(QPen(QBrush(Qt::red), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_rubberPath);
  }
  painter->restore();
  // Base painting happens only outside cell mode.
  if (!m_cellMode) BaseObject::paint(painter, option, widget);
}
