// The running checksum of this variant: CRC-16 with the reflected polynomial
// 0xA001 (LHA; starts at 0, read out unchanged) or CRC-32 with the reflected
// polynomial 0xEDB88320 (ARJ, ZIP, RAR; starts at all ones, read out
// inverted). Tables built once per run, one accumulator. Nothing here can
// fail.
//
// Updates take eight bytes per step ("slicing by eight"): table k holds the
// effect of a byte followed by k zero bytes, so the CRC of eight bytes is the
// XOR of eight lookups. The result is bit-identical to the byte-wise update
// (table 0 is the byte-wise table); it only takes fewer steps per byte. The
// same works for the 16-bit CRC, whose accumulator keeps its upper half 0.
//
// On x86-64 processors with carry-less multiplication, long updates fold
// 16-byte blocks instead (see FoldBlocks); the tables finish the last block
// and the tail, so the result is again the same.
#include "kit/kit.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SFX_CRC_FOLDING 1
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

namespace {

constexpr uint32_t kCrc16Polynomial = 0xA001;
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr uint32_t kPolynomial = kChecksumIsCrc16 ? kCrc16Polynomial : kCrc32Polynomial;
constexpr uint32_t kStartValue = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;
constexpr uint32_t kFinalXor = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;

constexpr int kSlices = 8;
// Updates of at least this many bytes fold blocks where the processor can.
constexpr int32_t kFoldFrom = 64;

struct ChecksumState {
  // table[0] is the byte-wise table; table[k][i] = CRC of byte i followed by
  // k zero bytes. CRC-16 entries keep their upper half 0.
  uint32_t table[kSlices][256];
  uint32_t accumulator;
};
ChecksumState g_checksum;

// The table entry for byte i of a reflected CRC with the given polynomial:
// eight shifts, each XORing the polynomial in when a 1 is shifted out.
uint32_t TableEntry(uint32_t i, uint32_t polynomial) {
  uint32_t c = i;
  for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ polynomial : c >> 1;
  return c;
}

#ifdef SFX_CRC_FOLDING
// Folding. In the reflected bit order of these CRCs, 16 bytes loaded
// little-endian are a polynomial X of degree below 128 whose bit j is the
// coefficient of x^(127-j); its low 64 bits are the high part H, its high
// 64 bits the low part L: X = H x^64 + L. The CRC register after a message
// is M x^w mod P (w the width, P the polynomial, the register's start value
// XORed into the first w bits of M). So a block may be replaced by anything
// congruent to it modulo P: X x^128 + B (the next block B appended) becomes
// H (x^192 mod P) + L (x^128 mod P) + B, a polynomial below 128 bits again.
// The carry-less product of two 64-bit lanes in this order comes out one
// degree low (bit k of the product is the coefficient of x^(126-k)), so the
// lane constants are x^191 and x^127 mod P. Four blocks are folded side by
// side (by x^512) and combined at the end; the last block X then gives the
// register as X x^w mod P, which is the table update of its 16 bytes from 0.

constexpr int kWidth = kChecksumIsCrc16 ? 16 : 32;

// The polynomial in plain order with its x^w term: the reflected form read
// backwards.
constexpr uint64_t PlainPolynomial() {
  uint64_t plain = 0;
  for (int i = 0; i < kWidth; ++i) {
    if ((kPolynomial >> i) & 1u) plain |= uint64_t{1} << (kWidth - 1 - i);
  }
  return plain | uint64_t{1} << kWidth;
}

// x^n mod P as a 64-bit lane of the reflected order (x^m at bit 63 - m).
constexpr uint64_t PowerLane(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> kWidth) & 1u) r ^= PlainPolynomial();
  }
  uint64_t lane = 0;
  for (int m = 0; m < kWidth; ++m) {
    if ((r >> m) & 1u) lane |= uint64_t{1} << (63 - m);
  }
  return lane;
}

constexpr uint64_t kFold128H = PowerLane(191);
constexpr uint64_t kFold128L = PowerLane(127);
constexpr uint64_t kFold512H = PowerLane(575);
constexpr uint64_t kFold512L = PowerLane(511);

