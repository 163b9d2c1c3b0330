// The static-Huffman LZ decoder with this variant's parameters (LHA: 14
// position symbols in 4 bits, window of spaces; ARJ: 17 in 5 bits, window
// kept). Streams are built field by field: one-symbol codes, a randomised
// multi-block stream with every kind of length coding, and damaged variants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/unit/kit/kit_scene.h"

namespace {

using kittest::BitWriter;
using kittest::Bytes;
using kittest::CanonicalCodes;
using kittest::kReturned;
using kittest::Scene;

constexpr bool kLha = kFormat == Format::Lha;
const StaticHuffmanParams kParams = kLha ? StaticHuffmanParams{14, 4, true}
                                         : StaticHuffmanParams{17, 5, false};
const int kPosWidth = kParams.positionWidth;
const int kPosSymbols = kParams.positionSymbols;

struct Result {
  int code;
  Bytes output;
};

// Decodes `stream` (all of it the entry's compressed data) into `size` bytes
// with the given parameters (default: this variant's). Before the decoder
// starts, the window holds 'Q' everywhere.
Result Decode(const Bytes& stream, int32_t size, const StaticHuffmanParams& params = kParams) {
  Scene scene(stream);
  std::memset(g_windowBuffer, 'Q', kWindowSize);
  const int code = scene.Run([&] {
    BitInputBegin(static_cast<int32_t>(stream.size()));
    DecodeStaticHuffman(size, params);
  });
  return {code, scene.Output()};
}

// A code of one symbol: count 0, then the symbol.
void PutSingle(BitWriter& bw, int width, uint32_t symbol) {
  bw.Put(0, width);
  bw.Put(symbol, width);
}

// A code length in the small codes' form: 3 bits, 7 extended by 1 bits and
// ended by a 0 bit.
void PutSmallLength(BitWriter& bw, int32_t len) {
  if (len < 7) {
    bw.Put(static_cast<uint32_t>(len), 3);
    return;
  }
  bw.Put(7, 3);
  for (int32_t k = 7; k < len; ++k) bw.PutBit(1);
  bw.PutBit(0);
}

// A block header whose three codes are all one-symbol codes.
void PutSingleBlock(BitWriter& bw, uint32_t count, uint32_t literal, uint32_t position) {
  bw.Put(count, 16);
  PutSingle(bw, 5, 0);
  PutSingle(bw, 9, literal);
  PutSingle(bw, kPosWidth, position);
}

TEST(StaticHuffman, OneSymbolCodesDecodeWithoutConsumingBits) {
  BitWriter bw;
  PutSingleBlock(bw, 1000, 'A', 0);
  const Result r = Decode(bw.bytes(), 100);
  EXPECT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, Bytes(100, 'A'));
}

TEST(StaticHuffman, BlockCountZeroKeepsTheTablesForTheRestOfTheEntry) {
  BitWriter bw;
  PutSingleBlock(bw, 0, 'B', 0);
  const Result r = Decode(bw.bytes(), 70000);
  EXPECT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, Bytes(70000, 'B'));
}

// Literal/length symbols 510 and 511 are matches of 257 and 258 bytes; at the
// entry's start a distance reaches what the window held before: spaces in
// sfx-lha, the old contents ('Q') in sfx-arj.
TEST(StaticHuffman, MatchesAtTheStartCopyTheWindowsPriorContents) {
  const unsigned char before = kLha ? ' ' : 'Q';
  for (uint32_t symbol : {510u, 511u}) {
    const int32_t length = static_cast<int32_t>(symbol) - 253;
    BitWriter bw;
    PutSingleBlock(bw, 1, symbol, 3);  // position 3 with 2 extra bits: distance 4 + 2 + 1
    bw.Put(2, 2);
    const Result r = Decode(bw.bytes(), length);
    EXPECT_EQ(r.code, kResultDone) << symbol;
    EXPECT_EQ(r.output, Bytes(static_cast<size_t>(length), before)) << symbol;
  }
}

