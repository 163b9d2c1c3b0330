// LSB-first bit input of sfx-zip: one entry's compressed bytes, read from
// the archive in pieces of up to kInputPiece (32 KiB) and handed out least
// significant bit first, as every ZIP method stores them. The state is process-wide and is
// read directly by the decoders for their fast paths and byte-aligned copies.
// Consuming bits past the end of the entry's data leaves through the
// AbortPoint; looking ahead never fails.
#pragma once

#include <cstdint>
#include <cstring>

#include "shell/shell.h"

constexpr int32_t kZipInputBufferSize = kInputPiece;
// Every access loads a 32-bit word at the byte holding the next bit, so up to
// three bytes behind the last valid one are touched.
constexpr int32_t kZipInputSlack = 4;

struct ZipBitInput {
  unsigned char buffer[kZipInputBufferSize + kZipInputSlack];
  int32_t bitPosition;  // next unread bit, counted from buffer[0] bit 0
  int32_t bitCount;     // valid bits in buffer; always 8 * valid bytes
  int64_t remaining;    // compressed bytes of the entry not yet read (per block)
  int inputEndResult;   // code ZipGetBits leaves with when the data is used up
};
extern ZipBitInput g_zipBits;

// Masks for n = 0 to 16 bits.
extern const uint32_t kZipBitMask[17];

inline uint32_t ZipWordAt(int32_t byteIndex) {
  uint32_t w;
  std::memcpy(&w, g_zipBits.buffer + byteIndex, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  return w;
}

// Starts an entry of compressedSize bytes; the end result becomes damage.
void ZipBitInputBegin(int64_t compressedSize);

// Refills the buffer behind the bytes that hold the unread bits.
void ZipRefill();

// The next n (0..16) bits without consuming them. Never fails: bits behind
// the data are whatever the buffer holds.
inline uint32_t ZipPeekBits(int n) {
  if (g_zipBits.bitPosition + n > g_zipBits.bitCount) ZipRefill();
  const int32_t p = g_zipBits.bitPosition;
  return (ZipWordAt(p >> 3) >> (p & 7)) & kZipBitMask[n];
}


// Consumes n bits; leaves with ResultDamaged when that passes the valid bits.
inline void ZipSkipBits(int n) {
  g_zipBits.bitPosition += n;
  SFX_CHECK(g_zipBits.bitPosition <= g_zipBits.bitCount);
}

// Slow path of ZipGetBits: the request crosses the end of the buffer.
uint32_t ZipGetBitsRefill(int n);

// The next n (0..16) bits, consumed; leaves with inputEndResult when the
// entry's data is used up.
inline uint32_t ZipGetBits(int n) {
  const int32_t old = g_zipBits.bitPosition;
  if (old + n <= g_zipBits.bitCount) {
    g_zipBits.bitPosition = old + n;
    return (ZipWordAt(old >> 3) >> (old & 7)) & kZipBitMask[n];
  }
  return ZipGetBitsRefill(n);
}
