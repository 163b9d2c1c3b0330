// The output window: flush boundaries, matches that cross a flush or reach
// back W bytes, the end of an entry (with and without the end check), the
// failures that arrive from below, and the stored copy.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/script.h"
#include "tests/unit/kit/kit_scene.h"

namespace {

using kittest::Bytes;
using kittest::kReturned;
using kittest::Scene;

constexpr int32_t W = kWindowSize;

uint32_t ChecksumOfBytes(const Bytes& data) {
  ChecksumReset();
  ChecksumUpdate(data.data(), static_cast<int32_t>(data.size()));
  return ChecksumValue();
}

// One LZ step for the window and for the reference expansion.
struct Step {
  int32_t distance;  // 0: literal
  int32_t value;     // literal byte or match length
};

// Random literals and matches (distances 1..W within what exists, lengths up
// to 300), producing exactly `size` bytes.
std::vector<Step> RandomSteps(int32_t size, uint32_t seed, Bytes* expected) {
  kittest::Random random(seed);
  std::vector<Step> steps;
  expected->clear();
  while (static_cast<int32_t>(expected->size()) < size) {
    const int32_t produced = static_cast<int32_t>(expected->size());
    const int32_t left = size - produced;
    if (produced == 0 || random.Below(3) == 0) {
      const int32_t c = static_cast<int32_t>(random.Below(256));
      steps.push_back({0, c});
      expected->push_back(static_cast<unsigned char>(c));
      continue;
    }
    int32_t distance;
    switch (random.Below(4)) {
      case 0:
        distance = 1 + static_cast<int32_t>(random.Below(4));
        break;  // overlapping
      case 1:
        distance = MinOf(W, produced);
        break;  // farthest
      default:
        distance =
            1 + static_cast<int32_t>(random.Below(static_cast<uint32_t>(MinOf(W, produced))));
    }
    distance = MinOf(distance, produced);
    const int32_t length = MinOf(left, 1 + static_cast<int32_t>(random.Below(300)));
    steps.push_back({distance, length});
    for (int32_t i = 0; i < length; ++i)
      expected->push_back((*expected)[expected->size() - distance]);
  }
  return steps;
}

void Play(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.distance == 0) {
      WindowPutByte(static_cast<unsigned char>(s.value));
    } else {
      WindowCopyMatch(s.distance, s.value);
    }
  }
}

TEST(OutputWindow, RandomLiteralsAndMatchesAcrossFlushes) {
  for (int32_t size : {1, W - 1, W, W + 1, 3 * W + 17}) {
    Bytes expected;
    const auto steps = RandomSteps(size, static_cast<uint32_t>(size), &expected);
    Scene scene;  // no compressed data: the end test accepts
    const int code = scene.Run([&] {
      BitInputBegin(0);
      WindowBegin(size, true);
      Play(steps);
    });
    EXPECT_EQ(code, kResultDone) << size;
    const uint32_t crc = ChecksumValue();
    const Bytes out = scene.Output();
    ASSERT_EQ(out.size(), expected.size());
    size_t firstDifference = 0;
    while (firstDifference < out.size() && out[firstDifference] == expected[firstDifference])
      ++firstDifference;
    EXPECT_EQ(firstDifference, out.size()) << size;
    EXPECT_EQ(crc, ChecksumOfBytes(expected)) << size;  // the checksum saw every flush
    EXPECT_EQ(ProgressDone(), size);
    EXPECT_EQ(script::PumpCount(), (size + W - 1) / W) << "one flush per window of output";
  }
}

