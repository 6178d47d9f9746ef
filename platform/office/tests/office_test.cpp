// The office converter's own work: the page-picture document built on a
// template, and the suite and PDF renderer driven as outside programs
// (here small scripts that behave like them, well or badly).
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtXml/QDomDocument>

#include <gtest/gtest.h>

#include "platform/office/libreoffice.h"
#include "platform/office/picture_document.h"

namespace {

using platform::DocumentPicture;
using platform::LibreOfficeConverter;
using platform::OfficeResult;

const char kTemplate[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="PagePicture" style:family="paragraph"/>
  <style:style style:name="PagePictureBreak" style:family="paragraph"/>
 </office:styles>
 <office:body><office:text><text:p>Before</text:p><text:p text:style-name="PagePicture"><draw:frame draw:name="PagePicture" text:anchor-type="as-char" svg:width="27cm" svg:height="180mm"><draw:image/></draw:frame></text:p><text:p>After</text:p></office:text></office:body>
</office:document>
)";

DocumentPicture picture(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return DocumentPicture{buffer.data(), image.size()};
}

const QString kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
const QString kDraw = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0";
const QString kSvg = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0";

TEST(PictureDocument, OnePicturePerPageInOrderWithBreaksBetween) {
  const QList<DocumentPicture> pictures{picture(1024, 768, Qt::red), picture(1920, 1080, Qt::green),
                                        picture(400, 1000, Qt::blue)};
  QString error;
  const QByteArray fodt = platform::buildPictureDocument(kTemplate, pictures, &error);
  ASSERT_FALSE(fodt.isEmpty()) << error.toStdString();
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(fodt, true));
  const QDomNodeList paragraphs = doc.elementsByTagNameNS(kText, "p");
  ASSERT_EQ(paragraphs.size(), 5);
  EXPECT_EQ(paragraphs.at(0).toElement().text(), "Before");
  EXPECT_EQ(paragraphs.at(4).toElement().text(), "After");
  const struct {
    const char* style;
    const char* width;
    const char* height;
  } expected[] = {
      {"PagePictureBreak", "24.000cm", "18.000cm"},  // 4:3 would be too tall at full width
      {"PagePictureBreak", "27.000cm", "15.188cm"},  // full width
      {"PagePicture", "7.200cm", "18.000cm"},        // the last: no break after it
  };
  for (int i = 0; i < 3; ++i) {
    const QDomElement p = paragraphs.at(i + 1).toElement();
    EXPECT_EQ(p.attributeNS(kText, "style-name"), expected[i].style) << i;
    const QDomNodeList frames = p.elementsByTagNameNS(kDraw, "frame");
    ASSERT_EQ(frames.size(), 1);
    const QDomElement f = frames.at(0).toElement();
    EXPECT_EQ(f.attributeNS(kSvg, "width"), expected[i].width) << i;
    EXPECT_EQ(f.attributeNS(kSvg, "height"), expected[i].height) << i;
    const QString data = f.elementsByTagNameNS("urn:oasis:names:tc:opendocument:xmlns:office:1.0", "binary-data")
                             .at(0)
                             .toElement()
                             .text();
    EXPECT_EQ(QByteArray::fromBase64(data.toLatin1()), pictures.at(i).png) << i;
  }
}

