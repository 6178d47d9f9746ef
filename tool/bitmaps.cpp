/*
 * Draws every bitmap the tool uses with QPainter, so no images are loaded. A fixed table maps each
 * resource id to a Spec holding its kind, size, two-language label and variant. LoadBitmap first
 * checks a cache, then the table, then ids added by AddBitmapLike. Button kinds are drawn as
 * strips of four states side by side, the application icon is scaled from a 32-unit design, and
 * the other kinds are drawn as single pictures. Labels are chosen through English() when a bitmap
 * is drawn, and the cache keeps that result. A language or colour change therefore appears only
 * after ResetBitmaps empties the cache.
 */
#include "tool/bitmaps.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPainterPath>

#include <map>

#include "tool/language.h"
#include "tool/tool_profile.h"

namespace tool {

namespace {

enum class Kind {
  WindowButton,  // header buttons: about, minimise, close
  Tab,           // page tabs of the main window
  Action,        // rounded accent buttons on pages
  Column,        // advanced page's column buttons
  Header,        // main window header
  AppIcon,       // the application's icon (square, any size)
  AboutHeader,
  Indicator,
  Connection,
  FramePicture,
  TouchPicture,
  Pen,
  Arrow,         // small up/down buttons (variant: 0 up, 1 down)
};

struct Spec {
  Kind kind;
  // The size of one state; for button kinds LoadBitmap makes the image four times this width.
  int width, height;  // one strip for buttons
  const char* chinese;
  const char* english;
  // Its meaning depends on kind: the window-button glyph, indicator or connection on/off, pen
  // style, or arrow direction.
  int variant = 0;
};

const std::map<int, Spec>& Table() {
  // Built once on first use. Ids often come in pairs with identical specs, so either id of a pair
  // draws the same picture.
  static const std::map<int, Spec> table = {
      // Main window buttons (variant: 0 about, 1 minimise, 2 close).
      {524, {Kind::WindowButton, 30, 27, "", "", 0}},
      {505, {Kind::WindowButton, 30, 27, "", "", 1}},
      {506, {Kind::WindowButton, 42, 27, "", "", 2}},
      // Tabs: Chinese and English resources.
      {561, {Kind::Tab, 121, 44, "首页", "Home"}},
      {507, {Kind::Tab, 121, 44, "首页", "Home"}},
      {553, {Kind::Tab, 121, 44, "柱形图", "Bar Chart"}},
      {508, {Kind::Tab, 121, 44, "柱形图", "Bar Chart"}},
      {573, {Kind::Tab, 121, 44, "笔盒测试", "Pen Box"}},
      {574, {Kind::Tab, 121, 44, "笔盒测试", "Pen Box"}},
      {547, {Kind::Tab, 121, 44, "高级功能", "Advanced"}},
      {512, {Kind::Tab, 121, 44, "高级功能", "Advanced"}},
      {586, {Kind::Header, 420, 70, "触摸框测试工具  1.12", "Touch Frame Test Tool  1.12"}},
      {kAppIconId, {Kind::AppIcon, 32, 32, "", ""}},
      {542, {Kind::Indicator, 20, 20, "", "", 1}},
      {543, {Kind::Indicator, 20, 20, "", "", 0}},
      // About box.
      {585, {Kind::AboutHeader, 368, 39, "关于 Pellary_QX", "About Pellary_QX"}},
      {591, {Kind::AboutHeader, 368, 39, "关于 Pellary_QX", "About Pellary_QX"}},
      {565, {Kind::Action, 75, 25, "确定", "OK"}},
      {531, {Kind::Action, 75, 25, "确定", "OK"}},
      // Home page.
      {560, {Kind::Action, 152, 52, "重新检测", "Redetect"}},
      {510, {Kind::Action, 152, 52, "重新检测", "Redetect"}},
      {529, {Kind::FramePicture, 150, 150, "", ""}},
      {504, {Kind::TouchPicture, 180, 170, "", ""}},
      {554, {Kind::Connection, 220, 110, "设备已连接", "Device connected", 1}},
      {502, {Kind::Connection, 220, 110, "设备已连接", "Device connected", 1}},
      {555, {Kind::Connection, 220, 110, "设备未连接", "No device", 0}},
      {503, {Kind::Connection, 220, 110, "设备未连接", "No device", 0}},
      // Advanced page column.
      {570, {Kind::Column, 168, 54, "固件更新", "Firmware"}},
      {511, {Kind::Column, 168, 54, "固件更新", "Firmware"}},
      {551, {Kind::Column, 168, 54, "设备校准", "Calibration"}},
      {513, {Kind::Column, 168, 54, "设备校准", "Calibration"}},
      {590, {Kind::Column, 168, 54, "功能设置", "Settings"}},
      {592, {Kind::Column, 168, 54, "功能设置", "Settings"}},
      {599, {Kind::Column, 168, 54, "热键设置", "Hotkeys"}},
      {582, {Kind::Column, 168, 54, "算法模拟", "Simulation"}},
      // Test control panel.
      {556, {Kind::Action, 128, 34, "画图", "Draw"}},
      {535, {Kind::Action, 128, 34, "画图", "Draw"}},
      {563, {Kind::Action, 128, 34, "初始化", "Init"}},
      {517, {Kind::Action, 128, 34, "初始化", "Init"}},
      {568, {Kind::Action, 128, 34, "开始", "Start"}},
      {515, {Kind::Action, 128, 34, "开始", "Start"}},
      {569, {Kind::Action, 128, 34, "停止", "Stop"}},
      {516, {Kind::Action, 128, 34, "停止", "Stop"}},
      // Calibration page: mode buttons, actions and the views' buttons.
      {580, {Kind::Column, 168, 54, "2点校准", "2 Points"}},
      {583, {Kind::Column, 168, 54, "2点校准", "2 Points"}},
      {581, {Kind::Column, 168, 54, "9点校准", "9 Points"}},
      {584, {Kind::Column, 168, 54, "9点校准", "9 Points"}},
      {550, {Kind::Action, 129, 34, "获取校准数据", "Get Data"}},
      {518, {Kind::Action, 129, 34, "获取校准数据", "Get Data"}},
      {559, {Kind::Action, 129, 34, "导出到文件", "Export"}},
      {519, {Kind::Action, 129, 34, "导出到文件", "Export"}},
      {548, {Kind::Action, 129, 34, "浏览", "Browse"}},
      {514, {Kind::Action, 129, 34, "浏览", "Browse"}},
      {562, {Kind::Action, 129, 34, "导入到设备", "Import"}},
      {520, {Kind::Action, 129, 34, "导入到设备", "Import"}},
      {552, {Kind::Action, 152, 52, "校准", "Calibrate"}},
      {521, {Kind::Action, 152, 52, "校准", "Calibrate"}},
      {566, {Kind::Action, 152, 52, "重置", "Reset"}},
      {522, {Kind::Action, 152, 52, "重置", "Reset"}},
      {558, {Kind::Action, 152, 52, "退出", "Exit"}},
      {523, {Kind::Action, 152, 52, "退出", "Exit"}},
      // The save question.
      {572, {Kind::Action, 75, 25, "是", "Yes"}},
      {534, {Kind::Action, 75, 25, "是", "Yes"}},
      {564, {Kind::Action, 75, 25, "否", "No"}},
      {533, {Kind::Action, 75, 25, "否", "No"}},
      {549, {Kind::Action, 75, 25, "取消", "Cancel"}},
      {532, {Kind::Action, 75, 25, "取消", "Cancel"}},
      {567, {Kind::AboutHeader, 371, 39, "保存校准数据", "Save Calibration Data"}},
      {530, {Kind::AboutHeader, 371, 39, "保存校准数据", "Save Calibration Data"}},
      // Drawing test: the settings dialog's title and its arrows (exit and
      // cancel are shared with the calibration views above).
      {557, {Kind::AboutHeader, 460, 39, "画图设置", "Drawing Settings"}},
      {536, {Kind::AboutHeader, 460, 39, "画图设置", "Drawing Settings"}},
      {537, {Kind::Arrow, 24, 24, "", "", 0}},
      {538, {Kind::Arrow, 24, 24, "", "", 1}},
      // Firmware page: AutoJump (the same in both builds).
      {597, {Kind::Action, 128, 34, "AutoJump", "AutoJump"}},
      // Hotkey zones.
      {600, {Kind::Action, 128, 34, "定位", "Locate"}},
      // Pen box.
      {575, {Kind::Pen, 200, 200, "", "", 1}},
      {576, {Kind::Pen, 200, 200, "", "", 0}},
  };
  return table;
}

QColor Q(ui::Colour c) { return c.ToQt(); }

QFont LabelFont(int pixelHeight, bool bold = false) {
  // Sizes are set in pixels, so label heights fit the fixed bitmap sizes regardless of screen DPI.
  QFont f(English() ? "DejaVu Sans" : "Noto Sans CJK SC");
  f.setPixelSize(pixelHeight);
  f.setBold(bold);
  return f;
}

// Variant 0 draws a bold "?", variant 1 a 12-pixel bar 4 pixels below centre, and any other
// variant a 10×10 cross.
void DrawWindowGlyph(QPainter& p, const QRect& r, int variant, const QColor& ink) {
  p.setPen(QPen(ink, 2));
  const QPoint c = r.center();
  switch (variant) {
    case 0: {
      p.setFont(LabelFont(15, true));
      p.drawText(r, Qt::AlignCenter, "?");
      break;
    }
    case 1:
      p.drawLine(c.x() - 6, c.y() + 4, c.x() + 6, c.y() + 4);
      break;
    default:
      p.drawLine(c.x() - 5, c.y() - 5, c.x() + 5, c.y() + 5);
      p.drawLine(c.x() - 5, c.y() + 5, c.x() + 5, c.y() - 5);
      break;
  }
}

// State is 0 to 3 and selects colours only. State 2 is the one ShowPage locks column buttons in,
// and state 3 gives the muted colours.
void DrawStrip(QPainter& p, const Spec& s, int state, const QRect& r) {
  const QString text = QString::fromUtf8(English() ? s.english : s.chinese);
  switch (s.kind) {
    case Kind::WindowButton: {
      QColor bg = Q(kAccentColour);
      // Only the variant-2 button uses warm colours in states 1 and 2; the other window buttons
      // use blues.
      if (state == 1) bg = s.variant == 2 ? Q(kWarnColour) : QColor(58, 160, 220);
      if (state == 2) bg = s.variant == 2 ? QColor(200, 45, 20) : QColor(16, 104, 158);
      p.fillRect(r, bg);
      DrawWindowGlyph(p, r, s.variant, state == 3 ? QColor(150, 180, 200) : Qt::white);
      break;
    }
    case Kind::Tab: {
      QColor bg = Q(kAccentColour), ink = Qt::white;
      if (state == 1) bg = QColor(58, 160, 220);
      if (state == 2) { bg = Q(kPageColour); ink = Q(kAccentColour); }
      if (state == 3) { bg = QColor(120, 160, 190); ink = QColor(200, 210, 220); }
      p.fillRect(r, bg);
      // In state 2 a 3-pixel orange bar also marks the tab's top edge.
      if (state == 2) p.fillRect(QRect(r.left(), r.top(), r.width(), 3), QColor(250, 138, 18));
      p.setPen(ink);
      p.setFont(LabelFont(English() ? 15 : 17, true));
      p.drawText(r, Qt::AlignCenter, text);
      break;
    }
    case Kind::Action: {
      // The page colour goes down first so the corners outside the rounded shape blend with the
      // page.
      p.fillRect(r, Q(kPageColour));
      QColor bg = Q(kAccentColour);
      if (state == 1) bg = QColor(58, 160, 220);
      if (state == 2) bg = QColor(16, 104, 158);
      if (state == 3) bg = QColor(170, 185, 195);
      QPainterPath path;
      path.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 5, 5);
      p.fillPath(path, bg);
      p.setPen(Qt::white);
      // The font is half the height minus two, clamped to 12 to 18, and bold from a height of 34.
      // A 25-high button gets 10, raised to 12, not bold. A 34-high button gets 15, bold. A
      // 52-high button gets 24, lowered to 18.
      p.setFont(LabelFont(std::min(18, std::max(12, r.height() / 2 - 2)), r.height() >= 34));
      p.drawText(r, Qt::AlignCenter, text);
      break;
    }
    case Kind::Arrow: {
      p.fillRect(r, Q(kPageColour));
      QColor bg = Q(kAccentColour);
      if (state == 1) bg = QColor(58, 160, 220);
      if (state == 2) bg = QColor(16, 104, 158);
      if (state == 3) bg = QColor(170, 185, 195);
      p.setPen(Qt::NoPen);
      p.setBrush(bg);
      p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 4, 4);
      p.setBrush(Qt::white);
      const QPointF c = QRectF(r).center();
      // With d = 1 the base is at y−3 and the apex at y+4, so the arrow points down; variant 0
      // flips it up.
      const double d = s.variant ? 1 : -1;
      p.drawPolygon(QPolygonF({QPointF(c.x() - 6, c.y() - 3 * d), QPointF(c.x() + 6, c.y() - 3 * d),
                               QPointF(c.x(), c.y() + 4 * d)}));
      break;
    }
    case Kind::Column: {
      QColor bg(215, 231, 246), ink = Q(kInkColour);
      if (state == 1) bg = QColor(193, 213, 232);
      if (state == 2) { bg = Q(kAccentColour); ink = Qt::white; }
      if (state == 3) ink = QColor(150, 160, 170);
      p.fillRect(r, bg);
      // The 6×20 marker at top+17 leaves 17 pixels above and below, centring it in the 54-high
      // column.
      p.fillRect(QRect(r.left() + 10, r.top() + 17, 6, 20), state == 2 ? Qt::white : Q(kAccentColour));
      p.setPen(ink);
      p.setFont(LabelFont(17, state == 2));
      // The text starts 26 pixels in, clear of the marker that ends at 16.
      p.drawText(r.adjusted(26, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
      break;
    }
    // LoadBitmap sends only the five strip kinds here, so this branch draws nothing.
    default:
      break;
  }
}

// A touch frame seen from the front: an accent tile, the white frame with
// its scan lines, and an orange touch point where two lines cross.
QImage AppIconImage(int size) {
  // The image starts fully transparent, so only the rounded tile is opaque. Scaling by size/32
  // means size 16 draws the design at half scale.
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(size / 32.0, size / 32.0);
  p.setPen(Qt::NoPen);
  p.setBrush(Q(kAccentColour));
  p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 2.5));
  p.drawRoundedRect(QRectF(5, 7, 22, 18), 2, 2);
  p.setPen(QPen(QColor(255, 255, 255, 150), 1));
  for (int i = 1; i < 4; ++i) {
    // With i = 1 to 3, the lines fall at x 10.5, 16 and 21.5 and at y 11.5, 16 and 20.5.
    p.drawLine(QPointF(5 + i * 5.5, 8.5), QPointF(5 + i * 5.5, 23.5));
    p.drawLine(QPointF(6.5, 7 + i * 4.5), QPointF(25.5, 7 + i * 4.5));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 138, 18));
  // The dot sits at (16, 16), where the second lines cross.
  p.drawEllipse(QPointF(5 + 2 * 5.5, 7 + 2 * 4.5), 3.2, 3.2);
  return img;
}

