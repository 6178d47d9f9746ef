/*
 * Turns the board's menu XML into plain `MenuFile` structs. `readMenuFile` reads capped bytes and
 * hands them to `parseMenuFile`, which checks the root and picks its sections. Each section goes
 * through `readSection`, and each action through `readEntry`, down one submenu level.
 */
#include "board/shell/window/menu_file.h"

#include <QtCore/QFile>
#include <QtXml/QDomDocument>

namespace {

// Applied twice: `readMenuFile` stops reading just past it, and `parseMenuFile` refuses larger
// input.
constexpr qint64 kMaxMenuFileBytes = 4 * 1024 * 1024;

// A missing, empty or non-decimal id gives 0, so where separators apply, `id="x"` reads as a
// separator.
int idOf(const QDomElement& e) {
  bool ok = false;
  const int id = e.attribute(QStringLiteral("id")).toInt(&ok, 10);
  return ok ? id : 0;
}

QVector<QDomElement> childElements(const QDomNode& parent) {
  QVector<QDomElement> out;
  for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) out.append(e);
  return out;
}

// One entry; `separatorHere` says whether id 0 is a separator at this level,
// `separatorBelow` whether it is one in this entry's submenu.
MenuFileEntry readEntry(const QDomElement& e, bool separatorHere, bool separatorBelow, bool readChildren) {
  MenuFileEntry entry;
  entry.id = idOf(e);
  entry.caption = e.attribute(QStringLiteral("caption"));
  entry.icon = e.attribute(QStringLiteral("icon"));
  // Checked before children are read, so a separator's child elements are dropped.
  if (entry.id == 0 && separatorHere) {
    entry.separator = true;
    return entry;
  }
  const QVector<QDomElement> children = childElements(e);
  if (readChildren && !children.isEmpty()) {
    entry.submenu = true;
    // Children get `readChildren` false, so deeper levels are ignored. Under menus,
    // `separatorBelow` is false, so id 0 in a submenu stays an entry; under toolbars it is a
    // separator.
    for (const QDomElement& c : children) entry.entries.append(readEntry(c, separatorBelow, false, false));
  }
  return entry;
}

QVector<MenuFileSection> readSection(const QDomElement& section, bool menus) {
  QVector<MenuFileSection> out;
  for (const QDomElement& s : childElements(section)) {
    MenuFileSection sec;
    sec.id = idOf(s);
    sec.caption = s.attribute(QStringLiteral("caption"));
    // Only toolbar sections take `newline`, and only the exact value 1 sets it.
    sec.newline = !menus && s.attribute(QStringLiteral("newline")).toInt() == 1;
    for (const QDomElement& a : childElements(s))
      sec.entries.append(readEntry(a, /*separatorHere=*/menus, /*separatorBelow=*/!menus, true));
    out.append(sec);
  }
  return out;
}

}  // namespace

MenuFile parseMenuFile(const QByteArray& xml) {
  MenuFile file;
  QDomDocument doc;
  if (xml.size() > kMaxMenuFileBytes || !doc.setContent(xml)) return file;
  const QDomElement root = doc.documentElement();
  if (root.tagName() != QLatin1String("main")) return file;
  file.valid = true;
  const QVector<QDomElement> sections = childElements(root);
  if (sections.size() > 0) {
    file.hasMenuSection = true;
    file.menus = readSection(sections[0], true);
  }
  if (sections.size() > 1) {
    file.hasToolbarSection = true;
    file.toolbars = readSection(sections[1], false);
  }
  const QDomElement floats = root.firstChildElement(QStringLiteral("floatToolbars"));
  if (!floats.isNull()) {
    file.hasFloatToolbarSection = true;
    file.floatToolbars = readSection(floats, false);
  }
  return file;
}

MenuFile readMenuFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return MenuFile();
  // One byte more than the cap, so a larger file shows as `size() > kMaxMenuFileBytes` without
  // being read whole.
  const QByteArray data = f.read(kMaxMenuFileBytes + 1);
  if (data.size() > kMaxMenuFileBytes) return MenuFile();
  return parseMenuFile(data);
}