TEST(PictureDocument, TemplatesThatDoNotServeAreRefused) {
  const QList<DocumentPicture> one{picture(10, 10, Qt::red)};
  const QByteArray good(kTemplate);
  QByteArray noBreakStyle = good;
  noBreakStyle.replace("\"PagePictureBreak\"", "\"Other\"");
  QByteArray noFrame = good;
  noFrame.replace("draw:name=\"PagePicture\"", "draw:name=\"Other\"");
  QByteArray noSize = good;
  noSize.replace("svg:width=\"27cm\"", "svg:width=\"wide\"");
  QByteArray huge = good;
  huge.append(QByteArray(platform::kMaxTemplateBytes, ' '));
  for (const QByteArray& t : {noBreakStyle, noFrame, noSize, huge, QByteArray("<not xml"), QByteArray()}) {
    QString error;
    EXPECT_TRUE(platform::buildPictureDocument(t, one, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
  }
  QString error;
  EXPECT_TRUE(platform::buildPictureDocument(good, {}, &error).isEmpty());
}

// The converter over scripts standing in for the suite and the renderer.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    work = dir.filePath("work");
    QDir().mkpath(work);
    input = dir.filePath("work/4711.docx");
    QFile f(input);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("document");
  }
  QString script(const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The suite's own way: "--outdir DIR" and the input last.
    f.write("#!/bin/sh\nfor a; do input=$a; done\nprev=\nfor a; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; done\n"
            "base=$(basename \"$input\"); base=${base%.*}\n" +
            body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QTemporaryDir dir;
  QString work;
  QString input;
};

TEST_F(Converter, FailuresAreToldApart) {
  const struct {
    const char* name;
    const char* body;  // empty: no program at all
    OfficeResult::Outcome outcome;
  } cases[] = {
      {"missing", nullptr, OfficeResult::Unavailable},
      {"failing", "echo broken >&2; exit 1\n", OfficeResult::Failed},
      {"silent", "exit 0\n", OfficeResult::Failed},  // reports success, writes nothing
      {"empty", "touch \"$out/$base.html\"\n", OfficeResult::Failed},
      {"crashing", "kill -SEGV $$\n", OfficeResult::Failed},
      {"hanging", "sleep 60\n", OfficeResult::Failed},
  };
  for (const auto& c : cases) {
    const QString program = c.body ? script(c.name, c.body) : dir.filePath(c.name);
    LibreOfficeConverter converter(program, QString(), 800);
    QElapsedTimer clock;
    clock.start();
    const QString html = dir.filePath(QString(c.name) + ".htm");
    const OfficeResult r = converter.documentToHtml(input, work, html);
    EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.detail.toStdString();
    EXPECT_FALSE(QFile::exists(html)) << c.name;
    EXPECT_LT(clock.elapsed(), 20000) << c.name;
  }
}

TEST_F(Converter, DocumentRunsOnAPrivateProfileAndTemporaryFolder) {
  const QString program = script("suite",
                                 "printf '%s\\n' \"$@\" > \"$out/$base.html\"\n"
                                 "echo \"TMPDIR=$TMPDIR\" >> \"$out/$base.html\"\n");
  LibreOfficeConverter converter(program);
  const QString html = dir.filePath("kept.htm");
  const OfficeResult r = converter.documentToHtml(input, work, html);
  ASSERT_EQ(r.outcome, OfficeResult::Done) << r.detail.toStdString();
  QFile f(html);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines.first(), "-env:UserInstallation=" + QUrl::fromLocalFile(work + "/profile").toString());
  EXPECT_TRUE(lines.contains("--headless"));
  EXPECT_EQ(lines.at(lines.size() - 2), input);  // the input last, by absolute path
  EXPECT_EQ(lines.last(), "TMPDIR=" + work + "/tmp");
}

TEST_F(Converter, SlidePicturesAreNumberedWithoutPadding) {
  const QString suite = script("suite", "echo pdf > \"$out/$base.pdf\"\n");
  // Twelve pages come out padded to two digits, as the renderer does.
  const QString renderer = script("renderer",
                                  "for i in 01 02 03 04 05 06 07 08 09 10 11 12; do echo $i > \"$input-$i.jpg\"; done\n"
                                  "echo stray > \"$input-x.jpg\"\n");
  LibreOfficeConverter converter(suite, renderer);
  const QString pictures = work + "/ppt";
  const OfficeResult r = converter.presentationToPictures(input, 1024, work, pictures);
  ASSERT_EQ(r.outcome, OfficeResult::Done) << r.detail.toStdString();
  QStringList expected;
  for (int i = 1; i <= 12; ++i) expected << QString("Slide%1.jpg").arg(i);
  QStringList names = QDir(pictures).entryList(QDir::Files);
  names.sort();
  expected.sort();
  EXPECT_EQ(names, expected);
  QFile ten(pictures + "/Slide10.jpg");
  ASSERT_TRUE(ten.open(QIODevice::ReadOnly));
  EXPECT_EQ(ten.readAll(), "10\n");

  // No renderer: the import cannot be done at all.
  LibreOfficeConverter noRenderer(suite, dir.filePath("none"));
  EXPECT_EQ(noRenderer.presentationToPictures(input, 1024, work, work + "/ppt2").outcome, OfficeResult::Unavailable);
  // A renderer that makes nothing: a failed conversion.
  LibreOfficeConverter blank(suite, script("blank", "exit 0\n"));
  EXPECT_EQ(blank.presentationToPictures(input, 1024, work, work + "/ppt3").outcome, OfficeResult::Failed);
}

TEST_F(Converter, WordFileIsBuiltFromTheTemplate) {
  // The stand-in suite copies the document it was given to the output.
  const QString suite = script("suite", "cp \"$input\" \"$out/$base.doc\"\n");
  const QString templ = dir.filePath("template.fodt");
  QFile t(templ);
  ASSERT_TRUE(t.open(QIODevice::WriteOnly));
  t.write(kTemplate);
  t.close();
  QStringList pictures;
  for (int i = 0; i < 2; ++i) {
    const QString p = dir.filePath(QString("%1.png").arg(i + 1));
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(picture(64, 48, i ? Qt::blue : Qt::red).png);
    pictures << p;
  }
  LibreOfficeConverter converter(suite);
  const QString word = dir.filePath("out.doc");
  ASSERT_EQ(converter.picturesToWord(pictures, templ, work, word).outcome, OfficeResult::Done);
  QFile out(word);
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  QDomDocument doc;
  ASSERT_TRUE(doc.setContent(out.readAll(), true));
  EXPECT_EQ(doc.elementsByTagNameNS(kDraw, "frame").size(), 2);

  // A missing template or picture fails; no suite at all is unavailable.
  EXPECT_EQ(converter.picturesToWord(pictures, dir.filePath("none.fodt"), work, word + "2").outcome,
            OfficeResult::Failed);
  EXPECT_EQ(converter.picturesToWord({dir.filePath("none.png")}, templ, work, word + "3").outcome,
            OfficeResult::Failed);
  LibreOfficeConverter none(dir.filePath("none"));
  EXPECT_EQ(none.picturesToWord(pictures, templ, work, word + "4").outcome, OfficeResult::Unavailable);
}

// A suite whose registration folder lacks a component cannot do that
// component's conversions, as if there were no suite at all; a suite reached
// through a link is judged by its own folder.
TEST_F(Converter, AMissingComponentIsUnavailable) {
  const QString templ = dir.filePath("template.fodt");
  {
    QFile t(templ);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(kTemplate);
  }
  const QString png = dir.filePath("1.png");
  {
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(picture(64, 48, Qt::red).png);
  }
  const QString renderer = script("renderer", "echo 1 > \"$input-1.jpg\"\n");
  const struct {
    const char* name;
    QStringList registered;  // empty: no registration folder at all
    bool throughLink;
    bool presentations, documents;
  } cases[] = {
      {"no word processor", {"main", "impress"}, false, true, false},
      {"no presentations", {"main", "writer"}, false, false, true},
      {"no word processor, linked", {"main", "impress"}, true, true, false},
      {"both", {"main", "impress", "writer"}, false, true, true},
      {"unknown layout", {}, false, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString root = QString("suite%1").arg(++n);
    QDir().mkpath(dir.filePath(root + "/program"));
    if (!c.registered.isEmpty()) QDir().mkpath(dir.filePath(root + "/share/registry"));
    for (const QString& component : c.registered) {
      QFile xcd(dir.filePath(root + "/share/registry/" + component + ".xcd"));
      ASSERT_TRUE(xcd.open(QIODevice::WriteOnly));
    }
    // Writes a result named after the filter's extension.
    QString program = script(root + "/program/soffice",
                             "prev=; for a; do [ \"$prev\" = --convert-to ] && ext=${a%%:*}; prev=$a; done\n"
                             "cp \"$input\" \"$out/$base.$ext\"\n");
    if (c.throughLink) {
      QDir().mkpath(dir.filePath(root + "-bin"));
      ASSERT_TRUE(QFile::link(program, dir.filePath(root + "-bin/soffice")));
      program = dir.filePath(root + "-bin/soffice");
    }
    EXPECT_EQ(platform::officeComponentInstalled(program, "impress"), c.presentations);
    EXPECT_EQ(platform::officeComponentInstalled(program, "writer"), c.documents);
    LibreOfficeConverter converter(program, renderer);
    const QString out = dir.filePath(root + "-out");
    const auto expected = [](bool present) { return present ? OfficeResult::Done : OfficeResult::Unavailable; };
    EXPECT_EQ(converter.presentationToPictures(input, 640, work, out + "/ppt").outcome, expected(c.presentations));
    EXPECT_EQ(converter.documentToHtml(input, work, out + ".htm").outcome, expected(c.documents));
    EXPECT_EQ(converter.picturesToWord({png}, templ, work, out + ".doc").outcome, expected(c.documents));
  }
}

}  // namespace
