// The decode-table builder: the small cases that pin its contract, the
// failures, inflate's fixed tables, and randomised complete codes of every
// shape up to 16 bits, looked up in all three bit orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/unit/kit/kit_scene.h"

namespace {

using kittest::CanonicalCodes;
using kittest::kReturned;
using kittest::RandomCompleteLengths;
using kittest::Scene;

struct Built {
  int code = 0;  // kReturned or the failure
  int32_t root = -1;
  int width = 0;
};

Built Build(const std::vector<int32_t>& lengths, int requested, bool incompleteAllowed,
            bool msbFirst, bool complemented = false, int s = -1, const uint16_t* base = nullptr,
            const uint8_t* extra = nullptr) {
  Scene scene;
  Built b;
  b.width = requested;
  g_tablePoolNext = 0;
  b.code = scene.Run([&] {
    b.root = BuildDecodeTable(lengths.data(), static_cast<int>(lengths.size()),
                              s < 0 ? static_cast<int>(lengths.size()) : s, base, extra, &b.width,
                              incompleteAllowed ? CodeCompleteness::IncompleteAllowed
                                                : CodeCompleteness::Complete,
                              msbFirst ? BitOrder::MsbFirst : BitOrder::LsbFirst,
                              complemented ? CodeBits::Complemented : CodeBits::Plain);
  });
  return b;
}

struct Found {
  DecodeEntry entry;
  int consumed;
};

// Looks a code up as the decoders do. `bits` are the stream's next bits in
// order; PeekBits of k in MSB-first order makes the first bit the highest of
// the index, in LSB-first order the lowest. Bits past the code read as 0.
Found Lookup(const Built& b, const std::vector<int>& bits, bool msbFirst) {
  int pos = 0;
  auto peek = [&](int k) {
    uint32_t v = 0;
    for (int i = 0; i < k; ++i) {
      const uint32_t bit =
          pos + i < static_cast<int>(bits.size()) ? bits[static_cast<size_t>(pos + i)] : 0;
      v |= msbFirst ? bit << (k - 1 - i) : bit << i;
    }
    return v;
  };
  DecodeEntry e = g_tablePool[b.root + static_cast<int32_t>(peek(b.width))];
  while (e.op > 16 && e.op != 99) {
    pos += e.bits;
    e = g_tablePool[static_cast<int32_t>(e.value) + static_cast<int32_t>(peek(e.op - 16))];
  }
  return {e, pos + e.bits};
}

std::vector<int> BitsOf(uint32_t code, int length, bool inverted = false) {
  std::vector<int> bits;
  for (int i = length - 1; i >= 0; --i)
    bits.push_back(static_cast<int>(((code >> i) & 1u) ^ (inverted ? 1u : 0u)));
  return bits;
}

TEST(DecodeTable, AllLengthsZeroGiveOneEntryForSymbolZero) {
  const Built b = Build(std::vector<int32_t>(19, 0), 7, false, true);
  ASSERT_EQ(b.code, kReturned);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(g_tablePoolNext, b.root + 1);
  const DecodeEntry e = g_tablePool[b.root];
  EXPECT_EQ(e.op, 0);
  EXPECT_EQ(e.bits, 0);
  EXPECT_EQ(e.value, 0u);
}

TEST(DecodeTable, ASingleLengthOneCodeLeavesTheOtherHalfInvalid) {
  for (bool msb : {true, false}) {
    std::vector<int32_t> lengths(19, 0);
    lengths[5] = 1;
    const Built b = Build(lengths, 7, false, msb);
    ASSERT_EQ(b.code, kReturned);
    ASSERT_EQ(b.width, 1);
    const Found zero = Lookup(b, {0}, msb);
    EXPECT_EQ(zero.entry.op, 16);
    EXPECT_EQ(zero.entry.value, 5u);
    EXPECT_EQ(zero.consumed, 1);
    EXPECT_EQ(Lookup(b, {1}, msb).entry.op, 99) << "msb first: " << msb;
  }
}

TEST(DecodeTable, OneTwoThreeThreeMsbFirst) {
  const Built b = Build({1, 2, 3, 3}, 9, false, true);
  ASSERT_EQ(b.code, kReturned);
  EXPECT_EQ(b.width, 3);  // lowered to the longest code
  const struct {
    std::vector<int> bits;
    uint32_t symbol;
  } cases[] = {{{0}, 0}, {{1, 0}, 1}, {{1, 1, 0}, 2}, {{1, 1, 1}, 3}};
  for (const auto& c : cases) {
    const Found f = Lookup(b, c.bits, true);
    EXPECT_EQ(f.entry.value, c.symbol);
    EXPECT_EQ(f.consumed, static_cast<int>(c.bits.size()));
  }
}

TEST(DecodeTable, BadLengthSetsAreDamage) {
  const struct {
    const char* what;
    std::vector<int32_t> lengths;
    bool incompleteAllowed;
    int expected;
  } cases[] = {
      {"over-subscribed", {1, 1, 1}, true, kResultDamaged},
      {"over-subscribed at the longest length", {1, 2, 2, 2}, true, kResultDamaged},
      {"incomplete", {1, 2}, false, kResultDamaged},
      {"incomplete, allowed", {1, 2}, true, kReturned},
      {"length 17", {1, 17}, true, kResultDamaged},
      {"negative length", {1, -1}, true, kResultDamaged},
      {"511 symbols", std::vector<int32_t>(511, 9), true, kResultDamaged},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.lengths, 7, c.incompleteAllowed, true).code, c.expected) << c.what;
  }
  // The code added to complete {1, 2} has no symbol.
  const Built b = Build({1, 2}, 7, true, true);
  EXPECT_EQ(Lookup(b, {1, 1}, true).entry.op, 99);
}

