// GraphicsView: the board's central widget. It owns the document's pages,
// shows one of them, keeps the drawing settings every page shares and turns
// every command id of the board into an action (dispatchAction).
//
// Settings edit only what the user sees: a new value becomes every page's
// setting, but only the current page applies it to its selection (as an undo
// step); a page switch hands the settings over without any step.
//
// Pages connect to the view by slot name (the scene cannot link the shell):
// the slots below marked "by name" keep exactly the page's signatures.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QGraphicsView>

#include <cstdint>
#include <memory>

#include "board/objects/common/held_picture.h"
#include "board/shell/view/view_peers.h"

class AnimateConfig;
class BaseObject;
class ClassroomLib;
class Student;
class FigureObject;
class FormulaInput;
class InPlaceEdits;
class IntelligenceCurve;
class MenuEx;
class PageScene;
class QAction;
class QDataStream;
class QImage;
class QPrinter;
class QProgressBar;
class QTimer;
class QTextDocument;
class QTextEdit;
class TableObject;
class TextObject;
class TextObjectBase;
class ToolbarEx;
class ViewHost;

namespace classroom {
struct ClassroomPacket;
struct ReceivedPayload;
class Reassembler;
}  // namespace classroom

namespace platform::msgbus {
class Bus;
class Endpoint;
struct Message;
}  // namespace platform::msgbus

class GraphicsView : public QGraphicsView {
  Q_OBJECT

 public:
  explicit GraphicsView(QWidget* parent = nullptr);
  ~GraphicsView() override;

  // --- The window around the view (not owned; null: the default host) ---
  void setHost(ViewHost* host);
  ViewHost* host() const;

  // --- Configuration ---
  // "BaseConfig/PenWidth", "PenColor" and "FillType" of the configuration file.
  void loadConfig();

  // --- Commands ---
  // The command dispatcher: ids without a row do nothing.
  void dispatchAction(int id);

  // --- Document and pages ---
  PageScene* currentPage() const { return currentPage_; }
  int currentIndex() const { return currentIndex_; }
  bool isModified() const { return modified; }
  QList<PageScene*> pages() const { return pages_; }
  // The first page whose id is pageId, or null.
  PageScene* findPage(int pageId) const;
  // "current / count", drawn by the page's label.
  Q_INVOKABLE QString pageNumberText() const;
  QString documentPath() const { return documentPath_; }
  int documentVersion() const { return version; }

  // --- Document file (board/shell/document/view_document.cpp) ---
  // One new empty page; the path cleared, the view at scale 1.
  void newDocument();
  // Asks for a file and opens it; a cancelled dialog clears the path only.
  void openDocumentDialog();
  // Failures are shown in message boxes; a refused or unreadable file changes nothing.
  void openDocument(const QString& path);
  // To the document's file, asking for one when it has none; true when written.
  bool saveDocument();
  // Save as: the document, a picture of the page or a PDF, by the name's suffix.
  void exportDocument();
  // The page as a picture, or every page as PDF or Word, by the name's suffix.
  void exportPage();
  // The size the document is saved with: the one read at Open, else the scene's.
  QSizeF documentSize() const;
  // While one lives, the page shown holds the text window's new text as the
  // object the window's close will make of it, for a write or print to take
  // as the user sees it: nothing is pushed, recorded or sent, and the window
  // goes on editing its own text.
  class NewTextShown {
   public:
    explicit NewTextShown(GraphicsView* view);
    ~NewTextShown();
    NewTextShown(const NewTextShown&) = delete;
    NewTextShown& operator=(const NewTextShown&) = delete;

   private:
    QPointer<PageScene> page_;
    BaseObject* text_ = nullptr;
  };
  // What is still under edit goes into what is written, as the user sees it:
  // a replay ends, and the text window's new text shows on the page while
  // the result lives (what an editor edits in place is in its object
  // already). Before every write or print of the page; no undo step.
  [[nodiscard]] NewTextShown finishEditsForWriting();
  // The text window shows new text that is no object yet.
  bool hasNewText() const;
  // The text window, when up, closes as its own close button closes it.
  void closeTextInput();
  // Every editor of the page's text closes as its own close does: the text
  // window, and an edit in place, whose object the class then takes.
  void closeEditors();
  // The program's first argument when its suffix is ".lmz" in any case, else "".
  static QString documentArgument(const QStringList& arguments);

