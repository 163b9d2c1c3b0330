// Unreduce: methods 2 to 5 of ZIP (Reducing with factor 1 to 4). A byte-level
// probabilistic layer over per-byte follower sets, under a run layer that
// codes matches after the escape byte 0x90. Writes into the output window
// with the end check on; the window ends the entry. Failures leave with
// ResultDamaged.
//
// Format notes:
// - The follower sets are stored for the byte values 255 down to 0: a 6-bit
//   count N, then N bytes. With a non-empty set a 1 bit announces a plain
//   byte, a 0 bit an index of FollowerBits[N] bits into the set.
// - The follower layer works on the bytes it delivers, run codes included.
// - Run layer: 0x90 0x00 is a literal 0x90; otherwise the byte after 0x90
//   holds length (low 8-f bits) and the distance's high bits, an extra length
//   byte follows when the length part is all ones, then the distance's low
//   byte; the match is length + 3 bytes at distance + 1.
// - The last 8 KiB of the window are zeroed, so distances reaching before the
//   entry's first byte (up to 4,096) read zero bytes.
// - An index at or beyond N is not refused; it reads a slot of the set that
//   holds no defined value, never memory outside the set.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"

namespace {

constexpr int kSetSlots = 64;  // a 6-bit index reaches at most slot 63
constexpr int kDictionaryClear = 8192;
static_assert(kWindowSize >= kDictionaryClear, "the window holds the cleared dictionary");

// Index width for a set of N followers: 1 for N = 1 and 2, then the bits
// needed to write N - 1. Entry 0 is never used.
// clang-format off
constexpr uint8_t kFollowerBits[64] = {
    8, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
// clang-format on

struct FollowerSets {
  unsigned char count[256];
  unsigned char followers[256][kSetSlots];
};
FollowerSets g_followers;

}  // namespace

void Unreduce(int64_t uncompressedSize, int factor) {
  WindowBegin(uncompressedSize, true);
  std::memset(g_windowBuffer + kWindowSize - kDictionaryClear, 0, kDictionaryClear);

  FollowerSets& f = g_followers;
  for (int v = 255; v >= 0; --v) {
    const int n = static_cast<int>(ZipGetBits(6));
    f.count[v] = static_cast<unsigned char>(n);
    for (int i = 0; i < n; ++i) f.followers[v][i] = static_cast<unsigned char>(ZipGetBits(8));
  }

  const uint32_t lengthMask = 0xFFu >> factor;
  const uint32_t distanceMask = 0xFFu ^ lengthMask;
  uint32_t last = 0;
  int state = 0;
  int32_t length = 0;
  int32_t distance = 0;
  for (;;) {
    uint32_t b;
    const int n = f.count[last];
    if (n == 0 || ZipGetBits(1) != 0) {
      b = ZipGetBits(8);
    } else {
      b = f.followers[last][ZipGetBits(kFollowerBits[n])];
    }
    last = b;

    switch (state) {
      case 0:
        if (b == 0x90) {
          state = 1;
        } else {
          WindowPutByte(static_cast<unsigned char>(b));
        }
        break;
      case 1:
        if (b == 0) {
          WindowPutByte(0x90);
          state = 0;
        } else {
          length = static_cast<int32_t>(b & lengthMask);
          distance = static_cast<int32_t>((b & distanceMask) << factor) + 1;
          state = static_cast<uint32_t>(length) == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += static_cast<int32_t>(b);
        state = 3;
        break;
      default:
        distance += static_cast<int32_t>(b);
        WindowCopyMatch(distance, length + 3);
        state = 0;
        break;
    }
  }
}
