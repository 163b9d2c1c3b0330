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

namespace {

constexpr int kCodeLengthSymbols = 19;  // counted in 5 bits
constexpr int kCodeLengthCountWidth = 5;
constexpr int kCodeLengthSkipAfter = 3;  // after the third length: 2 bits of zero lengths
constexpr int kLiteralSymbols = 510;     // counted in 9 bits
constexpr int kLiteralCountWidth = 9;
constexpr int kSmallRootWidth = 7;
// One more root bit than the usual 9: codes of 10 bits, frequent in text,
// need no sub-table, while the 1,024-entry root stays cheap to build per
// block; 11 bits cost more to build than they save. The pool holds the
// tables of a block either way (kit/decode_table.cpp).
constexpr int kLiteralRootWidth = 10;
constexpr int kMaxPositionSymbols = 17;
constexpr int kMatchBias = 253;  // symbol c >= 256 is a match of c - 253 bytes
constexpr int kNoSkip = -1;

// Position symbol p as a distance: p = 0 is 1, otherwise 2^(p-1) + 1 plus
// p - 1 further bits.
struct PositionSlot {
  uint32_t base;
  int extraBits;
};
constexpr PositionSlot MakePositionSlot(int p) {
  return p == 0 ? PositionSlot{1, 0} : PositionSlot{(1u << (p - 1)) + 1u, p - 1};
}
constexpr PositionSlot kPositionSlots[kMaxPositionSymbols] = {
    MakePositionSlot(0),  MakePositionSlot(1),  MakePositionSlot(2),  MakePositionSlot(3),
    MakePositionSlot(4),  MakePositionSlot(5),  MakePositionSlot(6),  MakePositionSlot(7),
    MakePositionSlot(8),  MakePositionSlot(9),  MakePositionSlot(10), MakePositionSlot(11),
    MakePositionSlot(12), MakePositionSlot(13), MakePositionSlot(14), MakePositionSlot(15),
    MakePositionSlot(16)};
static_assert(kPositionSlots[16].base == 32769 && kPositionSlots[16].extraBits == 15,
              "the farthest slot of 17 symbols reaches 65,536");

struct StaticHuffmanTables {
  int32_t codeLength, literal, position;  // pool indices of the root tables
  int codeLengthWidth, literalWidth, positionWidth;
};
StaticHuffmanTables g_tables;

// The one-symbol code: a single entry that yields v and consumes nothing,
// marked as the builder marks its symbols (kOpSymbolLow below 256,
// kOpSymbolHigh from 256 on): the fast loop takes kOpSymbolLow for a literal,
// and a one-symbol literal/length code may well be a match.
int32_t SingleSymbolTable(uint32_t v, int* width) {
  SFX_CHECK(g_tablePoolNext < kTablePoolSize);
  const int32_t at = g_tablePoolNext++;
  g_tablePool[at] = DecodeEntry{v < 256 ? kOpSymbolLow : kOpSymbolHigh, 0, v};
  *width = 0;
  return at;
}

// Gives a root table narrower than `wanted` bits (its code's longest length
// is shorter, or it is a one-symbol table) that width: each entry repeated
// for the index bits it does not look at, so that the fast loop indexes
// every root with the same fixed shift. Such a table has no sub-tables and
// is the last one in the pool; a look-up finds the same entry as before.
void WidenRoot(int32_t table, int* width, int wanted) {
  const int have = *width;
  if (have >= wanted) return;
  const int32_t size = int32_t{1} << wanted;
  if (g_tablePoolNext != table + (int32_t{1} << have) || size > kTablePoolSize - table) {
    LeaveDamaged();
  }
  for (int32_t i = size - 1; i >= 0; --i)
    g_tablePool[table + i] = g_tablePool[table + (i >> (wanted - have))];
  g_tablePoolNext = table + size;
  *width = wanted;
}

// The shared bit input as ResolveEntry's bit source.
struct SharedBits {
  static uint32_t Peek(int n) { return PeekBits(n); }
  static void Skip(int n) { SkipBits(n); }
};

// One symbol through the table at pool index `table` with root width `width`.
inline uint32_t DecodeSymbol(int32_t table, int width) {
  SharedBits in;
  return ResolveEntry(g_tablePool, g_tablePool[table + static_cast<int32_t>(PeekBits(width))], in)
      .value;
}

// Reads a code-length or position code (count in `countWidth` bits, at most
// `limit` symbols; 3-bit lengths, 7 extended by a run of 1 bits) and builds
// its table.
SFX_BLOCK_SETUP int32_t ReadSmallCode(int limit, int countWidth, int skipAfter, int* width) {
  const int n = static_cast<int>(GetBits(countWidth));
  if (n == 0) {
    const uint32_t v = GetBits(countWidth);
    SFX_CHECK(v < static_cast<uint32_t>(limit));
    return SingleSymbolTable(v, width);
  }
  SFX_CHECK(n <= limit);
  // Zero-filled up front: symbols the stream does not send have length 0.
  int32_t lengths[kCodeLengthSymbols > kMaxPositionSymbols ? kCodeLengthSymbols
                                                           : kMaxPositionSymbols] = {};
  int i = 0;
  while (i < n) {
    int32_t len = static_cast<int32_t>(GetBits(3));
    if (len == 7) {
      while (GetBits(1) == 1) {
        ++len;
        SFX_CHECK(len <= 16);
      }
    }
    lengths[i++] = len;
    if (i == skipAfter) {
      // Up to three zero lengths follow the third; i stays below 19.
      i += static_cast<int>(GetBits(2));  // already zero
    }
  }
  *width = kSmallRootWidth;
  return BuildDecodeTable(lengths, limit, limit, nullptr, nullptr, width,
                          CodeCompleteness::Complete, BitOrder::MsbFirst, CodeBits::Plain);
}

// Reads the literal/length code, its lengths coded with the code-length
// code: symbols 0..2 are runs of zero lengths (1; 3..18; 20..531), symbol s
// above 2 is the length s - 2.
SFX_BLOCK_SETUP int32_t ReadLiteralCode(int* width) {
  const int n = static_cast<int>(GetBits(kLiteralCountWidth));
  if (n == 0) {
    const int32_t table = SingleSymbolTable(GetBits(kLiteralCountWidth), width);
    WidenRoot(table, width, kLiteralRootWidth);
    return table;
  }
  SFX_CHECK(n <= kLiteralSymbols);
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
      SFX_CHECK(i + run <= kLiteralSymbols);
      while (run-- > 0) lengths[i++] = 0;
    } else {
      lengths[i++] = static_cast<int32_t>(s) - 2;  // 1..16: s is below 19
    }
  }
  // The symbols from i on have length 0; a build over the first i symbols
  // (all simple) makes the same tables as one over all 510 without counting
  // and sorting the unsent zeros. Built at the fixed root width.
  *width = kLiteralRootWidth;
  return BuildMsbFirstTable(lengths, i, kLiteralRootWidth);
}

