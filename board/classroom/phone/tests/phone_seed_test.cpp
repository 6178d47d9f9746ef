// The fuzz target's seeds, run as the target runs them: each still reaches
// what it was written for.
#include <gtest/gtest.h>

#include <QtCore/QFile>

#include "board/classroom/phone/fuzz/phone_run.h"

namespace {

// Reads a seed from the source tree and feeds its bytes to the same run function the fuzz target
// uses. If the file is missing, the expectation fails and an empty input is run.
phonefuzz::RunResult runSeed(const char* name) {
  QFile f(QStringLiteral(ZEV_SOURCE_DIR "/fuzz/seeds/phone_datagram/") + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  const QByteArray bytes = f.readAll();
  return phonefuzz::runPhoneDatagrams(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// Each count shows a seed reaching the behaviour it was written for: the number of datagrams
// heard, the pointer calls, the page commands, the pictures, and the datagrams taken from a second
// source during the grace period.
TEST(PhoneFuzzSeeds, EachReachesItsPath) {
  const phonefuzz::RunResult session = runSeed("remote_session");
  EXPECT_EQ(session.datagrams, 11);
  EXPECT_EQ(session.pointerCalls, 3) << "down, drag, up; the touch after the stop is ignored";
  EXPECT_EQ(session.pages, 2) << "the second address is not heard";

  const phonefuzz::RunResult photo = runSeed("photo_parts");
  EXPECT_EQ(photo.pictures, 2) << "the photo in parts and the whole video frame";

  const phonefuzz::RunResult pairing = runSeed("pairing_window");
  EXPECT_EQ(pairing.taken, 2) << "the second source's connect within the grace, and its touch";
  EXPECT_EQ(pairing.pointerCalls, 2) << "its press, and the release when the run ends";
}

}  // namespace
