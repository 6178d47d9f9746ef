/*
 * Drives the installed office suite, and for presentations the `pdftoppm` renderer, as headless
 * child processes through `runProgram`. `convert` is the shared step. It checks that the program
 * and its component are present, makes `profile`, `tmp` and a fresh `out<N>` folder in the working
 * folder, runs one `--convert-to`, and accepts only a non-empty, size-bounded output file.
 * Presentations go to PDF and then to per-page JPEGs, which are renamed `SlideN.jpg`. Documents go
 * straight to embedded-image HTML. For Word export, the pictures are first placed into the
 * template by `buildPictureDocument` as a flat ODF text file, which is then converted to .doc.
 */
#include "platform/office/libreoffice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>

#include <utility>

#include "platform/office/picture_document.h"
#include "platform/starter/program_runner.h"

namespace platform {
namespace {

// Upper bounds on each kind of file accepted back from a child process; anything larger counts as
// a failed conversion.
constexpr qint64 kMaxPdfBytes = 512LL * 1024 * 1024;
constexpr qint64 kMaxHtmlBytes = 256LL * 1024 * 1024;
constexpr qint64 kMaxWordBytes = 1024LL * 1024 * 1024;
constexpr qint64 kMaxPictureBytes = 64LL * 1024 * 1024;

OfficeResult result(OfficeResult::Outcome outcome, const QString& detail) {
  OfficeResult r;
  r.outcome = outcome;
  r.detail = detail;
  return r;
}

// Produces the log text: the run's outcome, then its output with whitespace collapsed, cut to 400
// characters.
QString describe(const RunResult& run) {
  QString text;
  switch (run.outcome) {
    case RunResult::NotStarted: text = QStringLiteral("not started"); break;
    case RunResult::Finished: text = QStringLiteral("exit %1").arg(run.exitCode); break;
    case RunResult::Crashed: text = QStringLiteral("crashed"); break;
    case RunResult::TimedOut: text = QStringLiteral("timed out"); break;
  }
  const QString said = QString::fromUtf8(run.output).simplified();
  return said.isEmpty() ? text : text + QStringLiteral(": ") + said.left(400);
}

// A fresh folder inside the run's working folder.
bool makeFolder(const QString& path) {
  QDir().mkpath(path);
  // The result rests on the check after `mkpath`, so a folder that already exists also counts as
  // made.
  return QFileInfo(path).isDir();
}

// A regular file (not a link) of 1 to maxBytes bytes.
bool isResult(const QString& path, qint64 maxBytes) {
  const QFileInfo info(path);
  // Zero-byte results are rejected as well as oversized ones and links.
  return info.isFile() && !info.isSymLink() && info.size() > 0 && info.size() <= maxBytes;
}

// Fails on an unopenable file, one whose reported size exceeds `maxBytes`, or an empty one.
bool readBounded(const QString& path, qint64 maxBytes, QByteArray* bytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > maxBytes) return false;
  *bytes = f.read(maxBytes + 1);
  return bytes->size() <= maxBytes && !bytes->isEmpty();
}

// Moves a finished result within the private working area; copies when the
// rename cannot be done.
bool moveFile(const QString& from, const QString& to) {
  // The target is removed first because `QFile::rename` and `QFile::copy` do not overwrite an
  // existing file.
  QFile::remove(to);
  return QFile::rename(from, to) || QFile::copy(from, to);
}

}  // namespace

QString findOfficeProgram() {
  // The suite's own start script first: it runs the real worker as its
  // child, which the runner's process group takes along on a time-out.
  for (const char* name : {"soffice", "libreoffice"}) {
    // The two install folders are passed to `findExecutable` as extra places to look for each
    // name.
    const QString found = findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/lib/libreoffice/program"),
                                           QStringLiteral("/opt/libreoffice/program")});
    if (!found.isEmpty()) return found;
  }
  return QString();
}

