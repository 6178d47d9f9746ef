/*
 * Implements the formula panel as a frameless tool window with a MathML field, a live preview, a
 * status line and three buttons. The window is built on first placement or show. Each edit checks
 * the markup again, redraws the preview and enables Insert only for accepted markup.
 * createFormulaInput builds this panel unless a test maker is set.
 */
#include "board/shell/input/formula_panel.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/handed_text_edit.h"
#include "board/objects/common/language.h"
#include "board/objects/media/mathml_renderer.h"

// The laid-out formula, centred, or a hint when there is none.
class FormulaPreview : public QWidget {
 public:
  explicit FormulaPreview(QWidget* parent) : QWidget(parent) {
    document_.setBaseFontPointSize(26);
    setMinimumHeight(140);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
  }
  bool setMarkup(const QString& mathml) {
    // Blank markup is never handed to the document. shown_ is also false when setContent rejects
    // the markup, so paint then draws only the border.
    shown_ = !mathml.trimmed().isEmpty() && document_.setContent(mathml);
    update();
    return shown_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QColor(200, 200, 200));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!shown_) return;
    const QSize s = document_.size();
    // Centres the formula: a 400-wide preview with a 200-wide formula puts it at x = 100, and a
    // formula wider than the preview gets a negative offset.
    document_.paint(&p, QPointF((width() - s.width()) / 2.0, (height() - s.height()) / 2.0));
  }

 private:
  MathmlDocument document_;
  bool shown_ = false;
};

namespace {

std::function<FormulaInput*(QObject*)>& maker() {
  static std::function<FormulaInput*(QObject*)> m;
  return m;
}

}  // namespace

FormulaInput* createFormulaInput(QObject* parent) {
  if (maker()) return maker()(parent);
  return new FormulaPanel(parent);
}

namespace {

// The stand-in's own texts have no text ids: they follow the language by name.
QString inLanguage(const char* english, const char* chinese) {
  return currentLanguage() == ZEV_CHINESE_LANGUAGE ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

}  // namespace

// Setting an empty function makes createFormulaInput build FormulaPanel again.
void setFormulaInputMaker(std::function<FormulaInput*(QObject*)> m) { maker() = std::move(m); }

void announceFormulaInput() { setFormulaInputAvailable(true); }

FormulaPanel::FormulaPanel(QObject* parent) : FormulaInput(parent) {}

// The window's parent is the owner widget, not this object, so it is deleted here.
FormulaPanel::~FormulaPanel() { delete window_.data(); }

void FormulaPanel::build(QWidget* owner) {
  // A window of its own over the main window: frameless, kept above it.
  auto* w = new QWidget(owner, Qt::Tool | Qt::FramelessWindowHint);
  w->setObjectName(QStringLiteral("FormulaPanel"));
  // Closing the window must not delete it, because the panel keeps using the same window.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(12, 10, 12, 12);
  title_ = new QLabel(w);
  QFont tf = title_->font();
  tf.setBold(true);
  title_->setFont(tf);
  layout->addWidget(title_);
  field_ = new HandedTextEdit<QPlainTextEdit>(w);
  field_->setPlaceholderText(fixedText(QStringLiteral("<math><mi>x</mi><mo>=</mo><mn>1</mn></math>")));
  field_->setTabChangesFocus(true);
  layout->addWidget(field_, 2);
  preview_ = new FormulaPreview(w);
  layout->addWidget(preview_, 3);
  status_ = new QLabel(w);
  layout->addWidget(status_);
  auto* buttons = new QHBoxLayout;
  insert_ = new QPushButton(w);
  clear_ = new QPushButton(w);
  close_ = new QPushButton(w);
  buttons->addStretch(1);
  for (QPushButton* b : {insert_, clear_, close_}) buttons->addWidget(b);
  layout->addLayout(buttons);
  w->setStyleSheet(QStringLiteral("#FormulaPanel { background: #f4f6fa; border: 1px solid #8a9bb5; }"));

  connect(field_, &QPlainTextEdit::textChanged, this, &FormulaPanel::markupChanged);
  connect(insert_, &QPushButton::clicked, this, [this] {
    const QString markup = field_->toPlainText();
    // The markup is checked again at click time, so Insert never emits markup that is not
    // accepted.
    if (MathmlDocument::isAccepted(markup)) emit event(Insert, markup);
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    // Clearing a non-empty field fires textChanged, which resets the preview, the button and the
    // status before Clear is reported.
    clear();
    emit event(Clear, QString());
  });
  connect(close_, &QPushButton::clicked, this, [this] { emit event(Close, QString()); });
  window_ = w;
  // Sets every text and runs markupChanged, so a new panel opens with the empty-field hint and
  // Insert disabled.
  retranslate();
}

void FormulaPanel::retranslate() {
  title_->setText(translateText(122, QStringLiteral("Formula")));
  insert_->setText(inLanguage("Insert", "插入"));
  clear_->setText(inLanguage("Clear", "清除"));
  close_->setText(inLanguage("Close", "关闭"));
  markupChanged();
}

void FormulaPanel::markupChanged() {
  const QString markup = field_->toPlainText();
  const bool accepted = MathmlDocument::isAccepted(markup);
  // Rejected markup clears the preview instead of keeping the last good formula.
  preview_->setMarkup(accepted ? markup : QString());
  insert_->setEnabled(accepted);
  // There are three states: an empty field shows a hint, accepted markup shows nothing, and
  // anything else says why Insert is off.
  if (markup.trimmed().isEmpty())
    status_->setText(inLanguage("Type or paste MathML.", "请输入或粘贴 MathML。"));
  else
    status_->setText(accepted ? QString()
                              : inLanguage("Not MathML: the markup needs a <math> root element.",
                                           "不是 MathML：标记需要 <math> 根元素。"));
}

void FormulaPanel::setPlacement(const QRect& rect, QWidget* owner) {
  rect_ = rect;
  // Only the first call builds the window, using that call's owner; later owners are ignored.
  if (!window_) build(owner);
  window_->setGeometry(rect_);
}

void FormulaPanel::show() {
  // If shown before any placement, the window is built with no owner.
  if (!window_) build(nullptr);
  // The language may have changed since the panel was built.
  retranslate();
  // A default QRect is invalid, so the geometry is set only once a placement has been given.
  if (rect_.isValid()) window_->setGeometry(rect_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void FormulaPanel::hide() {
  if (window_) window_->hide();
}

void FormulaPanel::clear() {
  if (field_) field_->clear();
}
