// Decode tables for canonical prefix codes, built into the fixed TablePool.
// One builder for three code orders: most significant bit first (LHA, ARJ),
// least significant first (inflate) and least significant first with every
// bit inverted (explode). A root table of the requested width (bounded by the
// shortest and longest code) is indexed with that many look-ahead bits;
// longer codes continue in sub-tables reached through link entries.
// Bad lengths and a full pool leave with kResultDamaged.
//
// Format notes:
// - An incomplete code (allowed for inflate distances and for a single code
//   of length 1) is completed with codes of the longest length that carry no
//   symbol; their entries are kOpInvalid and every decoder refuses them
//   (ResolveEntry).
// - Every table is first filled with kOpInvalid entries, so an entry the builder
//   did not reach (only possible for inputs no encoder produces) can never
//   hand a stale link from an earlier block to a decoder. BuildMsbFirstTable,
//   the per-block builder of the LHA/ARJ literal/length code, counts the
//   entries it writes instead and refuses tables it did not fill.
#include "kit/kit.h"

DecodeEntry g_tablePool[kTablePoolSize];
int32_t g_tablePoolNext;

namespace {

constexpr int kMaxCodeLength = 16;
constexpr int kMaxSymbols = 510;

// How much one LHA/ARJ block's three tables can take. Canonical codes give
// the shorter codes the lower patterns at every length, so at every depth
// the prefixes that continue are the last ones. The tables one level below
// a root of l bits, in code order T1..Tm: when Ti is j bits wide, its prefix
// continues at depth w + j - 1, so every later prefix continues at all
// depths down to there and T(i+1)'s prefix holds at least 2^j codes. The
// tables of a level other than the last thus hold no more entries than the
// level has codes below it, and the last at most 2^z (z = min(16 - w, l)).
// Literal/length code (10-bit root, 510 codes): 1,024 + 510 + 2^6, one level
// only. Code-length and position codes (7-bit root, at most 19 codes):
// 128 + (19 + 2^7) + (19 + 2^2). The builder still checks every allocation.
static_assert((1 << 10) + 510 + (1 << 6) + 2 * ((1 << 7) + 19 + (1 << 7) + 19 + (1 << 2)) <=
                  kTablePoolSize,
              "the tables of one LHA/ARJ block fit into the pool");

// Takes 2^width entries from the pool, filled as invalid codes.
int32_t AllocateTable(int width) {
  const int32_t size = int32_t{1} << width;
  SFX_CHECK(size <= kTablePoolSize - g_tablePoolNext);
  const int32_t at = g_tablePoolNext;
  g_tablePoolNext += size;
  for (int32_t i = 0; i < size; ++i) g_tablePool[at + i] = DecodeEntry{kOpInvalid, 0, 0};
  return at;
}

// The lowest `count` bits of value in reverse order, count at least 1: all
// 32 bits reversed in a fixed number of steps (neighbouring bits, pairs,
// nibbles, then the bytes), then the low bits' mirror image shifted down.
// Inline for the builder, which reverses once per code.
inline uint32_t Mirror(uint32_t value, int count) {
  value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
  value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
  value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
  value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
  return value >> (32 - count);
}

// Writes e into n consecutive entries, each as one 8-byte store.
inline void FillEntries(DecodeEntry* at, uint32_t n, DecodeEntry e) {
  uint64_t v;
  __builtin_memcpy(&v, &e, sizeof v);
  for (uint32_t i = 0; i < n; ++i) __builtin_memcpy(at + i, &v, sizeof v);
}

// A length set's codes per length and its shortest and longest code, as both
// builders need them.
struct CodeCounts {
  int32_t count[kMaxCodeLength + 2];
  int minLen;
  int maxLen;
};

// Counts the codes of n lengths and checks them (Kraft): an over-subscribed
// set is damage, an incomplete one too unless allowed or a single code of
// length 1. The missing codes of an incomplete set are added at the longest
// length (they get no symbol). Returns false when no symbol has a code.
bool CountCodes(const int32_t* lengths, int n, CodeCompleteness completeness, CodeCounts* c) {
  SFX_CHECK(n >= 0 && n <= kMaxSymbols);
  int32_t* const count = c->count;
  for (int len = 0; len <= kMaxCodeLength + 1; ++len) count[len] = 0;
  for (int i = 0; i < n; ++i) {
    SFX_CHECK(lengths[i] >= 0 && lengths[i] <= kMaxCodeLength);
    ++count[lengths[i]];
  }
  if (count[0] == n) return false;
  int minLen = 1;
  while (count[minLen] == 0) ++minLen;
  int maxLen = kMaxCodeLength;
  while (count[maxLen] == 0) --maxLen;
  // y counts the free patterns at each length.
  int32_t y = int32_t{1} << minLen;
  for (int len = minLen; len < maxLen; ++len) {
    y -= count[len];
    SFX_CHECK(y >= 0);  // over-subscribed
    y <<= 1;
  }
  y -= count[maxLen];
  SFX_CHECK(y >= 0);
  if (y > 0 && maxLen != 1 && completeness != CodeCompleteness::IncompleteAllowed) {
    LeaveDamaged();
  }
  count[maxLen] += y;  // the missing codes, without symbols
  c->minLen = minLen;
  c->maxLen = maxLen;
  return true;
}

// The symbols that have a code, in canonical order: by length, then by
// symbol number. Returns how many there are.
int SortSymbols(const int32_t* lengths, int n, const int32_t* count, int16_t* sorted) {
  int32_t offset[kMaxCodeLength + 2];
  offset[1] = 0;
  for (int len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
  int used = 0;
  for (int t = 0; t < n; ++t) {
    if (lengths[t] != 0) {
      sorted[offset[lengths[t]]++] = static_cast<int16_t>(t);
      ++used;
    }
  }
  return used;
}

// The width of a table that opens below w code bits for a code of length k,
// with a more codes of that length after it: the smallest width that the
// codes under its prefix fill. Start with this code's remaining bits and
// widen while the codes that follow (in canonical order) leave patterns
// free, at most to z bits: a root wider than its reported width would
// misplace codes looked up most significant bit first.
int TableWidth(int k, int w, int32_t a, int z, const int32_t* count) {
  int j = k - w;
  int32_t f = int32_t{1} << j;
  if (f > a + 1) {
    f -= a + 1;
    int len = k;
    while (j < z && ++j < z) {
      f <<= 1;
      if (f <= count[++len]) break;
      f -= count[len];
    }
  }
  return j;
}

}  // namespace


uint32_t ReverseBits(uint32_t value, int count) {
  // A count below 1 counts as 1.
  return Mirror(value, count < 1 ? 1 : count);
}

int32_t BuildDecodeTable(const int32_t* lengths, int n, int s, const uint16_t* base,
                         const uint8_t* extra, int* rootWidth, CodeCompleteness completeness,
                         BitOrder order, CodeBits codeBits) {
  const bool msbFirst = order == BitOrder::MsbFirst;
  const bool complemented = codeBits == CodeBits::Complemented;
  CodeCounts codes;
  // No code at all: one entry that yields symbol 0 and consumes nothing.
  if (!CountCodes(lengths, n, completeness, &codes)) {
    const int32_t at = g_tablePoolNext;
    SFX_CHECK(at < kTablePoolSize);
    g_tablePool[at] = DecodeEntry{0, 0, 0};
    g_tablePoolNext = at + 1;
    *rootWidth = 0;
    return at;
  }
  const int32_t* const count = codes.count;
  const int minLen = codes.minLen;
  const int maxLen = codes.maxLen;
  int l = *rootWidth;
  if (l < minLen) l = minLen;
  if (l > maxLen) l = maxLen;
  *rootWidth = l;

  // The walk below takes the symbols in canonical order; the added codes
  // come after the last real symbol of the longest length and get no symbol.
  int16_t sorted[kMaxSymbols];
  const int used = SortSymbols(lengths, n, count, sorted);
  // The walk. code holds the current canonical code bit-reversed (its lowest
  // bit is the code's first bit). w is the number of code bits the tables
  // above the current one consume; level h's table starts at table[h] with
  // width width[h] and was started at code value started[h].
  constexpr int kMaxLevels = kMaxCodeLength + 1;
  int32_t table[kMaxLevels];
  int width[kMaxLevels];
  uint32_t started[kMaxLevels];
  uint32_t code = 0;
  int h = -1;
  int w = -l;
  int next = 0;  // next symbol of sorted[]
  const int32_t root = g_tablePoolNext;

  for (int k = minLen; k <= maxLen; ++k) {
    for (int32_t a = count[k] - 1; a >= 0; --a) {  // a: codes of length k after this one
      // Open deeper tables until this code's length is covered.
      while (k > w + l) {
        ++h;
        w += l;
        SFX_CHECK(h < kMaxLevels);
        const int j = TableWidth(k, w, a, MinOf(maxLen - w, l), count);
        table[h] = AllocateTable(j);
        width[h] = j;
        started[h] = code;
        if (h > 0) {
          // Link from the table one level up, which has l bits.
          uint32_t t = code >> (w - l);
          if (msbFirst) t = Mirror(t, l);  // l >= 1
          if (complemented) t ^= (1u << l) - 1u;
          SFX_CHECK(t < (1u << width[h - 1]));
          g_tablePool[table[h - 1] + static_cast<int32_t>(t)] =
              DecodeEntry{static_cast<int16_t>(kOpLinkBase + j), static_cast<int16_t>(l),
                          static_cast<uint32_t>(table[h])};
        }
      }

      // This code's entry.
      const int bits = k - w;
      DecodeEntry e{kOpInvalid, static_cast<int16_t>(bits), 0};
      if (next < used) {
        const int t = sorted[next++];
        if (t < s) {
          e.op = t < 256 ? kOpSymbolLow : kOpSymbolHigh;
          e.value = static_cast<uint32_t>(t);
        } else {
          e.op = static_cast<int16_t>(extra[t - s]);
          e.value = base[t - s];
        }
      }

      // Place it at every index whose first `bits` bits are this code.
      const int j = width[h];
      SFX_CHECK(bits <= j);
      DecodeEntry* const tab = g_tablePool + table[h];
      const uint32_t mask = complemented ? (1u << j) - 1u : 0u;
      if (msbFirst) {
        const uint32_t r = Mirror(code >> w, j);  // every table is at least 1 bit wide
        for (uint32_t i = r + (1u << (j - bits)) - 1u;; --i) {
          tab[i ^ mask] = e;
          if (i == r) break;
        }
      } else {
        for (uint32_t i = code >> w; i < (1u << j); i += 1u << bits) tab[i ^ mask] = e;
      }

      // Next canonical code, bit-reversed increment.
      uint32_t b = 1u << (k - 1);
      while (code & b) {
        code ^= b;
        b >>= 1;
      }
      code |= b;

      // Back up past tables whose prefix is used up.
      while ((code & ((1u << w) - 1u)) != started[h]) {
        --h;
        w -= l;
      }
    }
  }
  return root;
}

int32_t BuildMsbFirstTable(const int32_t* lengths, int n, int rootWidth) {
  const int r = rootWidth;
  SFX_CHECK(r >= 1 && r <= 15);
  CodeCounts codes;
  const bool any = CountCodes(lengths, n, CodeCompleteness::Complete, &codes);
  const int32_t root = g_tablePoolNext;
  const int32_t rootSize = int32_t{1} << r;
  SFX_CHECK(rootSize <= kTablePoolSize - root);
  DecodeEntry* const tab = g_tablePool + root;

  // No code at all: the general builder's one entry (symbol 0, no bits),
  // repeated over the root.
  if (!any) {
    FillEntries(tab, static_cast<uint32_t>(rootSize), DecodeEntry{0, 0, 0});
    g_tablePoolNext = root + rootSize;
    return root;
  }
  const int32_t* const count = codes.count;
  const int minLen = codes.minLen;
  const int maxLen = codes.maxLen;
  // One level of sub-tables reaches every code (the general builder's
  // widths never exceed maxLen - r there).
  SFX_CHECK(maxLen - r <= r);
  int16_t sorted[kMaxSymbols];
  const int used = SortSymbols(lengths, n, count, sorted);

  // Canonical codes in order; MSB first, the codes of each table fill it in
  // consecutive index ranges. `filled` counts the entries written, which for
  // a complete code is every entry of every table.
  g_tablePoolNext = root + rootSize;
  int32_t filled = 0;
  uint32_t code = 0;  // the current code, len bits
  int next = 0;
  int32_t prefix = -1;  // root index of the open sub-table
  DecodeEntry* sub = nullptr;
  int subWidth = 0;
  for (int len = minLen; len <= maxLen; ++len) {
    for (int32_t a = count[len] - 1; a >= 0;
         --a, ++code) {  // a: codes of this length after this one
      DecodeEntry e{kOpInvalid, 0, 0};
      if (next < used) {
        const int t = sorted[next++];
        e.op = t < 256 ? kOpSymbolLow : kOpSymbolHigh;
        e.value = static_cast<uint32_t>(t);
      }
      if (len <= r) {
        e.bits = static_cast<int16_t>(len);
        const uint32_t first = code << (r - len);
        const uint32_t end = first + (1u << (r - len));
        FillEntries(tab + first, end - first, e);
        filled += static_cast<int32_t>(end - first);
        continue;
      }
      const int32_t p = static_cast<int32_t>(code >> (len - r));
      if (p != prefix) {
        // A new sub-table, as wide as the codes under this prefix need (the
        // general builder's choice).
        const int j = TableWidth(len, r, a, MinOf(maxLen - r, r), count);
        const int32_t size = int32_t{1} << j;
        SFX_CHECK(size <= kTablePoolSize - g_tablePoolNext);
        tab[p] = DecodeEntry{static_cast<int16_t>(kOpLinkBase + j), static_cast<int16_t>(r),
                             static_cast<uint32_t>(g_tablePoolNext)};
        filled += 1;
        sub = g_tablePool + g_tablePoolNext;
        g_tablePoolNext += size;
        prefix = p;
        subWidth = j;
      }
      const int bits = len - r;
      SFX_CHECK(bits <= subWidth);
      e.bits = static_cast<int16_t>(bits);
      const uint32_t first = (code & ((1u << bits) - 1u)) << (subWidth - bits);
      const uint32_t end = first + (1u << (subWidth - bits));
      FillEntries(sub + first, end - first, e);
      filled += static_cast<int32_t>(end - first);
    }
    code <<= 1;
  }
  // Every entry written: no table can hand out what an earlier block left.
  SFX_CHECK(filled == g_tablePoolNext - root);
  return root;
}