// The same symbol loop as in DecodeStaticHuffman, for the stretches where
// nothing unusual can happen: the piece at hand still has the eight bytes a
// refill loads (then the buffer holds every bit a symbol can take), and the
// output stays short of the window's flush limit. Bit input and window
// position live in locals, so that storing an output byte does not force
// them to be reloaded; they go back to the shared state before anything
// else runs (the window's flush and end test read the bit input).
// Decodes while blockLeft is not 0 and returns the symbols left; stops
// before a symbol that might need the general paths, which the caller then
// decodes.
//
// With the bit buffer left-aligned, a root look-up is one constant shift
// (both roots have their fixed width, see WidenRoot), and consuming a code
// one shift, which keeps the chain from one symbol's table entry to the next
// symbol's look-up short.
int32_t DecodeRun(int32_t blockLeft) {
  // A refill leaves 64 stream bits: a literal/length code takes at most 16,
  // a position code with its extra bits at most 31.
  static_assert(64 - 16 - 31 >= kLiteralRootWidth,
                "after a symbol the top bits hold the next root index");
  // The tables in locals too: a byte stored to the window may alias any
  // object, so fields read through a reference would be loaded per symbol.
  const DecodeEntry* const pool = g_tablePool;
  const DecodeEntry* const literalRoot = pool + g_tables.literal;
  const DecodeEntry* const positionRoot = pool + g_tables.position;
  unsigned char* const window = g_windowBuffer;
  LocalBitInput in;
  int32_t position, limit;
  const MsbLoopHandOver handOver{in};

  // The buffer is topped up before every symbol, without asking whether it
  // needs bits: that branch would follow the code lengths and be mispredicted
  // every few symbols, and a refill of a full buffer takes no byte. The
  // symbol's root entry is looked up before the refill: a refill leaves 64
  // stream bits in the buffer, a symbol takes at most 47 of them, so the top
  // 17 bits are the stream's already, and the chain from one entry to the
  // next look-up does not wait for the refill.
  if (!ReloadLoopState(in, position, limit)) return blockLeft;  // the state is as it was
  while (blockLeft != 0) {
    const DecodeEntry first = literalRoot[in.bits >> (64 - kLiteralRootWidth)];
    if (!in.CanRefill()) break;
    in.Refill();
    --blockLeft;
    if (first.op == kOpSymbolLow) {
      // The common case: a literal straight from the root table.
      in.Skip(first.bits);
      if (!EmitLiteral(window, position, limit, static_cast<unsigned char>(first.value),
                       handOver)) {
        return blockLeft;
      }
      continue;
    }
    const uint32_t c = ResolveEntry(pool, first, in).value;
    if (c < 256) {
      if (!EmitLiteral(window, position, limit, static_cast<unsigned char>(c), handOver))
        return blockLeft;
      continue;
    }
    const int32_t length = static_cast<int32_t>(c) - kMatchBias;
    const uint32_t p =
        ResolveEntry(pool, positionRoot[in.bits >> (64 - kSmallRootWidth)], in).value;
    const PositionSlot& slot = kPositionSlots[p];  // p is below the code's symbol count
    // The top 16 bits shifted down: no shift by 64 for 0 extra bits.
    const int32_t distance = static_cast<int32_t>(
        slot.base + static_cast<uint32_t>((in.bits >> 48) >> (16 - slot.extraBits)));
    in.Skip(slot.extraBits);
    if (!EmitMatch(window, position, limit, distance, length, handOver)) return blockLeft;
  }
  StoreLoopState(in, position);
  return blockLeft;
}

}  // namespace