  // New page after the current one, made current; white, coloured, or with a background picture.
  PageScene* newPage();
  PageScene* newPage(const QColor& color);
  PageScene* newPage(const QPixmap& background);
  // Makes a built page part of the document and current.
  void addPage(PageScene* page);
  // Clamped into the document.
  void gotoPage(int index);
  // Every page as a picture, one per page of a Word file at `fileName`, in
  // page order; an existing file is replaced only by a complete export.
  // False, after an "Error" box, when it could not be made.
  bool exportWord(const QString& fileName);
  // A page not in the document is left alone; the last page deleted leaves a new white one.
  void deletePage(PageScene* page);
  // A page with a picture background chosen in a file dialog.
  void newBackgroundPage();
  // A page with a grab of the desktop, the main window hidden for it.
  void newScreenPage();
  // The animation dialog; an accepted one adds the animation to the current page's selection.
  void showAnimateConfig();

  // --- Shared drawing settings ---
  int drawMode() const { return drawMode_; }
  int shapeKind() const { return shapeKind_; }
  QColor penColor() const { return penColor_; }
  QColor fillColor() const { return fillColor_; }
  double penWidth() const { return penWidth_; }
  double transparency() const { return transparency_; }
  int lineStyle() const { return lineStyle_; }
  int backgroundLayout() const { return backgroundLayout_; }
  QPixmap penPicture() const { return penPicture_; }
  // Modes 3 and 7 ask for the pen picture first; cancelled, the mode is 20.
  void setDrawMode(int mode);
  void setFigureKind(int kind);
  void setLineKind(int kind);
  void setPenColor(const QColor& color);
  void setFillColor(const QColor& color);
  void setPenWidth(double width);
  void setLineStyle(int style);
  void setTransparency(double value);
  // The texture pen's (3) or object pen's (7) picture from a file dialog;
  // false, with nothing changed, when cancelled or missing.
  bool choosePenPicture(int mode);

  // --- Parts the view keeps ---
  bool popupMenusEnabled = true;
  QTextEdit* cellEditor() const { return cellEditor_; }
  ToolbarEx* playToolbar() const { return playToolbar_; }
  QProgressBar* playProgressBar() const { return playProgressBar_; }
  ToolbarEx* animateToolbar() const { return animateToolbar_; }
  // The objects a pop-up menu was opened on; each reads back only while the
  // object lives and is on the current page.
  void setMenuTable(TableObject* table);
  void setMenuFigure(FigureObject* figure);
  void setMenuText(TextObject* text);
  TableObject* menuTable() const;
  FigureObject* menuFigure() const;
  TextObject* menuText() const;
  // The cell edit ends: the editor hides, the cell keeping the text it
  // showed (written into it as it was typed), and a changed table goes to
  // the class.
  void commitCellEditor();

  // --- View commands (view_commands.cpp, view_menus.cpp) ---
  ViewPeers& peers() { return peers_; }
  // The pop-up menus, built on first use, enabled for the current page and returned.
  MenuEx* popGeneralMenu();
  MenuEx* popTableMenu(TableObject* table);
  MenuEx* popTextMenu();
  MenuEx* popFigureMenu();
  // After a language change: the texts of every menu built so far.
  void retranslateMenus();
  // A linked file: refused with a message when it could run code; a
  // presentation goes to the overlay; anything else to the desktop's program.
  void openFile(const QString& path);
  // The rich-text window, once made (peers().makeTextInput); its signals reach the view.
  QWidget* textInputWindow() const;
  void setTextInputWindow(QWidget* window);
  // The student side leaves its classroom (the main window closing).
  void leaveClassroom();

  // --- Classroom data (view_classroom.cpp) ---
  // The teacher's panel once a classroom is created; the student's dialog once made.
  ClassroomLib* classroomPanel() const;
  Student* student() const;
  // A board-data packet from `source`: reassembled, then applied to the
  // document; on the teacher, a student's item is passed on to the class.
  void receivePacket(const QString& source, const classroom::ClassroomPacket& packet);
  // What this board, as a student, last sent as a page or object update and
  // will not apply when the teacher passes it back; -1: nothing.
  int sentPageId() const { return sentPageId_; }
  int sentObjectId() const { return sentObjectId_; }
  // --- Handwriting, formula input and speech (view_input.cpp) ---
  // The bus the handwriting link talks over (not owned); until one is set
  // the view opens the desktop's own on first use.
  void setMessageBus(platform::msgbus::Bus* bus);
  // The view's endpoint on that bus, the recogniser's answers go to; 0 before the first request.
  int64_t scrivletEndpointId() const;
  // Shows the formula panel, made on first use and kept hidden between uses.
  void showMathInput();
  // Queued behind what the process voice is saying; silent when it has none.
  void speakText(const QString& text);

