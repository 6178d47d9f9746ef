// Every text the board shows in a message, a title or through the toolkit's
// tr() shows in the interface's language: read from the board's sources and
// looked up in the shipped English and Chinese language files. A text meant
// to stand as written in every language says so with fixedText().
#include "board/objects/common/language.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

struct Source {
  QString path;  // relative to the board folder
  QString code;  // comments blanked, literals kept, line breaks kept
};

// Blanks comments; literals stay whole (a "//" inside one is text).
QString withoutComments(const QString& s) {
  QString out = s;
  const int n = s.size();
  for (int i = 0; i < n;) {
    const QChar c = s[i];
    if (c == '"' || c == '\'') {
      int j = i + 1;
      while (j < n && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      i = j + 1;
    } else if (s.midRef(i, 2) == QLatin1String("//")) {
      while (i < n && s[i] != '\n') out[i++] = ' ';
    } else if (s.midRef(i, 2) == QLatin1String("/*")) {
      const int end = s.indexOf(QLatin1String("*/"), i + 2);
      const int stop = end < 0 ? n : end + 2;
      for (; i < stop; ++i)
        if (out[i] != '\n') out[i] = ' ';
    } else {
      ++i;
    }
  }
  return out;
}

// The board's program sources: no tests, benchmarks, fuzz targets or
// build-time tools.
std::vector<Source> boardSources() {
  std::vector<Source> sources;
  const QDir board(QStringLiteral(ZEV_BOARD_SOURCE_DIR));
  QDirIterator it(board.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                  QDirIterator::Subdirectories);
  static const QRegularExpression skipped(QStringLiteral("(^|/)(tests|bench|fuzz|tools)/"));
  while (it.hasNext()) {
    const QString path = board.relativeFilePath(it.next());
    if (skipped.match(path).hasMatch()) continue;
    QFile f(board.filePath(path));
    if (!f.open(QIODevice::ReadOnly)) continue;
    sources.push_back({path, withoutComments(QString::fromUtf8(f.readAll()))});
  }
  return sources;
}

bool hasHan(const QString& s) {
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  return han.match(s).hasMatch();
}

// Index of the parenthesis closing the one at `open`; -1 when unbalanced.
int closing(const QString& s, int open) {
  int depth = 0;
  for (int i = open; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == '"' || c == '\'') {
      int j = i + 1;
      while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i;
    }
  }
  return -1;
}

struct Literal {
  int at;        // offset in the source
  QString text;  // as written between the quotes
};

std::vector<Literal> literalsIn(const QString& s, int from, int to) {
  std::vector<Literal> out;
  for (int i = from; i < to; ++i) {
    if (s[i] == '\'') {
      for (++i; i < to && s[i] != '\''; i += s[i] == '\\' ? 2 : 1) {
      }
    } else if (s[i] == '"') {
      int j = i + 1;
      while (j < to && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      out.push_back({i, s.mid(i + 1, j - i - 1)});
      i = j;
    }
  }
  return out;
}

int lineOf(const QString& s, int at) { return s.leftRef(at).count(QLatin1Char('\n')) + 1; }

struct Call {
  int open;   // its opening parenthesis
  int close;  // its closing parenthesis
};

// Calls of a name matched by `pattern` (ending at the opening parenthesis).
std::vector<Call> callsOf(const QString& s, const QRegularExpression& pattern) {
  std::vector<Call> out;
  auto it = pattern.globalMatch(s);
  while (it.hasNext()) {
    const int open = it.next().capturedEnd() - 1;
    const int close = closing(s, open);
    if (close > open) out.push_back({open, close});
  }
  return out;
}

// A file dialog's filter ("name(*.a *.b);;name(*.c)"): patterns, not words.
bool isFileFilter(const QString& text) {
  static const QRegularExpression filter(QStringLiteral("^[^()]*\\([^()]*\\)(;;[^()]*\\([^()]*\\))*$"));
  return filter.match(text).hasMatch() && text.contains(QLatin1Char('*'));
}

const QRegularExpression& promptsCall() {
  static const QRegularExpression re(QStringLiteral("\\bprompts\\(\\)\\s*\\.\\s*\\w+\\s*\\("));
  return re;
}

// Functions of one source that hand a QString parameter on to prompts():
// what they are given is shown as well.
std::set<QString> promptWrappers(const QString& s) {
  std::set<QString> names;
  static const QRegularExpression definition(
      QStringLiteral("\\b(\\w+)\\s*\\(([^()]*)\\)\\s*(?:const\\s*)?(?:override\\s*)?\\{"));
  static const QRegularExpression parameter(QStringLiteral("const\\s+QString\\s*&\\s*(\\w+)"));
  auto it = definition.globalMatch(s);
  while (it.hasNext()) {
    const auto m = it.next();
    auto params = parameter.globalMatch(m.captured(2));
    std::vector<QString> texts;
    while (params.hasNext()) texts.push_back(params.next().captured(1));
    if (texts.empty()) continue;
    // The body, to its closing brace.
    int depth = 0, end = m.capturedEnd() - 1;
    for (; end < s.size(); ++end) {
      if (s[end] == '{') ++depth;
      else if (s[end] == '}' && --depth == 0) break;
    }
    const QString body = s.mid(m.capturedEnd(), end - m.capturedEnd());
    for (const Call& c : callsOf(body, promptsCall())) {
      const QString args = body.mid(c.open, c.close - c.open);
      for (const QString& t : texts)
        if (args.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(t)))) names.insert(m.captured(1));
    }
  }
  return names;
}

