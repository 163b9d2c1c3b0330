// MSB-first bit input: exact bits across piece boundaries and the odd last
// piece, padding on look-ahead, and the three ways of running out.
#include <gtest/gtest.h>

#include "tests/unit/kit/kit_scene.h"

namespace {

using kittest::Bytes;
using kittest::kReturned;
using kittest::Scene;

TEST(BitInput, EmptyDataPadsLookAheadAndFailsReads) {
  Scene scene;
  uint32_t peek = 1, zero = 1;
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(0);
    peek = PeekBits(16);
    zero = GetBits(0);
    GetBits(1);
  }),
            kResultDamaged);
  EXPECT_EQ(peek, 0u);
  EXPECT_EQ(zero, 0u);
  // The exhaustion result is what a read past the end leaves with.
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(0);
    SetBitInputExhaustionResult(kResultDone);
    GetBits(1);
  }),
            kResultDone);
}

TEST(BitInput, OneByteThenASkipOverPaddedBits) {
  Scene scene({0xA5, 0xFF});  // the second byte is not part of the entry
  uint32_t nibble = 0, byte = 0, padded = 1;
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(1);
    nibble = PeekBits(4);
    byte = GetBits(8);
    padded = PeekBits(3);
    SkipBits(3);
  }),
            kResultDamaged);
  EXPECT_EQ(nibble, 0xAu);
  EXPECT_EQ(byte, 0xA5u);
  EXPECT_EQ(padded, 0u);
}

TEST(BitInput, LookAheadAtTheEndIsTheLastBitsFollowedByZeros) {
  Scene scene({0x12, 0x34, 0x56});
  uint32_t tail = 0, got = 0;
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(3);
    GetBits(16);
    GetBits(3);  // 5 bits of 0x56 = 0b01010110 left: 10110
    tail = PeekBits(16);
    got = GetBits(5);
  }),
            kReturned);
  EXPECT_EQ(tail, 0x16u << 11);
  EXPECT_EQ(got, 0x16u);
}

// Random field widths over more than two pieces with an odd last piece: every
// value equals the bits of the data in order, and the data ends exactly.
TEST(BitInput, FieldsMatchTheBytesAcrossPiecesAndAnOddLastPiece) {
  constexpr int32_t kPiece = kInputPiece;  // the size of one read of the archive
  for (int32_t size : {1, 2, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 7}) {
    kittest::Random random(static_cast<uint32_t>(size));
    Bytes data(static_cast<size_t>(size));
    for (auto& b : data) b = static_cast<unsigned char>(random.Next());
    Scene scene(data);
    int64_t bitPos = 0;
    int mismatches = 0;
    const int64_t total = int64_t{size} * 8;
    const int code = scene.Run([&] {
      BitInputBegin(size);
      while (bitPos < total) {
        const int n = static_cast<int>(MinOf(static_cast<int32_t>(random.Below(17)),
                                             static_cast<int32_t>(total - bitPos)));
        uint32_t expected = 0;
        for (int i = 0; i < n; ++i) {
          const int64_t p = bitPos + i;
          expected = (expected << 1) | ((data[static_cast<size_t>(p / 8)] >> (7 - p % 8)) & 1u);
        }
        const bool peekFirst = random.Below(2) == 0;
        uint32_t value;
        if (peekFirst) {
          value = PeekBits(n);
          SkipBits(n);
        } else {
          value = GetBits(n);
        }
        if (value != expected) ++mismatches;
        bitPos += n;
      }
      GetBits(1);
    });
    EXPECT_EQ(code, kResultDamaged) << size;
    EXPECT_EQ(mismatches, 0) << size;
    EXPECT_EQ(bitPos, total) << size;
  }
}

TEST(BitInput, ByteAlignedSixteenBitsAreBigEndian) {
  Scene scene({0xBE, 0xEF, 0x01});
  uint32_t value = 0;
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(3);
    value = GetBits(16);
  }),
            kReturned);
  EXPECT_EQ(value, 0xBEEFu);
}

TEST(BitInput, CompressedSizeBeyondTheFileIsDamage) {
  Scene scene(Bytes(100, 0x55));
  int reads = 0;
  EXPECT_EQ(scene.Run([&] {
    BitInputBegin(200);
    for (;;) {
      GetBits(8);
      ++reads;
    }
  }),
            kResultDamaged);
  EXPECT_EQ(reads, 0);  // the first piece (200 bytes) cannot be read
}

TEST(BitInput, EndTestAcceptsAtMostEightBitsLeft) {
  struct Case {
    int32_t size;
    int consumed;  // bits read before the end test
    int expected;
  } cases[] = {
      {0, 0, kResultDone},
      {1, 0, kResultDone},
      {1, 3, kResultDone},
      {2, 7, kResultDamaged},
      {2, 8, kResultDone},
      {3, 15, kResultDamaged},
      {9000, 9000 * 8 - 8, kResultDone},
      {9000, 9000 * 8 - 9, kResultDamaged},
  };
  for (const Case& c : cases) {
    Scene scene(Bytes(static_cast<size_t>(c.size), 0xC3));
    EXPECT_EQ(scene.Run([&] {
      BitInputBegin(c.size);
      for (int left = c.consumed; left > 0; left -= 16) GetBits(MinOf(left, 16));
      InputEndTest();
    }),
              c.expected)
        << c.size << " bytes, " << c.consumed << " bits consumed";
  }
}

}  // namespace