QImage DrawPicture(const Spec& s) {
  // RGB32 has no alpha and starts uninitialised, so every case fills the whole image first.
  QImage img(s.width, s.height, QImage::Format_RGB32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRect r = img.rect();
  switch (s.kind) {
    case Kind::Header: {
      img.fill(Q(kAccentColour));
      // A small frame mark and the product name.
      p.setPen(QPen(Qt::white, 3));
      p.drawRoundedRect(QRectF(8, 12, 62, 46), 4, 4);
      p.setPen(QPen(QColor(250, 138, 18), 2));
      for (int i = 0; i < 4; ++i) p.drawLine(16 + i * 14, 18, 16 + i * 14, 52);
      p.setPen(Qt::white);
      QFont f("DejaVu Sans");
      f.setPixelSize(30);
      f.setBold(true);
      p.setFont(f);
      // The program name always uses the Latin font; only the subtitle below follows the language.
      p.drawText(QRect(84, 4, 330, 40), Qt::AlignLeft | Qt::AlignVCenter, ToolProfile::Current().programName);
      p.setFont(LabelFont(14));
      p.drawText(QRect(86, 42, 330, 22), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromUtf8(English() ? s.english : s.chinese));
      break;
    }

    case Kind::AboutHeader: {
      img.fill(Q(kAccentColour));
      p.setPen(Qt::white);
      p.setFont(LabelFont(16, true));
      p.drawText(r.adjusted(12, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 QString::fromUtf8(English() ? s.english : s.chinese));
      break;
    }
    case Kind::Indicator: {
      img.fill(Q(kAccentColour));
      p.setPen(QPen(Qt::white, 2));
      // Variant 1 fills green and variant 0 grey, so 542 draws lit and 543 unlit.
      p.setBrush(s.variant ? QColor(92, 193, 24) : QColor(150, 160, 170));
      p.drawEllipse(QRectF(2, 2, 16, 16));
      break;
    }
    case Kind::Connection: {
      img.fill(Q(kPageColour));
      const QColor c = s.variant ? QColor(92, 193, 24) : QColor(160, 170, 180);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(10, 25, 60, 60));
      p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      // Connected draws a tick inside the 60-pixel circle at (10, 25); not connected draws a
      // cross.
      if (s.variant) {
        p.drawPolyline(QPolygonF({QPointF(25, 56), QPointF(36, 67), QPointF(56, 44)}));
      } else {
        p.drawLine(28, 43, 52, 67);
        p.drawLine(52, 43, 28, 67);
      }
      p.setPen(s.variant ? Q(kInkColour) : QColor(120, 130, 140));
      p.setFont(LabelFont(English() ? 17 : 20, true));
      // The label box begins at x 80, right of the circle, and wraps within 140 pixels.
      p.drawText(QRect(80, 0, 140, 110), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                 QString::fromUtf8(English() ? s.english : s.chinese));
      break;
    }
    case Kind::FramePicture: {
      img.fill(Q(kPageColour));
      // A screen in its touch frame, with light paths across it.
      p.setPen(QPen(Q(kInkColour), 6));
      p.setBrush(QColor(225, 236, 245));
      p.drawRoundedRect(QRectF(10, 20, 130, 100), 6, 6);
      p.setPen(QPen(QColor(250, 138, 18, 160), 1));
      // Nine vertical lines from x 22 to 126 and six horizontal lines from y 32 to 107 stay inside
      // the 10–140 by 20–120 screen.
      for (int i = 0; i < 9; ++i) p.drawLine(22 + i * 13, 26, 22 + i * 13, 114);
      for (int i = 0; i < 6; ++i) p.drawLine(16, 32 + i * 15, 134, 32 + i * 15);
      p.setPen(QPen(Q(kInkColour), 5));
      p.drawLine(75, 120, 75, 140);
      p.drawLine(45, 142, 105, 142);
      break;
    }
    case Kind::TouchPicture: {
      img.fill(Q(kPageColour));
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 3; ++k) {
        // Radii 60, 40 and 20 get alpha 60, 120 and 180. Each disc is drawn over the last, so the
        // colour deepens toward the centre.
        p.setBrush(QColor(25, 134, 199, 60 + k * 60));
        const int rad = 60 - k * 20;
        p.drawEllipse(QPointF(90, 80), rad, rad);
      }
      p.setBrush(Q(kWarnColour));
      p.drawEllipse(QPointF(90, 80), 8, 8);
      p.setPen(QPen(Q(kInkColour), 2));
      p.drawLine(20, 160, 160, 160);
      break;
    }
    case Kind::Pen: {
      img.fill(Q(kPageColour));
      const QColor body = s.variant ? QColor(40, 48, 56) : QColor(205, 210, 214);
      const QColor tip = s.variant ? QColor(25, 134, 199) : QColor(225, 228, 230);
      // Moving the origin to the centre of the 200×200 image and turning −45° lays the pen on a
      // diagonal. The body spans −70 to 50 and the tip 50 to 80 along that axis.
      p.translate(100, 100);
      p.rotate(-45);
      p.setPen(Qt::NoPen);
      p.setBrush(body);
      p.drawRoundedRect(QRectF(-70, -14, 120, 28), 8, 8);
      p.setBrush(tip);
      p.drawPolygon(QPolygonF({QPointF(50, -14), QPointF(80, 0), QPointF(50, 14)}));
      p.setBrush(s.variant ? QColor(250, 138, 18) : QColor(230, 232, 234));
      p.drawRect(QRectF(-40, -14, 8, 28));
      break;
    }
    default:
      // Only kinds with no picture case reach here; they get a plain page-coloured image.
      img.fill(Q(kPageColour));
      break;
  }
  return img;
}