bool officeComponentInstalled(const QString& program, const QString& component) {
  // Links are resolved first, so a launcher such as a link in a bin folder leads to the real
  // program folder, for example /usr/lib/libreoffice/program/soffice.
  const QString canonical = QFileInfo(program).canonicalFilePath();
  // An empty canonical path means the program file was not found; the component check is then
  // waived.
  if (canonical.isEmpty()) return true;
  const QString registry = QFileInfo(canonical).absolutePath() + QStringLiteral("/../share/registry");
  if (!QFileInfo(registry).isDir()) return true;
  // For example, writer in /usr/lib/libreoffice/program is checked as
  // /usr/lib/libreoffice/program/../share/registry/writer.xcd.
  return QFileInfo(registry + QLatin1Char('/') + component + QStringLiteral(".xcd")).isFile();
}

// /usr/bin is passed to `findExecutable` as an extra place to look for `pdftoppm`.
QString findPdfRenderer() { return findExecutable(QStringLiteral("pdftoppm"), {QStringLiteral("/usr/bin")}); }

QStringList officeArguments(const QString& profileFolder) {
  return {QStringLiteral("-env:UserInstallation=") + QString::fromLatin1(QUrl::fromLocalFile(profileFolder).toEncoded()),
          QStringLiteral("--headless"),
          QStringLiteral("--invisible"),
          QStringLiteral("--nologo"),
          QStringLiteral("--nodefault"),
          QStringLiteral("--norestore"),
          QStringLiteral("--nolockcheck")};
}

QProcessEnvironment officeEnvironment(const QString& tmpFolder) {
  // The user's environment is kept apart from the temporary-folder and display variables changed
  // below.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), tmpFolder);
  env.insert(QStringLiteral("TMP"), tmpFolder);
  env.insert(QStringLiteral("TEMP"), tmpFolder);
  // No window system is needed, and none is reached.
  env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  return env;
}

// An empty program or renderer path is resolved on each call, in `convert` and
// `presentationToPictures`.
LibreOfficeConverter::LibreOfficeConverter(QString officeProgram, QString pdfRenderer, int timeoutMs)
    : office_(std::move(officeProgram)), renderer_(std::move(pdfRenderer)), timeoutMs_(timeoutMs) {}

OfficeResult LibreOfficeConverter::convert(const QString& input, const QString& component, const QString& filter,
                                           const QString& extension, qint64 maxBytes, const QString& work,
                                           QString* output) {
  // A path given at construction is used as is, but the next line still requires it to exist and
  // be executable.
  const QString program = office_.isEmpty() ? findOfficeProgram() : office_;
  if (program.isEmpty() || !QFileInfo(program).isExecutable())
    return result(OfficeResult::Unavailable, QStringLiteral("no office suite installed"));
  if (!officeComponentInstalled(program, component))
    return result(OfficeResult::Unavailable, QStringLiteral("the suite has no ") + component);
  // The counter advances before the folders are made, so each conversion in the same working
  // folder writes to its own `out<N>`. This keeps `picturesToWord` and repeated calls from picking
  // up an earlier result.
  ++runs_;
  const QString profile = work + QStringLiteral("/profile");
  const QString tmp = work + QStringLiteral("/tmp");
  // The profile and tmp folders are shared by every run in this working folder; only the output
  // folder is per run.
  const QString out = work + QStringLiteral("/out%1").arg(runs_);
  if (!makeFolder(profile) || !makeFolder(tmp) || !makeFolder(out))
    return result(OfficeResult::Failed, QStringLiteral("no working folder"));
  RunRequest run;
  run.program = program;
  run.arguments = officeArguments(profile);
  // `input` is always an absolute path of the caller's own copy, so it can
  // never be read as an option.
  run.arguments << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << out
                << QFileInfo(input).absoluteFilePath();
  // The child process starts in the working folder.
  run.folder = work;
  run.timeoutMs = timeoutMs_;
  run.environment = officeEnvironment(tmp);
  // `runProgram` waits for the child up to `timeoutMs_`.
  const RunResult done = runProgram(run);
  if (done.outcome == RunResult::NotStarted)
    return result(OfficeResult::Unavailable, program + QStringLiteral(" could not be started"));
  // A crash, a time-out or a non-zero exit code is reported as Failed, with `describe` giving the
  // detail.
  if (done.outcome != RunResult::Finished || done.exitCode != 0)
    return result(OfficeResult::Failed, describe(done));
  // The suite reports success even when it could not load the input.
  const QString file = out + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QLatin1Char('.') + extension;
  // The expected name is the input's complete base name plus `extension` in `out`. For example,
  // /w/in/talk.pptx converted with extension pdf is looked for at out1/talk.pdf.
  if (!isResult(file, maxBytes))
    return result(OfficeResult::Failed, QStringLiteral("nothing converted: ") + describe(done));
  *output = file;
  return result(OfficeResult::Done, describe(done));
}

