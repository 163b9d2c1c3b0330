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

// The loop of DecodeArjMethod4 for the stretches where nothing unusual can
// happen: the piece at hand still has the eight bytes a refill loads (then
// the buffer holds every bit an item can take), and the output stays short
// of the window's flush limit. Bit input and window position live in
// locals, so that storing an output byte does not force them to be
// reloaded; they go back to the shared state before anything else runs (the
// window's flush and end test read the bit input). Returns before an item
// that might need the general paths.
//
// The bit buffer is topped up before every item, without asking whether it
// needs bits: that branch would follow the item lengths and be
// mispredicted; a refill of a full buffer takes no byte. A refill leaves 64
// stream bits in the buffer and an item takes at most 31 (a length code of
// 7 + 7 bits, a distance code of 4 + 13), so the literal test and the
// literal's byte are read before the refill, off its chain.
void DecodeRun() {
  static_assert(64 - (kMaxLengthPrefix + 7) - (kMaxDistancePrefix + kDistanceBaseBits + 4) >= 9,
                "after an item the top bits hold the next literal");
  unsigned char* const window = g_windowBuffer;
  LocalBitInput in;
  int32_t position, limit;
  const MsbLoopHandOver handOver{in};
  // Leading one-bits, at most limitOnes, consumed with their terminating
  // zero (none after limitOnes ones). The buffer holds more valid bits than
  // a prefix can have; the lowest bit set keeps 64 ones countable.
  auto prefix = [&](int limitOnes) -> int {
    const int ones = __builtin_clzll(~in.bits | 1u);
    if (ones >= limitOnes) {
      in.Skip(limitOnes);
      return limitOnes;
    }
    in.Skip(ones + 1);
    return ones;
  };

  if (!ReloadLoopState(in, position, limit)) return;  // the state is as it was
  for (;;) {
    const uint64_t top = in.bits;
    if (!in.CanRefill()) break;
    in.Refill();
    if ((top >> 63) == 0) {  // a zero, then a literal byte
      const unsigned char c = static_cast<unsigned char>(top >> 55);
      in.Skip(9);
      if (!EmitLiteral(window, position, limit, c, handOver)) return;
      continue;
    }
    const int n = prefix(kMaxLengthPrefix);  // 1..7
    const int32_t length = (1 << n) + 1 + static_cast<int32_t>(in.Take(n));
    const int k = prefix(kMaxDistancePrefix);
    const int32_t distance =
        512 * ((1 << k) - 1) + static_cast<int32_t>(in.Take(kDistanceBaseBits + k)) + 1;
    if (!EmitMatch(window, position, limit, distance, length, handOver)) return;
  }
  StoreLoopState(in, position);
}

}  // namespace

void DecodeArjMethod4(const ArjHeader& header) {
  WindowBegin(header.uncompressedSize, true);
  for (;;) {
    DecodeRun();
    // One item through the general paths (they handle the end of the data,
    // flushes and the entry's end).
    const int n = ReadUnaryPrefix(kMaxLengthPrefix);
    if (n == 0) {
      WindowPutByte(static_cast<unsigned char>(GetBits(8)));
      continue;
    }
    const int32_t length = (1 << n) + 1 + static_cast<int32_t>(GetBits(n));
    const int k = ReadUnaryPrefix(kMaxDistancePrefix);
    const int32_t distance =
        512 * ((1 << k) - 1) + static_cast<int32_t>(GetBits(kDistanceBaseBits + k)) + 1;
    WindowCopyMatchSlow(distance, length);
  }
}
