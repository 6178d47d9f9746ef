#include "board/scene/instruments/instrument_util.h"

#include "board/objects/common/file_helpers.h"
#include "board/objects/common/language.h"
#include "board/objects/common/regular_file.h"
#include "platform/prompts/prompts.h"

QString defaultFigureFolder() { return appDirPath() + QStringLiteral("/Media/figure"); }

bool chooseCoverPicture(QString& folder, HeldPicture& picture) {
  if (folder.isEmpty()) folder = defaultFigureFolder();
  const std::optional<QString> path = prompts().openFile(nullptr, translateText(588, QStringLiteral("Open File")),
                                                         folder, QStringLiteral("images(*.jpg;*.png;*.bmp;*.gif)"));
  if (!path) return false;
  // Judged as every picked picture is: one over the limits, a pipe or a
  // folder leaves the cover as it was, as a missing file does.
  const HeldPicture chosen = HeldPicture::fromImage(loadPictureFile(*path));
  if (chosen.isNull()) return false;
  picture = chosen;
  const int slash = path->lastIndexOf(QLatin1Char('/'));
  if (slash > 0) folder = path->left(slash);
  return true;
}

bool chooseCoverColor(QColor& color, HeldPicture& picture) {
  const std::optional<QColor> chosen = prompts().color(nullptr, QColor(Qt::gray), QString());
  if (!chosen || !chosen->isValid()) return false;
  color = *chosen;
  picture = HeldPicture();
  return true;
}
