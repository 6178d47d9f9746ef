// Text to speech. A voice speaks asynchronously: Speak queues the text and
// returns; texts are spoken one after the other in the order queued. A voice
// that failed once (its program missing, an utterance that failed) stays
// silent. No Qt.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::speech {

class Voice {
 public:
  virtual ~Voice() = default;
  // Queues UTF-8 text; false when the voice is off and nothing was queued.
  virtual bool Speak(const std::string& text) = 0;
  // Waits until everything queued has been spoken; false on time-out.
  virtual bool WaitUntilIdle(int timeoutMs) = 0;
};

struct EspeakOptions {
  // The speech program; a bare name is looked up on PATH when the voice is made.
  std::string program = "espeak-ng";
  // An espeak-ng voice name; empty: the voice of the user's locale.
  std::string voice;
  // espeak-ng's amplitude: 100 is its full normal level.
  int amplitude = 100;
  // Words per minute; 0: espeak-ng's normal rate.
  int rate = 0;
  // Not empty: each utterance goes into this folder as "utterance-NNNN.wav"
  // (numbered from 1 in queue order) instead of to the sound device.
  std::string wavFolder;
};

// A voice over the espeak-ng program: one worker thread takes the queue in
// order and runs the program once per utterance, the text on its standard
// input (never as an argument). Destroying the voice ends a speaking program
// and joins the worker. Null with *error set when the program is not found.
std::unique_ptr<Voice> OpenEspeakVoice(const EspeakOptions& options, std::string* error);

// The espeak-ng voice for a locale name such as "zh_CN.UTF-8" or "de_DE":
// Mandarin for Chinese, the language code otherwise, "en" for C and POSIX.
std::string VoiceForLocale(const std::string& locale);
// The user's locale from LC_ALL, LC_MESSAGES, LANG (first set).
std::string UserLocale();

// The voice of this process, made on the first call (espeak-ng at normal
// rate, amplitude 100, the user's locale); null when it could not be made,
// and then never tried again. Ended and joined at process exit.
Voice* ProcessVoice();
// Replaces the process voice (not owned; null: back to the made one) (tests).
void SetProcessVoiceForTesting(Voice* voice);
// Whether ProcessVoice has tried to make its voice (tests).
bool ProcessVoiceAttempted();
// Forgets the made voice so the next ProcessVoice makes it again (tests).
void ResetProcessVoiceForTesting(const EspeakOptions& options);

// Records the texts it is given; speaks nothing.
class FakeVoice final : public Voice {
 public:
  bool Speak(const std::string& text) override;
  bool WaitUntilIdle(int) override { return true; }
  std::vector<std::string> Texts() const;
  bool off = false;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

}  // namespace platform::speech
