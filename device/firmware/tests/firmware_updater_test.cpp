/*
 * Tests FirmwareUpdater against a scripted FakeLink. First a size is chosen from the version the
 * link reports. Verifying a file then sends exactly one announcement, and only after an accepted
 * announcement may that same, unchanged file be sent as block requests followed by one end
 * request. Each fixture test shares one link, one updater and one temporary folder; the link's log
 * is cleared between phases so each assertion sees the traffic of one call only. Refused or failed
 * steps must cause no traffic and leave progress below 100.
 */
#include "device/firmware/firmware_updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "device/firmware/tests/image_builder.h"

namespace device {
namespace {

using testing::FakeLink;
using testing::ImageSpec;
using testing::MakeImage;
using testing::PayloadOf;
using testing::TempDir;
using testing::WriteFile;

// Requests start with 0xFB 0xA0 followed by a sub-command byte. These tests treat 0x02 as a
// payload block and 0x03 as the end command.
bool IsRequest(const std::vector<uint8_t>& r, uint8_t sub) {
  return r[0] == 0xFB && r[1] == 0xA0 && r[2] == sub;
}

class FirmwareUpdaterTest : public ::testing::Test {
 protected:
  // Writes an image for `version` and selects the size from that version.
  std::string Prepare(int version, const ImageSpec& spec, const char* name = "image.bin") {
    // The version must be set before SelectImageSize, which reads it from the link's identity and
    // returns it.
    link.SetVersion(version);
    image = MakeImage(spec);
    payloadLength = spec.payloadLength;
    const std::string path = dir.File(name);
    WriteFile(path, image);
    EXPECT_EQ(updater.SelectImageSize(), version);
    return path;
  }
  // The payload as the block requests carry it, blocks in order.
  std::vector<uint8_t> RebuiltPayload() {
    std::vector<uint8_t> out;
    for (const auto& r : link.Requests())
      if (IsRequest(r, 0x02)) out.insert(out.end(), r.begin() + 8, r.end());
    return out;
  }
  size_t CountRequests(uint8_t sub) {
    size_t n = 0;
    // The bool adds 0 or 1.
    for (const auto& r : link.Requests()) n += IsRequest(r, sub);
    return n;
  }

