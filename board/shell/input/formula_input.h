// Formula input: a panel where the user types or pastes MathML, sees it laid
// out and inserts it. The view holds it behind this interface; it reports
// what the user did as events by id: 0 insert (with the MathML), 1 close,
// 3 clear.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>

class QWidget;

class FormulaInput : public QObject {
  Q_OBJECT

 public:
  enum Event { Insert = 0, Close = 1, Clear = 3 };

  using QObject::QObject;
  ~FormulaInput() override = default;

  // Screen rectangle and the window it stays over.
  virtual void setPlacement(const QRect& rect, QWidget* owner) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Empties the field.
  virtual void clear() = 0;

 signals:
  void event(int id, const QString& mathml);
};

// Makes the formula panel; null when it cannot be made. Tests replace the
// maker (an empty function puts the panel back).
FormulaInput* createFormulaInput(QObject* parent);
void setFormulaInputMaker(std::function<FormulaInput*(QObject*)> maker);

// Announces that formula input exists, which enables the formula command.
void announceFormulaInput();
