// The office suite on this machine, run headless as a converter: where its
// program is, how it is started on a private profile, and the converter
// built on it (documents and presentations through the suite, presentation
// pages to pictures through the PDF renderer). Shared by the board's import
// and export and the presentation overlay.
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "platform/office/office.h"

namespace platform {

// The suite's program by absolute path; empty when none is installed.
QString findOfficeProgram();
// Whether the suite whose program is `program` has the component
// ("writer", "impress"): its registration lies in the install's
// share/registry folder beside the program's folder. True when that folder
// is not there (a layout not known here): the suite is then left to try.
bool officeComponentInstalled(const QString& program, const QString& component);
// The PDF page renderer ("pdftoppm"); empty when it is missing.
QString findPdfRenderer();
// The leading arguments of every start: headless, no first-start dialogs, no
// recovery, and the user profile in `profileFolder` (a private folder of
// this run), so a suite the user has open is neither reached nor changed.
QStringList officeArguments(const QString& profileFolder);
// The environment of every start: temporary files go to `tmpFolder`.
QProcessEnvironment officeEnvironment(const QString& tmpFolder);

class LibreOfficeConverter final : public OfficeConverter {
 public:
  static constexpr int kDefaultTimeoutMs = 3 * 60 * 1000;
  // Most slides a presentation brings: each becomes a page held in memory.
  static constexpr int kMaxSlides = 300;

  // Empty paths are looked up at each call, so a suite installed while the
  // board runs is found.
  explicit LibreOfficeConverter(QString officeProgram = QString(), QString pdfRenderer = QString(),
                                int timeoutMs = kDefaultTimeoutMs);

  OfficeResult presentationToPictures(const QString& presentation, int width, const QString& work,
                                      const QString& pictureFolder) override;
  OfficeResult documentToHtml(const QString& document, const QString& work, const QString& htmlFile) override;
  OfficeResult picturesToWord(const QStringList& pictures, const QString& templateFile, const QString& work,
                              const QString& wordFile) override;

 private:
  // Converts `input` with the suite's filter into `work`/<name>/<input's
  // base name>.<extension>; Done only when that file exists, is not empty
  // and is at most `maxBytes`. `output` gets its path. Unavailable when the
  // suite lacks `component`.
  OfficeResult convert(const QString& input, const QString& component, const QString& filter,
                       const QString& extension, qint64 maxBytes, const QString& work, QString* output);

  QString office_;
  QString renderer_;
  int timeoutMs_;
  int runs_ = 0;
};

}  // namespace platform
