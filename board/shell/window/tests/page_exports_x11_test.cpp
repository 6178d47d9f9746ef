// Every kind of object on the pages of a lesson, in the built board on a
// real X server (Xvfb) under openbox: exported to PDF and printed to a PDF
// file through the File menu, each page read back with pdftoppm at the
// screen's scale and compared, object by object, with what the screen shows.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "board/objects/curve_object.h"
#include "board/objects/figure_object.h"
#include "board/objects/image_object.h"
#include "board/objects/line_object.h"
#include "board/objects/math_object.h"
#include "board/objects/object_factory.h"
#include "board/objects/object_types.h"
#include "board/objects/table_object.h"
#include "board/objects/text_object.h"
#include "board/objects/url_object.h"
#include "board/scene/instruments/compasses.h"
#include "board/scene/instruments/curtain_tool.h"
#include "board/scene/instruments/protractor.h"
#include "board/scene/instruments/ruler.h"
#include "board/scene/instruments/search_light.h"
#include "board/scene/instruments/triangles.h"
#include "board/scene/page_scene.h"
#include "board/shell/window/tests/real_board.h"
#include "board/shell/window/tests/x_drive.h"
#include "testing/support/installed.h"
#include "testing/support/timing.h"

namespace {

using namespace xdrive;

// Far from every object's colours: where it shows tells where the page lies.
const QColor kPage(236, 228, 196);

// The part of the page the board's view shows whole, beside its page list
// and below its toolbars: every object lies in it.
const QRect kInSight(0, 0, 1580, 870);

// One object as a test names it, and the page's rect it draws in.
struct Placed {
  QString name;
  QRect rect;
};

// A web page with every form control, each with words before and after it,
// and words below them all: what a PDF lost after the first control.
QByteArray formPage() {
  return QByteArrayLiteral(
      "<html><body style='margin:8px;background:#b4dcf0;font:16px sans-serif'>"
      "<h2 style='margin:0'>Before the controls</h2>"
      "text <input value='Ada Lovelace'> area <textarea rows='2' cols='12'>Notes of the lesson</textarea><br>"
      "select <select><option>Second choice</option></select> button <button>Go on</button>"
      " range <input type='range' value='30'><br>"
      "number <input type='number' value='42'> file <input type='file'><br>"
      "meter <meter value='0.6'></meter> date <input type='date' value='2024-05-17'>"
      "<h2 style='margin:6px 0 0 0;color:#a01010'>After every control</h2>"
      "<p style='margin:0'>The last words of the page.</p>"
      "</body></html>");
}

// A picture of flat coloured cells.
QPixmap cells(int w, int h, int seed) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  const int cell = 20;
  for (int y = 0; y < h; y += cell)
    for (int x = 0; x < w; x += cell)
      p.fillRect(x, y, cell, cell,
                 QColor::fromHsv((x * 3 + y * 5 + seed * 90) % 360, 160 + (x / cell + seed) % 3 * 30, 200));
  return QPixmap::fromImage(image);
}

// A pen stroke of `type` (a pen's type id): a zigzag in `box`.
CurveObject* stroke(int type, const QRectF& box, const QColor& colour) {
  auto* curve = static_cast<CurveObject*>(createObject(type));
  curve->setColor(colour);
  curve->setPenWidth(8);
  QImage ink(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&ink);
  for (int i = 0; i <= 24; ++i) {
    const double t = i / 24.0;
    curve->addPoint(QPointF(box.left() + t * box.width(),
                            box.center().y() + std::sin(t * 9.42) * box.height() * 0.4));
    curve->drawNewSegments(&painter);
  }
  curve->finishStroke();
  return curve;
}