struct Finding {
  QString where;
  QString text;
};

std::string describe(const std::vector<Finding>& findings) {
  QString out;
  for (const Finding& f : findings) out += QStringLiteral("\n  %1: \"%2\"").arg(f.where, f.text);
  return out.toStdString();
}

// The shipped language files, read through the board's own lookup.
class BoardTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    resetLanguageTable();
    ASSERT_TRUE(dir_.isValid());
    for (const QString& name : QDir(QStringLiteral(ZEV_LANGUAGE_DIR)).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(QStringLiteral(ZEV_LANGUAGE_DIR "/") + name, dir_.filePath(name)));
    loadLanguage(dir_.path());
    ASSERT_TRUE(languageList().contains(QStringLiteral("English")));
    ASSERT_TRUE(languageList().contains(ZEV_CHINESE_LANGUAGE));
    sources_ = boardSources();
    ASSERT_GT(sources_.size(), 100u) << "the board's sources are not at " << ZEV_BOARD_SOURCE_DIR;
  }
  void TearDown() override { resetLanguageTable(); }

  // The ids' texts in `language`, empty where the file has none.
  template <typename Ids>
  static std::map<int, QString> textsIn(const QString& language, const Ids& ids) {
    setLanguage(language);
    EXPECT_EQ(currentLanguage(), language);
    std::map<int, QString> texts;
    const QString none = QStringLiteral("\x01");
    for (const auto& entry : ids) {
      const QString text = translateText(entry.first, none);
      texts[entry.first] = text == none ? QString() : text;
    }
    return texts;
  }

  QTemporaryDir dir_;
  std::vector<Source> sources_;
};

// Spans of a shown call's text (offsets into `args`) that are in every
// language: looked up, marked fixed, or a call given an English and a
// Chinese text to choose from.
std::vector<Call> spansInEveryLanguage(const QString& args) {
  static const QRegularExpression covered(QStringLiteral("\\b(translateText|fixedText)\\s*\\("));
  static const QRegularExpression anyCall(QStringLiteral("\\b\\w+\\s*\\("));
  std::vector<Call> spans = callsOf(args, covered);
  for (const Call& c : callsOf(args, anyCall)) {
    bool english = false, chinese = false;
    for (const Literal& l : literalsIn(args, c.open + 1, c.close)) {
      if (hasHan(l.text)) chinese = true;
      else if (l.text.contains(QRegularExpression(QStringLiteral("\\p{L}")))) english = true;
    }
    if (english && chinese) spans.push_back(c);
  }
  return spans;
}

