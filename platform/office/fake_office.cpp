#include "platform/office/fake_office.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace platform {

// `officeConverter()` is read before `setOfficeConverter(this)`, so `previous_` holds the
// converter that was in use, possibly an earlier fake.
FakeOfficeConverter::FakeOfficeConverter() : previous_(&officeConverter()) { setOfficeConverter(this); }

FakeOfficeConverter::~FakeOfficeConverter() { setOfficeConverter(previous_); }

OfficeResult FakeOfficeConverter::presentationToPictures(const QString& presentation, int width,
                                                         const QString& work, const QString& pictureFolder) {
  Call c;
  c.kind = QStringLiteral("presentation");
  c.input = presentation;
  c.work = work;
  c.output = pictureFolder;
  c.width = width;
  calls.append(c);
  // Only the base name is kept, so a test can check which file was handed over whatever working
  // folder it sat in.
  inputNames.append(QFileInfo(presentation).fileName());
  OfficeResult r;
  r.outcome = outcome;
  // Recording happens before this check, so calls are logged even when the fake fails or writes
  // nothing.
  if (outcome != OfficeResult::Done || !produce) return r;
  QDir().mkpath(pictureFolder);
  for (int i = 0; i < slideColors.size(); ++i) {
    // Integer 4:3 height: width 1024 gives 768, and width 10 gives 7.
    QImage picture(width, width * 3 / 4, QImage::Format_RGB32);
    picture.fill(slideColors.at(i));
    // Numbering starts at 1, matching the real converter's "Slide1.jpg", "Slide2.jpg", ... naming.
    picture.save(pictureFolder + QStringLiteral("/Slide%1.jpg").arg(i + 1), "JPEG", 95);
  }
  return r;
}

OfficeResult FakeOfficeConverter::documentToHtml(const QString& document, const QString& work,
                                                 const QString& htmlFile) {
  Call c;
  c.kind = QStringLiteral("document");
  c.input = document;
  c.work = work;
  c.output = htmlFile;
  calls.append(c);
  inputNames.append(QFileInfo(document).fileName());
  OfficeResult r;
  r.outcome = outcome;
  if (outcome != OfficeResult::Done || !produce) return r;
  QFile f(htmlFile);
  if (f.open(QIODevice::WriteOnly))
    f.write(QStringLiteral("<html><body><p>%1</p></body></html>").arg(htmlText.toHtmlEscaped()).toUtf8());
  return r;
}

OfficeResult FakeOfficeConverter::picturesToWord(const QStringList& pictures, const QString& templateFile,
                                                 const QString& work, const QString& wordFile) {
  Call c;
  c.kind = QStringLiteral("pictures");
  c.work = work;
  c.output = wordFile;
  c.templateFile = templateFile;
  c.pictures = pictures;
  calls.append(c);
  // Each picture is decoded now, while the file still exists; an unreadable path adds a null
  // QImage.
  for (const QString& p : pictures) exported.append(QImage(p));
  OfficeResult r;
  r.outcome = outcome;
  if (outcome != OfficeResult::Done || !produce) return r;
  QFile f(wordFile);
  // The file holds "WORD " and the picture count, for example "WORD 3".
  if (f.open(QIODevice::WriteOnly)) f.write(QByteArray("WORD ") + QByteArray::number(pictures.size()));
  return r;
}

}  // namespace platform
