// View commands that hand work to other windows or put new objects on the
// page: recognised shapes, pictures, linked files, printing, the capture
// tools, the text window, the link dialog, classroom entry, reading aloud,
// pinyin, the circles of a triangle and the text window's documents.
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

#include "board/classroom/capture/capturer.h"
#include "board/classroom/capture/magnifier.h"
#include "board/classroom/capture/video_camera.h"
#include "board/classroom/classroom/classroom_lib.h"
#include "board/classroom/classroom/student.h"
#include "board/classroom/overlay/ppt_view.h"
#include "board/objects/base_object.h"
#include "board/objects/board_globals.h"
#include "board/objects/common/file_helpers.h"
#include "board/objects/common/regular_file.h"
#include "board/objects/common/geometry.h"
#include "board/objects/common/language.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/pen_curves.h"
#include "board/objects/text_object.h"
#include "board/scene/page_scene.h"
#include "board/scene/recognized_shape.h"
#include "board/shell/input/text_input.h"
#include "board/shell/view/graphics_view.h"
#include "board/shell/view/link_rules.h"
#include "board/shell/view/view_edits.h"
#include "board/shell/view/view_host.h"
#include "platform/opener/desktop_opener.h"
#include "platform/prompts/prompts.h"

namespace {

const QString kBoxTitle = QStringLiteral("ZEVBoard");

// A connection by name to a window another part of the board builds; a
// signal or slot the window lacks is left out.
void connectByName(QObject* sender, const char* signal, QObject* receiver, const char* slot) {
  if (!sender || !receiver) return;
  const QByteArray s = QMetaObject::normalizedSignature(signal + 1);
  const QByteArray r = QMetaObject::normalizedSignature(slot + 1);
  if (sender->metaObject()->indexOfSignal(s.constData()) < 0) return;
  if (receiver->metaObject()->indexOfSlot(r.constData()) < 0) return;
  QObject::connect(sender, signal, receiver, slot);
}

bool isFullScreenMode(ViewHost* host) {
  QWidget* main = host->mainWindow();
  return main && main->isFullScreen();
}

// A circle's rectangle may have a negative size (an incircle's does for some
// corner orders); it bounds the same circle.
bool finiteRect(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
         r.width() != 0 && r.height() != 0;
}

// Collinear or coincident corners, or corners off the plane.
bool isDegenerate(const QPointF& a, const QPointF& b, const QPointF& c) {
  const QPointF u = b - a;
  const QPointF v = c - a;
  const double cross = std::abs(u.x() * v.y() - u.y() * v.x());
  const double longest = std::max({QPointF::dotProduct(u, u), QPointF::dotProduct(v, v),
                                   QPointF::dotProduct(c - b, c - b)});
  return !std::isfinite(cross) || !std::isfinite(longest) || cross <= 1e-9 * longest;
}

}  // namespace

void showMainWindowAgain(ViewHost* host) {
  QWidget* main = host->mainWindow();
  if (!main) return;
  const bool stayed = main->isVisible();
  main->show();
  if (stayed && main->isFullScreen())
    if (QWidget* bar = host->floatingToolbar()) bar->show();
}

// The tools of the classroom layer; the windows of the shell's own folders
// are filled in by the main window.
void GraphicsView::installCaptureTools() {
  peers_.makeCapturer = [] { return new Capturer; };
  peers_.makeMagnifier = [] { return new Magnifier; };
  peers_.makeCamera = [](GraphicsView* view) { return new VideoCamera(view); };
  peers_.makeStudent = [] { return new Student; };
  // The host runs beside the board; a presentation that did not start
  // leaves nothing behind.
  peers_.openPresentation = [](const QString& path) {
    auto* overlay = new PPT_View;
    overlay->setAttribute(Qt::WA_DeleteOnClose);
    if (!overlay->openPresentation(path)) {
      delete overlay;
      return;
    }
    overlay->show();
  };
}

// --- Recognised shapes -------------------------------------------------------------------

void GraphicsView::figureRecognize(IntelligenceCurve* curve) {
  PageScene* page = currentPage_;
  if (!curve || !page || closing_) return;
  addRecognizedShape(page, recognizeStroke(*curve), curve);
  page->update();
  modified = true;
  host()->selectPageInList(page);
}

// --- Pictures ----------------------------------------------------------------------------

void GraphicsView::insertImage(const QPixmap& pixmap, const QRectF& rect) {
  if (!currentPage_) return;
  currentPage_->addImage(pixmap, rect);
  showMainWindowAgain(host());
  setPlainMode(20);
}