  TempDir dir;
  FakeLink link;
  // The link is declared before the updater, so it is built first and outlives it.
  FirmwareUpdater updater{link};
  std::vector<uint8_t> image;
  size_t payloadLength = 0;
};

TEST_F(FirmwareUpdaterTest, RefusedImagesCauseNoTraffic) {
  struct Case {
    const char* name;
    bool select;
    int version;
    ImageSpec spec;
    int want;
  };
  // Builds a spec whose checksum is off by `delta` when delta is nonzero.
  auto spec = [](size_t file, size_t len, int delta) {
    ImageSpec s;
    s.fileSize = file;
    s.payloadLength = len;
    s.checksumDelta = delta;
    return s;
  };
  // Each image is refused for its own reason: no size selected yet, a size that does not fit the
  // version, a corrupted checksum, a payload length longer than the bytes after the header, or an
  // unknown version whose expected size the file does not have.
  const Case cases[] = {
      {"verified before any size selection", false, 0x1305, spec(0xD000, 100, 0), ERR_IMAGE_FORMAT},
      {"wrong size for the version", true, 0x1410, spec(0xD000, 100, 0), ERR_IMAGE_FORMAT},
      {"0x1606 size for 0x1507", true, 0x1507, spec(0x20000, 100, 0), ERR_IMAGE_FORMAT},
      {"bad checksum", true, 0x1305, spec(0xD000, 100, 1), ERR_IMAGE_FORMAT},
      {"length runs past the file", true, 0x1305, spec(0xD000, 0xD000 - 200, 0), ERR_IMAGE_FORMAT},
      {"unknown version wants 0x7FFF", true, 0x4242, spec(0x8000, 100, 0), ERR_IMAGE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new link and updater per case keep the log empty and stop one case's selection or
    // verification from carrying into the next.
    FakeLink fresh;
    FirmwareUpdater u(fresh);
    fresh.SetVersion(c.version);
    if (c.select) u.SelectImageSize();
    const std::string path = dir.File("refused.bin");
    WriteFile(path, MakeImage(c.spec));
    EXPECT_EQ(u.VerifyImage(path), c.want);
    EXPECT_TRUE(fresh.Requests().empty());
    // SendImage needs an earlier successful verification of this file, and none happened here.
    EXPECT_EQ(u.SendImage(path), ERR_IMAGE_FORMAT);  // nothing verified, nothing sent
    EXPECT_TRUE(fresh.Requests().empty());
  }
}

TEST_F(FirmwareUpdaterTest, UnopenableFilesGive60) {
  link.SetVersion(0x1305);
  updater.SelectImageSize();
  EXPECT_EQ(updater.VerifyImage(dir.File("missing.bin")), ERR_IMAGE_OPEN);
  // A directory path must fail to open the same way a missing file does.
  EXPECT_EQ(updater.VerifyImage(dir.Path()), ERR_IMAGE_OPEN);  // a folder
  const std::string fifo = dir.File("pipe.bin");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer would block an ordinary open. The check must refuse it without waiting.
  EXPECT_EQ(updater.VerifyImage(fifo), ERR_IMAGE_OPEN);  // and no hang waiting for a writer
  EXPECT_TRUE(link.Requests().empty());
}

TEST_F(FirmwareUpdaterTest, VerificationAnnouncesTheImage) {
  ImageSpec s;
  const std::string path = Prepare(0x1305, s);
  ASSERT_EQ(updater.VerifyImage(path), 0);
  const auto reqs = link.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  uint8_t want[kFirmwareReportSize];
  // The expected announcement is built from the image bytes, and the logged request must match it
  // byte for byte.
  BuildAnnounceRequest(image.data(), want);
  EXPECT_EQ(reqs[0], std::vector<uint8_t>(want, want + kFirmwareReportSize));
  EXPECT_EQ(link.Timeouts()[0], kAnnounceTimeoutMs);
}

TEST_F(FirmwareUpdaterTest, AnnouncementAnswers) {
  struct Case {
    const char* name;
    int code;
    uint8_t byte5;
    int want;
  };
  const Case cases[] = {
      {"accepted", 0, 1, 0},
      {"rejected", 0, 0, ERR_IMAGE_REJECTED},
      {"other answer", 0, 2, ERR_IMAGE_REJECTED},
      {"no reply", 39, 1, 39},
      {"busy", 37, 1, 37},
      {"no device", 40, 1, 40},
  };
  ImageSpec s;
  const std::string path = Prepare(0x1305, s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // On a nonzero code the reply is left untouched, and the code must come back unchanged from
    // VerifyImage. On success, only reply byte 5 equal to 1 means accepted; 0 and 2 are both
    // refused.
    link.SetResponder([&](const std::vector<uint8_t>&, uint8_t* reply) {
      if (c.code == 0) {
        std::memset(reply, 0, kFirmwareReportSize);
        reply[5] = c.byte5;
      }
      return c.code;
    });
    EXPECT_EQ(updater.VerifyImage(path), c.want);
    // The log is cleared so that only the send's traffic is checked. The responder stays
    // installed, so an accepted image's blocks also get code 0 and byte 5 equal to 1.
    link.ClearLog();
    // Only an accepted image may be sent.
    EXPECT_EQ(updater.SendImage(path), c.want == 0 ? 0 : ERR_IMAGE_FORMAT);
    if (c.want != 0) {
      EXPECT_TRUE(link.Requests().empty());
    }
  }
}

TEST_F(FirmwareUpdaterTest, SendCarriesThePayloadThenEnds) {
  ImageSpec s;
  s.fileSize = 0x10000;
  // 65275 is not a multiple of 56, so the last block is partly padding, and that padding must be
  // zeros.
  s.payloadLength = 0x10000 - 256 - 5;
  const std::string path = Prepare(0x1507, s);
  ASSERT_EQ(updater.VerifyImage(path), 0);
  link.ClearLog();
  ASSERT_EQ(updater.SendImage(path), 0);
  EXPECT_EQ(updater.Progress(), 100.0f);

  const auto reqs = link.Requests();
  const auto timeouts = link.Timeouts();
  const size_t blocks = BlockCount(payloadLength);
  // One request per block plus the end request. The announcement was cleared from the log before
  // the send.
  ASSERT_EQ(reqs.size(), blocks + 1);
  for (size_t i = 0; i < blocks; ++i) {
    EXPECT_TRUE(IsRequest(reqs[i], 0x02));
    EXPECT_EQ(timeouts[i], kBlockTimeoutMs);
  }
  EXPECT_TRUE(IsRequest(reqs.back(), 0x03));
  // The end request is 0xFB 0xA0 0x03 followed by zeros.
  EXPECT_EQ(reqs.back(), [] { std::vector<uint8_t> e(64, 0); e[0] = 0xFB; e[1] = 0xA0; e[2] = 0x03; return e; }());
  EXPECT_EQ(timeouts.back(), kEndTimeoutMs);

  std::vector<uint8_t> rebuilt = RebuiltPayload();
  ASSERT_GE(rebuilt.size(), payloadLength);
  EXPECT_EQ(std::vector<uint8_t>(rebuilt.begin(), rebuilt.begin() + payloadLength), PayloadOf(image, payloadLength));
  EXPECT_EQ(std::vector<uint8_t>(rebuilt.begin() + payloadLength, rebuilt.end()),
            std::vector<uint8_t>(rebuilt.size() - payloadLength, 0));
}

TEST_F(FirmwareUpdaterTest, SixHundredBlocksAreNumberedModulo256) {
  ImageSpec s;
  s.fileSize = 0xD800;
  // 600 blocks outnumber what one byte can count, so the block number in byte 5 wraps. Block 256
  // carries 0 and block 599 carries 87.
  s.payloadLength = 600 * 56;
  const std::string path = Prepare(0x1410, s);
  ASSERT_EQ(updater.VerifyImage(path), 0);
  link.ClearLog();
  ASSERT_EQ(updater.SendImage(path), 0);
  std::vector<int> numbers;
  for (const auto& r : link.Requests())
    if (IsRequest(r, 0x02)) numbers.push_back(r[5]);
  ASSERT_EQ(numbers.size(), 600u);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i % 256)) << i;
}

TEST_F(FirmwareUpdaterTest, ProgressFollowsTheBlocks) {
  ImageSpec s;
  // Ten blocks of 56 bytes each.
  s.payloadLength = 10 * 56;
  const std::string path = Prepare(0x1305, s);
  ASSERT_EQ(updater.VerifyImage(path), 0);
  std::vector<float> seen;  // progress when each block goes out
  // The responder runs inside SendImage, so it samples progress at the moment each block goes out.
  link.SetResponder([&](const std::vector<uint8_t>& r, uint8_t* reply) {
    if (IsRequest(r, 0x02)) seen.push_back(updater.Progress());
    return 0;
  });
  // A UI-like poller beside the worker.
  std::atomic<bool> done{false};
  // Progress is read from another thread during the send and must never go backwards.
  std::thread poller([&] {
    float last = 0;
    while (!done.load()) {
      float p = updater.Progress();
      EXPECT_GE(p, last);
      last = p;
      std::this_thread::yield();
    }
  });
  // Progress starts from zero so the first sample can be checked exactly.
  updater.SetProgress(0);
  EXPECT_EQ(updater.SendImage(path), 0);
  done = true;
  poller.join();
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen[0], 0.0f);
  // Progress lags the blocks by one. Blocks 0 and 1 both go out at 0, block 5 goes out at 40, and
  // only a completed send reaches 100.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], (i - 1) * 100.0f / 10) << i;
  EXPECT_EQ(updater.Progress(), 100.0f);
}

