// RAR 2.0 decoder (unpack version 20): LZ77 over the 1 MiB window with
// Huffman tables sent in the stream as changes to the previous code lengths,
// a four-entry distance history, and an audio mode in which one to four
// interleaved channels are predicted by an adaptive linear filter. Owns the
// version-20 state, which a solid entry keeps. Decoding with a code that does
// not cover the peeked bits, or a run that repeats a length before the first,
// is ResultDamaged; everything else is detected by the bit input and the
// window (lenient mode).
//
// The Huffman tables are this decoder's own (Rar20Table), not the kit's
// pool: the kit's pool lives for one block and holds one LHA/ARJ block's
// three tables, while RAR 2.0 keeps up to eight tables at once (main,
// distance, repeat, bit-length and four audio channels) for as long as the
// stream sends no new ones, across the entries of a solid archive, and reads
// them for the next entry in the look-ahead after an entry's end.
#include "rar/rar.h"

namespace {

// ------------------------------------------------------------ base tables

// Match lengths of the repeat (257..260) and long (270..297) symbols.
// clang-format off
constexpr uint8_t kLenExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                   2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kLenBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
// clang-format on

// Distance slots of long matches: extra bits 0 four times, 1..15 twice each,
// then 16 fourteen times; each base is the previous plus 2^extra.
struct DistSlots {
  uint32_t base[48];
  uint8_t extra[48];
  constexpr DistSlots() : base(), extra() {
    for (int i = 0; i < 48; ++i) {
      extra[i] = static_cast<uint8_t>(i < 4 ? 0 : i < 34 ? (i - 2) / 2 : 16);
      base[i] = i == 0 ? 0 : base[i - 1] + (1u << extra[i - 1]);
    }
  }
};
constexpr DistSlots kDist;
static_assert(kDist.base[47] + (1u << kDist.extra[47]) == 1048576,
              "the largest distance (+1) is the window size");

// Distances of the short matches (261..268), length 2.
constexpr uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};

// ------------------------------------------------------------ state

struct AudioChannel {
  int32_t w1, w2, w3, w4, w5;
  int32_t d1, d2, d3, d4;
  int32_t prevDelta;
  uint32_t errors[11];
  uint32_t count;
  uint32_t prevSample;
};

// Lengths: 298 + 48 + 28 in normal mode, 257 per channel in audio mode.
constexpr int kNormalLengths = kRar20MainSymbols + kRar20DistSymbols + kRar20RepSymbols;
constexpr int kStoredLengths = 4 * kRar20AudioSymbols;
static_assert(kNormalLengths == 374 && kStoredLengths == 1028, "length list sizes");

struct Rar20State {
  Rar20Table mainCode, distCode, repCode, bitLenCode;
  Rar20Table audioCode[4];
  unsigned char storedLengths[kStoredLengths];
  uint32_t audioMode;
  int32_t channelCount;
  int32_t currentChannel;
  int32_t crossDelta;
  AudioChannel channels[4];
};
Rar20State g_r20;

inline uint32_t Abs(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

// Predicts the next sample of `ch` and corrects it by the delta s; adapts
// the weights every 32 samples towards the predictor whose error was least.
unsigned char DecodeAudioSample(AudioChannel& ch, uint32_t s) {
  Rar20State& st = g_r20;
  ch.count += 1;
  ch.d4 = ch.d3;
  ch.d3 = ch.d2;
  ch.d2 = ch.prevDelta - ch.d1;
  ch.d1 = ch.prevDelta;
  int32_t predicted = 8 * static_cast<int32_t>(ch.prevSample) + ch.w1 * ch.d1 + ch.w2 * ch.d2 +
                      ch.w3 * ch.d3 + ch.w4 * ch.d4 + ch.w5 * st.crossDelta;
  uint32_t p = static_cast<uint32_t>(predicted >> 3) & 0xFF;
  uint32_t sample = (p - s) & 0xFF;

  int32_t e = static_cast<int32_t>(static_cast<int8_t>(s)) * 8;
  ch.errors[0] += Abs(e);
  ch.errors[1] += Abs(e - ch.d1);
  ch.errors[2] += Abs(e + ch.d1);
  ch.errors[3] += Abs(e - ch.d2);
  ch.errors[4] += Abs(e + ch.d2);
  ch.errors[5] += Abs(e - ch.d3);
  ch.errors[6] += Abs(e + ch.d3);
  ch.errors[7] += Abs(e - ch.d4);
  ch.errors[8] += Abs(e + ch.d4);
  ch.errors[9] += Abs(e - st.crossDelta);
  ch.errors[10] += Abs(e + st.crossDelta);

  ch.prevDelta = st.crossDelta = static_cast<int8_t>(sample - ch.prevSample);
  ch.prevSample = sample;

  if ((ch.count & 31) == 0) {
    uint32_t least = ch.errors[0];
    int k = 0;
    for (int i = 1; i < 11; ++i) {
      if (ch.errors[i] < least) {
        least = ch.errors[i];
        k = i;
      }
    }
    memset(ch.errors, 0, sizeof ch.errors);
    int32_t* weights[5] = {&ch.w1, &ch.w2, &ch.w3, &ch.w4, &ch.w5};
    if (k >= 1) {
      int32_t& w = *weights[(k + 1) / 2 - 1];
      if (k & 1) {
        if (w >= -16) --w;
      } else {
        if (w < 16) ++w;
      }
    }
  }
  return static_cast<unsigned char>(sample);
}

inline void RecordAndCopy(uint32_t distance, uint32_t length) {
  RarRecordMatch(distance, length);
  RarWindowCopyMatch(distance, length);
}

inline uint32_t Extra(int n) { return n ? GetBits(n) : 0; }

}  // namespace

