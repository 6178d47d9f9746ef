// The espeak-ng voice into WAV files, its failures and its shutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "platform/speech/speech.h"
#include "testing/support/installed.h"

namespace platform::speech {
namespace {

// Asks the shell's "command -v"; system returns 0 when the name is found.
bool haveProgram(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// sox's "RMS amplitude" and length of a WAV file; -1 when sox cannot read it.
struct WavStat {
  double rms = -1;
  double seconds = -1;
};

// Standard error is merged in so the stat lines are read whichever stream carries them. Each line
// is tried against both formats, and sscanf leaves a field unchanged when the line does not match.
WavStat soxStat(const std::string& path) {
  WavStat out;
  const std::string cmd = "sox '" + path + "' -n stat 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    // A space in the format matches any run of whitespace, so column alignment does not matter.
    std::sscanf(line, "RMS     amplitude: %lf", &out.rms);
    std::sscanf(line, "Length (seconds): %lf", &out.seconds);
  }
  pclose(p);
  return out;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/speech_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Removes the directory with its contents.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EspeakIntoWav : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both programs must be installed for these tests; the message names them.
    NORVASH_NEEDS_INSTALLED(haveProgram("espeak-ng") && haveProgram("sox"), "espeak-ng or sox");
  }
  std::unique_ptr<Voice> open() {
    EspeakOptions o;
    // A fixed voice means no voice listing is spawned and the output does not depend on the
    // locale.
    o.voice = "en";
    o.wavFolder = dir.path();
    std::string error;
    auto voice = OpenEspeakVoice(o, &error);
    EXPECT_TRUE(voice) << error;
    return voice;
  }
  std::string wav(int n) const {
    char name[32];
    // The same name pattern the voice writes, counted from 1.
    std::snprintf(name, sizeof name, "/utterance-%04d.wav", n);
    return dir.path() + name;
  }
  TempDir dir;
};

TEST_F(EspeakIntoWav, TwoQuickTextsAreBothSpokenInOrder) {
  auto voice = open();
  ASSERT_TRUE(voice);
  ASSERT_TRUE(voice->Speak("one"));
  ASSERT_TRUE(voice->Speak("the second text is a good deal longer than the first"));
  ASSERT_TRUE(voice->WaitUntilIdle(30000));
  const WavStat first = soxStat(wav(1));
  const WavStat second = soxStat(wav(2));
  EXPECT_GT(first.rms, 0.001);
  EXPECT_GT(second.rms, 0.001);
  // More than twice the length shows the files belong to the right texts in queue order.
  EXPECT_GT(second.seconds, first.seconds * 2);
  EXPECT_FALSE(exists(wav(3)));
}

TEST_F(EspeakIntoWav, TextThatLooksLikeAnOptionIsSpokenNotObeyed) {
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  // Working in the temporary folder means a relative "x.wav" from an obeyed "-w" would land there;
  // the old working folder is checked too.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto voice = open();
  ASSERT_TRUE(voice);
  ASSERT_TRUE(voice->Speak("-w x.wav"));
  ASSERT_TRUE(voice->WaitUntilIdle(30000));
  EXPECT_EQ(chdir(old), 0);
  EXPECT_GT(soxStat(wav(1)).rms, 0.001);
  EXPECT_FALSE(exists(dir.path() + "/x.wav"));
  EXPECT_FALSE(exists(std::string(old) + "/x.wav"));
}

TEST(EspeakVoice, MissingProgramMakesNoVoice) {
  EspeakOptions o;
  o.program = "/nonexistent/espeak-ng";
  std::string error;
  // An absolute path that is missing fails with a message; a bare name not on PATH fails too, and
  // a null error pointer is accepted.
  EXPECT_FALSE(OpenEspeakVoice(o, &error));
  EXPECT_NE(error.find("not found"), std::string::npos);
  o.program = "no-such-speech-program-here";
  EXPECT_FALSE(OpenEspeakVoice(o, nullptr));
}

TEST(EspeakVoice, ProcessVoiceIsTriedOnceAndStaysSilentWhenMissing) {
  EspeakOptions o;
  o.program = "/nonexistent/espeak-ng";
  // Resetting with a missing program makes this test independent of earlier ProcessVoice calls.
  ResetProcessVoiceForTesting(o);
  EXPECT_FALSE(ProcessVoiceAttempted());
  EXPECT_EQ(ProcessVoice(), nullptr);
  EXPECT_TRUE(ProcessVoiceAttempted());
  // Even once a program would be there, creation is not tried again.
  EXPECT_EQ(ProcessVoice(), nullptr);
  FakeVoice fake;
  SetProcessVoiceForTesting(&fake);
  EXPECT_EQ(ProcessVoice(), &fake);
  SetProcessVoiceForTesting(nullptr);
  // Puts back the default options for later tests.
  ResetProcessVoiceForTesting(EspeakOptions());
}

TEST(EspeakVoice, FailedUtteranceSilencesLaterCalls) {
  EspeakOptions o;
  // /bin/false exits with a failure for every utterance, so the first text is accepted but its
  // utterance turns the voice off.
  o.program = "/bin/false";
  o.voice = "en";
  auto voice = OpenEspeakVoice(o, nullptr);
  ASSERT_TRUE(voice);
  EXPECT_TRUE(voice->Speak("first"));
  ASSERT_TRUE(voice->WaitUntilIdle(10000));
  EXPECT_FALSE(voice->Speak("second"));
}

TEST(EspeakVoice, ClosingEndsTheSpeakingProgram) {
  TempDir dir;
  const std::string script = dir.path() + "/slow-speaker";
  {
    std::ofstream f(script);
    // The script reads all of its input, then sleeps; exec makes sleep the child process itself,
    // so SIGTERM to the child's pid ends it.
    f << "#!/bin/sh\ncat >/dev/null\nexec sleep 60\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  EspeakOptions o;
  o.program = script;
  o.voice = "en";
  auto voice = OpenEspeakVoice(o, nullptr);
  ASSERT_TRUE(voice);
  ASSERT_TRUE(voice->Speak("a long text"));
  ASSERT_TRUE(voice->Speak("queued behind it"));
  // The first utterance is still sleeping, so idle is not reached within 300 ms.
  EXPECT_FALSE(voice->WaitUntilIdle(300));
  const auto start = std::chrono::steady_clock::now();
  voice.reset();
  // Destruction must neither wait out the 60-second sleep nor start the queued second text.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(EspeakVoice, VoiceForLocale) {
  const struct {
    const char* locale;
    const char* voice;
  } rows[] = {{"zh_CN.UTF-8", "cmn"}, {"zh_TW", "cmn"}, {"de_DE.UTF-8", "de"}, {"en_US", "en"},
              {"C", "en"},           {"POSIX", "en"}, {"", "en"},             {"fr", "fr"},
              {"C.UTF-8", "en"}};
  // The locale is streamed on failure to name the row.
  for (const auto& r : rows) EXPECT_EQ(VoiceForLocale(r.locale), r.voice) << r.locale;
}

}  // namespace
}  // namespace platform::speech