bool g_canFold;

// X x^(span) + B folded: the constant pair k holds the lane of H in its low
// and that of L in its high half.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i b) {
  const __m128i h = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i l = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(h, l), b);
}

// The register after `blocks` (at least 1) 16-byte blocks from p, starting
// from acc; multiples of four blocks go four at a time.
__attribute__((target("pclmul,sse2"))) uint32_t FoldBlocks(const unsigned char* p, int32_t blocks,
                                                           uint32_t acc, const uint32_t (*t)[256]) {
  auto load = [](const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  const __m128i k128 =
      _mm_set_epi64x(static_cast<long long>(kFold128L), static_cast<long long>(kFold128H));
  __m128i x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(acc)));
  p += 16;
  --blocks;
  if (blocks >= 7) {
    const __m128i k512 =
        _mm_set_epi64x(static_cast<long long>(kFold512L), static_cast<long long>(kFold512H));
    __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32);
    p += 48;
    blocks -= 3;
    while (blocks >= 4) {
      x = Fold(x, k512, load(p));
      x1 = Fold(x1, k512, load(p + 16));
      x2 = Fold(x2, k512, load(p + 32));
      x3 = Fold(x3, k512, load(p + 48));
      p += 64;
      blocks -= 4;
    }
    x = Fold(Fold(Fold(x, k128, x1), k128, x2), k128, x3);
  }
  for (; blocks > 0; --blocks, p += 16) x = Fold(x, k128, load(p));
  alignas(16) unsigned char last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  uint32_t r = 0;
  for (int i = 0; i < 16; ++i) r = t[0][(r ^ last[i]) & 0xFFu] ^ (r >> 8);
  return r;
}

bool ProcessorCanFold() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) != 0 && (d & bit_SSE2) != 0;
}
#endif

}  // namespace

void ChecksumInit() {
  for (uint32_t i = 0; i < 256; ++i) g_checksum.table[0][i] = TableEntry(i, kPolynomial);
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = g_checksum.table[k - 1][i];
      g_checksum.table[k][i] = g_checksum.table[0][prev & 0xFFu] ^ (prev >> 8);
    }
  }
#ifdef SFX_CRC_FOLDING
  g_canFold = ProcessorCanFold();
#endif
}

void ChecksumReset() { g_checksum.accumulator = kStartValue; }

void ChecksumUpdate(const void* data, int32_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const uint32_t(*t)[256] = g_checksum.table;
  uint32_t acc = g_checksum.accumulator;
#ifdef SFX_CRC_FOLDING
  if (n >= kFoldFrom && g_canFold) {
    const int32_t blocks = n >> 4;
    acc = FoldBlocks(p, blocks, acc, t);
    p += 16 * blocks;
    n &= 15;
  }
#endif
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    // The first four bytes meet the accumulator (little-endian, as the
    // reflected CRC takes them); the last four enter unchanged.
    const uint32_t lo = acc ^
                        (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    acc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (int32_t i = 0; i < n; ++i) acc = t[0][(acc ^ p[i]) & 0xFFu] ^ (acc >> 8);
  g_checksum.accumulator = acc;
}

uint32_t ChecksumValue() { return g_checksum.accumulator ^ kFinalXor; }

uint32_t Crc32Of(const void* data, int32_t n) {
  if constexpr (!kChecksumIsCrc16) {
    ChecksumReset();
    ChecksumUpdate(data, n);
    return ChecksumValue();
  } else {
    // sfx-lha has only the CRC-16 table; no LHA header carries a CRC-32, so
    // this slow bit-wise form exists only to keep the kit whole, and it
    // leaves the CRC-16 accumulator alone.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t acc = 0xFFFFFFFFu;
    for (int32_t i = 0; i < n; ++i)
      acc = TableEntry((acc ^ p[i]) & 0xFFu, kCrc32Polynomial) ^ (acc >> 8);
    return ~acc;
  }
}