// ------------------------------------------------------------ tables

void BuildRar20Table(const unsigned char* lengths, Rar20Table* table, int count) {
  uint32_t counts[16] = {};
  for (int i = 0; i < count; ++i) counts[lengths[i] & 15]++;
  counts[0] = 0;

  // Left-aligned limits and first list positions; `uncapped` keeps the true
  // limits for the lookup, which is filled only for a code that is not
  // over-subscribed.
  uint32_t uncapped[16];
  uint32_t n = 0;
  bool overSubscribed = false;
  table->limit[0] = 0;
  table->firstPos[0] = 0;
  uncapped[0] = 0;
  for (int len = 1; len <= 15; ++len) {
    n = 2 * (n + counts[len]);
    uint32_t limit = n << (15 - len);
    uncapped[len] = limit;
    if (limit > 0x10000) overSubscribed = true;
    table->limit[len] = limit > 0xFFFF ? 0xFFFF : limit;
    table->firstPos[len] = table->firstPos[len - 1] + counts[len - 1];
  }

  uint32_t next[16];
  for (int len = 0; len < 16; ++len) next[len] = table->firstPos[len];
  for (int symbol = 0; symbol < count; ++symbol) {
    int len = lengths[symbol] & 15;
    if (len) table->symbols[next[len]++] = static_cast<uint16_t>(symbol);
  }
  table->count = count;

  // Direct lookup of codes up to kRar20FastBits long.
  memset(table->fast, 0, sizeof table->fast);
  if (overSubscribed) return;
  for (int len = 1; len <= kRar20FastBits; ++len) {
    uint32_t start = uncapped[len - 1];
    uint32_t span = 1u << (kRar20FastBits - len);
    for (uint32_t k = 0; k < counts[len]; ++k) {
      uint32_t symbol = table->symbols[table->firstPos[len] + k];
      uint32_t first = (start + (k << (16 - len))) >> (16 - kRar20FastBits);
      for (uint32_t i = 0; i < span; ++i)
        table->fast[first + i] = static_cast<uint16_t>(symbol | (len << 9));
    }
  }
}

uint32_t DecodeRar20Symbol(const Rar20Table& table) {
  uint32_t b = PeekBits(15) << 1;
  uint32_t e = table.fast[b >> (16 - kRar20FastBits)];
  if (e) {
    SkipBits(static_cast<int>(e >> 9));
    return e & 0x1FF;
  }
  int len = 1;
  while (len <= 15 && table.limit[len] <= b) ++len;
  // A code that is not complete leaves peeks that no code spells.
  SFX_CHECK(len <= 15);
  SkipBits(len);
  uint32_t pos = table.firstPos[len] + ((b - table.limit[len - 1]) >> (16 - len));
  SFX_CHECK(pos < static_cast<uint32_t>(table.count));
  return table.symbols[pos];
}

