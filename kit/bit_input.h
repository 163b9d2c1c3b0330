// MSB-first bit input of one entry's compressed data (sfx-lha, sfx-arj,
// sfx-rar):
// the calls, the state their inline fast paths use, the local copy of that
// state for decoder loops, and the end test at an entry's last byte.
#pragma once

#include <cstdint>

#include "kit/host.h"

// Starts an entry of compressedSize bytes (64-bit: counted per piece read).
void BitInputBegin(int64_t compressedSize);
uint32_t PeekBits(int n);  // 0..16 bits; never fails, pads with zeros
void SkipBits(int n);      // leaves with ResultDamaged past the real data
uint32_t GetBits(int n);   // leaves with the exhaustion result past the data
void SetBitInputExhaustionResult(int code);
// Compressed bytes not yet consumed: whole bytes still buffered plus the
// unread input (sfx-rar's look-ahead asks before it reads on).
int64_t BitInputBytesLeft();

// State of the MSB-first input, visible so that the three calls above can be
// inline for the common case that enough bits are already fetched. The bits
// not yet consumed are the lowest `count` bits of `buffer`, the next one
// highest. Only kit/bit_input.cpp changes it outside those fast paths.
struct BitInputState {
  uint64_t buffer;
  int32_t count;      // 0..63 between operations
  int32_t fill;       // bytes in `input`
  int32_t index;      // next byte of `input`
  int64_t remaining;  // compressed bytes not yet read from the archive
  int exhaustionResult;
  unsigned char input[kInputPiece];
};
extern BitInputState g_bitInput;

// The refilling paths behind PeekBits and GetBits.
uint32_t PeekBitsRefill(int n);
uint32_t GetBitsRefill(int n);

// The eight bytes at p as one number, the first byte highest: the load of
// every refill (the compiler makes it one load and a byte swap).
inline uint64_t LoadBe64(const unsigned char* p) {
  return static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
         static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
         static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
         static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
}

// For decoder loops that keep the bit input in locals (a byte stored to the
// window may alias any object, so fields of g_bitInput would be reloaded per
// symbol): the bit buffer left-aligned, the next bit at bit 63, the bits
// below the `count` fetched ones zeros or the stream's own next bits. Load
// and Store move the state from and to g_bitInput, which must hold it
// whenever anything else runs.
struct LocalBitInput {
  uint64_t bits;
  int32_t count;
  int32_t index;
  int32_t lastLoad;  // a refill loads 8 bytes from index: possible up to here

  void Load() {
    const BitInputState& in = g_bitInput;
    count = in.count;
    bits = count != 0 ? in.buffer << (64 - count) : 0;
    index = in.index;
    lastLoad = in.fill - 8;
  }
  void Store() const {
    BitInputState& in = g_bitInput;
    in.buffer = count != 0 ? bits >> (64 - count) : 0;
    in.count = count;
    in.index = index;
  }
  bool CanRefill() const { return index <= lastLoad; }
  // Whole bytes from the piece while they fit into 63 bits (none when 56 or
  // more are there); afterwards all 64 bits are the stream's. Where the
  // bytes sit, buffer or piece, changes nothing anyone can see: the bits
  // left in both together decide when the archive is read. Needs CanRefill.
  void Refill() {
    const uint64_t next = LoadBe64(g_bitInput.input + index);
    const int take = (63 - count) >> 3;  // 0..7
    bits |= next >> count;
    index += take;
    count += 8 * take;
  }
  void Skip(int n) {  // 0..63 bits
    bits <<= n;
    count -= n;
  }
  uint32_t Peek(int n) const {  // 1..32 bits, not consumed
    return static_cast<uint32_t>(bits >> (64 - n));
  }
  uint32_t Take(int n) {  // 1..32 bits
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
};

inline uint32_t PeekBits(int n) {
  if (g_bitInput.count >= n)
    return static_cast<uint32_t>(g_bitInput.buffer >> (g_bitInput.count - n)) & ((1u << n) - 1u);
  return PeekBitsRefill(n);
}
inline void SkipBits(int n) {
  g_bitInput.count -= n;
  SFX_CHECK(g_bitInput.count >= 0);
}
inline uint32_t GetBits(int n) {
  if (g_bitInput.count >= n) {
    g_bitInput.count -= n;
    return static_cast<uint32_t>(g_bitInput.buffer >> g_bitInput.count) & ((1u << n) - 1u);
  }
  return GetBitsRefill(n);
}


// The window's end test at an entry's last byte: sets the input's exhaustion
// result to ResultDone and requests 9 more bits; if they are there, more than
// 8 bits of compressed data are left over and the entry is damaged. Never
// returns. The MSB-first bit input provides it for sfx-lha, sfx-arj and
// sfx-rar; sfx-zip's own bit input provides it for sfx-zip.
[[noreturn]] void InputEndTest();