// Every literal handed to a message, a file dialog or a question (directly or
// through a function of the same source that passes it on), or set as a
// widget's text, title or tip, and every tr(): it goes through translateText,
// is marked fixed, comes with its Chinese beside it, or is no text (a file
// filter, a resource path, no letters).
TEST_F(BoardTexts, EveryShownTextIsLookedUpOrMarkedFixed) {
  static const QRegularExpression trCall(QStringLiteral("(?<![\\w.>:])tr\\s*\\("));
  static const QRegularExpression setter(QStringLiteral(
      "(?:\\.|->)\\s*(?:setText|setToolTip|setWindowTitle|setPlaceholderText|setTitle|setStatusTip|setWhatsThis|"
      "addItem|addItems|showMessage|setLabelText)\\s*\\("));
  static const QRegularExpression letter(QStringLiteral("\\p{L}"));
  std::vector<Finding> untranslated, trTexts;
  int calls = 0;
  for (const Source& src : sources_) {
    const QString& s = src.code;
    std::vector<Call> shown = callsOf(s, promptsCall());
    for (const QString& wrapper : promptWrappers(s)) {
      const QRegularExpression call(QStringLiteral("(?<![\\w.>])%1\\s*\\(").arg(wrapper));
      for (const Call& c : callsOf(s, call)) shown.push_back(c);
    }
    for (const Call& c : callsOf(s, setter)) shown.push_back(c);
    for (const Call& c : shown) {
      ++calls;
      const std::vector<Call> fine = spansInEveryLanguage(s.mid(c.open, c.close - c.open + 1));
      for (const Literal& l : literalsIn(s, c.open, c.close)) {
        const int at = l.at - c.open;
        const bool inFine = std::any_of(fine.begin(), fine.end(), [at](const Call& f) { return at > f.open && at < f.close; });
        if (inFine || isFileFilter(l.text) || !l.text.contains(letter) || l.text.startsWith(QLatin1Char(':'))) continue;
        untranslated.push_back({QStringLiteral("%1:%2").arg(src.path).arg(lineOf(s, l.at)), l.text});
      }
    }
    // No translator is installed: a tr() text shows as written.
    for (const Call& c : callsOf(s, trCall)) {
      const auto lits = literalsIn(s, c.open, c.close);
      trTexts.push_back({QStringLiteral("%1:%2").arg(src.path).arg(lineOf(s, c.open)),
                         lits.empty() ? s.mid(c.open, c.close - c.open + 1) : lits.front().text});
    }
  }
  EXPECT_GT(calls, 40) << "the search for shown texts found too little to trust";
  EXPECT_TRUE(untranslated.empty()) << "texts shown in one language only:" << describe(untranslated);
  EXPECT_TRUE(trTexts.empty()) << "tr() texts, which nothing translates:" << describe(trTexts);
}

// Every text id the board looks up with a written default has its text in
// both shipped languages: Chinese in the Chinese file, none in the English one.
TEST_F(BoardTexts, EveryLookedUpIdHasItsTextInBothLanguages) {
  static const QRegularExpression lookup(QStringLiteral("\\btranslateText\\s*\\(\\s*(\\d+)\\s*,"));
  std::map<int, Finding> ids;
  for (const Source& src : sources_) {
    auto it = lookup.globalMatch(src.code);
    while (it.hasNext()) {
      const auto m = it.next();
      const int close = closing(src.code, m.capturedStart() + m.captured(0).indexOf('('));
      const auto lits = literalsIn(src.code, m.capturedEnd(), close);
      if (lits.empty()) continue;
      ids.emplace(m.captured(1).toInt(),
                  Finding{QStringLiteral("%1:%2").arg(src.path).arg(lineOf(src.code, m.capturedStart())), lits.front().text});
    }
  }
  EXPECT_GT(ids.size(), 60u) << "the search for looked-up ids found too little to trust";
  const auto englishTexts = textsIn(QStringLiteral("English"), ids);
  const auto chineseTexts = textsIn(ZEV_CHINESE_LANGUAGE, ids);
  std::vector<Finding> noEnglish, noChinese;
  for (const auto& [id, where] : ids) {
    const QString& english = englishTexts.at(id);
    const QString& chinese = chineseTexts.at(id);
    const Finding f{QStringLiteral("%1 (id %2)").arg(where.where).arg(id), where.text};
    if (english.isEmpty() || hasHan(english)) noEnglish.push_back(f);
    if (!hasHan(chinese)) noChinese.push_back(f);
  }
  EXPECT_TRUE(noEnglish.empty()) << "ids without an English text:" << describe(noEnglish);
  EXPECT_TRUE(noChinese.empty()) << "ids without a Chinese text:" << describe(noChinese);
}

}  // namespace