// The first page: every pen, line and figure, typed and rich text, a table,
// a picture and a picture window, a formula, a web object with each form
// control and a curtain, over a background of its own. Its objects and
// where they lie go into `placed`.
void fillFirst(PageScene& page, const QString& web, std::vector<Placed>& placed) {
  QPixmap background(1918, 1078);
  background.fill(kPage);
  {
    QPainter p(&background);
    QLinearGradient band(0, 0, 1918, 0);
    band.setColorAt(0, QColor(250, 200, 120));
    band.setColorAt(1, QColor(140, 200, 250));
    p.fillRect(QRect(40, 830, 1000, 30), band);
    p.fillRect(QRect(kMarker, QSize(12, 12)), QColor(255, 140, 0));
  }
  page.setBackgroundImage(background);
  placed.push_back({"background", QRect(40, 825, 1000, 40)});

  const int pens[] = {CurveObjectType,   TextureCurveType,      BorderCurveType, SoftCurveType,
                      TransparentCurveType, ObjectCurveType, IntelligenceCurveType, MaobiCurveType};
  for (int i = 0; i < int(std::size(pens)); ++i) {
    const QRectF box(60 + 110 * i, 60, 90, 60);
    page.addObject(stroke(pens[i], box, QColor::fromHsv(i * 40, 220, 170)));
    placed.push_back({QStringLiteral("pen %1").arg(pens[i]), box.toAlignedRect()});
  }
  for (int kind = LineStraight; kind <= LineStep; ++kind) {
    auto* line = new LineObject;
    line->setColor(QColor(30, 90, 160));
    line->setPenWidth(4);
    const QPointF from(60 + 150 * kind, 160), to(60 + 150 * kind + 120, 230);
    line->setLine(kind, from, to);
    page.addObject(line);
    placed.push_back({QStringLiteral("line %1").arg(kind), QRectF(from, to).toAlignedRect()});
  }
  int n = 0;
  for (int kind = FigureRectangle; kind <= FigureSquarePyramid; ++kind) {
    if (kind == FigureNone) continue;
    auto* figure = new FigureObject;
    figure->setColor(QColor::fromHsv(n * 21, 200, 150));
    figure->setPenWidth(3);
    const QRectF box(60 + 100 * (n % 9), 270 + 90 * (n / 9), 80, 70);
    figure->buildFigure(kind, box);
    page.addObject(figure);
    placed.push_back({QStringLiteral("figure %1").arg(kind), box.toAlignedRect()});
    ++n;
  }

  auto* typed = new TextObject;
  {
    QTextDocument plain;
    plain.setPlainText(QStringLiteral("Typed words on the board"));
    typed->setDocument(&plain);
  }
  typed->setRect(QRectF(60, 470, 320, 40));
  page.addObject(typed);
  placed.push_back({"typed text", typed->rect().toAlignedRect()});
  auto* rich = new TextObject;
  rich->setHtml(QStringLiteral("<p>Rich <b>bold</b> <i>italic</i> <span style='color:#c01010;font-size:18pt'>red "
                               "18 points</span> <u>under</u></p>"));
  rich->setRect(QRectF(60, 520, 420, 60));
  page.addObject(rich);
  placed.push_back({"rich text", rich->rect().toAlignedRect()});

  auto* table = new TableObject;
  table->setRect(QRectF(520, 470, 3 * 80 + 10, 3 * 40 + 10));
  table->fitRect();
  for (int i = 0; i < table->cellCount(); ++i) {
    table->setCurrentCellAt(table->cell(i).rect.center());
    table->setCurrentCellText(QStringLiteral("Cell %1").arg(i + 1));
  }
  page.addObject(table);
  placed.push_back({"table", table->rect().toAlignedRect()});

  auto* picture = new ImageObject;
  picture->setPixmap(cells(220, 160, 0));
  picture->setRect(QRectF(60, 620, 220, 160));
  page.addObject(picture);
  placed.push_back({"picture", picture->rect().toAlignedRect()});
  auto* window = new ImageWindowObject;
  for (int i = 1; i <= 3; ++i) window->addImage(cells(260, 180, i));
  window->setCurrentIndex(0);
  window->setRect(QRectF(320, 620, 260, 180));
  page.addObject(window);
  placed.push_back({"picture window", window->rect().toAlignedRect()});

  auto* formula = new MathObject;
  formula->setFontSize(28);
  formula->setMathML(QStringLiteral("<math><mrow><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>+</mo>"
                                    "<msqrt><mrow><msup><mi>b</mi><mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi>"
                                    "<mi>c</mi></mrow></msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow></mfrac>"
                                    "</mrow></math>"));
  formula->setRect(QRectF(640, 640, 10, 10));
  page.addObject(formula);
  placed.push_back({"formula", formula->rect().toAlignedRect()});

  auto* url = new UrlObject;
  url->setRect(QRectF(1060, 160, 500, 440));
  url->setUrl(QUrl::fromLocalFile(web).toString());
  page.addObject(url);
  placed.push_back({"web object", url->rect().toAlignedRect()});

  auto* curtain = new CurtainTool;
  curtain->resize(300, 200);
  curtain->relayout();
  curtain->setPos(1160, 640);
  page.addTool(curtain);
  placed.push_back({"curtain", QRectF(curtain->pos(), curtain->size()).toAlignedRect()});
}