void GraphicsView::insertImage(const QString& path) {
  if (!currentPage_) return;
  // One that does not load goes in empty, zero-sized; anything but a regular
  // file (a pipe would stop the board) is read as one that does not load.
  const QPixmap picture = QPixmap::fromImage(loadPictureFile(path));
  const QPointF at = currentPage_->pressPoint();
  const QRectF rect(std::trunc(at.x()), std::trunc(at.y()), picture.width(), picture.height());
  currentPage_->addImage(picture, rect);
  setPlainMode(20);
}

void GraphicsView::imageCaptued(const QImage& image) {
  if (!currentPage_) return;
  const QPixmap pixmap = QPixmap::fromImage(image);
  const QPointF at = currentPage_->pressPoint();
  auto* object = new ImageObject;
  object->setPixmap(pixmap);
  object->setRect(QRectF(at.x(), at.y(), pixmap.width(), pixmap.height()));
  currentPage_->pushAddObject(object, true);
}

void GraphicsView::mobileCameraCapture(QImage& image) {
  if (!currentPage_) return;
  currentPage_->addImage(QPixmap::fromImage(image), QRectF(0, 0, image.width(), image.height()));
}

void GraphicsView::mobileCameraVideo(QImage& image) {
  if (currentPage_) currentPage_->setBackgroundImage(QPixmap::fromImage(image));
}

// --- Linked files and addresses -----------------------------------------------------------

void GraphicsView::openFile(const QString& path) {
  switch (checkLinkedFile(path)) {
    case FileLinkVerdict::Missing: return;
    case FileLinkVerdict::Refused:
      prompts().information(this, kBoxTitle,
                            translateText(640, QStringLiteral("This file can run programs and is not opened")));
      return;
    case FileLinkVerdict::Open: break;
  }
  if (path.contains(QLatin1String(".ppt"))) {
    if (!peers_.openPresentation) return;
    showWait();
    peers_.openPresentation(path);
    hideWait();
    if (QWidget* main = host()->mainWindow()) main->show();
    return;
  }
  platform::desktopOpener().open(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void GraphicsView::openLinker(int linkerType, QString& linker) {
  switch (linkerType) {
    case LinkerFile:
      return openFile(linker);
    case LinkerWeb:
      if (!platform::openWebAddress(linker))
        prompts().information(this, kBoxTitle, translateText(641, QStringLiteral("This link is not opened")));
      return;
    case LinkerPage: {
      PageScene* target = findPage(linker.toInt());
      if (!target) return;
      gotoPage(pages_.indexOf(target));
      modified = true;
      host()->selectPageInList(currentPage_);
      return;
    }
    default: return;
  }
}

// --- Print and the capture tools ------------------------------------------------------------

void GraphicsView::printPage() {
  if (!currentPage_) return;
  QPrinter printer(QPrinter::ScreenResolution);
  if (!prompts().print(this, &printer)) return;
  const NewTextShown shown = finishEditsForWriting();
  // A file is written as an export is, never opened by the printer.
  if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
    return printToPdfFile(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return;
  painter.setRenderHint(QPainter::Antialiasing);
  currentPage_->render(&painter);
}

namespace {

// A menu of ours still up, or one that closed but still lies on the screen
// because the windows under it have not painted over it yet.
bool menuShowing() {
  if (QApplication::activePopupWidget()) return true;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMenu*>(w) && w->isVisible()) return true;
  return false;
}

// Paints our windows over what the closed menus left on the screen. The
// grab goes through the same connection to the window system after these
// paints, so it sees them.
void paintOverClosedMenus() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && !qobject_cast<QMenu*>(w)) w->repaint();
}

void openCapturer(GraphicsView* view) {
  QWidget* main = view->host()->mainWindow();
  QWidget* capturer = view->peers().makeCapturer();
  if (!capturer) {
    if (main) main->show();
    return;
  }
  QObject::connect(capturer, SIGNAL(insertImage(QPixmap, QRectF)), view, SLOT(insertImage(QPixmap, QRectF)));
  // Closed without a picture: the board comes back as a picture would bring it.
  if (auto* tool = qobject_cast<Capturer*>(capturer)) {
    QPointer<GraphicsView> guard(view);
    QObject::connect(tool, &Capturer::closedWithoutImage, view, [guard] {
      if (guard) showMainWindowAgain(guard->host());
    });
  }
  capturer->setAttribute(Qt::WA_DeleteOnClose);
  capturer->showFullScreen();
}

// With the board in the picture, the grab waits for the menus that started
// the command to be gone and the board drawn again where they were.
void openCapturerOverTheBoard(QPointer<GraphicsView> view) {
  if (!view) return;
  if (menuShowing()) {
    QTimer::singleShot(10, view, [view] { openCapturerOverTheBoard(view); });
    return;
  }
  paintOverClosedMenus();
  openCapturer(view);
}

// 354 leaves the board in the picture, 355 hides it first.
void startCapture(GraphicsView* view, bool hideMain) {
  if (!view->peers().makeCapturer) return;
  ViewHost* host = view->host();
  QWidget* main = host->mainWindow();
  if (hideMain && main) {
    main->hide();
    busyWait(300);
  }
  if (isFullScreenMode(host))
    if (QWidget* bar = host->floatingToolbar()) {
      bar->hide();
      busyWait(100);
    }
  if (hideMain) openCapturer(view);
  else openCapturerOverTheBoard(view);
}

}  // namespace

