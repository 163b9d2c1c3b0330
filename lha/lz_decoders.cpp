// Decoders of the LHA methods "lzs" (2 KiB ring) and "lz5" (4 KiB ring):
// plain LZSS items, a flag per item, matches naming an absolute ring
// position. Both write through the 64 KiB output window; since 65,536 is a
// multiple of both ring sizes, the ring position of the next byte is the
// count of bytes produced plus a fixed start offset, and a ring position
// becomes a distance. No item is invalid; failures come only from the bit
// input and the window (ResultDamaged).
#include "kit/kit.h"
#include "lha/lha_format.h"

namespace {

// "lzs": the first byte goes to ring position 2,031 (R - 17), so a stored
// position p lies (produced - p - 18) mod R + 1 bytes back.
constexpr int32_t kLzsRing = 2048;
constexpr uint32_t kLzsOffset = 18;
constexpr int kLzsMinMatch = 2;  // 4-bit field + 2: 2..17

// "lz5": the first byte goes to ring position 4,078 (R - 18).
constexpr int32_t kLz5Ring = 4096;
constexpr uint32_t kLz5Offset = 19;
constexpr int kLz5MinMatch = 3;  // low nibble + 3: 3..18

static_assert(kWindowSize % kLz5Ring == 0 && kWindowSize % kLzsRing == 0,
              "window position mod ring size is the ring position");

// The initial ring text of "lz5" in the last 4,096 window bytes: 18 zeros
// (ring positions 4,078 to 4,095, where the output starts), 13 copies of
// every byte value, the values up, the values down, 128 zeros, 110 spaces
// (the bytes just before the first one written). The 18 bytes are zeros, not
// spaces: streams written by LArc that copy from there decode to zeros, and
// their CRC says so.
void FillLz5History() {
  unsigned char* p = g_windowBuffer + kWindowSize - kLz5Ring;
  for (int i = 0; i < 18; ++i) *p++ = 0;
  for (int v = 0; v < 256; ++v) {
    for (int k = 0; k < 13; ++k) *p++ = static_cast<unsigned char>(v);
  }
  for (int v = 0; v < 256; ++v) *p++ = static_cast<unsigned char>(v);
  for (int v = 255; v >= 0; --v) *p++ = static_cast<unsigned char>(v);
  for (int i = 0; i < 128; ++i) *p++ = 0;
  for (int i = 0; i < 110; ++i) *p++ = 0x20;
}

}  // namespace

void DecodeLzs(int64_t uncompressedSize) {
  WindowBegin(uncompressedSize, true);
  for (int32_t i = kWindowSize - kLzsRing; i < kWindowSize; ++i) g_windowBuffer[i] = 0x20;
  uint32_t produced = 0;  // equals the window position modulo the ring
  for (;;) {
    if (GetBits(1) != 0) {
      WindowPutByte(static_cast<unsigned char>(GetBits(8)));
      ++produced;
    } else {
      const uint32_t p = GetBits(11);
      const int32_t length = static_cast<int32_t>(GetBits(4)) + kLzsMinMatch;
      const int32_t distance =
          static_cast<int32_t>((produced - p - kLzsOffset) & (kLzsRing - 1)) + 1;
      WindowCopyMatch(distance, length);
      produced += static_cast<uint32_t>(length);
    }
  }
}

void DecodeLz5(int64_t uncompressedSize) {
  WindowBegin(uncompressedSize, true);
  FillLz5History();
  uint32_t produced = 0;
  uint32_t mask = 0x80;
  uint32_t flags = 0;
  for (;;) {
    // One flag byte governs the next eight items, bit 0 first; 1 = literal.
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 0x01) flags = GetBits(8);
    const uint32_t b1 = GetBits(8);
    if ((flags & mask) != 0) {
      WindowPutByte(static_cast<unsigned char>(b1));
      ++produced;
    } else {
      const uint32_t b2 = GetBits(8);
      const uint32_t p = b1 | ((b2 & 0xF0) << 4);
      const int32_t length = static_cast<int32_t>(b2 & 0x0F) + kLz5MinMatch;
      const int32_t distance =
          static_cast<int32_t>((produced - p - kLz5Offset) & (kLz5Ring - 1)) + 1;
      WindowCopyMatch(distance, length);
      produced += static_cast<uint32_t>(length);
    }
  }
}