TEST_F(FirmwareUpdaterTest, FailureStopsTheSendBelow100) {
  struct Case {
    const char* name;
    size_t failingBlock;  // blocks = 20; 20 means the end command fails
    int code;
  };
  const Case cases[] = {
      {"first block, write failed", 0, 38},
      {"middle block, no reply", 7, 39},
      {"last block, no device", 19, 40},
      {"end command, no reply", 20, 39},
      {"middle block, busy", 3, 37},
  };
  ImageSpec s;
  // 1119 bytes fill 20 blocks, and the last is one byte short.
  s.payloadLength = 20 * 56 - 1;
  const std::string path = Prepare(0x1305, s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The default responder answers the verification, so the announcement is accepted and not
    // counted by the failing responder.
    link.SetResponder(nullptr);
    updater.SetProgress(0);
    ASSERT_EQ(updater.VerifyImage(path), 0);
    link.ClearLog();
    size_t sent = 0;
    // The counter covers every transaction after the clear, so index 20 is the end command.
    link.SetResponder([&](const std::vector<uint8_t>&, uint8_t*) { return sent++ == c.failingBlock ? c.code : 0; });
    EXPECT_EQ(updater.SendImage(path), c.code);
    EXPECT_LT(updater.Progress(), 100.0f);
    const size_t blocksSent = CountRequests(0x02);
    // The failing block itself is sent. For example, failing block 7 leaves 8 blocks in the log,
    // and a failing end command leaves all 20.
    EXPECT_EQ(blocksSent, std::min<size_t>(c.failingBlock + 1, 20));
    EXPECT_EQ(CountRequests(0x03), c.failingBlock == 20 ? 1u : 0u);
    if (c.failingBlock > 0 && c.failingBlock < 20) {
      // Same one-block lag as above: failing at block 7 leaves progress at 6 × 100 / 20 = 30.
      EXPECT_FLOAT_EQ(updater.Progress(), (c.failingBlock - 1) * 100.0f / 20);
    }
  }
}