 signals:
  // Every action, menu and toolbar entry with the command id is enabled or disabled.
  void enableAction(int id, bool enable);

 public slots:
  // The action's data is the command id.
  void actionClicked(QAction* action);
  // By name, from every page's undo stack.
  void canUndoChanged(bool);
  void canRedoChanged(bool);
  // By name, from every page's Recorder: 0 playing, 1 paused, 2 stopped.
  void playStateChange(int state);
  void playProgress(int progress, int maximum);
  void pageSwitch(PageScene* oldPage, PageScene* newPage);
  void updatePageList(PageScene* page);
  // The enabling of the commands that follow the current page and its selection.
  void resetActionEnable();
  // From the page's animation manager: 1 shows the play button, else it hides.
  void animateStateChange(int state);
  // The phone remote's page requests.
  void mobileNextPage();
  void mobileLastPage();
  // By name, from tables: the cell editor over the table's current cell.
  void tableText(TableObject* table);

  // By name, from the teacher panel and the student dialog: a board-data
  // datagram positioned behind its code.
  void receiveClassroom(QDataStream& stream);

  // --- Filled by the view commands, text services and classroom ---
  void openLinker(int linkerType, QString& linker);
  void popMenu(BaseObject* object, QPoint pos);
  void slotSendObject(BaseObject* object);
  void slotUpdateObject(BaseObject* object);
  void slotUpdatePage(PageScene* page);
  void slotSendPage(PageScene* page);
  // By name, from text and linker objects, and from the shape-recognising pen.
  void changeText(QTextDocument* document);
  void figureRecognize(IntelligenceCurve* curve);
  // Pictures from the capture overlay, the picture browser, the document camera and the phone.
  void insertImage(const QPixmap& pixmap, const QRectF& rect);
  void insertImage(const QString& path);
  void imageCaptued(const QImage& image);
  void mobileCameraCapture(QImage& image);
  void mobileCameraVideo(QImage& image);
  // A document finished in the rich-text window becomes a text object.
  void textInput(QTextDocument* document);
  // The text window stopped editing a text object's document in place.
  void textEditEnded(QTextDocument* document);
  // By name, from every page: an object went on it or off it.
  void objectPlaced(BaseObject* object, bool onPage);
  // Asks the handwriting recogniser for input, starting it when it is not there.
  void runScrivlet();
  // The one retry after the recogniser was started.
  void timeoutScrivletMsg();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The first show puts the page's top-left corner in sight.
  void showEvent(QShowEvent* event) override;

 private:
  // Scrolls to the page's top-left corner (the view is aligned left and top).
  void showPageFromTopLeft();
  // A mode without the pen picture chooser, on every page.
  void setPlainMode(int mode);
  void installCaptureTools();
  PageScene* buildPage();
  // Whether the lesson takes one more page; at the page limit it says so.
  bool roomForPage();
  // The editors of the page's objects in place (view_edits.cpp).
  class TextWindowEdit;
  class CellEdit;
  // After the cell editor is made.
  void makeEditors();
  // Off the screen and empty, its edit already ended or let go.
  void hideCellEditor();
  void placeAnimateToolbar();
  void placePlayToolbar();
  void buildPlayToolbar();
  // The document's pages become `fresh` (a blank page when empty), page
  // `shown` current; the old ones are freed.
  void replaceAllPages(QList<PageScene*> fresh, int shown);
  // A page's connections to the view and its place in the view's window.
  void attachPage(PageScene* page);
  // The view's pen, mode and style settings stored on the page.
  void takeViewSettings(PageScene* page);
  // The received page takes the old one's place and is shown; the old one is freed.
  void replacePage(PageScene* old, PageScene* fresh);
  // The page or object the payload gave and the document took; both null
  // when it gave none (refused, own echo, no page to put it on).
  struct AppliedItem {
    QPointer<PageScene> page;
    QPointer<BaseObject> object;
  };
  AppliedItem applyPayload(const classroom::ReceivedPayload& payload);
  bool writeDocumentTo(const QString& path);
  void exportTo(const QString& name, bool documentFormat);
  // False with the reason in `why`; whatever was at `name` stays then.
  bool exportPdf(const QString& name, QString* why);
  bool exportPicture(const QString& name, QString* why);
  void printToPdfFile(const QPrinter& printer);
  // The later issues' commands (graphics_view_later.cpp): document, import and
  // export, print, text input, tools, classroom, menu-object commands.
  void importFile();
  void printPage();
  void showLinkSettings();
  void showTextInput();
  // The object new text in the text window becomes, where the window shows.
  TextObject* newTextObject(QTextDocument* document);
  void showMagnifier();
  void showCamera();
  void requestHandwriting();
  void showFormulaInput();
  void captureBoard();
  void captureScreen();
  void createClassroom();
  void joinClassroom();
  void speakMenuText();
  void pinyinMenuText();
  void addTriangleCircle(bool circumscribed);
  // The table commands 380 to 386 on the menu's table.
  void tableCommand(int id);

