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
// happen: the bits a part of an item needs (16 for a literal or a length,
// 17 for a distance) are in the bit buffer or can be taken from the piece at
// hand, and the output stays short of the window's flush limit. Bit
// buffer, count and window position live in locals, so that storing an
// output byte does not force them to be reloaded; they go back to the
// shared state before anything else runs (the window's flush and end test
// read the bit input). Returns before an item that might need the general
// paths.
void DecodeRun() {
  constexpr int kMostBitsPerLength = 16;    // a literal (9) or a length code (7 + 7)
  constexpr int kMostBitsPerDistance = 17;  // a distance code (4 + 13)
  BitInputState& in = g_bitInput;
  OutputWindowState& w = g_outputWindow;
  unsigned char* const window = g_windowBuffer;
  uint64_t buffer = in.buffer;
  int32_t count = in.count;
  int32_t index = in.index;
  int32_t fill = in.fill;
  int32_t position = w.position;
  int32_t limit = w.flushLimit;

  auto get = [&](int n) -> uint32_t {
    count -= n;
    return static_cast<uint32_t>(buffer >> count) & ((1u << n) - 1u);
  };
  // Leading one-bits, at most limitOnes, consumed with their terminating
  // zero. The bits below the valid ones become zeros in the shift and ones
  // after the inversion, so the count never runs past the valid bits.
  auto prefix = [&](int limitOnes) -> int {
    const uint64_t top = buffer << (64 - count);  // the next bit at bit 63
    int ones = __builtin_clzll(~top);
    if (ones >= limitOnes) {
      count -= limitOnes;
      return limitOnes;
    }
    count -= ones + 1;
    return ones;
  };
  auto store = [&] {
    in.buffer = buffer;
    in.count = count;
    in.index = index;
    w.position = position;
  };
  auto load = [&] {
    buffer = in.buffer;
    count = in.count;
    index = in.index;
    fill = in.fill;
    position = w.position;
    limit = w.flushLimit;
  };
  auto refill = [&] { TopUpBitBuffer64(in.input, &buffer, &count, &index); };

  // The buffer is topped up only when the next part of an item may need
  // more than it holds.
  for (;;) {
    if (count < kMostBitsPerLength) {
      if (fill - index < 8) break;
      refill();
    }
    const uint64_t top = buffer << (64 - count);  // the next bit at bit 63
    if ((top >> 63) == 0) {  // a zero, then a literal byte
      const unsigned char c = static_cast<unsigned char>(top >> 55);
      count -= 9;
      if (position + 1 < limit) {
        window[position++] = c;
        continue;
      }
      store();
      WindowPutByte(c);
      load();
      continue;
    }
    const int n = prefix(kMaxLengthPrefix);  // 1..7
    const int32_t length = (1 << n) + 1 + static_cast<int32_t>(get(n));
    if (count < kMostBitsPerDistance) {
      if (fill - index < 8) {
        // Near the end of the input piece: the distance through the general
        // paths, which refill the input and handle its end.
        store();
        const int k = ReadUnaryPrefix(kMaxDistancePrefix);
        const int32_t distance =
            512 * ((1 << k) - 1) + static_cast<int32_t>(GetBits(kDistanceBaseBits + k)) + 1;
        WindowCopyMatch(distance, length);
        load();
        continue;
      }
      refill();
    }
    const int k = prefix(kMaxDistancePrefix);
    const int32_t distance = 512 * ((1 << k) - 1) + static_cast<int32_t>(get(kDistanceBaseBits + k)) + 1;
    const int32_t from = (position - distance) & (kWindowSize - 1);
    if (length < limit - position && length <= kWindowSize - from) {
      WindowCopyAscending(window + position, window + from, length);
      position += length;
      continue;
    }
    store();
    WindowCopyMatch(distance, length);
    load();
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
