// Inflate: method 8 of ZIP, the Deflate format of RFC 1951, decoded into the
// 32 KiB output window with the end check off. Tables come from the kit's
// pool and live for one block. Every failure leaves with ResultDamaged.
//
// Format notes:
// - Repeats in a dynamic block's code lengths run from the literal/length
//   part straight into the distance part, so both are read into one array.
// - Only the distance code may be incomplete; its unused codes, the length
//   symbols 286/287 and the distance symbols 30/31 decode as kOpInvalid.
// - The window is not cleared per entry and distances are not compared with
//   the bytes produced so far; a reach before the first byte reads stale data
//   and is caught by the CRC.
// - An entry is accepted only when its final block ends within the last byte
//   of the compressed data and exactly the uncompressed size was produced.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"

namespace {

// Order in which the code-length code lengths are sent (RFC 1951, 3.2.7).
// clang-format off
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                      11, 4, 12, 3, 13, 2, 14, 1, 15};
// clang-format on

// Length symbols 257..287 (RFC 1951, 3.2.5); 286 and 287 are invalid.
// clang-format off
constexpr uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,
                                      17, 19, 23, 27, 31, 35, 43, 51, 59,  67,  83,
                                      99, 115, 131, 163, 195, 227, 258, 0, 0};
constexpr uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, kOpInvalid, kOpInvalid};
// clang-format on

// Distance symbols 0..31 (RFC 1951, 3.2.5); 30 and 31 are invalid.
// clang-format off
constexpr uint16_t kDistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                        17,   25,   33,   49,   65,   97,    129,   193,
                                        257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                        4097, 6145, 8193, 12289, 16385, 24577, 0,  0};
constexpr uint8_t kDistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5, 6, 6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, kOpInvalid, kOpInvalid};
// clang-format on

// The literal/length code's simple symbols: the bytes 0..255, and 256, the
// end of the block (built with s = 257, so no other symbol is simple).
constexpr int16_t kOpLiteral = kOpSymbolLow;
constexpr int16_t kOpEndOfBlock = kOpSymbolHigh;

constexpr int kMaxLengths = 288 + 32;  // HLIT at most 288, HDIST at most 32

// The general path's bits: the bit position in a local, refills through the
// shared input, which keeps the unread bits; every look-ahead may refill and
// every consumption is checked against the end of the data (during a block
// the end of the data is always damage).
struct LocalBits {
  int32_t pos;
  int32_t cnt;

  LocalBits() : pos(g_zipBits.bitPosition), cnt(g_zipBits.bitCount) {}
  void Store() const { g_zipBits.bitPosition = pos; }

  uint32_t Peek(int n) {
    if (pos + n > cnt) {
      g_zipBits.bitPosition = pos;
      ZipRefill();
      pos = g_zipBits.bitPosition;
      cnt = g_zipBits.bitCount;
    }
    return (ZipWordAt(pos >> 3) >> (pos & 7)) & kZipBitMask[n];
  }
  void Skip(int n) {
    pos += n;
    SFX_CHECK(pos <= cnt);
  }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // One symbol of the code at root (width rootBits).
  DecodeEntry Decode(int32_t root, int rootBits) {
    return ResolveEntry(g_tablePool, g_tablePool[root + static_cast<int32_t>(Peek(rootBits))],
                        *this);
  }
};

// Whether a match at distance from window index position copies bytes this
// entry has produced: a distance of 0 (only an empty distance code yields
// it) or one reaching before the entry's first byte is damage, as zlib has
// it ("invalid distance too far back"); the window's earlier contents are
// never output.
inline bool MatchReachesOutput(int32_t distance, int32_t position) {
  // The common case costs one compare: the source lies within this cycle.
  return static_cast<uint32_t>(distance - 1) < static_cast<uint32_t>(position) ||
         (distance != 0 && distance <= position + g_outputWindow.history);
}

// Decodes one symbol through the general paths and acts on it; false at the
// end of the block.
bool InflateSymbol(LocalBits& in, int32_t lit, int bl, int32_t dist, int bd) {
  const DecodeEntry e = in.Decode(lit, bl);
  if (e.op == kOpLiteral) {
    WindowPutByte(static_cast<unsigned char>(e.value));
    return true;
  }
  if (e.op == kOpEndOfBlock) return false;
  const int32_t length = static_cast<int32_t>(e.value) + static_cast<int32_t>(in.Get(e.op));
  const DecodeEntry d = in.Decode(dist, bd);
  const int32_t distance = static_cast<int32_t>(d.value) + static_cast<int32_t>(in.Get(d.op));
  SFX_CHECK(MatchReachesOutput(distance, g_outputWindow.position));
  WindowCopyMatchSlow(distance, length);
  return true;
}

