// The variant's running checksum: check values, empty data, and that pieces
// fold like the whole (the window feeds it one flush at a time).
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/unit/kit/kit_scene.h"

namespace {

using kittest::Bytes;

// The definition, one byte at a time, bit by bit: the reflected polynomial
// of this variant's checksum.
uint32_t BitwiseStep(uint32_t crc, unsigned char byte) {
  const uint32_t polynomial = kChecksumIsCrc16 ? 0xA001u : 0xEDB88320u;
  crc ^= byte;
  for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ polynomial : crc >> 1;
  return crc;
}

uint32_t ChecksumOf(const Bytes& data) {
  ChecksumReset();
  ChecksumUpdate(data.data(), static_cast<int32_t>(data.size()));
  return ChecksumValue();
}

TEST(Checksum, CheckValuesOfThisVariant) {
  ChecksumInit();
  const Bytes abc = {'a', 'b', 'c'};
  const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  if constexpr (kChecksumIsCrc16) {
    EXPECT_EQ(ChecksumOf(abc), 0x9738u);
    EXPECT_EQ(ChecksumOf(digits), 0xBB3Du);  // the ARC/LHA check value
  } else {
    EXPECT_EQ(ChecksumOf(abc), 0x352441C2u);
    EXPECT_EQ(ChecksumOf(digits), 0xCBF43926u);
  }
  EXPECT_EQ(ChecksumOf({}), 0u);
}

TEST(Checksum, PiecesFoldLikeTheWhole) {
  ChecksumInit();
  kittest::Random random(7);
  Bytes data(65536 + 1234);
  for (auto& b : data) b = static_cast<unsigned char>(random.Next());
  const uint32_t whole = ChecksumOf(data);
  ChecksumReset();
  ChecksumUpdate(data.data(), 65536);
  ChecksumUpdate(data.data() + 65536, 0);  // an empty piece changes nothing
  ChecksumUpdate(data.data() + 65536, 1234);
  EXPECT_EQ(ChecksumValue(), whole);
  if constexpr (!kChecksumIsCrc16) {
    EXPECT_EQ(whole, fixtures::Crc32(data.data(), data.size()));
  }
}

// The update takes several bytes per step; every length, start alignment and
// split into two pieces must give what the plain bit-by-bit definition gives.
TEST(Checksum, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
  ChecksumInit();
  kittest::Random random(11);
  Bytes data(80);
  for (auto& b : data) b = static_cast<unsigned char>(random.Next());
  const uint32_t start = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;
  for (int offset = 0; offset < 8; ++offset) {
    for (int n = 0; n + offset <= 80; ++n) {
      uint32_t expected = start;
      for (int i = 0; i < n; ++i) expected = BitwiseStep(expected, data[offset + i]);
      if constexpr (!kChecksumIsCrc16) expected = ~expected;
      const int split = n / 3;
      ChecksumReset();
      ChecksumUpdate(data.data() + offset, split);
      ChecksumUpdate(data.data() + offset + split, n - split);
      ASSERT_EQ(ChecksumValue(), expected) << "offset " << offset << ", length " << n;
    }
  }
}

// Long updates take a different path (blocks of 16 bytes, four side by
// side, where the processor allows): lengths across those block counts, with
// the start value of a running checksum, must still match the definition.
TEST(Checksum, LongUpdatesMatchTheBitwiseDefinition) {
  ChecksumInit();
  kittest::Random random(13);
  Bytes data(1100);
  for (auto& b : data) b = static_cast<unsigned char>(random.Next());
  const uint32_t start = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;
  for (int offset : {0, 3}) {
    uint32_t expected = start;  // running, over data[offset, offset + n)
    for (int n = 0; n + offset <= 1100; ++n) {
      if (n > 0) expected = BitwiseStep(expected, data[offset + n - 1]);
      const uint32_t want = kChecksumIsCrc16 ? expected : ~expected;
      const int head = n % 7;  // a short piece first: the long one starts mid-checksum
      ChecksumReset();
      ChecksumUpdate(data.data() + offset, head);
      ChecksumUpdate(data.data() + offset + head, n - head);
      ASSERT_EQ(ChecksumValue(), want) << "offset " << offset << ", length " << n;
    }
  }
}

TEST(Checksum, Crc32OfIsTheZipCrc) {
  ChecksumInit();
  const Bytes data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32Of(data.data(), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of(data.data(), 0), 0u);
}

}  // namespace