// The farthest distance of each position code (2^(n-1) for n symbols), right
// at the start and after some output, still reaches the prior contents:
// spaces in sfx-lha for the whole reach, 'Q' in sfx-arj. A window filled with
// spaces over too short a top part would hand out the 'Q's.
TEST(StaticHuffman, TheFarthestDistancesReachTheWindowsPriorContents) {
  const StaticHuffmanParams sets[] = {kLha ? StaticHuffmanParams{14, 4, true} : kParams,
                                      kLha ? StaticHuffmanParams{17, 5, true} : kParams};
  const unsigned char before = kLha ? ' ' : 'Q';
  for (const StaticHuffmanParams& params : sets) {
    for (uint32_t literals : {0u, 100u}) {
      const uint32_t p = static_cast<uint32_t>(params.positionSymbols) - 1;  // extra bits: all ones
      BitWriter bw;
      if (literals > 0) {
        bw.Put(literals, 16);
        PutSingle(bw, 5, 0);
        PutSingle(bw, 9, 'A');
        PutSingle(bw, params.positionWidth, 0);
      }
      bw.Put(1, 16);
      PutSingle(bw, 5, 0);
      PutSingle(bw, 9, 511);  // a match of 258 bytes
      PutSingle(bw, params.positionWidth, p);
      bw.Put((1u << (p - 1)) - 1u, static_cast<int>(p) - 1);
      const Result r = Decode(bw.bytes(), static_cast<int32_t>(literals) + 258, params);
      Bytes expected(literals, 'A');
      expected.insert(expected.end(), 258, before);
      EXPECT_EQ(r.code, kResultDone) << params.positionSymbols << " symbols, " << literals;
      EXPECT_EQ(r.output, expected) << params.positionSymbols << " symbols, " << literals;
    }
  }
}

TEST(StaticHuffman, AMatchPastTheEntrysEndIsDamage) {
  BitWriter bw;
  PutSingleBlock(bw, 1, 510, 0);
  EXPECT_EQ(Decode(bw.bytes(), 100).code, kResultDamaged);
}

// ------------------------------------------------------------ full blocks

struct Symbol {
  uint32_t c;        // literal/length symbol
  int32_t distance;  // for c >= 256
};

// Encodes blocks of symbols with the given literal and position lengths per
// block, and a fixed code-length code over all 19 symbols.
class StreamBuilder {
 public:
  StreamBuilder() {
    // 13 codes of 4 bits and 6 of 5 bits: complete.
    for (int i = 0; i < 19; ++i) codeLengthLengths_.push_back(i < 13 ? 4 : 5);
    codeLengthCodes_ = CanonicalCodes(codeLengthLengths_);
  }

  void Block(const std::vector<int32_t>& literal, const std::vector<int32_t>& position,
             const std::vector<Symbol>& symbols) {
    bw_.Put(static_cast<uint32_t>(symbols.size()), 16);
    PutCodeLengthCode();
    PutLiteralCode(literal);
    PutPositionCode(position);
    const auto literalCodes = CanonicalCodes(literal);
    const auto positionCodes = CanonicalCodes(position);
    for (const Symbol& s : symbols) {
      bw_.Put(literalCodes[s.c], literal[s.c]);
      if (s.c < 256) continue;
      const uint32_t d = static_cast<uint32_t>(s.distance - 1);
      uint32_t p = 0;
      while ((d >> p) != 0) ++p;  // p = bit length of d; d = 2^(p-1) + extra
      bw_.Put(positionCodes[p], position[p]);
      if (p > 1) bw_.Put(d - (1u << (p - 1)), static_cast<int>(p) - 1);
    }
  }

  BitWriter& writer() { return bw_; }
  // Another position code than this variant's (symbols, count field width).
  void SetPositionCode(int symbols, int width) {
    positionSymbols_ = symbols;
    positionWidth_ = width;
  }