OfficeResult LibreOfficeConverter::presentationToPictures(const QString& presentation, int width,
                                                          const QString& work, const QString& pictureFolder) {
  // The renderer is checked before the suite is run, so no PDF is made when it could not be turned
  // into pictures.
  const QString renderer = renderer_.isEmpty() ? findPdfRenderer() : renderer_;
  if (renderer.isEmpty() || !QFileInfo(renderer).isExecutable())
    return result(OfficeResult::Unavailable, QStringLiteral("no PDF renderer installed"));
  QString pdf;
  OfficeResult r = convert(presentation, QStringLiteral("impress"), QStringLiteral("pdf"), QStringLiteral("pdf"),
                           kMaxPdfBytes, work, &pdf);
  if (r.outcome != OfficeResult::Done) return r;

  // The renderer writes into `pages` inside the working folder; only files that pass the name and
  // size checks reach `pictureFolder`.
  const QString pages = work + QStringLiteral("/pages");
  if (!makeFolder(pages) || !makeFolder(pictureFolder))
    return result(OfficeResult::Failed, QStringLiteral("no picture folder"));
  RunRequest run;
  run.program = renderer;
  // The height is given as -1 so the renderer keeps the page's aspect ratio. The width is at least
  // 16 pixels, and only pages 1 to `kMaxSlides` are rendered.
  run.arguments << QStringLiteral("-jpeg") << QStringLiteral("-jpegopt") << QStringLiteral("quality=92")
                << QStringLiteral("-scale-to-x") << QString::number(qMax(16, width)) << QStringLiteral("-scale-to-y")
                << QStringLiteral("-1") << QStringLiteral("-f") << QStringLiteral("1") << QStringLiteral("-l")
                << QString::number(kMaxSlides) << pdf << pages + QStringLiteral("/p");
  run.folder = work;
  run.timeoutMs = timeoutMs_;
  run.environment = officeEnvironment(work + QStringLiteral("/tmp"));
  const RunResult done = runProgram(run);
  if (done.outcome == RunResult::NotStarted)
    return result(OfficeResult::Unavailable, renderer + QStringLiteral(" could not be started"));
  if (done.outcome != RunResult::Finished || done.exitCode != 0)
    return result(OfficeResult::Failed, QStringLiteral("rendering: ") + describe(done));

  // The renderer pads page numbers to the width of the last one; the board
  // reads them unpadded.
  static const QRegularExpression name(QStringLiteral("^p-0*([1-9][0-9]{0,3})\\.jpg$"));
  int count = 0;
  // Links are left out of the listing, and the later size check skips oversized pictures.
  const QFileInfoList files = QDir(pages).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
  for (const QFileInfo& file : files) {
    const QRegularExpressionMatch m = name.match(file.fileName());
    // Files whose names do not match, or which exceed `kMaxPictureBytes`, are skipped silently
    // rather than failing the whole run.
    if (!m.hasMatch() || file.size() > kMaxPictureBytes) continue;
    // The captured number has no leading zeros, so "p-007.jpg" becomes "Slide7.jpg". The pattern
    // accepts page numbers 1 to 9999.
    if (moveFile(file.absoluteFilePath(), pictureFolder + QStringLiteral("/Slide") + m.captured(1) +
                                              QStringLiteral(".jpg")))
      ++count;
  }
  // Pictures that fail to move are not counted; the call fails only when none arrived.
  if (count == 0) return result(OfficeResult::Failed, QStringLiteral("no slide pictures"));
  return result(OfficeResult::Done, QStringLiteral("%1 slides").arg(count));
}