  // Members in the board's order.
  QList<PageScene*> pages_;
  PageScene* currentPage_ = nullptr;
  bool modified = false;
  int currentIndex_ = -1;
  QString documentPath_;
  QSizeF documentSize_;  // empty: the scene's size
  QPixmap penPicture_;
  // The same as its PNG, encoded once for every stroke.
  HeldPicture penHeld_;
  int shapeKind_ = 0;
  int drawMode_ = 2;
  QColor penColor_{0, 0, 0};
  QColor fillColor_{0, 0, 0, 0};
  double penWidth_ = 3.0;
  double transparency_ = 1.0;
  int lineStyle_ = 0;
  int backgroundLayout_ = 2;
  int version = 0;
  QTextEdit* cellEditor_ = nullptr;
  MenuEx* generalMenu = nullptr;
  MenuEx* tableMenu = nullptr;
  MenuEx* textMenu = nullptr;
  MenuEx* figureMenu = nullptr;
  ToolbarEx* playToolbar_ = nullptr;
  ToolbarEx* animateToolbar_ = nullptr;
  QProgressBar* playProgressBar_ = nullptr;
  QPointer<TableObject> menuTable_;
  QPointer<FigureObject> menuFigure_;
  QPointer<TextObject> menuText_;

  class CMathInputEvent;
  // The text window, pinyin and voice peers, which live below the view.
  void fillInputPeers();
  // The recogniser's answers, on the UI thread.
  int64_t scrivletMessage(const platform::msgbus::Message& message);
  void scrivletAnswer(const QByteArray& bytes);
  platform::msgbus::Bus* messageBus();
  FormulaInput* mathInput = nullptr;
  CMathInputEvent* mathInputSink = nullptr;
  QTimer* scrivletTimer = nullptr;
  platform::msgbus::Bus* bus_ = nullptr;
  std::unique_ptr<platform::msgbus::Bus> ownBus_;
  std::unique_ptr<platform::msgbus::Endpoint> scrivletEndpoint_;

  ViewHost* host_ = nullptr;
  // Set by the destructor: the pages going away report to nobody.
  bool closing_ = false;
  // Set once the view was first shown; later shows keep the scroll.
  bool shownOnce_ = false;
  std::unique_ptr<ViewHost> defaultHost_;
  ViewPeers peers_;
  QPointer<QWidget> textInputWindow_;
  QPointer<QWidget> camera_;
  QPointer<QWidget> student_;
  QPointer<ClassroomLib> classroom_;
  // Classroom receive state.
  std::unique_ptr<classroom::Reassembler> reassembler_;
  QPointer<PageScene> receivedPage_;
  QPointer<BaseObject> receivedObject_;
  int sentPageId_ = -1;
  int sentObjectId_ = -1;
  // Set while a received item is applied: the document's own signals then
  // send nothing (the teacher passes on what it applied, once).
  bool applyingReceived_ = false;
  // Every editor of an object in place, and the two (the registry first:
  // they leave it as they go).
  std::unique_ptr<InPlaceEdits> edits_;
  std::unique_ptr<TextWindowEdit> textEdit_;
  std::unique_ptr<CellEdit> cellEdit_;
};