// The fast run's bit buffer is a machine word: 64 bits where registers are
// that wide, 32 on a 32-bit target, where every 64-bit shift would take two
// registers and a branch.
using FastWord = uintptr_t;
static_assert(sizeof(FastWord) == 4 || sizeof(FastWord) == 8, "a 32-bit or 64-bit target");
constexpr int kWordBits = 8 * static_cast<int>(sizeof(FastWord));
// A refill leaves at least this many bits in the buffer (it takes whole
// bytes while they fit below the word's top bit).
constexpr int kRefillBits = kWordBits - 8;

inline FastWord LoadWord(const unsigned char* p) {
  FastWord w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = sizeof w == 8 ? static_cast<FastWord>(__builtin_bswap64(w))
                    : static_cast<FastWord>(__builtin_bswap32(w));
#endif
  return w;
}

// Where InflateFastRun may start: it needs this many buffered bits, so that
// its first loads lie wholly within the valid bytes.
constexpr int kFastRunBits = 128;
// What one symbol can take: 15 + 5 extra + 15 + 13 extra bits. A 64-bit
// buffer holds a whole symbol after one refill; a 32-bit one is refilled
// before the literal/length code (15 + 5 bits), before the distance code
// (15) and, when needed, before the distance's extra bits (13).
constexpr int kSymbolBits = 48;
constexpr bool kRefillPerSymbol = kRefillBits >= kSymbolBits;
static_assert(kRefillPerSymbol || kRefillBits >= 15 + 5, "a 32-bit refill covers a length code");
// Bytes a symbol's refills may advance beyond the loop's check: none with
// one refill per symbol, else the two within a symbol, 3 bytes each.
constexpr int kInSymbolAdvance = kRefillPerSymbol ? 0 : 8;

// The fast path's bits: a word whose lowest `count` bits are the stream's
// next ones (and the bits above them its following bits, up to the last
// load's end). No look-ahead refills, no consumption is checked: the run
// refills before the codes as said above.
struct FastBits {
  FastWord bits;
  int count;

  uint32_t Peek(int n) const { return static_cast<uint32_t>(bits) & ((1u << n) - 1u); }
  void Skip(int n) {
    bits >>= n;
    count -= n;
  }
  // Needs kWordBits / 8 readable bytes at p.
  void Refill(const unsigned char*& p) {
    bits |= LoadWord(p) << count;
    p += (kWordBits - 1 - count) >> 3;
    count |= kRefillBits;  // count + 8 * the bytes taken
  }
};