TEST_F(FirmwareUpdaterTest, FileChangedAfterVerificationIsNotSent) {
  struct Case {
    const char* name;
    // The image arrives by value, so each change edits a copy and the fixture's bytes stay intact
    // for the next case.
    std::function<void(const std::string&, std::vector<uint8_t>)> change;
    int want;
  };
  const Case cases[] = {
      {"one payload byte changed",
       [](const std::string& p, std::vector<uint8_t> b) { b[300] ^= 1; WriteFile(p, b); }, ERR_IMAGE_FORMAT},
      {"header byte changed",
       [](const std::string& p, std::vector<uint8_t> b) { b[10] ^= 0x80; WriteFile(p, b); }, ERR_IMAGE_FORMAT},
      {"last byte changed",
       [](const std::string& p, std::vector<uint8_t> b) { b.back() ^= 1; WriteFile(p, b); }, ERR_IMAGE_FORMAT},
      {"truncated", [](const std::string& p, std::vector<uint8_t> b) { b.resize(b.size() / 2); WriteFile(p, b); },
       ERR_IMAGE_FORMAT},
      {"grown", [](const std::string& p, std::vector<uint8_t> b) { b.push_back(0); WriteFile(p, b); },
       ERR_IMAGE_FORMAT},
      {"removed", [](const std::string& p, std::vector<uint8_t>) { ::unlink(p.c_str()); }, ERR_IMAGE_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec s;
    // Prepare rewrites a fresh valid file on each pass, undoing the previous case's change.
    const std::string path = Prepare(0x1305, s);
    ASSERT_EQ(updater.VerifyImage(path), 0);
    c.change(path, image);
    link.ClearLog();
    EXPECT_EQ(updater.SendImage(path), c.want);
    // The change must be caught before any request is sent.
    EXPECT_TRUE(link.Requests().empty());
    EXPECT_LT(updater.Progress(), 100.0f);
  }
}

TEST_F(FirmwareUpdaterTest, AnotherFileOrANewSelectionNeedsANewVerification) {
  ImageSpec s;
  const std::string first = Prepare(0x1305, s, "first.bin");
  // A different seed gives different noise: a second valid image of the same size and version.
  s.seed = 2;
  WriteFile(dir.File("second.bin"), MakeImage(s));
  ASSERT_EQ(updater.VerifyImage(first), 0);
  link.ClearLog();
  // The verified state belongs to the first file only.
  EXPECT_EQ(updater.SendImage(dir.File("second.bin")), ERR_IMAGE_FORMAT);
  // Selecting a size again, even for the same version, withdraws the earlier verification.
  EXPECT_EQ(updater.SelectImageSize(), 0x1305);
  EXPECT_EQ(updater.SendImage(first), ERR_IMAGE_FORMAT);
  EXPECT_TRUE(link.Requests().empty());
  // A failed verification also withdraws the earlier one.
  ASSERT_EQ(updater.VerifyImage(first), 0);
  // A failed verification also withdraws the earlier success.
  EXPECT_EQ(updater.VerifyImage(dir.File("missing.bin")), ERR_IMAGE_OPEN);
  link.ClearLog();
  EXPECT_EQ(updater.SendImage(first), ERR_IMAGE_FORMAT);
  EXPECT_TRUE(link.Requests().empty());
}

TEST_F(FirmwareUpdaterTest, SelectionCopiesTheIdentity) {
  link.SetVersion(0x1606);
  EXPECT_EQ(updater.SelectImageSize(), 0x1606);
  // The identity is copied from the link at selection time.
  EXPECT_EQ(updater.Identity().versionNumber, 0x1606);
  EXPECT_EQ(updater.Identity().productId, 0xFFFF);
  // Version 0x1606 expects a 0x20000 image with a three-byte length field.
  EXPECT_EQ(updater.Sizes().expectedSize, 0x20000);
  EXPECT_TRUE(updater.Sizes().threeByteLength);
}

TEST_F(FirmwareUpdaterTest, ProbeIsFbA000With1000Ms) {
  // The default responder answers the probe as success.
  EXPECT_EQ(updater.ProbeBootloader(), 0);
  ASSERT_EQ(link.Requests().size(), 1u);
  std::vector<uint8_t> want(64, 0);
  want[0] = 0xFB;
  want[1] = 0xA0;
  EXPECT_EQ(link.Requests()[0], want);
  EXPECT_EQ(link.Timeouts()[0], kProbeTimeoutMs);
}

TEST(FirmwareUpdaterEarlier, SelectsTheBootloaderBeforeEachStep) {
  TempDir dir;
  FakeLink link;
  // The Earlier revision selects the bootloader once on construction, and once more in each
  // VerifyImage and SendImage call.
  FirmwareUpdater updater(link, FirmwareRevision::Earlier);
  EXPECT_EQ(link.BootloaderSelections(), 1);
  link.SetVersion(0x1305);
  updater.SelectImageSize();
  ImageSpec s;
  WriteFile(dir.File("a.bin"), MakeImage(s));
  // VerifyImage resets progress under this revision: 42 goes back to 0.
  updater.SetProgress(42);
  ASSERT_EQ(updater.VerifyImage(dir.File("a.bin")), 0);
  EXPECT_EQ(link.BootloaderSelections(), 2);
  EXPECT_EQ(updater.Progress(), 0.0f);
  ASSERT_EQ(updater.SendImage(dir.File("a.bin")), 0);
  EXPECT_EQ(link.BootloaderSelections(), 3);
}

TEST(FirmwareUpdaterEarlier, AnySizeForVersion0x1503UpToTheLargestImage) {
  struct Case {
    size_t size;
    int want;
  };
  const Case cases[] = {
      {0x9000, 0}, {0x10000, 0}, {0x7FFF, 0}, {0x10001, ERR_IMAGE_FORMAT}, {0x20000, ERR_IMAGE_FORMAT},
      {0xE0001, ERR_IMAGE_FORMAT}, {100, ERR_IMAGE_FORMAT},  // shorter than the header
  };
  TempDir dir;
  FakeLink link;
  FirmwareUpdater updater(link, FirmwareRevision::Earlier);
  link.SetVersion(0x1503);
  updater.SelectImageSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ImageSpec s;
    s.fileSize = c.size;
    // A 40-byte payload fits every size except the 100-byte file, which gets length 0.
    s.payloadLength = c.size > 300 ? 40 : 0;
    WriteFile(dir.File("x.bin"), MakeImage(s));
    link.ClearLog();
    EXPECT_EQ(updater.VerifyImage(dir.File("x.bin")), c.want);
    // An accepted image sends exactly its announcement, and a refused one sends nothing.
    EXPECT_EQ(link.Requests().size(), c.want == 0 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace device
