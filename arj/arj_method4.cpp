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
// happen: the bits an item needs are in the bit buffer or can be taken from
// the piece at hand, and the output stays short of the window's flush
// limit. Bit buffer, count and window position live in locals, so that
// storing an output byte does not force them to be reloaded; they go back
// to the shared state before anything else runs (the window's flush and end
// test read the bit input). Returns before an item that might need the
// general paths.
//
// The local bit buffer is kept left-aligned (the next bit is bit 63). It is
// topped up before every item, without asking whether it needs bits: that
// branch would follow the item lengths and be mispredicted; a refill of a
// full buffer takes no byte. A refill leaves 64 stream bits in the buffer
// (all of the eight bytes it loads) and an item takes at most 31 (a length
// code of 7 + 7 bits, a distance code of 4 + 13), so the literal test and
// the literal's byte are read before the refill, off its chain.
void DecodeRun() {
  static_assert(64 - (kMaxLengthPrefix + 7) - (kMaxDistancePrefix + kDistanceBaseBits + 4) >= 9,
                "after an item the top bits hold the next literal");
  BitInputState& in = g_bitInput;
  OutputWindowState& w = g_outputWindow;
  unsigned char* const window = g_windowBuffer;
  uint64_t bits;
  int32_t count, index, lastLoad, position, limit;

  auto load = [&] {
    count = in.count;
    bits = count != 0 ? in.buffer << (64 - count) : 0;
    index = in.index;
    lastLoad = in.fill - 8;  // a refill loads 8 bytes from index
    position = w.position;
    limit = w.flushLimit;
  };
  auto store = [&] {
    in.buffer = count != 0 ? bits >> (64 - count) : 0;
    in.count = count;
    in.index = index;
    w.position = position;
  };
  // Whole bytes while they fit into 63 bits (none when 56 or more are
  // there). Where the bytes sit, buffer or piece, changes nothing anyone can
  // see: the bits left in both together decide when the archive is read.
  auto refill = [&] {
    const unsigned char* p = in.input + index;
    const uint64_t next = static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
                          static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
                          static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
                          static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
    const int take = (63 - count) >> 3;  // 0..7
    bits |= next >> count;
    index += take;
    count += 8 * take;
  };
  auto reload = [&] {
    load();
    if (index > lastLoad) return false;
    refill();
    return true;
  };
  // n > 0 bits, taken.
  auto take = [&](int n) -> uint32_t {
    const uint32_t v = static_cast<uint32_t>(bits >> (64 - n));
    bits <<= n;
    count -= n;
    return v;
  };
  // Leading one-bits, at most limitOnes, consumed with their terminating
  // zero (none after limitOnes ones). The buffer holds more valid bits than
  // a prefix can have; the lowest bit set keeps 64 ones countable.
  auto prefix = [&](int limitOnes) -> int {
    const int ones = __builtin_clzll(~bits | 1u);
    if (ones >= limitOnes) {
      bits <<= limitOnes;
      count -= limitOnes;
      return limitOnes;
    }
    bits <<= ones + 1;
    count -= ones + 1;
    return ones;
  };

  if (!reload()) return;  // the state is as it was
  for (;;) {
    const uint64_t top = bits;
    if (index > lastLoad) break;
    refill();
    if ((top >> 63) == 0) {  // a zero, then a literal byte
      const unsigned char c = static_cast<unsigned char>(top >> 55);
      bits <<= 9;
      count -= 9;
      if (position + 1 < limit) {
        window[position++] = c;
        continue;
      }
      store();
      WindowPutByte(c);
      if (!reload()) return;
      continue;
    }
    const int n = prefix(kMaxLengthPrefix);  // 1..7
    const int32_t length = (1 << n) + 1 + static_cast<int32_t>(take(n));
    const int k = prefix(kMaxDistancePrefix);
    const int32_t distance = 512 * ((1 << k) - 1) + static_cast<int32_t>(take(kDistanceBaseBits + k)) + 1;
    if (length < limit - position && WindowCopyMatchWithin(window, position, distance, length)) {
      position += length;
      continue;
    }
    store();
    WindowCopyMatch(distance, length);
    if (!reload()) return;
  }
  store();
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
    WindowCopyMatch(distance, length);
  }
}
