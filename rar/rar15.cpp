// RAR 1.5 decoder (unpack version 15): literals and matches from fixed
// prefix-code tables, adapted by running averages that choose among the
// tables and by rank tables that move often used bytes, distances and flag
// bytes towards the short codes. Owns the version-15 state, which a solid
// archive keeps from entry to entry. Detects nothing itself: the bit input
// and the window (strict mode) end the entry.
#include "rar/rar.h"

namespace {

// ------------------------------------------------------------ code tables

// Number of codes of each length 1..12; every table is a complete code.
constexpr uint8_t kLenTable1Counts[12] = {0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224};
constexpr uint8_t kLenTable2Counts[12] = {0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220};
constexpr uint8_t kPlace0Counts[12] = {0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224};
constexpr uint8_t kPlace1Counts[12] = {0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130};
constexpr uint8_t kPlace2Counts[12] = {0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0};
constexpr uint8_t kPlace3Counts[12] = {0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0};
constexpr uint8_t kPlace4Counts[12] = {0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0};

// A table expanded into a direct lookup by the leading `width` bits of the
// 16-bit peek. Entry: symbol | length << 9.
struct Rar15Code {
  int width;
  int symbols;
  uint8_t length[257];
  uint16_t lookup[4096];
};

Rar15Code g_lenTable1, g_lenTable2, g_place[5];

// Short-match codes: (length, code bits left-aligned in a byte) per entry.
struct ShortCode {
  uint8_t length;
  uint8_t bits;
};
constexpr ShortCode kShort1A[14] = {{1, 0x00}, {3, 0xA0}, {4, 0xD0}, {4, 0xE0}, {5, 0xF0},
                                    {6, 0xF8}, {7, 0xFC}, {8, 0xFE}, {8, 0xFF}, {4, 0xC0},
                                    {4, 0x80}, {5, 0x90}, {6, 0x98}, {6, 0x9C}};
constexpr ShortCode kShort2A[14] = {{2, 0x00}, {3, 0x40}, {3, 0x60}, {3, 0xA0}, {4, 0xD0},
                                    {4, 0xE0}, {5, 0xF0}, {6, 0xF8}, {6, 0xFC}, {4, 0xC0},
                                    {4, 0x80}, {5, 0x90}, {6, 0x98}, {6, 0x9C}};

// Byte -> entry number, and entry number -> code length.
struct ShortTable {
  uint8_t entry[256];
  uint8_t length[15];
};
ShortTable g_short[4];  // 1A, 2A, 1B, 2B

void BuildCode(Rar15Code* code, const uint8_t* counts, int symbols, int width) {
  code->width = width;
  code->symbols = symbols;
  uint32_t value = 0;
  int symbol = 0;
  for (int len = 1; len <= 12; ++len) {
    value <<= 1;
    for (int k = 0; k < counts[len - 1]; ++k, ++value, ++symbol) {
      code->length[symbol] = static_cast<uint8_t>(len);
      // Codes longer than the width never occur in these tables.
      uint32_t first = value << (width - len);
      uint32_t n = 1u << (width - len);
      for (uint32_t i = 0; i < n; ++i)
        code->lookup[first + i] = static_cast<uint16_t>(symbol | (len << 9));
    }
  }
}

void BuildShort(ShortTable* t, const ShortCode* codes, int n) {
  for (int b = 0; b < 256; ++b) {
    for (int k = 0; k < n; ++k) {
      int shift = 8 - codes[k].length;
      if ((b >> shift) == (codes[k].bits >> shift)) {
        t->entry[b] = static_cast<uint8_t>(k);
        break;
      }
    }
  }
  for (int k = 0; k < n; ++k) t->length[k] = codes[k].length;
}

// A symbol of a length table (0..255 as spelled).
inline uint32_t DecodeLen(const Rar15Code& code) {
  uint32_t e = code.lookup[PeekBits(16) >> (16 - code.width)];
  SkipBits(static_cast<int>(e >> 9));
  return e & 0x1FF;
}

// A symbol of a place table: the 257th code yields 0 and consumes the length
// of symbol 0's code (the literal step's stream mode treats it apart).
inline uint32_t DecodePlace(const Rar15Code& code) {
  uint32_t e = code.lookup[PeekBits(16) >> (16 - code.width)];
  uint32_t symbol = e & 0x1FF;
  if (symbol == 256) {
    SkipBits(code.length[0]);
    return 0;
  }
  SkipBits(static_cast<int>(e >> 9));
  return symbol;
}

// ------------------------------------------------------------ state

struct Rar15State {
  uint32_t charPlaceAverage, longPlaceAverage, shortLenAverage, longLenAverage;
  uint32_t longDistAverage;
  uint32_t charWeight, matchWeight;
  uint32_t charRun;
  uint32_t shortTableSwitch;
  uint32_t longDistLimit;
  // Per-entry state.
  uint32_t streamMode, flagByte, repeatCount;
  int32_t flagBitsLeft;
  // Rank tables: high byte the value, low byte its frequency class.
  uint16_t charRanks[256], longDistRanks[256], flagRanks[256];
  uint8_t shortDistRanks[256];
  uint8_t charClassStart[256], longDistClassStart[256], flagClassStart[256];
};
Rar15State g_r15;

// Moves the used entry to the front of its class block and up one class;
// returns the entry as it was, plus one.
inline uint32_t Rank(uint16_t* ranks, uint8_t* classStart, uint32_t p) {
  uint16_t v = ranks[p];
  uint8_t q = classStart[v & 0xFF]++;
  v = static_cast<uint16_t>(v + 1);
  ranks[p] = ranks[q];
  ranks[q] = v;
  return v;
}

// Classes 7 (positions 0..31) down to 0 (224..255), class starts to match.
void ResetRankClasses(uint16_t* ranks, uint8_t* classStart) {
  for (int p = 0; p < 256; ++p)
    ranks[p] = static_cast<uint16_t>((ranks[p] & 0xFF00) | (7 - p / 32));
  memset(classStart, 0, 256);
  for (int c = 0; c < 7; ++c) classStart[c] = static_cast<uint8_t>((7 - c) * 32);
}

// ------------------------------------------------------------ steps

inline void CopyMatch(uint32_t distance, uint32_t length) { RarWindowCopyMatch(distance, length); }
inline void RecordAndCopy(uint32_t distance, uint32_t length) {
  RarRecordMatch(distance, length);
  RarWindowCopyMatch(distance, length);
}

void ReadFlagByte() {
  Rar15State& s = g_r15;
  uint32_t p = DecodePlace(g_place[2]);
  uint16_t v = s.flagRanks[p];
  s.flagByte = v >> 8;
  if ((v & 0xFF) == 0xFF) ResetRankClasses(s.flagRanks, s.flagClassStart);
  Rank(s.flagRanks, s.flagClassStart, p);
}

// Next flag bit into bit 0x80 of flagByte.
inline void NextFlagBit() {
  Rar15State& s = g_r15;
  if (--s.flagBitsLeft < 0) {
    ReadFlagByte();
    s.flagBitsLeft = 7;
  }
}

void LiteralStep() {
  Rar15State& s = g_r15;
  uint32_t b = PeekBits(16);
  const Rar15Code& code = s.charPlaceAverage > 0x75FF   ? g_place[4]
                          : s.charPlaceAverage > 0x5DFF ? g_place[3]
                          : s.charPlaceAverage > 0x35FF ? g_place[2]
                          : s.charPlaceAverage > 0x0DFF ? g_place[1]
                                                        : g_place[0];
  uint32_t p;
  uint32_t e = code.lookup[b >> (16 - code.width)];
  if ((e & 0x1FF) == 256) {
    // The 257th code: in stream mode its own number, otherwise symbol 0
    // with symbol 0's length.
    if (s.streamMode && b > 0x0FFF) {
      p = 256;
      SkipBits(static_cast<int>(e >> 9));
    } else {
      p = 0;
      SkipBits(code.length[0]);
    }
  } else {
    p = e & 0x1FF;
    SkipBits(static_cast<int>(e >> 9));
  }

  if (s.streamMode) {
    if (p == 0) {
      // Escape: 1 leaves stream mode; 0 is a short match of length 3 or 4
      // that leaves the distance history alone.
      if (GetBits(1)) {
        s.charRun = 0;
        s.streamMode = 0;
        return;
      }
      uint32_t length = 3 + GetBits(1);
      uint32_t distance = DecodePlace(g_place[2]) * 32;
      distance += GetBits(5);
      CopyMatch(distance, length);
      return;
    }
    p -= 1;
  } else {
    if (s.charRun >= 16 && s.flagBitsLeft == 0) s.streamMode = 1;
    s.charRun += 1;
  }

  s.charWeight += 16;
  s.charPlaceAverage += p;
  s.charPlaceAverage -= s.charPlaceAverage >> 8;
  if (s.charWeight > 0xFF) {
    s.charWeight = 0x90;
    s.matchWeight >>= 1;
  }
  if ((s.charRanks[p] & 0xFF) > 0xA0) ResetRankClasses(s.charRanks, s.charClassStart);
  uint32_t v = Rank(s.charRanks, s.charClassStart, p);
  RarWindowPutByte(static_cast<unsigned char>(v >> 8));
}

void LongMatch() {
  Rar15State& s = g_r15;
  s.charRun = 0;
  s.matchWeight += 16;
  if (s.matchWeight > 0xFF) {
    s.matchWeight = 0x90;
    s.charWeight >>= 1;
  }
  uint32_t oldLongLenAverage = s.longLenAverage;

  uint32_t lengthCode;
  if (s.longLenAverage >= 122) {
    lengthCode = DecodeLen(g_lenTable2);
  } else if (s.longLenAverage >= 64) {
    lengthCode = DecodeLen(g_lenTable1);
  } else {
    // A unary length: the count of 0 bits before the first 1 (up to 7), or
    // all 16 peeked bits when eight or more zeros lead.
    uint32_t b = PeekBits(16);
    if (b < 0x100) {
      lengthCode = b;
      SkipBits(16);
    } else {
      lengthCode = 0;
      while (!(b & 0x8000)) {
        b <<= 1;
        ++lengthCode;
      }
      SkipBits(static_cast<int>(lengthCode + 1));
    }
  }
  s.longLenAverage += lengthCode;
  s.longLenAverage -= s.longLenAverage >> 5;

  const Rar15Code& placeCode = s.longPlaceAverage > 0x28FF  ? g_place[2]
                               : s.longPlaceAverage > 0x6FF ? g_place[1]
                                                            : g_place[0];
  uint32_t p = DecodePlace(placeCode);
  s.longPlaceAverage += p;
  s.longPlaceAverage -= s.longPlaceAverage >> 8;

  if ((s.longDistRanks[p] & 0xFF) == 0xFF) ResetRankClasses(s.longDistRanks, s.longDistClassStart);
  uint32_t v = Rank(s.longDistRanks, s.longDistClassStart, p);
  uint32_t distance = ((v & 0xFF00) >> 1) + GetBits(7);

  uint32_t oldLongDistAverage = s.longDistAverage;
  if (lengthCode != 1 && lengthCode != 4) {
    if (lengthCode == 0 && distance <= s.longDistLimit) {
      s.longDistAverage += 1;
      s.longDistAverage -= s.longDistAverage >> 8;
    } else if (s.longDistAverage > 0) {
      s.longDistAverage -= 1;
    }
  }

  uint32_t length = lengthCode + 3;
  if (distance >= s.longDistLimit) ++length;
  if (distance <= 256) length += 8;

  if (oldLongDistAverage > 0xB0 || (s.charPlaceAverage >= 0x2A00 && oldLongLenAverage < 64))
    s.longDistLimit = 0x7F00;
  else
    s.longDistLimit = 0x2001;

  RecordAndCopy(distance, length);
}

void ShortMatch() {
  Rar15State& s = g_r15;
  RarHistory& h = g_rarHistory;
  s.charRun = 0;
  uint32_t b = PeekBits(16);
  if (s.repeatCount == 2) {
    SkipBits(1);
    if (b >= 0x8000) {
      CopyMatch(h.prevDistance, h.prevLength);
      return;
    }
    s.repeatCount = 0;
    b = (b << 1) & 0xFFFF;
  }

  const ShortTable& t = g_short[(s.shortTableSwitch ? 2 : 0) + (s.shortLenAverage < 37 ? 0 : 1)];
  uint32_t n = t.entry[b >> 8];
  SkipBits(t.length[n]);

  if (n == 9) {
    s.repeatCount += 1;
    CopyMatch(h.prevDistance, h.prevLength);
    return;
  }
  if (n >= 10) {
    s.repeatCount = 0;
    if (n == 14) {
      uint32_t length = DecodeLen(g_lenTable2) + 5;
      uint32_t distance = GetBits(15) + 0x8000;
      h.prevLength = length;
      h.prevDistance = distance;
      CopyMatch(distance, length);
      return;
    }
    uint32_t distance = h.distances[(h.index - (n - 9)) & 3];
    uint32_t length = DecodeLen(g_lenTable1) + 2;
    if (length == 257 && n == 10) {
      s.shortTableSwitch ^= 1;
      return;
    }
    if (distance > 256) ++length;
    if (distance >= s.longDistLimit) ++length;
    RecordAndCopy(distance, length);
    return;
  }

  s.repeatCount = 0;
  s.shortLenAverage += n;
  s.shortLenAverage -= s.shortLenAverage >> 4;
  uint32_t p = DecodePlace(g_place[2]);
  uint32_t d = s.shortDistRanks[p];
  if (p > 0) {
    s.shortDistRanks[p] = s.shortDistRanks[p - 1];
    s.shortDistRanks[p - 1] = static_cast<uint8_t>(d);
  }
  RecordAndCopy(d + 1, n + 2);
}

}  // namespace

