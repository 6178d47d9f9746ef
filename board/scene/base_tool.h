// BaseTool: the base of the on-board instruments (ids 100 to 106). An
// instrument is a frameless graphics widget on the page; it hands what it
// draws to the page by signal and asks to be closed with toolClose.
#pragma once

#include <QDataStream>
#include <QGraphicsWidget>
#include <QPainterPath>

class BaseTool : public QGraphicsWidget {
  Q_OBJECT

 public:
  explicit BaseTool(QGraphicsItem* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~BaseTool() override;

  int toolType() const { return m_toolType; }
  QPainterPath shape() const override { return m_shapePath; }

  // Tool type (qint32), shape path and the item matrix with the position
  // folded in, so that reading it back alone puts the tool where it was.
  virtual void write(QDataStream& stream) const;
  // The type is the class's own: a record naming another type is read to
  // its end as damaged (inside a RecordScope the stream stays Ok and the
  // record is dropped), never taken as this tool's type.
  virtual bool read(QDataStream& stream);
  // Drops the pixels kept decoded for drawing (a cover picture); the next
  // draw decodes again. A page left calls it on every instrument.
  // `keepUndrawn` keeps those decoded on reading that no draw has used yet.
  virtual void releaseDecoded(bool keepUndrawn = false) { Q_UNUSED(keepUndrawn); }

 signals:
  void toolClose(BaseTool* tool);

 protected:
  void setToolType(int type) { m_toolType = type; }
  // The record's head with `matrix` as its item matrix: instruments that
  // write their position after it and set it again on reading give their
  // transform() alone.
  void writeHead(QDataStream& stream, const QTransform& matrix) const;
  int m_toolType = 100;
  QPainterPath m_shapePath;
};

// The tool factory: 100 a plain BaseTool, 101 to 106 the instruments, null
// for any other id. The caller owns the tool until a page takes it.
BaseTool* createTool(int type);
// Reads a tool id and that tool's record. Null in two ways, told apart by the
// stream status: still Ok, a complete record with a bad value was dropped
// (counted in any DropCounter); failed, an unknown id or a truncation, after
// which nothing more of the stream can be read.
BaseTool* readTool(QDataStream& stream);
// The tool's id, then its record.
void writeTool(QDataStream& stream, const BaseTool* tool);
