// The block-wise static-Huffman LZ77 decoder of LHA "lh4" to "lh6" and ARJ
// methods 1 to 3. Each block sends its symbol count (16 bits), a code-length
// code, the literal/length code (coded with the code-length code) and the
// position code, then that many symbols. Literal/length symbols 0..255 are
// bytes, 256..509 matches of length c - 253; position symbol p is distance 1
// for p = 0, else 2^(p-1) + (p-1 further bits) + 1. Never returns: the window
// ends the entry (end check on); bad data leaves with kResultDamaged.
//
// Format notes:
// - A code sent with count 0 has one symbol, given in the next field; its
//   table yields that symbol without consuming bits. For the code-length and
//   position codes a value at or above the code's symbol count cannot come
//   from an encoder and is damage; a literal/length value of 510 or 511 is a
//   match of 257 or 258 bytes.
// - A block count of 0 is no block boundary: the count only goes negative
//   and the tables of the block stay in force for the rest of the entry.
#include "kit/kit.h"
#include "shell/shell.h"

namespace {

constexpr int kCodeLengthSymbols = 19;  // counted in 5 bits
constexpr int kCodeLengthCountWidth = 5;
constexpr int kCodeLengthSkipAfter = 3;   // after the third length: 2 bits of zero lengths
constexpr int kLiteralSymbols = 510;    // counted in 9 bits
constexpr int kLiteralCountWidth = 9;
constexpr int kSmallRootWidth = 7;
constexpr int kLiteralRootWidth = 9;
constexpr int kMaxPositionSymbols = 17;
constexpr int kMatchBias = 253;  // symbol c >= 256 is a match of c - 253 bytes
constexpr int kNoSkip = -1;

struct StaticHuffmanTables {
  int32_t codeLength, literal, position;  // pool indices of the root tables
  int codeLengthWidth, literalWidth, positionWidth;
};
StaticHuffmanTables g_tables;

// The one-symbol code: a single entry that yields v and consumes nothing.
int32_t SingleSymbolTable(uint32_t v, int* width) {
  if (g_tablePoolNext >= kTablePoolSize) LeaveAbortPoint(kResultDamaged);
  const int32_t at = g_tablePoolNext++;
  g_tablePool[at] = DecodeEntry{16, 0, v};
  *width = 0;
  return at;
}

// One symbol through the table at pool index `table` with root width `width`.
inline uint32_t DecodeSymbol(int32_t table, int width) {
  DecodeEntry e = g_tablePool[table + static_cast<int32_t>(PeekBits(width))];
  while (e.op > 16) {
    if (e.op == 99) LeaveAbortPoint(kResultDamaged);  // a code without a symbol
    SkipBits(e.bits);
    e = g_tablePool[static_cast<int32_t>(e.value) + static_cast<int32_t>(PeekBits(e.op - 16))];
  }
  SkipBits(e.bits);
  return e.value;
}

// Reads a code-length or position code (count in `countWidth` bits, at most
// `limit` symbols; 3-bit lengths, 7 extended by a run of 1 bits) and builds
// its table.
int32_t ReadSmallCode(int limit, int countWidth, int skipAfter, int* width) {
  const int n = static_cast<int>(GetBits(countWidth));
  if (n == 0) {
    const uint32_t v = GetBits(countWidth);
    if (v >= static_cast<uint32_t>(limit)) LeaveAbortPoint(kResultDamaged);
    return SingleSymbolTable(v, width);
  }
  if (n > limit) LeaveAbortPoint(kResultDamaged);
  // Zero-filled up front: symbols the stream does not send have length 0.
  int32_t lengths[kCodeLengthSymbols > kMaxPositionSymbols ? kCodeLengthSymbols : kMaxPositionSymbols] = {};
  int i = 0;
  while (i < n) {
    int32_t len = static_cast<int32_t>(GetBits(3));
    if (len == 7) {
      while (GetBits(1) == 1) {
        if (++len > 16) LeaveAbortPoint(kResultDamaged);
      }
    }
    lengths[i++] = len;
    if (i == skipAfter) {
      // Up to three zero lengths follow the third; i stays below 19.
      i += static_cast<int>(GetBits(2));  // already zero
    }
  }
  *width = kSmallRootWidth;
  return BuildDecodeTable(lengths, limit, limit, nullptr, nullptr, width, false, true, false);
}

// Reads the literal/length code, its lengths coded with the code-length
// code: symbols 0..2 are runs of zero lengths (1; 3..18; 20..531), symbol s
// above 2 is the length s - 2.
int32_t ReadLiteralCode(int* width) {
  const int n = static_cast<int>(GetBits(kLiteralCountWidth));
  if (n == 0) return SingleSymbolTable(GetBits(kLiteralCountWidth), width);
  if (n > kLiteralSymbols) LeaveAbortPoint(kResultDamaged);
  int32_t lengths[kLiteralSymbols];
  int i = 0;
  while (i < n) {
    const uint32_t s = DecodeSymbol(g_tables.codeLength, g_tables.codeLengthWidth);
    if (s <= 2) {
      int run;
      if (s == 0) {
        run = 1;
      } else if (s == 1) {
        run = static_cast<int>(GetBits(4)) + 3;
      } else {
        run = static_cast<int>(GetBits(9)) + 20;
      }
      if (i + run > kLiteralSymbols) LeaveAbortPoint(kResultDamaged);
      while (run-- > 0) lengths[i++] = 0;
    } else {
      lengths[i++] = static_cast<int32_t>(s) - 2;  // 1..16: s is below 19
    }
  }
  while (i < kLiteralSymbols) lengths[i++] = 0;
  *width = kLiteralRootWidth;
  return BuildDecodeTable(lengths, kLiteralSymbols, kLiteralSymbols, nullptr, nullptr, width, false,
                          true, false);
}

}  // namespace

void DecodeStaticHuffman(int32_t uncompressedSize, const StaticHuffmanParams& params) {
  WindowBegin(uncompressedSize, true);
  // LHA's encoder starts with a window of spaces; ARJ's distances before the
  // first byte reach whatever the window held.
  if (params.fillSpaces) __builtin_memset(g_windowBuffer, 0x20, kWindowSize);

  StaticHuffmanTables& t = g_tables;
  int32_t blockLeft = 0;
  for (;;) {
    if (blockLeft == 0) {
      blockLeft = static_cast<int32_t>(GetBits(16));
      g_tablePoolNext = 0;
      t.codeLength =
          ReadSmallCode(kCodeLengthSymbols, kCodeLengthCountWidth, kCodeLengthSkipAfter, &t.codeLengthWidth);
      t.literal = ReadLiteralCode(&t.literalWidth);
      t.position = ReadSmallCode(params.positionSymbols, params.positionWidth, kNoSkip,
                                 &t.positionWidth);
    }
    --blockLeft;
    const uint32_t c = DecodeSymbol(t.literal, t.literalWidth);
    if (c < 256) {
      WindowPutByte(static_cast<unsigned char>(c));
      continue;
    }
    const int32_t length = static_cast<int32_t>(c) - kMatchBias;
    uint32_t p = DecodeSymbol(t.position, t.positionWidth);
    if (p != 0) p = (1u << (p - 1)) + GetBits(static_cast<int>(p) - 1);
    WindowCopyMatch(static_cast<int32_t>(p) + 1, length);
  }
}