void BuildRar15Tables() {
  BuildCode(&g_lenTable1, kLenTable1Counts, 256, 12);
  BuildCode(&g_lenTable2, kLenTable2Counts, 256, 12);
  BuildCode(&g_place[0], kPlace0Counts, 257, 12);
  BuildCode(&g_place[1], kPlace1Counts, 257, 12);
  BuildCode(&g_place[2], kPlace2Counts, 257, 10);
  BuildCode(&g_place[3], kPlace3Counts, 257, 10);
  BuildCode(&g_place[4], kPlace4Counts, 257, 10);

  // The B tables: entry 1 (1B) or 3 (2B) becomes (4, 0xA0) and a 15th entry
  // (4, 0xB0) follows.
  ShortCode b1[15], b2[15];
  for (int k = 0; k < 14; ++k) {
    b1[k] = kShort1A[k];
    b2[k] = kShort2A[k];
  }
  b1[1] = {4, 0xA0};
  b2[3] = {4, 0xA0};
  b1[14] = {4, 0xB0};
  b2[14] = {4, 0xB0};
  BuildShort(&g_short[0], kShort1A, 14);
  BuildShort(&g_short[1], kShort2A, 14);
  BuildShort(&g_short[2], b1, 15);
  BuildShort(&g_short[3], b2, 15);
}