// Symbols with the bits and the window position in locals, for as long as
// every load stays within the valid input bytes: the bit buffer is topped
// up with one word-wide load where a code may need it (its bits above the
// count are the stream's next bits, so the next load may overlap them).
// Literals and matches that stay below the flush limit (and, for a match,
// whose source does not wrap) are written here; the rest go through the
// window's general paths. Returns false at the end of the block, true when
// the input bytes run low. Starts with at least kFastRunBits bits.
bool InflateFastRun(LocalBits& in, int32_t lit, int bl, int32_t dist, int bd) {
  const DecodeEntry* const pool = g_tablePool;
  unsigned char* const window = g_windowBuffer;
  OutputWindowState& w = g_outputWindow;
  int32_t position = w.position;
  int32_t limit = w.flushLimit;
  const uint32_t litMask = (1u << bl) - 1u;
  const uint32_t distMask = (1u << bd) - 1u;
  const unsigned char* const base = g_zipBits.buffer;
  // The last place for the first load of a symbol: every load of the symbol
  // ends at the last valid byte or before.
  const unsigned char* const lastLoad = base + (in.cnt >> 3) - sizeof(FastWord) - kInSymbolAdvance;
  const unsigned char* p = base + (in.pos >> 3);
  FastBits b{LoadWord(p) >> (in.pos & 7), kRefillBits - (in.pos & 7)};
  p += sizeof(FastWord) - 1;
  // Before a general path runs, the bit position goes back to the shared
  // input and the window's position to the window; after it, the window's
  // state is taken again. The bits stay in the local buffer throughout.
  struct HandOver {
    OutputWindowState& w;
    const unsigned char* base;
    const unsigned char* const& p;
    const FastBits& b;
    int32_t BitPosition() const { return static_cast<int32_t>(8 * (p - base)) - b.count; }
    void Store(int32_t at) const {
      w.position = at;
      g_zipBits.bitPosition = BitPosition();
    }
    bool Reload(int32_t& at, int32_t& flushLimit) const {
      at = w.position;
      flushLimit = w.flushLimit;
      return true;
    }
  };
  const HandOver handOver{w, base, p, b};
  bool more = true;
  while (p <= lastLoad) {
    if (b.count < (kRefillPerSymbol ? kSymbolBits : 15 + 5)) b.Refill(p);
    const DecodeEntry e =
        ResolveEntry(pool,
                     pool[lit + static_cast<int32_t>(static_cast<uint32_t>(b.bits) & litMask)], b);
    if (e.op == kOpLiteral) {
      EmitLiteral(window, position, limit, static_cast<unsigned char>(e.value), handOver);
      continue;
    }
    if (e.op == kOpEndOfBlock) {
      more = false;
      break;
    }
    const int32_t length = static_cast<int32_t>(e.value) + static_cast<int32_t>(b.Peek(e.op));
    b.Skip(e.op);
    if (!kRefillPerSymbol && b.count < 15) b.Refill(p);
    const DecodeEntry d = ResolveEntry(
        pool, pool[dist + static_cast<int32_t>(static_cast<uint32_t>(b.bits) & distMask)], b);
    if (!kRefillPerSymbol && b.count < d.op) b.Refill(p);
    const int32_t distance = static_cast<int32_t>(d.value) + static_cast<int32_t>(b.Peek(d.op));
    b.Skip(d.op);
    SFX_CHECK(MatchReachesOutput(distance, position));
    EmitMatch(window, position, limit, distance, length, handOver);
  }
  w.position = position;
  in.pos = handOver.BitPosition();
  return more;
}

// A block's symbols: the fast run while the buffer holds enough bits, the
// general path near the end of the buffered data.
void InflateBlockData(int32_t lit, int bl, int32_t dist, int bd) {
  LocalBits in;
  for (;;) {
    const bool more = in.cnt - in.pos >= kFastRunBits ? InflateFastRun(in, lit, bl, dist, bd)
                                                      : InflateSymbol(in, lit, bl, dist, bd);
    if (!more) break;
  }
  in.Store();
}

void InflateStoredBlock() {
  LocalBits in;
  in.pos = (in.pos + 7) & ~7;  // the buffer starts on a byte of the data
  const uint32_t len = in.Get(16);
  const uint32_t nlen = in.Get(16);
  SFX_CHECK((len ^ 0xFFFFu) == nlen);
  int32_t left = static_cast<int32_t>(len);
  while (left > 0) {
    const int32_t k = MinOf(left, (in.cnt - in.pos) >> 3);
    if (k <= 1) {
      const uint32_t b = in.Get(8);
      left -= 1;
      WindowPutByte(static_cast<unsigned char>(b));
    } else {
      WindowPutBytes(g_zipBits.buffer + (in.pos >> 3), k);
      in.pos += 8 * k;
      left -= k;
    }
  }
  in.Store();
}

void InflateFixedBlock() {
  int32_t lengths[288];
  for (int i = 0; i < 144; ++i) lengths[i] = 8;
  for (int i = 144; i < 256; ++i) lengths[i] = 9;
  for (int i = 256; i < 280; ++i) lengths[i] = 7;
  for (int i = 280; i < 288; ++i) lengths[i] = 8;
  ResetTablePool();
  int bl = 7;
  const int32_t lit = BuildDecodeTable(lengths, 288, 257, kLengthBase, kLengthExtra, &bl,
                                       CodeCompleteness::Complete, BitOrder::LsbFirst,
                                       CodeBits::Plain);
  for (int i = 0; i < 30; ++i) lengths[i] = 5;
  int bd = 5;
  const int32_t dist = BuildDecodeTable(lengths, 30, 0, kDistanceBase, kDistanceExtra, &bd,
                                        CodeCompleteness::IncompleteAllowed, BitOrder::LsbFirst,
                                        CodeBits::Plain);
  InflateBlockData(lit, bl, dist, bd);
}