void GraphicsView::captureBoard() { startCapture(this, false); }
void GraphicsView::captureScreen() { startCapture(this, true); }

void GraphicsView::showMagnifier() {
  if (!peers_.makeMagnifier) return;
  QWidget* magnifier = peers_.makeMagnifier();
  if (!magnifier) return;
  magnifier->setAttribute(Qt::WA_DeleteOnClose);
  magnifier->showFullScreen();
}

void GraphicsView::showCamera() {
  if (!camera_ && peers_.makeCamera) {
    camera_ = peers_.makeCamera(this);
    connectByName(camera_, SIGNAL(imageCaptured(QImage)), this, SLOT(imageCaptued(QImage)));
  }
  if (!camera_) return;
  if (auto* camera = qobject_cast<VideoCamera*>(camera_)) camera->startCamera();
  else QMetaObject::invokeMethod(camera_, "startCamera");
  camera_->show();
}

// --- Text window and link dialog -----------------------------------------------------------

QWidget* GraphicsView::textInputWindow() const { return textInputWindow_; }

void GraphicsView::setTextInputWindow(QWidget* window) {
  textInputWindow_ = window;
  if (!window) return;
  connectByName(window, SIGNAL(textInput(QTextDocument*)), this, SLOT(textInput(QTextDocument*)));
  connectByName(window, SIGNAL(objectEditEnded(QTextDocument*)), this, SLOT(textEditEnded(QTextDocument*)));
  connectByName(window, SIGNAL(scrivlet()), this, SLOT(runScrivlet()));
}

void GraphicsView::showTextInput() {
  if (!textInputWindow_ && peers_.makeTextInput) setTextInputWindow(peers_.makeTextInput(this));
  if (!textInputWindow_) return;
  textEdit_->forgetObjectLeft();
  textInputWindow_->show();
}

void GraphicsView::changeText(QTextDocument* document) {
  if (!textInputWindow_ && peers_.makeTextInput) setTextInputWindow(peers_.makeTextInput(this));
  if (!textInputWindow_) return;
  textEdit_->forgetObjectLeft();
  QMetaObject::invokeMethod(textInputWindow_, "setDocument", Q_ARG(QTextDocument*, document));
  textEdit_->opened(document);
  textInputWindow_->show();
}

TextObject* GraphicsView::newTextObject(QTextDocument* document) {
  // At the text window's top-left as it shows on the screen, 10 higher.
  QPointF at;
  if (textInputWindow_) at = mapToScene(mapFromGlobal(textInputWindow_->mapToGlobal(QPoint(0, 0))));
  auto* text = new TextObject;
  text->setRect(QRectF(at.x(), at.y() - 10, 50, 10));
  text->setDocument(document);
  return text;
}

void GraphicsView::textInput(QTextDocument* document) {
  if (!document || !currentPage_) return;
  currentPage_->pushAddObject(newTextObject(document), true);
  setPlainMode(20);
}

bool GraphicsView::hasNewText() const {
  auto* window = qobject_cast<TextInput*>(textInputWindow_.data());
  return window && window->isVisible() && window->hasNewText();
}

void GraphicsView::closeTextInput() {
  if (textInputWindow_ && textInputWindow_->isVisible()) textInputWindow_->close();
}

// The text is not made the page's object: an undo the teacher meant for her
// last step would take it, and the window would go on with text the page no
// longer holds. Its close makes the one object and the one step.
GraphicsView::NewTextShown::NewTextShown(GraphicsView* view) {
  if (!view->hasNewText() || !view->currentPage_) return;
  auto* window = qobject_cast<TextInput*>(view->textInputWindow_.data());
  page_ = view->currentPage_;
  text_ = view->newTextObject(window->editor()->document());
  page_->lendObject(text_);
}

