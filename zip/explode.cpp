// Explode: method 6 of ZIP (Imploding). A sliding dictionary of 4 or 8 KiB
// whose literals (optionally), match lengths and upper distance bits are
// coded with Shannon-Fano trees stored at the start of the entry. Writes into
// the output window with the end check on; the window ends the entry. All
// failures leave with ResultDamaged.
//
// Format notes:
// - General-purpose flag bit 1 selects the 8 KiB dictionary (7 low distance
//   bits instead of 6); bit 2 adds the literal tree and raises the minimum
//   match from 2 to 3.
// - A tree is stored as a count byte (number of bytes - 1) and bytes of
//   (length - 1) in the low nibble and (repeat - 1) in the high nibble; the
//   lengths must cover exactly the tree's symbols, none is 0.
// - The stream carries each code bit-inverted against the canonical code of
//   the same lengths, so the tables are built complemented.
// - The last 8 KiB of the window are zeroed, so distances reaching before the
//   entry's first byte read zero bytes.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"

namespace {

constexpr int kDictionaryClear = 8192;
static_assert(kWindowSize >= kDictionaryClear, "the window holds the largest dictionary");

// Reads one stored tree of n symbols and builds its complemented table.
int32_t ReadShannonFanoTree(int n, int* rootWidth) {
  int32_t lengths[256];
  const int count = static_cast<int>(ZipGetBits(8)) + 1;
  int filled = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t length = static_cast<int32_t>(ZipGetBits(4)) + 1;
    const int repeat = static_cast<int>(ZipGetBits(4)) + 1;
    SFX_CHECK(filled + repeat <= n);
    for (int r = 0; r < repeat; ++r) lengths[filled++] = length;
  }
  SFX_CHECK(filled == n);
  return BuildDecodeTable(lengths, n, n, nullptr, nullptr, rootWidth, CodeCompleteness::Complete,
                          BitOrder::LsbFirst, CodeBits::Complemented);
}

// The shared bit input as ResolveEntry's bit source.
struct ZipBits {
  static uint32_t Peek(int n) { return ZipPeekBits(n); }
  static void Skip(int n) { ZipSkipBits(n); }
};

// One symbol of the tree at root (width bits). The trees are complete codes
// (the builder refuses others), so no entry is invalid; the resolver checks
// anyway, as everywhere.
inline uint32_t DecodeSymbol(int32_t root, int bits) {
  ZipBits in;
  return ResolveEntry(g_tablePool, g_tablePool[root + static_cast<int32_t>(ZipPeekBits(bits))], in)
      .value;
}

}  // namespace

void Explode(int64_t uncompressedSize, uint32_t flags) {
  WindowBegin(uncompressedSize, true);
  std::memset(g_windowBuffer + kWindowSize - kDictionaryClear, 0, kDictionaryClear);
  ResetTablePool();

  const bool bigDictionary = (flags & 2) != 0;
  const bool literalTree = (flags & 4) != 0;
  const int lowBits = bigDictionary ? 7 : 6;

  int32_t literals = 0;
  int literalWidth = 9;
  int32_t minimumMatch = 2;
  if (literalTree) {
    minimumMatch = 3;
    literals = ReadShannonFanoTree(256, &literalWidth);
  }
  int lengthWidth = 7;
  const int32_t lengthTree = ReadShannonFanoTree(64, &lengthWidth);
  int distanceWidth = 7;
  const int32_t distanceTree = ReadShannonFanoTree(64, &distanceWidth);

  for (;;) {
    if (ZipGetBits(1) != 0) {
      const uint32_t b = literalTree ? DecodeSymbol(literals, literalWidth) : ZipGetBits(8);
      WindowPutByte(static_cast<unsigned char>(b));
    } else {
      const int32_t low = static_cast<int32_t>(ZipGetBits(lowBits));
      const int32_t high = static_cast<int32_t>(DecodeSymbol(distanceTree, distanceWidth));
      const int32_t distance = (high << lowBits) + low + 1;
      int32_t length = static_cast<int32_t>(DecodeSymbol(lengthTree, lengthWidth));
      if (length == 63) length += static_cast<int32_t>(ZipGetBits(8));
      WindowCopyMatch(distance, length + minimumMatch);
    }
  }
}