OfficeResult LibreOfficeConverter::documentToHtml(const QString& document, const QString& work,
                                                  const QString& htmlFile) {
  QString html;
  // Plain HTML with the pictures inside the file, so the one file shows all.
  const OfficeResult r = convert(document, QStringLiteral("writer"),
                                 QStringLiteral("html:HTML (StarWriter):EmbedImages"), QStringLiteral("html"),
                                 kMaxHtmlBytes, work, &html);
  if (r.outcome != OfficeResult::Done) return r;
  // The converted file is moved from `out<N>` to the caller's chosen path; `r` keeps the suite's
  // log detail.
  if (!moveFile(html, htmlFile)) return result(OfficeResult::Failed, QStringLiteral("cannot place the HTML file"));
  return r;
}

OfficeResult LibreOfficeConverter::picturesToWord(const QStringList& pictures, const QString& templateFile,
                                                  const QString& work, const QString& wordFile) {
  // Looked for first: without the suite there is nothing to build for.
  const QString program = office_.isEmpty() ? findOfficeProgram() : office_;
  if (program.isEmpty()) return result(OfficeResult::Unavailable, QStringLiteral("no office suite installed"));
  // The suite is looked for and checked for writer before any picture is read. `convert` repeats
  // both checks later for the .fodt run.
  if (!officeComponentInstalled(program, QStringLiteral("writer")))
    return result(OfficeResult::Unavailable, QStringLiteral("the suite has no writer"));
  QByteArray templateXml;
  // `kMaxTemplateBytes` bounds the read here, and `buildPictureDocument` checks the same limit
  // again.
  if (!readBounded(templateFile, kMaxTemplateBytes, &templateXml))
    return result(OfficeResult::Failed, QStringLiteral("cannot read the template ") + templateFile);
  QList<DocumentPicture> list;
  for (const QString& path : pictures) {
    DocumentPicture p;
    // The file's bytes are kept unchanged in `png` and later embedded as base64, whatever format
    // they are in.
    if (!readBounded(path, kMaxPictureBytes, &p.png))
      return result(OfficeResult::Failed, QStringLiteral("cannot read ") + path);
    // `QImageReader::size` comes from the image header where the format gives one, so the size is
    // known without decoding the whole picture.
    QImageReader reader(path);
    p.size = reader.size();
    if (!p.size.isValid() || p.size.isEmpty())
      return result(OfficeResult::Failed, QStringLiteral("not a picture: ") + path);
    list.append(p);
  }
  QString why;
  // On failure the result is empty and `why` holds the reason, which becomes the Failed detail.
  const QByteArray fodt = buildPictureDocument(templateXml, list, &why);
  if (fodt.isEmpty()) return result(OfficeResult::Failed, why);
  // The flat document goes into the working folder, and the suite converts it from there into
  // `out<N>/pages.doc`.
  const QString source = work + QStringLiteral("/pages.fodt");
  QFile f(source);
  // A short write or a failed flush is treated as failure, so the suite never sees a truncated
  // document.
  if (!f.open(QIODevice::WriteOnly) || f.write(fodt) != fodt.size() || !f.flush())
    return result(OfficeResult::Failed, QStringLiteral("cannot write ") + source);
  f.close();
  QString doc;
  const OfficeResult r =
      convert(source, QStringLiteral("writer"), QStringLiteral("doc:MS Word 97"), QStringLiteral("doc"),
              kMaxWordBytes, work, &doc);
  if (r.outcome != OfficeResult::Done) return r;
  // As with HTML, the result is moved from the private output folder to `wordFile`.
  if (!moveFile(doc, wordFile)) return result(OfficeResult::Failed, QStringLiteral("cannot place the Word file"));
  return r;
}

}  // namespace platform