// The second page: a spotlight, its hole at the page's middle with a table
// in it, and every instrument above it.
void fillSecond(PageScene& page, std::vector<Placed>& placed) {
  auto* light = new SearchLight;
  page.addTool(light);
  auto* table = new TableObject;
  table->setRect(QRectF(840, 620, 3 * 80 + 10, 2 * 40 + 10));
  table->fitRect();
  for (int i = 0; i < table->cellCount(); ++i) {
    table->setCurrentCellAt(table->cell(i).rect.center());
    table->setCurrentCellText(QStringLiteral("In %1").arg(i + 1));
  }
  page.addObject(table);
  placed.push_back({"spotlight", QRect(700, 380, 520, 400)});
  placed.push_back({"table in the spotlight", table->rect().toAlignedRect()});
  const struct {
    const char* name;
    BaseTool* tool;
    QPointF at;
  } tools[] = {
      {"ruler", new Ruler, QPointF(40, 40)},
      {"set square", new Triangles, QPointF(40, 330)},
      {"protractor", new Protractor, QPointF(840, 20)},
      {"compasses", new Compasses, QPointF(600, 480)},
  };
  for (const auto& t : tools) {
    t.tool->setPos(t.at);
    page.addTool(t.tool);
    placed.push_back({t.name, QRectF(t.tool->pos(), t.tool->size()).toAlignedRect() & QRect(0, 0, 1918, 1078)});
  }
}

// The page's place in a picture of it: the box of its colour, which shows
// along every edge of the page.
std::optional<QRect> pageIn(const QImage& image) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (near(image.pixel(x, y), kPage, 6)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if (right < 0) return std::nullopt;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Page `number` of the PDF at `path` as pdftoppm draws it at `dpi`; null
// while the file does not convert (still being written).
QImage pdfPage(const QString& path, int number, double dpi) {
  const QString stem = path + QStringLiteral("_page%1").arg(number);
  QProcess pdftoppm;
  pdftoppm.setStandardErrorFile(QProcess::nullDevice());
  pdftoppm.start("pdftoppm", {"-f", QString::number(number), "-l", QString::number(number), "-r",
                              QString::number(dpi, 'f', 3), "-png", "-singlefile", path, stem});
  if (!pdftoppm.waitForFinished(testsupport::Scaled(60000)) || pdftoppm.exitCode() != 0) return QImage();
  return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

// Page `number` of the PDF drawn at the screen's scale: one pixel of the
// board's page to one pixel; with the page's place in it. The PDF's pages
// all lie alike: `known` gives the place found on another (a page under a
// spotlight shows its colour only in the hole).
struct AtScale {
  QImage image;
  QRect page;
  double dpi = 0;
};
std::optional<AtScale> pdfAtScreenScale(const QString& path, int number, const std::optional<AtScale>& known = {}) {
  AtScale out;
  if (known) {
    out.dpi = known->dpi;
    out.page = known->page;
    out.image = pdfPage(path, number, out.dpi);
    if (out.image.isNull()) return std::nullopt;
    return out;
  }
  const QImage rough = pdfPage(path, number, 36);
  const std::optional<QRect> roughPage = rough.isNull() ? std::nullopt : pageIn(rough);
  if (!roughPage || roughPage->width() < 100) return std::nullopt;
  out.dpi = 36.0 * 1918 / (roughPage->width());
  out.image = pdfPage(path, number, out.dpi);
  const std::optional<QRect> page = out.image.isNull() ? std::nullopt : pageIn(out.image);
  if (!page) return std::nullopt;
  out.page = *page;
  return out;
}

// How far `got` (an export at any scale, the page's box in it) is from the
// screen `shot` (the page's origin at `origin`) over the page's `rect`: the
// share of its squares of 8 x 8 pixels whose mean colours differ by more
// than `by`, at the best of the shifts of up to two pixels that the page's
// place in either leaves open. A glyph or a line's edge drawn half a pixel
// off keeps its square's ink; a missing or giant word does not.
double differs(const QImage& shot, QPoint origin, const QImage& got, const QRect& page, const QRect& rect,
               int by = 28) {
  const double s = page.width() / 1918.0;
  const QRect onScreen = rect.translated(origin) & shot.rect();
  if (onScreen.width() < 16 || onScreen.height() < 16) return 1;
  const QRect area = onScreen.translated(-origin);
  const QSize small(area.width() / 8, area.height() / 8);
  const QImage a = shot.copy(onScreen).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double best = 1;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const QRectF there(page.topLeft() + QPointF(dx, dy) + QPointF(area.topLeft()) * s, QSizeF(area.size()) * s);
      const QImage b = got.copy(there.toRect()).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      int off = 0;
      for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) off += !near(a.pixel(x, y), QColor(b.pixel(x, y)), by);
      best = std::min(best, double(off) / (small.width() * small.height()));
    }
  return best;
}

// The screen once it holds page of the marker at rest, with the pointer
// off the page: two shots a moment apart alike.
QImage settledScreen(std::optional<QPoint>* origin) {
  xdotool(at(QPoint(5, 1075)));
  QImage last, now;
  waitFor([&] {
    now = screen();
    const bool still = !last.isNull() && now == last && pageOrigin(now).has_value();
    last = now;
    return still;
  });
  *origin = pageOrigin(now);
  return now;
}

