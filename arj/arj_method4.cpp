// Method 4 of ARJ: LZ77 with unary-prefixed lengths and distances, no Huffman
// tables and no end code. Every code is read afresh from the MSB-first bit
// input; output goes through the 32 KiB window, whose end test decides when
// the entry is complete. Never returns; all failures leave through the
// AbortPoint.
//
// Format notes:
//   length code:   n one-bits ended by a zero (no zero after the seventh one);
//                  n = 0: a literal byte in 8 bits; otherwise n more bits x,
//                  length 2^n + 1 + x (3..256).
//   distance code: k one-bits ended by a zero (no zero after the fourth one),
//                  then 9 + k bits y, distance 512 * (2^k - 1) + y + 1
//                  (1..15872; 1 is the byte just written).
#include "arj/arj.h"
#include "kit/kit.h"

namespace {

constexpr int kMaxLengthPrefix = 7;
constexpr int kMaxDistancePrefix = 4;
constexpr int kDistanceBaseBits = 9;

// Counts leading one-bits, at most `limit`, and consumes them together with
// the terminating zero (no zero is consumed after `limit` ones). Looking
// ahead is safe at the end of the data: padded bits read as 0, and consuming
// any of them leaves as damaged, exactly as reading them one by one would.
inline int ReadUnaryPrefix(int limit) {
  const uint32_t bits = PeekBits(limit);
  int ones = 0;
  while (ones < limit && (bits & (1u << (limit - 1 - ones))) != 0) ++ones;
  SkipBits(ones < limit ? ones + 1 : limit);
  return ones;
}

}  // namespace

void DecodeArjMethod4(const ArjHeader& header) {
  WindowBegin(header.uncompressedSize, true);
  for (;;) {
    const int n = ReadUnaryPrefix(kMaxLengthPrefix);
    if (n == 0) {
      WindowPutByte(static_cast<unsigned char>(GetBits(8)));
      continue;
    }
    const int32_t length = (1 << n) + 1 + static_cast<int32_t>(GetBits(n));
    const int k = ReadUnaryPrefix(kMaxDistancePrefix);
    const int32_t distance =
        512 * ((1 << k) - 1) + static_cast<int32_t>(GetBits(kDistanceBaseBits + k)) + 1;
    WindowCopyMatch(distance, length);
  }
}