void DecodeStaticHuffman(int64_t uncompressedSize, const StaticHuffmanParams& params) {
  WindowBegin(uncompressedSize, true);
  // LHA's encoder starts with a window of spaces; ARJ's distances before the
  // first byte reach whatever the window held. Only the window's top `reach`
  // bytes need the spaces: until the position first wraps, a distance d from
  // position p < d reads from index W - d + p on (then wraps to bytes already
  // written), and the farthest distance of a position code of n symbols is
  // 2^(n-1) (8,192 for 14 symbols, the whole window for 17). Every other byte
  // is written before anything reads it, so the output is that of a window
  // filled with spaces throughout.
  if (params.fillSpaces) {
    const int32_t reach = MinOf(kWindowSize, int32_t{1} << (params.positionSymbols - 1));
    __builtin_memset(g_windowBuffer + kWindowSize - reach, 0x20, static_cast<size_t>(reach));
  }

  StaticHuffmanTables& t = g_tables;
  int32_t blockLeft = 0;
  for (;;) {
    if (blockLeft == 0) {
      blockLeft = static_cast<int32_t>(GetBits(16));
      ResetTablePool();
      t.codeLength = ReadSmallCode(kCodeLengthSymbols, kCodeLengthCountWidth, kCodeLengthSkipAfter,
                                   &t.codeLengthWidth);
      t.literal = ReadLiteralCode(&t.literalWidth);
      t.position =
          ReadSmallCode(params.positionSymbols, params.positionWidth, kNoSkip, &t.positionWidth);
      WidenRoot(t.position, &t.positionWidth, kSmallRootWidth);
    }
    // One symbol through the general paths (they handle the end of the
    // data, flushes and the entry's end), then as many as can go fast.
    --blockLeft;
    const uint32_t c = DecodeSymbol(t.literal, t.literalWidth);
    if (c < 256) {
      WindowPutByte(static_cast<unsigned char>(c));
    } else {
      const int32_t length = static_cast<int32_t>(c) - kMatchBias;
      uint32_t p = DecodeSymbol(t.position, t.positionWidth);
      if (p != 0) p = (1u << (p - 1)) + GetBits(static_cast<int>(p) - 1);
      WindowCopyMatchSlow(static_cast<int32_t>(p) + 1, length);
    }
    blockLeft = DecodeRun(blockLeft);
  }
}