 private:
  void PutCodeLengthCode() {
    bw_.Put(19, 5);
    for (int i = 0; i < 19; ++i) {
      PutSmallLength(bw_, codeLengthLengths_[static_cast<size_t>(i)]);
      if (i == 2) bw_.Put(0, 2);  // no zero lengths skipped after the third
    }
  }
  void PutCl(uint32_t s) { bw_.Put(codeLengthCodes_[s], codeLengthLengths_[s]); }
  void PutLiteralCode(const std::vector<int32_t>& literal) {
    int n = 510;
    while (n > 0 && literal[static_cast<size_t>(n - 1)] == 0) --n;
    bw_.Put(static_cast<uint32_t>(n), 9);
    for (int i = 0; i < n;) {
      if (literal[static_cast<size_t>(i)] != 0) {
        PutCl(static_cast<uint32_t>(literal[static_cast<size_t>(i)]) + 2);
        ++i;
        continue;
      }
      int run = 0;
      while (i + run < n && literal[static_cast<size_t>(i + run)] == 0) ++run;
      // Greedy: 20..531 with symbol 2, 3..18 with symbol 1, single zeros with 0.
      if (run >= 20) {
        run = MinOf(run, 531);
        PutCl(2);
        bw_.Put(static_cast<uint32_t>(run - 20), 9);
      } else if (run >= 3) {
        run = MinOf(run, 18);
        PutCl(1);
        bw_.Put(static_cast<uint32_t>(run - 3), 4);
      } else {
        run = 1;
        PutCl(0);
      }
      i += run;
    }
  }
  void PutPositionCode(const std::vector<int32_t>& position) {
    int n = positionSymbols_;
    while (n > 0 && position[static_cast<size_t>(n - 1)] == 0) --n;
    bw_.Put(static_cast<uint32_t>(n), positionWidth_);
    for (int i = 0; i < n; ++i) PutSmallLength(bw_, position[static_cast<size_t>(i)]);
  }

  BitWriter bw_;
  int positionSymbols_ = kPosSymbols;
  int positionWidth_ = kPosWidth;
  std::vector<int32_t> codeLengthLengths_;
  std::vector<uint32_t> codeLengthCodes_;
};

