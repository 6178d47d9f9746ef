// The view's links to the text services: the handwriting recogniser over the
// window-message bus, the formula panel and the process voice.
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/handed_text.h"
#include "board/objects/math_object.h"
#include "board/objects/media/mathml_renderer.h"
#include "board/scene/page_scene.h"
#include "board/shell/input/formula_input.h"
#include "board/shell/input/pinyin.h"
#include "board/shell/input/text_input.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/view_host.h"
#include "platform/msgbus/msgbus.h"
#include "platform/msgbus/qt_bus.h"
#include "platform/speech/speech.h"
#include "platform/starter/program_starter.h"

namespace {

constexpr char kScrivletTitle[] = "Scrivlet";
constexpr uint32_t kScrivletRequest = 2135;  // WM_USER + 1111
constexpr int64_t kScrivletRequestCode = 1001;
constexpr uint32_t kCopyData = 0x004A;
// A recogniser that does not take a request within this time is given up.
constexpr int kSendTimeoutMs = 2000;
constexpr int kRetryMs = 1000;

}  // namespace

bool ViewHost::startProgram(const QString& name) { return platform::startProgram(appDirPath(), name); }

void GraphicsView::fillInputPeers() {
  peers_.makeTextInput = [](GraphicsView* view) -> QWidget* { return new TextInput(view); };
  peers_.speakText = [this](const QString& text) { speakText(text); };
  // The tables are read on the first pinyin command and kept: they are
  // installation data that does not change while the board runs.
  auto tables = std::make_shared<std::unique_ptr<PinYin>>();
  peers_.pinyinOf = [tables](QChar c) {
    if (!*tables) *tables = std::make_unique<PinYin>();
    return (*tables)->pinyinOf(QString(c));
  };
}

// --- Handwriting -------------------------------------------------------------------------

void GraphicsView::setMessageBus(platform::msgbus::Bus* bus) {
  scrivletEndpoint_.reset();
  bus_ = bus;
}

platform::msgbus::Bus* GraphicsView::messageBus() {
  if (bus_) return bus_;
  // Answers are handled on this thread, as window messages are.
  if (!ownBus_) {
    if (auto socket = platform::msgbus::OpenSocketBus()) ownBus_ = std::make_unique<platform::msgbus::QtBus>(std::move(socket));
  }
  return ownBus_.get();
}

int64_t GraphicsView::scrivletEndpointId() const { return scrivletEndpoint_ ? scrivletEndpoint_->Id() : 0; }

void GraphicsView::requestHandwriting() { runScrivlet(); }

void GraphicsView::runScrivlet() {
  platform::msgbus::Bus* bus = messageBus();
  if (!bus) return;
  if (!scrivletEndpoint_) {
    // Reached by id only: the recogniser learns it from the request.
    std::string error;
    scrivletEndpoint_ = bus->Register(
        std::string(), [this](const platform::msgbus::Message& m) { return scrivletMessage(m); }, &error);
    if (!scrivletEndpoint_) return;
  }
  const int64_t recogniser = bus->FindWindow(kScrivletTitle);
  if (recogniser) {
    bus->SendMessage(recogniser, kScrivletRequest, kScrivletRequestCode, scrivletEndpoint_->Id(), std::string(),
                     kSendTimeoutMs);
    return;
  }
  // Started by absolute path from the program folder, never through the desktop opener.
  host()->startProgram(QStringLiteral("Scrivlet"));
  if (!scrivletTimer) {
    scrivletTimer = new QTimer;
    connect(scrivletTimer, &QTimer::timeout, this, &GraphicsView::timeoutScrivletMsg);
  }
  scrivletTimer->start(kRetryMs);
}

void GraphicsView::timeoutScrivletMsg() {
  if (scrivletTimer) scrivletTimer->stop();
  platform::msgbus::Bus* bus = messageBus();
  if (!bus || !scrivletEndpoint_) return;
  const int64_t recogniser = bus->FindWindow(kScrivletTitle);
  if (recogniser)
    bus->SendMessage(recogniser, kScrivletRequest, kScrivletRequestCode, scrivletEndpoint_->Id(), std::string(),
                     kSendTimeoutMs);
}

