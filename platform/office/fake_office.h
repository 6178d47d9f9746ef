// An office converter for tests: it answers with the outcome it is given and,
// when that is Done, writes what the real one would (coloured slide
// pictures, an HTML page, a stand-in Word file) unless told to write
// nothing. Constructing one installs it; destroying it puts back what was there.
#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include "platform/office/office.h"

namespace platform {

class FakeOfficeConverter final : public OfficeConverter {
 public:
  struct Call {
    QString kind;  // "presentation", "document" or "pictures"
    QString input;
    QString work;
    QString output;
    int width = 0;
    QString templateFile;
    QStringList pictures;
  };

  FakeOfficeConverter();
  ~FakeOfficeConverter() override;
  FakeOfficeConverter(const FakeOfficeConverter&) = delete;
  FakeOfficeConverter& operator=(const FakeOfficeConverter&) = delete;

  OfficeResult presentationToPictures(const QString& presentation, int width, const QString& work,
                                      const QString& pictureFolder) override;
  OfficeResult documentToHtml(const QString& document, const QString& work, const QString& htmlFile) override;
  OfficeResult picturesToWord(const QStringList& pictures, const QString& templateFile, const QString& work,
                              const QString& wordFile) override;

  OfficeResult::Outcome outcome = OfficeResult::Done;
  bool produce = true;
  // Presentation: one picture per colour, 4:3 at the width asked.
  QList<QColor> slideColors{Qt::red, Qt::green, Qt::blue};
  // Document: the text of the HTML page.
  QString htmlText = QStringLiteral("Imported text");
  QList<Call> calls;
  // The pictures handed to picturesToWord, read when they were handed over.
  QList<QImage> exported;
  // What each call found in its working folder: the input's file name.
  QStringList inputNames;

 private:
  OfficeConverter* previous_;
};

}  // namespace platform