TEST(DecodeTable, ASixteenBitCodeIsFoundThroughOneSubTable) {
  // Lengths 1, 2, ..., 15, 16, 16: complete, two codes of 16 bits.
  std::vector<int32_t> lengths;
  for (int len = 1; len <= 15; ++len) lengths.push_back(len);
  lengths.push_back(16);
  lengths.push_back(16);
  const Built b = Build(lengths, 9, false, true);
  ASSERT_EQ(b.code, kReturned);
  ASSERT_EQ(b.width, 9);
  const auto codes = CanonicalCodes(lengths);
  const DecodeEntry link = g_tablePool[b.root + 0x1FF];  // prefix of nine 1 bits
  EXPECT_GT(link.op, 16);
  EXPECT_LE(link.op - 16, 7);
  EXPECT_EQ(link.bits, 9);
  const Found f = Lookup(b, BitsOf(codes[16], 16), true);
  EXPECT_EQ(f.entry.value, 16u);
  EXPECT_EQ(f.consumed, 16);
}

// Inflate's fixed literal/length and distance codes, read LSB first.
TEST(DecodeTable, InflateFixedTables) {
  // clang-format off
  static const uint16_t lengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                          35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
  static const uint8_t lengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                          3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
  // clang-format on
  std::vector<int32_t> lit(288);
  for (int i = 0; i < 288; ++i)
    lit[static_cast<size_t>(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  const Built b = Build(lit, 7, false, false, false, 257, lengthBase, lengthExtra);
  ASSERT_EQ(b.code, kReturned);
  EXPECT_EQ(b.width, 7);
  const auto codes = CanonicalCodes(lit);
  for (int sym : {0, 143, 144, 255, 256, 257, 264, 265, 284, 285}) {
    const Found f =
        Lookup(b, BitsOf(codes[static_cast<size_t>(sym)], lit[static_cast<size_t>(sym)]), false);
    EXPECT_EQ(f.consumed, lit[static_cast<size_t>(sym)]) << sym;
    if (sym < 257) {
      EXPECT_EQ(f.entry.op, sym < 256 ? 16 : 15) << sym;
      EXPECT_EQ(f.entry.value, static_cast<uint32_t>(sym)) << sym;
    } else {
      EXPECT_EQ(f.entry.op, lengthExtra[sym - 257]) << sym;
      EXPECT_EQ(f.entry.value, lengthBase[sym - 257]) << sym;
    }
  }

  // clang-format off
  static const uint16_t distBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  static const uint8_t distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  // clang-format on
  const std::vector<int32_t> dist(30, 5);
  const Built d = Build(dist, 5, true, false, false, 0, distBase, distExtra);
  ASSERT_EQ(d.code, kReturned);
  for (uint32_t sym : {0u, 4u, 29u}) {
    const Found f = Lookup(d, BitsOf(sym, 5), false);
    EXPECT_EQ(f.entry.value, distBase[sym]);
    EXPECT_EQ(f.entry.op, distExtra[sym]);
  }
  EXPECT_EQ(Lookup(d, BitsOf(30, 5), false).entry.op, 99);  // codes 30 and 31 do not exist
  EXPECT_EQ(Lookup(d, BitsOf(31, 5), false).entry.op, 99);
}

// Every symbol of every random code decodes to itself with its own length,
// in every bit order, and every set fits into the pool (as the LHA/ARJ block
// needs: code-length, literal and position tables together).
TEST(DecodeTable, RandomCompleteCodesDecodeInEveryOrder) {
  kittest::Random random(2024);
  struct User {
    int symbols, requested;
    bool msb, complemented;
  } users[] = {{510, 9, true, false},  {19, 7, true, false},  {17, 7, true, false},
               {288, 9, false, false}, {256, 9, false, true}, {64, 7, false, true}};
  int failures = 0;
  for (int round = 0; round < 300 && failures < 5; ++round) {
    for (const User& u : users) {
      const int n = 2 + static_cast<int>(random.Below(static_cast<uint32_t>(u.symbols - 1)));
      const auto lengths = RandomCompleteLengths(random, n, u.symbols);
      const Built b = Build(lengths, u.requested, false, u.msb, u.complemented);
      if (b.code != kReturned) {
        ADD_FAILURE() << "build failed for " << u.symbols << " symbols, round " << round;
        ++failures;
        continue;
      }
      const auto codes = CanonicalCodes(lengths);
      for (size_t t = 0; t < lengths.size(); ++t) {
        if (lengths[t] == 0) continue;
        const Found f = Lookup(b, BitsOf(codes[t], lengths[t], u.complemented), u.msb);
        if (f.entry.value != t || f.consumed != lengths[t]) {
          ADD_FAILURE() << "symbol " << t << " of length " << lengths[t] << " in round " << round;
          ++failures;
          break;
        }
      }
    }
  }
}

TEST(DecodeTable, AnLhaBlockOfDeepestCodesFitsThePool) {
  // The three codes of one block at their most pool-hungry: long chains of
  // 16-bit codes behind 9- or 10-bit and 7-bit roots.
  auto chain = [](int symbols) {
    std::vector<int32_t> lengths(static_cast<size_t>(symbols), 0);
    // 1, 2, ..., 15 and then the rest of the symbols share the last levels.
    int t = 0;
    for (int len = 1; len <= 15 && t < symbols - 2; ++len) lengths[static_cast<size_t>(t++)] = len;
    lengths[static_cast<size_t>(t++)] = 16;
    lengths[static_cast<size_t>(t++)] = 16;
    return std::vector<int32_t>(lengths.begin(), lengths.begin() + t);
  };
  for (int literalWidth : {9, 10}) {
    Scene scene;
    g_tablePoolNext = 0;
    const int code = scene.Run([&] {
      for (auto [symbols, width] : {std::pair<int, int>{19, 7}, {510, literalWidth}, {17, 7}}) {
        const auto lengths = chain(symbols);
        int w = width;
        BuildDecodeTable(lengths.data(), static_cast<int>(lengths.size()),
                         static_cast<int>(lengths.size()), nullptr, nullptr, &w,
                         CodeCompleteness::Complete, BitOrder::MsbFirst, CodeBits::Plain);
      }
    });
    EXPECT_EQ(code, kReturned) << literalWidth;
    EXPECT_LE(g_tablePoolNext, kTablePoolSize) << literalWidth;
  }
}

// The builder of the literal/length code makes exactly the general
// builder's tables, its root widened to the fixed width: the same entries at
// the same pool places, for random complete codes of every size (roots that
// need widening, deep sub-tables), the single length-1 code, no code at all
// and the pool's worst case; and it refuses what the general builder refuses.
TEST(DecodeTable, TheMsbFirstBuilderMakesTheGeneralBuildersTables) {
  constexpr int kRoot = 10;
  auto general = [](const std::vector<int32_t>& lengths, std::vector<DecodeEntry>* pool) {
    Built b = Build(lengths, kRoot, false, true);
    if (b.code != kReturned) return b.code;
    // Widened as the decoder widens a root that came out narrower.
    std::vector<DecodeEntry> out(g_tablePool + b.root, g_tablePool + g_tablePoolNext);
    if (b.width < kRoot) {
      out.clear();
      for (int32_t i = 0; i < (int32_t{1} << kRoot); ++i)
        out.push_back(g_tablePool[b.root + (i >> (kRoot - b.width))]);
    }
    *pool = out;
    return kReturned;
  };
  auto fast = [](const std::vector<int32_t>& lengths, std::vector<DecodeEntry>* pool) {
    Scene scene;
    g_tablePoolNext = 0;
    int32_t root = -1;
    const int code = scene.Run([&] {
      root = BuildMsbFirstTable(lengths.data(), static_cast<int>(lengths.size()), kRoot);
    });
    if (code == kReturned)
      *pool = std::vector<DecodeEntry>(g_tablePool + root, g_tablePool + g_tablePoolNext);
    return code;
  };
  auto same = [](const std::vector<DecodeEntry>& a, const std::vector<DecodeEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].op != b[i].op || a[i].bits != b[i].bits || a[i].value != b[i].value) return false;
    }
    return true;
  };
  std::vector<std::vector<int32_t>> sets = {{1},       {0, 1}, {0, 0, 0}, {1, 1},
                                            {2, 1, 2}, {1, 2}, {1, 1, 1}, {3, 3, 3, 3, 3, 3, 3, 3},
                                            {1, 17}};
  // Deepest chains: 1, 2, ..., 15, 16, 16 over up to 510 symbols.
  std::vector<int32_t> chain;
  for (int len = 1; len <= 15; ++len) chain.push_back(len);
  chain.push_back(16);
  chain.push_back(16);
  sets.push_back(chain);
  kittest::Random random(11);
  for (int round = 0; round < 400; ++round) {
    const int used = 2 + static_cast<int>(random.Below(round < 200 ? 509 : 40));
    sets.push_back(RandomCompleteLengths(
        random, used, 2 + static_cast<int>(random.Below(509)) > used ? 510 : used));
  }
  for (size_t k = 0; k < sets.size(); ++k) {
    std::vector<DecodeEntry> a, b;
    const int codeGeneral = general(sets[k], &a);
    const int codeFast = fast(sets[k], &b);
    ASSERT_EQ(codeFast, codeGeneral) << "set " << k;
    if (codeGeneral == kReturned) {
      EXPECT_TRUE(same(a, b)) << "set " << k;
    }
  }
}