GraphicsView::NewTextShown::~NewTextShown() {
  if (!text_) return;
  if (page_) page_->takeBackObject(text_);
  delete text_;
}

void GraphicsView::showLinkSettings() {
  if (!currentPage_ || !peers_.editLink) return;
  const QList<BaseObject*> unlocked = currentPage_->unlockedObjects(currentPage_->selectedItems());
  if (unlocked.size() != 1) return;
  QPointer<BaseObject> object = unlocked.first();
  LinkChoice link{object->linkerType(), object->linker(), object->linkerTrigger()};
  if (!peers_.editLink(this, link) || !object) return;
  object->setLinkerType(link.type);
  object->setLinker(link.target);
  object->setLinkerTrigger(link.trigger);
}

// --- Classroom -----------------------------------------------------------------------------

void GraphicsView::createClassroom() {
  if (!peers_.createClassroom) return;
  const auto name = prompts().text(nullptr, translateText(616, QStringLiteral("Create classroom")),
                                   translateText(617, QStringLiteral("Please input classroom name")));
  if (!name || name->isEmpty()) return;
  QObject* classroom = peers_.createClassroom(*name);
  if (!classroom) return;
  // The dock makes the page once; a second command hands back the same one.
  if (classroom == classroom_) return;
  classroom_ = qobject_cast<ClassroomLib*>(classroom);
  connectByName(classroom, SIGNAL(receiveStudent(QDataStream&)), this, SLOT(receiveClassroom(QDataStream&)));
  emit enableAction(392, false);
}

void GraphicsView::joinClassroom() {
  if (!student_ && peers_.makeStudent) {
    student_ = peers_.makeStudent();
    connectByName(student_, SIGNAL(receiveClassroom(QDataStream&)), this, SLOT(receiveClassroom(QDataStream&)));
  }
  if (!student_) return;
  // Shown already, the dialog asks for classrooms again all the same.
  if (Student* s = student(); s && s->isVisible()) s->discoverClassrooms();
  student_->show();
  student_->raise();
  emit enableAction(391, false);
}

void GraphicsView::leaveClassroom() {
  if (Student* s = student()) s->leaveClassroom();
  else if (student_) QMetaObject::invokeMethod(student_, "leaveClassroom");
}

// --- Text menu: reading aloud and pinyin ----------------------------------------------------

void GraphicsView::speakMenuText() {
  TextObject* text = menuText();
  if (!text || !peers_.speakText) return;
  const QString plain = text->document()->toPlainText();
  if (!plain.isEmpty()) peers_.speakText(plain);
}

void GraphicsView::pinyinMenuText() {
  TextObject* text = menuText();
  if (!text || !currentPage_) return;
  const QString plain = text->document()->toPlainText();
  if (plain.isEmpty()) return;
  QString result;
  for (const QChar c : plain) {
    const QStringList readings = peers_.pinyinOf ? peers_.pinyinOf(c) : QStringList();
    if (readings.isEmpty()) {
      result += c;
      continue;
    }
    if (!result.isEmpty()) result += QLatin1Char(' ');
    result += readings.first();
  }
  const QRectF r = text->rect();
  const QPointF at = text->mapToScene(QPointF(r.x(), r.y() + r.height())) + QPointF(0, 10);
  currentPage_->insertText(result.toHtmlEscaped(), at);
}

// --- Triangle menu ---------------------------------------------------------------------------

void GraphicsView::addTriangleCircle(bool circumscribed) {
  FigureObject* figure = menuFigure();
  if (!figure || !currentPage_ || figure->anglePoints().size() < 3) return;
  const QPointF a = figure->mapToScene(figure->anglePoint(0));
  const QPointF b = figure->mapToScene(figure->anglePoint(1));
  const QPointF c = figure->mapToScene(figure->anglePoint(2));
  // Collinear or coincident corners have no circle; the helpers would divide by zero.
  if (isDegenerate(a, b, c)) return;
  const QRectF rect = circumscribed ? circumcircleRect(a, b, c) : incircleRect(a, b, c);
  if (!finiteRect(rect)) return;
  QPainterPath path;
  path.addEllipse(rect.normalized());
  FigureObject* circle = currentPage_->createFigure(FigureFreePath, QRectF());
  circle->setPath(path);
  currentPage_->pushAddObject(circle, true);
}