// File > Export to `path` (or File > Print to the file its dialog offers,
// `path` where that file goes once written): the PDF as written.
bool exportOrPrint(const QString& window, bool print, const QString& offered, const QString& path) {
  const QString title = print ? QStringLiteral("^Print$") : QStringLiteral("^Export$");
  const QStringList before = windows(title);
  if (print) menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down", "Down"});  // file: print
  else menuEntry(window, 0, {"Down", "Down", "Down", "Down", "Down"});  // file: export
  const QString dialog = newWindow(title, before);
  if (dialog.isEmpty()) return false;
  if (print) keys(dialog, {"Return"});  // to the file it offers
  else answer(dialog, path);
  const QString written = print ? offered : path;
  const bool came = waitFor([&] {
    if (windows(title).contains(dialog) || !QFileInfo(written).isFile()) return false;
    return !pdfPage(written, 1, 10).isNull();
  });
  if (!came) return false;
  return !print || QFile::rename(offered, path);
}

class PageExports : public OnTheScreen {};

// Each object of both pages, in the PDF export and in the print to a PDF
// file, as the screen shows it: within a few pixels in a hundred, where a
// table's text 12 times too large or a web page cut off after its first
// control differ in most.
TEST_F(PageExports, EveryObjectInThePdfAndThePrintAsOnTheScreen) {
  NORVASH_NEEDS_INSTALLED(!QStandardPaths::findExecutable("pdftoppm").isEmpty(), "pdftoppm (poppler-utils)");
  const QString web = files_.filePath("controls.html");
  {
    QFile f(web);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(formPage()), formPage().size());
  }
  std::vector<Placed> placed[2];
  int filled = 0;
  const QString document = files_.filePath("every_object.lmz");
  ASSERT_TRUE(writeDocument(document, kPage, 2, [&](PageScene& page) {
    if (filled++ == 0) fillFirst(page, web, placed[0]);
    else fillSecond(page, placed[1]);
  }));

  RealBoard board;
  const QString failure = board.open(document, kPage);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  const QString window = board.window();

  // The board opens a lesson at its last page.
  QImage shots[2];
  std::optional<QPoint> origins[2];
  for (int page : {1, 0}) {
    if (page == 0) keys(window, {"shift+g"});  // the page before
    ASSERT_TRUE(waitFor([&] {
      shots[page] = settledScreen(&origins[page]);
      if (!origins[page]) return false;
      // The web page has come: its words after every control show.
      return page == 1 || countIn(shots[page], QRect(*origins[page] + QPoint(1060, 160), QSize(500, 440)),
                                  QColor(160, 16, 16), 40) > 150;
    })) << "page " << page + 1 << " did not settle on the screen";
    keep(shots[page], QStringLiteral("every_object_page%1_screen").arg(page + 1));
    // The print takes the page shown.
    ASSERT_TRUE(exportOrPrint(window, true, board.home() + "/print.pdf",
                              files_.filePath(QStringLiteral("printed%1.pdf").arg(page + 1))))
        << "page " << page + 1 << " was not printed";
  }
  ASSERT_TRUE(exportOrPrint(window, false, QString(), files_.filePath("exported.pdf"))) << "no PDF export came";

  const struct {
    const char* how;
    QString files[2];
    int numbers[2];
  } outputs[] = {
      {"export", {files_.filePath("exported.pdf"), files_.filePath("exported.pdf")}, {1, 2}},
      {"print", {files_.filePath("printed1.pdf"), files_.filePath("printed2.pdf")}, {1, 1}},
  };
  for (const auto& out : outputs) {
    std::optional<AtScale> first;
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(QStringLiteral("%1, page %2").arg(out.how).arg(page + 1).toStdString());
      ASSERT_TRUE(origins[page].has_value());
      const std::optional<AtScale> drawn = pdfAtScreenScale(out.files[page], out.numbers[page], first);
      ASSERT_TRUE(drawn.has_value()) << "the page does not show in the PDF";
      if (page == 0) first = drawn;
      keep(drawn->image, QStringLiteral("every_object_page%1_%2").arg(page + 1).arg(out.how));
      EXPECT_NEAR(drawn->page.width(), 1918, 8);
      EXPECT_NEAR(double(drawn->page.height()) / drawn->page.width(), 1078.0 / 1918, 0.01);
      for (const Placed& p : placed[page]) {
        const double off = differs(shots[page], *origins[page], drawn->image, drawn->page,
                                   p.rect.adjusted(-4, -4, 4, 4) & kInSight);
        EXPECT_LT(off, 0.06) << p.name.toStdString() << ": " << int(off * 100) << " in 100 of its pixels differ";
      }
    }
  }
  EXPECT_TRUE(board.terminate(10000));
}

}  // namespace