TEST(DecodeTable, ReverseBits) {
  EXPECT_EQ(ReverseBits(0b1101, 4), 0b1011u);
  EXPECT_EQ(ReverseBits(0b1, 9), 0b100000000u);
  EXPECT_EQ(ReverseBits(0xFFFF0001u, 16), 0x8000u);  // only the lowest count bits
  EXPECT_EQ(ReverseBits(0b11, 0), 1u);               // at least one bit
  // Every width the builders use, against bit-by-bit mirroring, with bits
  // above the width set that must not leak in.
  for (int count = 1; count <= 16; ++count) {
    for (uint32_t v = 0; v < (1u << count); v += (count > 12 ? 7u : 1u)) {
      uint32_t mirrored = 0;
      for (int i = 0; i < count; ++i) mirrored |= ((v >> i) & 1u) << (count - 1 - i);
      const uint32_t above = 0xA5A5A5A5u & ~((1u << count) - 1u);
      ASSERT_EQ(ReverseBits(v | above, count), mirrored) << "count " << count << ", value " << v;
    }
  }
}

// Arbitrary length sets (mostly invalid, some incomplete with the flag on):
// the builder either refuses them as damage or builds tables whose every
// reachable entry stays inside the pool.
TEST(DecodeTable, ArbitraryLengthsAreRefusedOrBuiltInsideThePool) {
  kittest::Random random(5);
  int escapes = 0;
  for (int round = 0; round < 3000; ++round) {
    const int n = 1 + static_cast<int>(random.Below(510));
    std::vector<int32_t> lengths(static_cast<size_t>(n));
    const uint32_t maxLen = 1 + random.Below(16);
    for (auto& len : lengths)
      len = random.Below(4) == 0 ? static_cast<int32_t>(random.Below(maxLen + 1)) : 0;
    const bool msb = random.Below(2) == 0;
    const Built b =
        Build(lengths, 1 + static_cast<int>(random.Below(9)), true, msb, random.Below(4) == 0);
    if (b.code != kReturned) {
      EXPECT_EQ(b.code, kResultDamaged);
      continue;
    }
    // Walk every root entry and every link below it.
    std::vector<std::pair<int32_t, int>> tables = {{b.root, b.width}};
    while (!tables.empty()) {
      const auto [at, width] = tables.back();
      tables.pop_back();
      for (int32_t i = 0; i < (int32_t{1} << width); ++i) {
        if (at + i >= g_tablePoolNext) {
          ++escapes;
          break;
        }
        const DecodeEntry e = g_tablePool[at + i];
        if (e.op > 16 && e.op != 99) tables.push_back({static_cast<int32_t>(e.value), e.op - 16});
      }
    }
  }
  EXPECT_EQ(escapes, 0);
}

}  // namespace