// The tables of a dynamic block, as InflateBlockData takes them.
struct BlockCodes {
  int32_t lit, dist;
  int bl, bd;
};

// Reads a dynamic block's code lengths and builds its tables (once per
// block: SFX_BLOCK_SETUP).
SFX_BLOCK_SETUP BlockCodes ReadDynamicCodes() {
  const int32_t hlit = static_cast<int32_t>(ZipGetBits(5)) + 257;
  const int32_t hdist = static_cast<int32_t>(ZipGetBits(5)) + 1;
  const int32_t hclen = static_cast<int32_t>(ZipGetBits(4)) + 4;

  int32_t lengths[kMaxLengths];
  int32_t codeLengths[19];
  std::memset(codeLengths, 0, sizeof codeLengths);
  int32_t codes = 0;
  for (int32_t i = 0; i < hclen; ++i) {
    codeLengths[kCodeLengthOrder[i]] = static_cast<int32_t>(ZipGetBits(3));
    codes += codeLengths[kCodeLengthOrder[i]] != 0;
  }
  // The table builder lets a lone 1-bit code stand (inflate's distance code
  // may be one); a code-length code must be complete, as zlib has it.
  SFX_CHECK(codes != 1);

  ResetTablePool();
  int b = 7;
  const int32_t clTable = BuildDecodeTable(codeLengths, 19, 19, nullptr, nullptr, &b,
                                           CodeCompleteness::Complete, BitOrder::LsbFirst,
                                           CodeBits::Plain);

  // The code-length code goes through the resolver like every other code,
  // which refuses a pattern without a symbol.
  const int32_t total = hlit + hdist;
  int32_t filled = 0;
  int32_t last = 0;
  LocalBits in;
  while (filled < total) {
    const int32_t symbol = static_cast<int32_t>(in.Decode(clTable, b).value);
    int32_t repeat;
    int32_t value;
    if (symbol < 16) {
      lengths[filled++] = symbol;
      last = symbol;
      continue;
    } else if (symbol == 16) {
      SFX_CHECK(filled != 0);  // a repeat of the previous length needs one
      repeat = 3 + static_cast<int32_t>(in.Get(2));
      value = last;
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int32_t>(in.Get(3));
      value = 0;
      last = 0;
    } else {
      repeat = 11 + static_cast<int32_t>(in.Get(7));
      value = 0;
      last = 0;
    }
    SFX_CHECK(filled + repeat <= total);
    while (repeat-- > 0) lengths[filled++] = value;
  }
  in.Store();

  ResetTablePool();
  int bl = 9;
  const int32_t lit = BuildDecodeTable(lengths, hlit, 257, kLengthBase, kLengthExtra, &bl,
                                       CodeCompleteness::Complete, BitOrder::LsbFirst,
                                       CodeBits::Plain);
  // An empty literal/length code decodes every lookup without consuming a
  // bit and holds no end of block, so the block could never end.
  SFX_CHECK(bl != 0);
  int bd = 6;
  // The distance code may be incomplete only as a lone 1-bit code (which
  // the builder lets stand), as zlib has it; the fixed one leaves out the
  // two unused symbols 30 and 31.
  const int32_t dist = BuildDecodeTable(lengths + hlit, hdist, 0, kDistanceBase, kDistanceExtra,
                                        &bd, CodeCompleteness::Complete, BitOrder::LsbFirst,
                                        CodeBits::Plain);
  return BlockCodes{lit, dist, bl, bd};
}

void InflateDynamicBlock() {
  const BlockCodes c = ReadDynamicCodes();
  InflateBlockData(c.lit, c.bl, c.dist, c.bd);
}

}  // namespace

void Inflate(int64_t uncompressedSize) {
  WindowBegin(uncompressedSize, false);
  for (;;) {
    const uint32_t final = ZipGetBits(1);
    const uint32_t type = ZipGetBits(2);
    if (type == 0) {
      InflateStoredBlock();
    } else if (type == 1) {
      InflateFixedBlock();
    } else if (type == 2) {
      InflateDynamicBlock();
    } else {
      LeaveDamaged();
    }
    if (final != 0) break;
  }
  if (WindowComplete()) {
    // Accepted only if fewer than 8 bits of compressed data are left.
    g_zipBits.inputEndResult = kResultDone;
    ZipGetBits(8);
  }
  LeaveDamaged();
}
