// Web pages with form controls, for the tests that draw a web object away
// from its view (thumbnail, export, page sent, the real board): text fields,
// and as controls a select and a button, which drew before. Each page has
// its own flat background, so a test can tell where the page shows.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>

namespace formpages {

struct Page {
  const char* name;
  const char* body;
};

inline constexpr Page kPages[] = {
    {"input", "<input value='Ada Lovelace'>"},
    {"textarea", "<textarea rows='4'>Notes of the lesson</textarea>"},
    {"autofocus_input", "<input autofocus value='Ada Lovelace'>"},
    {"search_form", "<form action='#'><input type='search' name='q' value='maps'> <input type='submit' value='Search'></form>"},
    {"select", "<select><option>First</option><option>Second</option></select>"},
    {"button", "<button>Go on</button>"},
};

// The pages' own background.
inline QColor background() { return QColor(60, 140, 200); }

// The page's HTML: the controls 40 pixels below its top-left.
inline QByteArray html(const Page& page) {
  return QStringLiteral("<html><body style='margin:0;background:%1'><div style='height:40px'></div>%2</body></html>")
      .arg(background().name(), QString::fromLatin1(page.body))
      .toUtf8();
}

// Writes the page to `path`; false when it could not.
inline bool write(const QString& path, const Page& page) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(html(page));
  return true;
}

// Pixels of `area` whose red, green and blue differ from `colour` by at
// most `within` together.
inline int countNear(const QImage& image, const QRect& area, const QColor& colour, int within) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
               std::abs(c.blue() - colour.blue()) <=
           within;
    }
  return n;
}

}  // namespace formpages