std::map<int, ui::Bitmap>& Cache() {
  // References returned by LoadBitmap point into this map and stay valid until ResetBitmaps clears
  // it.
  static std::map<int, ui::Bitmap> cache;
  return cache;
}

std::map<int, Spec>& AddedBitmaps() {
  // Consulted only after the fixed table, so an added id that the table already holds has no
  // effect.
  static std::map<int, Spec> added;
  return added;
}

}  // namespace

void AddBitmapLike(int id, int like, const char* chinese, const char* english) {
  // The new id copies the spec of `like`. An unknown `like` is ignored, and a null label keeps the
  // one copied. The label pointers are stored, not copied, so their text must outlive every later
  // drawing.
  auto spec = Table().find(like);
  if (spec == Table().end()) return;
  Spec s = spec->second;
  if (chinese) s.chinese = chinese;
  if (english) s.english = english;
  // An id already drawn stays cached, so a later change takes effect only after ResetBitmaps.
  AddedBitmaps()[id] = s;
}

const ui::Bitmap& LoadBitmap(int id) {
  auto& cache = Cache();
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  const auto& table = Table();
  auto spec = table.find(id);
  if (spec == table.end()) {
    spec = AddedBitmaps().find(id);
    // An unknown id inserts and returns a default-constructed bitmap, and later calls find it in
    // the cache.
    if (spec == AddedBitmaps().end()) return cache[id];  // null bitmap
  }
  const Spec& s = spec->second;
  QImage img;
  if (s.kind == Kind::WindowButton || s.kind == Kind::Tab || s.kind == Kind::Action || s.kind == Kind::Column ||
      s.kind == Kind::Arrow) {
    // State i occupies x from i × width; a 168×54 column button becomes a 672×54 strip.
    img = QImage(s.width * 4, s.height, QImage::Format_RGB32);
    img.fill(Q(kPageColour));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int state = 0; state < 4; ++state) {
      p.save();
      // Clipping keeps each state's drawing inside its own slot. save/restore drops the clip, pen
      // and font before the next state.
      p.setClipRect(QRect(state * s.width, 0, s.width, s.height));
      DrawStrip(p, s, state, QRect(state * s.width, 0, s.width, s.height));
      p.restore();
    }
  } else if (s.kind == Kind::AppIcon) {
    img = AppIconImage(s.width);
  } else {
    img = DrawPicture(s);
  }
  return cache[id] = ui::Bitmap(std::move(img));
}

// Only the drawn images are dropped; ids added by AddBitmapLike remain, and each is redrawn on
// next use.
void ResetBitmaps() { Cache().clear(); }

QIcon AppIcon() {
  QIcon icon;
  // Each size is drawn separately from the vector design rather than shrunk from one image.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
  return icon;
}

}  // namespace tool