int64_t GraphicsView::scrivletMessage(const platform::msgbus::Message& message) {
  if (message.msg != kCopyData || message.bytes.empty()) return 0;
  const QByteArray bytes(message.bytes.data(), int(message.bytes.size()));
  if (QThread::currentThread() == thread()) {
    scrivletAnswer(bytes);
  } else {
    // A bus serving on its own thread: the widgets are touched on ours.
    QMetaObject::invokeMethod(this, [this, bytes] { scrivletAnswer(bytes); }, Qt::QueuedConnection);
  }
  return 0;
}

void GraphicsView::scrivletAnswer(const QByteArray& bytes) {
  if (bytes.isEmpty() || closing_) return;
  const QString text = QString::fromUtf8(bytes);
  // Another program's text: bound as a paste is, and a refusal said as a
  // paste's is. Into the text window it is judged with what the window holds.
  auto* window = qobject_cast<TextInput*>(textInputWindow());
  const bool intoWindow = window && window->isVisible();
  const QString whole = intoWindow ? window->text() + text : text;
  const handedtext::Judgement judged = handedtext::judge(whole, !intoWindow);
  if (!judged.fits()) {
    handedtext::sayRefused(this, judged);
    return;
  }
  if (intoWindow) {
    window->setText(whole);
    return;
  }
  if (!currentPage_) return;
  const QPoint inParent = mapToParent(QPoint(0, 0));
  const QPointF topLeft = mapToScene(QPoint(0, 0));
  const QPointF at(int(300 - inParent.x() + topLeft.x()), int(200 - inParent.y() + topLeft.y()));
  currentPage_->insertText(text, at);
}

// --- Formula input -----------------------------------------------------------------------

// Hands the panel's events to the view: 0 inserts the formula, 1 closes the
// panel, anything else (3, clear) changes nothing on the board.
class GraphicsView::CMathInputEvent : public QObject {
 public:
  CMathInputEvent(GraphicsView* view, FormulaInput* control) : QObject(view), view_(view), control_(control) {
    link_ = connect(control, &FormulaInput::event, this,
                    [this](int id, const QString& mathml) { invoke(id, mathml); });
  }
  bool connected() const { return bool(link_); }

  void invoke(int id, const QString& mathml) {
    switch (id) {
      case FormulaInput::Insert: {
        PageScene* page = view_->currentPage();
        if (!page || !MathmlDocument::isAccepted(mathml)) return;
        control_->hide();
        auto* formula = new MathObject;
        formula->setMathML(mathml);
        formula->setFontSize(26);
        const QPointF at = page->pressPoint();
        formula->setRect(QRectF(at.x(), at.y(), 200, 100));
        // On the page and offered to the classroom, but no undo step.
        page->addObject(formula);
        control_->clear();
        return;
      }
      case FormulaInput::Close:
        control_->hide();
        control_->clear();
        return;
      default: return;
    }
  }

 private:
  GraphicsView* view_;
  FormulaInput* control_;
  QMetaObject::Connection link_;
};

void GraphicsView::showFormulaInput() { showMathInput(); }

void GraphicsView::showMathInput() {
  if (!mathInputSink) {
    if (!mathInput) mathInput = createFormulaInput(this);
    if (!mathInput) return;
    mathInput->setPlacement(QRect(200, 100, 600, 500), host()->mainWindow());
    mathInputSink = new CMathInputEvent(this, mathInput);
    if (!mathInputSink->connected()) {
      delete mathInputSink;
      mathInputSink = nullptr;
      delete mathInput;
      mathInput = nullptr;
      return;
    }
  }
  mathInput->show();
}

// --- Speech ------------------------------------------------------------------------------

void GraphicsView::speakText(const QString& text) {
  if (text.isEmpty()) return;
  if (platform::speech::Voice* voice = platform::speech::ProcessVoice()) voice->Speak(text.toUtf8().toStdString());
}