void ReadRar20Tables() {
  Rar20State& s = g_r20;
  s.audioMode = GetBits(1);
  if (GetBits(1) == 0) memset(s.storedLengths, 0, sizeof s.storedLengths);
  int total;
  if (s.audioMode) {
    s.channelCount = static_cast<int32_t>(GetBits(2)) + 1;
    if (s.currentChannel >= s.channelCount) s.currentChannel = 0;
    total = s.channelCount * kRar20AudioSymbols;
  } else {
    total = kNormalLengths;
  }

  unsigned char bitLengths[kRar20BitLenSymbols];
  for (int i = 0; i < kRar20BitLenSymbols; ++i)
    bitLengths[i] = static_cast<unsigned char>(GetBits(4));
  BuildRar20Table(bitLengths, &s.bitLenCode, kRar20BitLenSymbols);

  unsigned char* lengths = s.storedLengths;
  int i = 0;
  while (i < total) {
    uint32_t symbol = DecodeRar20Symbol(s.bitLenCode);
    if (symbol < 16) {
      lengths[i] = static_cast<unsigned char>((lengths[i] + symbol) & 15);
      ++i;
    } else if (symbol == 16) {
      // Repeats the previous length; at position 0 there is none.
      SFX_CHECK(i != 0);
      int n = static_cast<int>(GetBits(2)) + 3;
      unsigned char previous = lengths[i - 1];
      for (; n > 0 && i < total; --n) lengths[i++] = previous;
    } else {
      int n = symbol == 17 ? static_cast<int>(GetBits(3)) + 3 : static_cast<int>(GetBits(7)) + 11;
      for (; n > 0 && i < total; --n) lengths[i++] = 0;
    }
  }

  if (s.audioMode) {
    for (int c = 0; c < s.channelCount; ++c)
      BuildRar20Table(lengths + c * kRar20AudioSymbols, &s.audioCode[c], kRar20AudioSymbols);
  } else {
    BuildRar20Table(lengths, &s.mainCode, kRar20MainSymbols);
    BuildRar20Table(lengths + kRar20MainSymbols, &s.distCode, kRar20DistSymbols);
    BuildRar20Table(lengths + kRar20MainSymbols + kRar20DistSymbols, &s.repCode, kRar20RepSymbols);
  }
}

void ResetRar20State(bool solid) {
  if (solid) return;
  Rar20State& s = g_r20;
  s.currentChannel = 0;
  s.crossDelta = 0;
  memset(s.channels, 0, sizeof s.channels);
  g_rarHistory = RarHistory{};
  RarClearWindowTail();
  memset(s.storedLengths, 0, sizeof s.storedLengths);
}

void Rar20LookAhead() {
  Rar20State& s = g_r20;
  if (s.audioMode) {
    if (DecodeRar20Symbol(s.audioCode[s.currentChannel]) == 256) ReadRar20Tables();
  } else {
    if (DecodeRar20Symbol(s.mainCode) == 269) ReadRar20Tables();
  }
}

void DecodeRar20(int64_t unpackedSize, bool solid) {
  Rar20State& s = g_r20;
  RarHistory& h = g_rarHistory;
  ResetRar20State(solid);
  StartRarWindow(unpackedSize, true, false, solid ? RarWindowFlushStart() : 0);
  if (!solid) ReadRar20Tables();
  for (;;) {
    if (s.audioMode) {
      uint32_t symbol = DecodeRar20Symbol(s.audioCode[s.currentChannel]);
      if (symbol == 256) {
        ReadRar20Tables();
        continue;
      }
      unsigned char byte = DecodeAudioSample(s.channels[s.currentChannel], symbol);
      if (++s.currentChannel == s.channelCount) s.currentChannel = 0;
      RarWindowPutByte(byte);
      continue;
    }

    uint32_t symbol = DecodeRar20Symbol(s.mainCode);
    if (symbol < 256) {
      RarWindowPutByte(static_cast<unsigned char>(symbol));
    } else if (symbol >= 270) {
      uint32_t slot = symbol - 270;
      uint32_t length = kLenBase[slot] + 3 + Extra(kLenExtra[slot]);
      uint32_t d = DecodeRar20Symbol(s.distCode);
      uint32_t distance = kDist.base[d] + 1 + Extra(kDist.extra[d]);
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      RecordAndCopy(distance, length);
    } else if (symbol == 256) {
      h.distances[h.index] = h.prevDistance;
      h.index = (h.index + 1) & 3;
      RarWindowCopyMatch(h.prevDistance, h.prevLength);
    } else if (symbol < 261) {
      uint32_t distance = h.distances[(h.index - (symbol - 256)) & 3];
      uint32_t r = DecodeRar20Symbol(s.repCode);
      uint32_t length = kLenBase[r] + 2 + Extra(kLenExtra[r]);
      if (distance > 0x100) {
        ++length;
        if (distance > 0x1FFF) {
          ++length;
          if (distance > 0x3FFFF) ++length;
        }
      }
      RecordAndCopy(distance, length);
    } else if (symbol < 269) {
      uint32_t slot = symbol - 261;
      uint32_t distance = kShortBase[slot] + 1 + Extra(kShortExtra[slot]);
      RecordAndCopy(distance, 2);
    } else {
      ReadRar20Tables();
    }
  }
}
