// TableObject: a grid of rectangular cells with text.
//
// The page drags its rect out (cells of 80 x 40 fill it) and fits it at the
// end. A double click switches the table into cell mode: a rubber band
// selects cells, grid lines can be dragged, and the board view's table menu
// merges, breaks, inserts and deletes rows and columns. A double click on a
// cell in cell mode asks the view (tableText) to open its editor there.
//
// Cell rects are in item coordinates with inclusive corners (x1, y1)-(x2, y2),
// i.e. QRect's left/top/right/bottom.
#pragma once

#include <QLine>
#include <QPainterPath>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "board/objects/base_object.h"

class TableObject : public BaseObject {
  Q_OBJECT

 public:
  static constexpr int kCellWidth = 80;
  static constexpr int kCellHeight = 40;
  // The cells' text, on the page and in the cell editor.
  static constexpr int kCellTextPixels = 16;

  struct Cell {
    QRect rect;
    bool selected = false;
    QString text;
  };

  explicit TableObject(QGraphicsItem* parent = nullptr);
  ~TableObject() override;

  // Grid.
  void createCells(double x, double y, int rows, int columns);
  void clearCells();
  // The cells fill the table: the rect keeps its top-left and reaches the
  // largest right and bottom cell edges.
  void fitRect();
  // The first cell whose rect holds p (edges included), or null.
  Cell* cellAt(const QPoint& p);
  int cellCount() const { return int(m_cells.size()); }
  const Cell& cell(int index) const { return *m_cells.at(index); }
  QList<QRect> cellRects() const;
  int rows() const { return m_rows; }
  int columns() const { return m_columns; }
  bool isSized() const { return m_sized; }

  // Selection and the cell being edited.
  void clearSelection();
  void setCellSelected(int index, bool selected);
  int selectedCellCount() const;
  bool canBreak() const { return selectedCellCount() == 1; }
  bool canMerge() const { return selectedCellCount() > 1; }
  // Selects the cells touched by r and fills the selection out to a rectangle.
  void selectCells(const QRect& r);
  bool isCellMode() const { return m_cellMode; }
  void setCellMode(bool on);
  // The current cell's rect in scene coordinates; (0, 0, -1, -1) without one.
  QRect currentCellSceneRect() const;
  QString currentCellText() const;
  void setCurrentCellText(const QString& text);
  bool hasCurrentCell() const { return m_currentCell != nullptr; }
  // The cell under an item point becomes the cell being edited, as a double
  // click in cell mode does; false (and none current) when there is none.
  bool setCurrentCellAt(const QPoint& p);

  // Table menu operations. All but mergeCells need exactly one selected cell.
  // Each returns whether it changed the table; refused operations (too few
  // cells selected, a break that would leave an empty cell, a delete that
  // would remove every cell) change nothing.
  bool mergeCells();
  bool breakRow();
  bool breakColumn();
  bool insertRow();
  bool insertColumn();
  bool deleteRow();
  bool deleteColumn();

  // The grid line near an item point, extended over the whole grid line, and
  // the smallest x (vertical line) or y (horizontal line) it may be dragged to.
  bool gridLineAt(int x, int y, QLine& line, int& minX, int& minY) const;
  // Moves the grid line `from` to `to`, shifting every cell beyond it, then fits.
  void moveGridLine(const QLine& from, const QLine& to);

  using BaseObject::setRect;
  void setRect(const QRectF& rect) override;
  void write(QDataStream& stream) const override;
  bool read(QDataStream& stream) override;

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  void tableText(TableObject* table);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

 private:
  // The only selected cell, or -1 unless exactly one is selected.
  int singleSelected() const;
  // Removes the cell at the index; the current cell is let go with it.
  void removeCellAt(int index);
  void appendCell(const QRect& rect);

  std::vector<std::unique_ptr<Cell>> m_cells;
  Cell* m_currentCell = nullptr;
  int m_rows = 0;
  int m_columns = 0;
  bool m_sized = false;
  bool m_cellMode = false;
  bool m_lineDragging = false;
  QLine m_dragLine;
  QLine m_pressLine;
  int m_minLineX = 0;
  int m_minLineY = 0;
  QPainterPath m_rubberPath;
  // A press in cell mode began a rubber band at pressScenePos, which holds
  // the press's item position then.
  bool m_cellPress = false;
};