// Matches are copied several bytes at a time; each distance from 1 to 24
// with each length from 1 to 40 (self-repeating or not, shorter and longer
// than a piece) must still give what a byte-by-byte copy gives, and must not
// touch the bytes behind its end: after one window of output those are the
// oldest bytes, which a match of distance W reads next.
TEST(OutputWindow, EveryShortDistanceAndLengthCopiesLikeBytes) {
  std::vector<Step> steps;
  Bytes expected;
  auto literal = [&](int32_t c) {
    steps.push_back({0, c});
    expected.push_back(static_cast<unsigned char>(c));
  };
  auto match = [&](int32_t distance, int32_t length) {
    steps.push_back({distance, length});
    for (int32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  for (int32_t i = 0; i < W; ++i) literal((i * 13 + 5) & 0xFF);
  for (int32_t distance = 1; distance <= 24; ++distance) {
    for (int32_t length = 1; length <= 40; ++length) {
      // Fresh bytes, so that every mistake shows.
      for (int32_t i = 0; i < 24; ++i)
        literal(static_cast<int32_t>((expected.size() * 7 + 3) & 0xFF));
      match(distance, length);
      match(W, 8);
    }
  }
  const int32_t size = static_cast<int32_t>(expected.size());
  Scene scene;
  const int code = scene.Run([&] {
    BitInputBegin(0);
    WindowBegin(size, true);
    Play(steps);
  });
  EXPECT_EQ(code, kResultDone);
  EXPECT_TRUE(scene.Output() == expected);
}

TEST(OutputWindow, WindowBytesFlushOnceAndOneMoreFlushesTwice) {
  for (int32_t size : {W, W + 1}) {
    Scene scene;
    const int code = scene.Run([&] {
      BitInputBegin(0);
      WindowBegin(size, true);
      for (int32_t i = 0; i < size; ++i) WindowPutByte(static_cast<unsigned char>(i * 7));
    });
    EXPECT_EQ(code, kResultDone);
    EXPECT_EQ(script::PumpCount(), size == W ? 1 : 2);
    EXPECT_EQ(static_cast<int32_t>(scene.Output().size()), size);
  }
}

TEST(OutputWindow, DistanceWReadsTheByteWrittenWBytesEarlier) {
  Bytes expected;
  for (int32_t i = 0; i < W; ++i) expected.push_back(static_cast<unsigned char>(i % 251));
  for (int i = 0; i < 3; ++i) expected.push_back(expected[static_cast<size_t>(i)]);
  Scene scene;
  const int code = scene.Run([&] {
    BitInputBegin(0);
    WindowBegin(W + 3, true);
    for (int32_t i = 0; i < W; ++i) WindowPutByte(expected[static_cast<size_t>(i)]);
    WindowCopyMatch(W, 3);  // the first three bytes again
  });
  EXPECT_EQ(code, kResultDone);
  EXPECT_TRUE(scene.Output() == expected);
}

TEST(OutputWindow, MatchPastTheEntryEndIsDamageAfterTheEarlierBytes) {
  for (int32_t size : {10, W + 10}) {
    Scene scene;
    const int code = scene.Run([&] {
      BitInputBegin(0);
      WindowBegin(size, true);
      for (int32_t i = 0; i < size - 2; ++i) WindowPutByte('x');
      WindowCopyMatch(1, 3);
    });
    EXPECT_EQ(code, kResultDamaged) << size;
    // The match's bytes up to the entry's end were flushed before the check.
    const Bytes out = scene.Output();
    EXPECT_EQ(out, Bytes(static_cast<size_t>(size), 'x')) << size;
  }
}

TEST(OutputWindow, LeftOverCompressedDataIsDamage) {
  struct Case {
    int32_t compressed;
    int expected;
  } cases[] = {{0, kResultDone}, {1, kResultDone}, {2, kResultDamaged}};
  for (int32_t size : {0, 5}) {
    for (const Case& c : cases) {
      Scene scene(Bytes(static_cast<size_t>(c.compressed), 0));
      EXPECT_EQ(scene.Run([&] {
        BitInputBegin(c.compressed);
        WindowBegin(size, true);  // size 0 runs the end test at once
        for (int32_t i = 0; i < size; ++i) WindowPutByte('y');
      }),
                c.expected)
          << size << " bytes out, " << c.compressed << " bytes in";
    }
  }
}

TEST(OutputWindow, WithoutEndCheckCompletionIsReportedAndMoreIsDamage) {
  Scene scene;
  bool beforeLast = true, afterLast = false;
  const int code = scene.Run([&] {
    WindowBegin(W + 1, false);
    for (int32_t i = 0; i < W; ++i) WindowPutByte('z');
    beforeLast = WindowComplete();
    WindowPutByte('z');
    afterLast = WindowComplete();
    WindowPutByte('z');
  });
  EXPECT_EQ(code, kResultDamaged);
  EXPECT_FALSE(beforeLast);
  EXPECT_TRUE(afterLast);
  EXPECT_EQ(static_cast<int32_t>(scene.Output().size()), W + 1);
}

TEST(OutputWindow, EmptyEntryWithoutEndCheckIsCompleteAtOnce) {
  Scene scene;
  bool complete = false;
  EXPECT_EQ(scene.Run([&] {
    WindowBegin(0, false);
    complete = WindowComplete();
  }),
            kReturned);
  EXPECT_TRUE(complete);
}

TEST(OutputWindow, ANegativeSizeFailsAtTheFirstByte) {
  Scene scene;
  EXPECT_EQ(scene.Run([&] {
    WindowBegin(-5, false);
    WindowPutByte('n');
  }),
            kResultDamaged);
}

TEST(OutputWindow, WriteFailureAndCancelArriveFromTheFlush) {
  {
    Scene scene;
    script::FailWriteAfter(100);
    EXPECT_EQ(scene.Run([&] {
      WindowBegin(W + 5, false);
      for (int32_t i = 0; i < W; ++i) WindowPutByte('w');
    }),
              kResultWriteFailed);
  }
  {
    Scene scene;
    script::CancelAtPump(1);
    script::QueueAnswer(kAnswerYes);
    EXPECT_EQ(scene.Run([&] {
      WindowBegin(2 * W, false);
      for (int32_t i = 0; i < 2 * W; ++i) WindowPutByte('c');
    }),
              kResultCancelled);
    EXPECT_EQ(g_cancelFlag, 1);
  }
}

TEST(CopyStored, CopiesInPiecesThroughTheWindowBuffer) {
  const int32_t size = 2 * kStoredPiece + 5;
  kittest::Random random(3);
  Bytes data(static_cast<size_t>(size) + 9);  // 9 bytes of the next header behind
  for (auto& b : data) b = static_cast<unsigned char>(random.Next());
  Scene scene(data);
  EXPECT_EQ(scene.Run([&] { CopyStored(size, size); }), kResultDone);
  const uint32_t crc = ChecksumValue();
  const Bytes out = scene.Output();
  const Bytes expected(data.begin(), data.begin() + size);
  EXPECT_EQ(out == expected, true);
  EXPECT_EQ(crc, ChecksumOfBytes(expected));
  EXPECT_EQ(script::PumpCount(), 3);
  EXPECT_EQ(ProgressDone(), size);
}

TEST(CopyStored, FailuresAndTheEmptyEntry) {
  struct Case {
    const char* what;
    int32_t fileBytes, compressed, uncompressed;
    int expected;
  } cases[] = {
      {"empty", 0, 0, 0, kResultDone},
      {"sizes differ", 10, 10, 9, kResultDamaged},
      {"data beyond the file", 100, 200, 200, kResultDamaged},
  };
  for (const Case& c : cases) {
    Scene scene(Bytes(static_cast<size_t>(c.fileBytes), 0x11));
    EXPECT_EQ(scene.Run([&] { CopyStored(c.compressed, c.uncompressed); }), c.expected) << c.what;
    if (c.expected == kResultDone) {
      EXPECT_EQ(ChecksumValue(), 0u) << c.what;
    }
    EXPECT_TRUE(scene.Output().empty()) << c.what;
  }
}

}  // namespace