// A one-symbol literal/length code may be a match: every symbol of its block
// repeats that match, also where the decoder takes symbols in bulk (the
// block after it keeps enough data behind them for that). That block's
// codes of length 1 make one-bit tables, looked up like wider ones.
TEST(StaticHuffman, OneSymbolMatchCodesRepeatTheirMatch) {
  StreamBuilder sb;
  BitWriter& bw = sb.writer();
  PutSingleBlock(bw, 1, 'A', 0);
  PutSingleBlock(bw, 40, 300, 0);  // 40 matches of 47 bytes at distance 1
  std::vector<int32_t> literal(510, 0);
  std::vector<int32_t> position(static_cast<size_t>(kPosSymbols), 0);
  literal['A'] = 1;
  literal['B'] = 1;
  position[0] = 1;
  position[1] = 1;
  std::vector<Symbol> symbols;
  Bytes expected(1 + 40 * 47, 'A');
  for (int i = 0; i < 200; ++i) {
    const uint32_t c = i % 3 == 0 ? 'B' : 'A';
    symbols.push_back({c, 0});
    expected.push_back(static_cast<unsigned char>(c));
  }
  sb.Block(literal, position, symbols);
  const Result r = Decode(bw.bytes(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, expected);
}

// Several blocks with random complete codes (lengths up to 16, zero runs of
// every size), random literals and matches of every length and of distances
// up to the farthest the position code reaches within the window.
TEST(StaticHuffman, RandomMultiBlockStreamsDecodeExactly) {
  const int32_t maxDistance = MinOf(int32_t{1} << (kPosSymbols - 1), kWindowSize);
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    kittest::Random random(seed);
    StreamBuilder builder;
    Bytes expected;
    const int blocks = 1 + static_cast<int>(random.Below(4));
    for (int b = 0; b < blocks; ++b) {
      std::vector<int32_t> literal, position;
      do {
        literal =
            kittest::RandomCompleteLengths(random, 2 + static_cast<int>(random.Below(509)), 510);
      } while ([&] {
        // Need at least one literal and one match symbol.
        bool lit = false, match = false;
        for (int i = 0; i < 510; ++i)
          (i < 256 ? lit : match) |= literal[static_cast<size_t>(i)] != 0;
        return !(lit && match);
      }());
      position = kittest::RandomCompleteLengths(random, kPosSymbols, kPosSymbols);
      std::vector<uint32_t> literals, matches;
      for (uint32_t i = 0; i < 510; ++i) {
        if (literal[i] != 0) (i < 256 ? literals : matches).push_back(i);
      }
      std::vector<Symbol> symbols;
      const int count = (b == 0 && seed % 2 == 1) ? 1 : 1 + static_cast<int>(random.Below(3000));
      for (int k = 0; k < count; ++k) {
        const int32_t produced = static_cast<int32_t>(expected.size());
        std::vector<int32_t> usable;  // distances reachable with this position code
        const bool match = produced > 0 && random.Below(2) == 0;
        if (!match) {
          const uint32_t c = literals[random.Below(static_cast<uint32_t>(literals.size()))];
          symbols.push_back({c, 0});
          expected.push_back(static_cast<unsigned char>(c));
          continue;
        }
        const uint32_t c = matches[random.Below(static_cast<uint32_t>(matches.size()))];
        // A distance whose position symbol has a code.
        int32_t distance;
        for (;;) {
          const uint32_t p = random.Below(static_cast<uint32_t>(kPosSymbols));
          if (position[p] == 0) continue;
          distance =
              p == 0 ? 1 : static_cast<int32_t>((1u << (p - 1)) + random.Below(1u << (p - 1))) + 1;
          if (distance <= MinOf(produced, maxDistance)) break;
          if (p == 0) break;
        }
        if (distance > produced) {
          // Nothing reachable yet with this code: fall back to a literal.
          const uint32_t l = literals[random.Below(static_cast<uint32_t>(literals.size()))];
          symbols.push_back({l, 0});
          expected.push_back(static_cast<unsigned char>(l));
          continue;
        }
        symbols.push_back({c, distance});
        for (int32_t i = 0; i < static_cast<int32_t>(c) - 253; ++i) {
          expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
        }
      }
      builder.Block(literal, position, symbols);
    }
    const Result r = Decode(builder.writer().bytes(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(r.code, kResultDone) << "seed " << seed;
    EXPECT_EQ(r.output.size(), expected.size()) << "seed " << seed;
    EXPECT_TRUE(r.output == expected) << "seed " << seed;

    // Cut anywhere inside, the same stream is damaged (never done, never a crash).
    const Bytes& full = builder.writer().bytes();
    for (size_t cut : {full.size() / 3, full.size() - 2}) {
      const Bytes shorter(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(Decode(shorter, static_cast<int32_t>(expected.size())).code, kResultDamaged)
          << "seed " << seed << " cut at " << cut;
    }
    // Two more bytes behind the data are more than 8 bits left over.
    Bytes longer = full;
    longer.push_back(0);
    longer.push_back(0);
    EXPECT_EQ(Decode(longer, static_cast<int32_t>(expected.size())).code, kResultDamaged)
        << "seed " << seed;
  }
}

// A short match is copied in one piece that runs past its end; the bytes
// behind it must stay what they were, as the next match may read them: right
// after the window has wrapped, a distance of W reaches the bytes just ahead
// of the output position. Run with the position code that reaches W (ARJ's;
// lh6's in sfx-lha).
TEST(StaticHuffman, TheBytesBehindAShortMatchKeepTheirValues) {
  const StaticHuffmanParams params = kLha ? StaticHuffmanParams{17, 5, true} : kParams;
  kittest::Random random(7);
  std::vector<int32_t> literal(510, 9);  // literals and most lengths 9 bits,
  literal[256] = 8;                      // two lengths 8 bits: complete
  literal[257] = 8;
  std::vector<int32_t> position = kittest::RandomCompleteLengths(random, 17, 17);
  StreamBuilder builder;
  // The builder writes the position code in this variant's field width;
  // sfx-lha's default has 14 symbols, so the 17-symbol blocks are made here.
  if (kLha) builder.SetPositionCode(17, 5);
  Bytes expected;
  std::vector<Symbol> symbols;
  auto literalByte = [&] {
    const uint32_t c = random.Below(256);
    symbols.push_back({c, 0});
    expected.push_back(static_cast<unsigned char>(c));
  };
  auto match = [&](int32_t length, int32_t distance) {
    symbols.push_back({static_cast<uint32_t>(length + 253), distance});
    for (int32_t i = 0; i < length; ++i)
      expected.push_back(expected[expected.size() - static_cast<size_t>(distance)]);
  };
  auto flushBlock = [&] {
    builder.Block(literal, position, symbols);
    symbols.clear();
  };
  for (int32_t i = 0; i < kWindowSize + 100; ++i) {
    literalByte();
    if (symbols.size() == 30000) flushBlock();
  }
  for (int32_t length : {3, 5, 8, 13, 16}) {
    match(length, 40);       // copied in one piece, 16 - length bytes too far
    match(20, kWindowSize);  // reads the bytes the piece ran over
    literalByte();
  }
  for (int i = 0; i < 200; ++i) literalByte();  // data behind: the fast loop runs to here
  flushBlock();
  const Result r = Decode(builder.writer().bytes(), static_cast<int32_t>(expected.size()), params);
  EXPECT_EQ(r.code, kResultDone);
  EXPECT_TRUE(r.output == expected);
}

TEST(StaticHuffman, TheThirdCodeLengthMaySkipZeroLengths) {
  // Code-length code: symbols 0, 1, 2 of length 2, symbols 3 to 5 skipped
  // by the 2-bit field after the third, symbol 6 (literal length 4) of length 2.
  BitWriter bw;
  bw.Put(1, 16);
  bw.Put(7, 5);
  PutSmallLength(bw, 2);
  PutSmallLength(bw, 2);
  PutSmallLength(bw, 2);
  bw.Put(3, 2);  // symbols 3, 4, 5: length 0
  PutSmallLength(bw, 2);
  // Literal code: 'a' .. 'p' (16 symbols) of length 4; the code-length codes
  // are 00 (sym 0), 01 (sym 1), 10 (sym 2), 11 (sym 6).
  bw.Put(97 + 16, 9);
  bw.PutString("10");
  bw.Put(97 - 20, 9);  // 97 zero lengths
  for (int i = 0; i < 16; ++i) bw.PutString("11");
  PutSingle(bw, kPosWidth, 0);
  bw.Put(5, 4);  // 'a' + 5
  const Result r = Decode(bw.bytes(), 1);
  EXPECT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, Bytes{'f'});
}

// The builder completes a lone 1-bit code with a pattern no symbol has; the
// decoder must refuse it (damage), never take it for a symbol. One row per
// table of a block: the code-length code, the literal/length code and the
// position code, the last two both in the general path (the first symbol)
// and in the fast loop (behind 300 literals, with 128 bits of literals
// behind the pattern). Each entry's size is what the stream would give with
// the pattern read as the entry's zero value (symbol 0, position 0), so that
// a decoder doing that would end it as complete.
// The ZIP decoders' tables have the same table in zip_streams_test.cpp.
TEST(StaticHuffman, EveryTableRefusesItsUnusedPattern) {
  enum class Where { First, FastLoop };
  // Code-length code of n symbols whose lengths are all 0 but those given
  // (3-bit lengths; the field after the third skips none).
  const auto codeLengthCode = [](BitWriter& bw, int n, std::vector<int> ones) {
    bw.Put(static_cast<uint32_t>(n), 5);
    for (int i = 0; i < n; ++i) {
      bool one = false;
      for (int s : ones) one = one || s == i;
      bw.Put(one ? 1 : 0, 3);
      if (i == 2) bw.Put(0, 2);
    }
  };
  const auto codeLength = [&](BitWriter& bw, Where) {
    bw.Put(1, 16);
    codeLengthCode(bw, 4, {3});  // lone: symbol 3 (length 1) -> 0
    bw.Put(2, 9);
    bw.PutString("1");  // the unused pattern; as symbol 0 (a zero) ...
    bw.PutString("0");  // ... the literal 1 would be a lone code
    PutSingle(bw, kPosWidth, 0);
    bw.PutString("0");
  };
  const auto literal = [&](BitWriter& bw, Where where) {
    bw.Put(1000, 16);
    codeLengthCode(bw, 4, {0, 3});  // a zero -> 0, length 1 -> 1
    bw.Put(1, 9);
    bw.PutString("1");  // literal 0: lone, pattern 0
    PutSingle(bw, kPosWidth, 0);
    for (int i = 0; where == Where::FastLoop && i < 300; ++i) bw.PutString("0");
    bw.PutString("1");
    for (int i = 0; where == Where::FastLoop && i < 128; ++i) bw.PutBit(0);
  };
  const auto position = [&](BitWriter& bw, Where where) {
    bw.Put(1000, 16);
    codeLengthCode(bw, 4, {2, 3});  // a zero run of 20.. -> 0, length 1 -> 1
    bw.Put(257, 9);
    bw.PutString("0");
    bw.Put(97 - 20, 9);
    bw.PutString("1");  // 'a' -> 0
    bw.PutString("0");
    bw.Put(158 - 20, 9);
    bw.PutString("1");  // 256, a match of 3 -> 1
    bw.Put(1, static_cast<int>(kPosWidth));
    PutSmallLength(bw, 1);  // position 0 (distance 1): lone, pattern 0
    for (int i = 0; where == Where::FastLoop && i < 300; ++i) bw.PutString("0");
    bw.PutString("1 1");  // a match, the unused pattern as its position
    for (int i = 0; where == Where::FastLoop && i < 128; ++i) bw.PutBit(0);
  };
  const struct {
    const char* what;
    std::function<void(BitWriter&, Where)> build;
    Where where;
    int32_t size;
  } cases[] = {
      {"code-length code", codeLength, Where::First, 1},
      {"literal/length code, first symbol", literal, Where::First, 1},
      {"literal/length code, fast loop", literal, Where::FastLoop, 300 + 1 + 128},
      {"position code, first symbol", position, Where::First, 3},
      {"position code, fast loop", position, Where::FastLoop, 300 + 3 + 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter bw;
    c.build(bw, c.where);
    const Result r = Decode(bw.bytes(), c.size);
    EXPECT_EQ(r.code, kResultDamaged);
    EXPECT_TRUE(r.output.empty());
  }
}

// ------------------------------------------------------------ damage

// Stream prefixes with one-symbol code-length code `cl` (its value becomes
// every literal's length entry) for the cases below.
void PutWithSingleCodeLength(BitWriter& bw, uint32_t cl) {
  bw.Put(1, 16);
  PutSingle(bw, 5, cl);
}

TEST(StaticHuffman, DamagedStreams) {
  struct Case {
    const char* what;
    void (*build)(BitWriter&);
    int32_t size;
    int expected;
  } cases[] = {
      {"code-length count above 19",
       [](BitWriter& bw) {
         bw.Put(1, 16);
         bw.Put(20, 5);
       },
       1, kResultDamaged},
      {"one-symbol code-length code of value 19",
       [](BitWriter& bw) {
         bw.Put(1, 16);
         PutSingle(bw, 5, 19);
       },
       1, kResultDamaged},
      {"code length above 16",
       [](BitWriter& bw) {
         bw.Put(1, 16);
         bw.Put(1, 5);
         bw.Put(7, 3);
         for (int i = 0; i < 10; ++i) bw.PutBit(1);
         bw.PutBit(0);
       },
       1, kResultDamaged},
      {"literal count above 510",
       [](BitWriter& bw) {
         PutWithSingleCodeLength(bw, 3);
         bw.Put(511, 9);
       },
       1, kResultDamaged},
      {"zero run past 510 symbols",
       [](BitWriter& bw) {
         PutWithSingleCodeLength(bw, 2);  // every entry is a long zero run
         bw.Put(510, 9);
         bw.Put(491, 9);  // 511 zeros
       },
       1, kResultDamaged},
      {"incomplete literal code",
       [](BitWriter& bw) {
         PutWithSingleCodeLength(bw, 4);  // length 2
         bw.Put(1, 9);
       },
       1, kResultDamaged},
      {"position count above the symbol count",
       [](BitWriter& bw) {
         bw.Put(1, 16);
         PutSingle(bw, 5, 0);
         PutSingle(bw, 9, 'A');
         bw.Put(static_cast<uint32_t>(kPosSymbols + 1), kPosWidth);
       },
       1, kResultDamaged},
      {"one-symbol position code beyond the symbol count",
       [](BitWriter& bw) {
         bw.Put(1, 16);
         PutSingle(bw, 5, 0);
         PutSingle(bw, 9, 'A');
         PutSingle(bw, kPosWidth, static_cast<uint32_t>(kPosSymbols));
       },
       1, kResultDamaged},
      {"the code a single length-1 code leaves free",
       [](BitWriter& bw) {
         PutWithSingleCodeLength(bw, 3);  // length 1
         bw.Put(1, 9);                    // only symbol 0
         PutSingle(bw, kPosWidth, 0);
         bw.PutBit(1);
       },
       1, kResultDamaged},
      {"the used half of a single length-1 code",
       [](BitWriter& bw) {
         PutWithSingleCodeLength(bw, 3);
         bw.Put(1, 9);
         PutSingle(bw, kPosWidth, 0);
         bw.PutBit(0);
       },
       1, kResultDone},
      {"stream ends inside the block header", [](BitWriter& bw) { bw.Put(1, 16); }, 1,
       kResultDamaged},
  };
  for (const Case& c : cases) {
    BitWriter bw;
    c.build(bw);
    EXPECT_EQ(Decode(bw.bytes(), c.size).code, c.expected) << c.what;
  }
}

TEST(StaticHuffman, PositionCodeOfAllSymbolsIsAcceptedOnlyUpToTheLimit) {
  // kPosSymbols lengths (complete: two of length 4 are replaced by one of 3
  // as needed) are fine; the count field one higher is damage (tested above).
  std::vector<int32_t> position(static_cast<size_t>(kPosSymbols), 0);
  // 14: 2 x 3 + 12 x 4; 17: 15 x 4 + 2 x 5.
  for (int i = 0; i < kPosSymbols; ++i) {
    position[static_cast<size_t>(i)] = kPosSymbols == 14 ? (i < 2 ? 3 : 4) : (i < 15 ? 4 : 5);
  }
  std::vector<int32_t> literal(510, 0);
  literal['x'] = 1;
  literal[256] = 1;  // a match of 3
  StreamBuilder builder;
  const int32_t far = MinOf(int32_t{1} << (kPosSymbols - 1), kWindowSize);
  builder.Block(literal, position, {{'x', 0}, {256, far}});
  const Result r = Decode(builder.writer().bytes(), 4);
  EXPECT_EQ(r.code, kResultDone);
  // From position 1 the farthest distance reaches before the entry (in
  // sfx-arj it is W, which lands on the byte being written: its old 'Q').
  const unsigned char before = kLha ? ' ' : 'Q';
  EXPECT_EQ(r.output, (Bytes{'x', before, before, before}));
}

// Arbitrary bytes, whole or flipped a bit at a time from a good stream: the
// decoder ends every entry as done or damaged, within the output size, and
// never touches memory outside its state (run under the sanitizers).
TEST(StaticHuffman, ArbitraryInputEndsAsDoneOrDamaged) {
  kittest::Random random(99);
  StreamBuilder builder;
  std::vector<int32_t> literal(510, 9), position(static_cast<size_t>(kPosSymbols), 0);
  literal[0] = literal[1] = 8;  // 2 x 8 + 508 x 9 bits: complete
  for (int i = 0; i < kPosSymbols; ++i) {
    position[static_cast<size_t>(i)] = kPosSymbols == 14 ? (i < 2 ? 3 : 4) : (i < 15 ? 4 : 5);
  }
  std::vector<Symbol> symbols;
  for (int i = 0; i < 400; ++i)
    symbols.push_back(i % 3 ? Symbol{static_cast<uint32_t>(i & 0xFF), 0} : Symbol{300, 1 + i / 3});
  builder.Block(literal, position, symbols);
  const Bytes good = builder.writer().bytes();
  int other = 0;
  for (int round = 0; round < 1500; ++round) {
    Bytes input;
    if (round % 2 == 0) {
      input.resize(random.Below(200));
      for (auto& b : input) b = static_cast<unsigned char>(random.Next());
    } else {
      input = good;
      for (int flips = 1 + static_cast<int>(random.Below(3)); flips > 0; --flips) {
        input[random.Below(static_cast<uint32_t>(input.size()))] ^=
            static_cast<unsigned char>(1u << random.Below(8));
      }
    }
    const int32_t size = static_cast<int32_t>(random.Below(20000));
    const Result r = Decode(input, size);
    if (r.code != kResultDone && r.code != kResultDamaged) ++other;
    EXPECT_LE(static_cast<int32_t>(r.output.size()), size);
  }
  EXPECT_EQ(other, 0);
}

}  // namespace