void ResetRar15State(bool solid) {
  Rar15State& s = g_r15;
  s.streamMode = 0;
  s.flagByte = 0;
  s.flagBitsLeft = 0;
  s.repeatCount = 0;
  if (solid) return;

  s.charPlaceAverage = 0x3500;
  s.longPlaceAverage = 0;
  s.shortLenAverage = 0;
  s.longLenAverage = 0;
  s.longDistAverage = 0;
  s.charWeight = 0x80;
  s.matchWeight = 0x80;
  s.charRun = 0;
  s.shortTableSwitch = 0;
  s.longDistLimit = 0x2001;
  g_rarHistory = RarHistory{};
  for (int i = 0; i < 256; ++i) {
    s.charRanks[i] = static_cast<uint16_t>(i << 8);
    s.longDistRanks[i] = static_cast<uint16_t>(i << 8);
    s.shortDistRanks[i] = static_cast<uint8_t>(i);
    s.flagRanks[i] = static_cast<uint16_t>(((256 - i) & 0xFF) << 8);
  }
  memset(s.charClassStart, 0, sizeof s.charClassStart);
  memset(s.longDistClassStart, 0, sizeof s.longDistClassStart);
  memset(s.flagClassStart, 0, sizeof s.flagClassStart);
  ResetRankClasses(s.longDistRanks, s.longDistClassStart);
  // A fresh entry starts at position 0; what its first matches reach
  // before it reads as zeros (version-15 distances stay below 64 KiB).
  RarClearWindowTail();
}

void DecodeRar15(int64_t unpackedSize, bool solid) {
  Rar15State& s = g_r15;
  ResetRar15State(solid);
  StartRarWindow(unpackedSize, true, true, solid ? RarWindowFlushStart() : 0);
  ReadFlagByte();
  s.flagBitsLeft = 8;
  for (;;) {
    while (s.streamMode) LiteralStep();
    NextFlagBit();
    if (s.flagByte & 0x80) {
      s.flagByte = (s.flagByte << 1) & 0xFF;
      if (s.matchWeight > s.charWeight)
        LongMatch();
      else
        LiteralStep();
    } else {
      s.flagByte = (s.flagByte << 1) & 0xFF;
      NextFlagBit();
      if (s.flagByte & 0x80) {
        s.flagByte = (s.flagByte << 1) & 0xFF;
        if (s.matchWeight > s.charWeight)
          LiteralStep();
        else
          LongMatch();
      } else {
        s.flagByte = (s.flagByte << 1) & 0xFF;
        ShortMatch();
      }
    }
  }
}
