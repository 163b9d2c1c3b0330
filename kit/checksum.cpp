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
#include "kit/kit.h"

namespace {

constexpr uint32_t kCrc16Polynomial = 0xA001;
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr uint32_t kPolynomial = kChecksumIsCrc16 ? kCrc16Polynomial : kCrc32Polynomial;
constexpr uint32_t kStartValue = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;
constexpr uint32_t kFinalXor = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;

constexpr int kSlices = 8;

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

}  // namespace

void ChecksumInit() {
  for (uint32_t i = 0; i < 256; ++i) g_checksum.table[0][i] = TableEntry(i, kPolynomial);
  for (int k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t prev = g_checksum.table[k - 1][i];
      g_checksum.table[k][i] = g_checksum.table[0][prev & 0xFFu] ^ (prev >> 8);
    }
  }
}

void ChecksumReset() { g_checksum.accumulator = kStartValue; }

void ChecksumUpdate(const void* data, int32_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const uint32_t(*t)[256] = g_checksum.table;
  uint32_t acc = g_checksum.accumulator;
  for (; n >= kSlices; n -= kSlices, p += kSlices) {
    // The first four bytes meet the accumulator (little-endian, as the
    // reflected CRC takes them); the last four enter unchanged.
    const uint32_t lo = acc ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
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
    for (int32_t i = 0; i < n; ++i) acc = TableEntry((acc ^ p[i]) & 0xFFu, kCrc32Polynomial) ^ (acc >> 8);
    return ~acc;
  }
}
