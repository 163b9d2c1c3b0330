// The running checksum of this variant: CRC-16 with the reflected polynomial
// 0xA001 (LHA; starts at 0, read out unchanged) or CRC-32 with the reflected
// polynomial 0xEDB88320 (ARJ, ZIP, RAR; starts at all ones, read out
// inverted). One table of 256 entries built once per run, one accumulator,
// byte-wise updates. Nothing here can fail.
#include "kit/kit.h"

namespace {

constexpr uint32_t kCrc16Polynomial = 0xA001;
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr uint32_t kPolynomial = kChecksumIsCrc16 ? kCrc16Polynomial : kCrc32Polynomial;
constexpr uint32_t kStartValue = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;
constexpr uint32_t kFinalXor = kChecksumIsCrc16 ? 0u : 0xFFFFFFFFu;

struct ChecksumState {
  uint32_t table[256];  // CRC-16 entries keep their upper half 0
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
  for (uint32_t i = 0; i < 256; ++i) g_checksum.table[i] = TableEntry(i, kPolynomial);
}

void ChecksumReset() { g_checksum.accumulator = kStartValue; }

void ChecksumUpdate(const void* data, int32_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t acc = g_checksum.accumulator;
  for (int32_t i = 0; i < n; ++i) acc = g_checksum.table[(acc ^ p[i]) & 0xFFu] ^ (acc >> 8);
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
