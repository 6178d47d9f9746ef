// The board's office automation: a presentation turned into slide pictures,
// a word-processor document into one HTML file, board page pictures into a
// Word file. A converter writes only inside the private working folder it
// is given (one per run, made and deleted by the caller); the caller reads
// the results back from there and moves them where they belong.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace platform {

struct OfficeResult {
  enum Outcome {
    Done,         // the conversion ran to its end; the caller checks what it wrote
    Unavailable,  // no converter installed, or it could not be started
    Failed,       // it failed, crashed or timed out
  };
  Outcome outcome = Failed;
  QString detail;  // for the debug log
};

class OfficeConverter {
 public:
  virtual ~OfficeConverter() = default;
  // Each slide of `presentation` as a JPEG picture `width` pixels wide, in
  // `pictureFolder` as "Slide1.jpg", "Slide2.jpg", ... in slide order.
  virtual OfficeResult presentationToPictures(const QString& presentation, int width, const QString& work,
                                              const QString& pictureFolder) = 0;
  // `document` as one HTML file, pictures inside it, at `htmlFile`.
  virtual OfficeResult documentToHtml(const QString& document, const QString& work, const QString& htmlFile) = 0;
  // A Word 97 file at `wordFile` with one picture per page, in the order
  // given, built on the flat text document `templateFile`.
  virtual OfficeResult picturesToWord(const QStringList& pictures, const QString& templateFile, const QString& work,
                                      const QString& wordFile) = 0;
};

// The converter in use: the installed one, else the office suite found on
// this machine at the time of each call. UI thread only.
OfficeConverter& officeConverter();
// Installs a replacement (not owned); nullptr goes back to the real one.
void setOfficeConverter(OfficeConverter* converter);

}  // namespace platform
