// The decoding kit: what the decoders of several formats share. MSB-first bit
// input, the output window with its flush and the stored copy, CRC-16/CRC-32,
// the Huffman decode-table builder and the static-Huffman LZ decoder of LHA
// and ARJ. All state is process-wide and fixed in size; nothing allocates.
// Failures leave through the AbortPoint (shell/shell.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/variant.h"

// ============================================================ checksums

void ChecksumInit();    // builds this variant's table; once per run
void ChecksumReset();   // CRC-16: 0; CRC-32: 0xFFFFFFFF
void ChecksumUpdate(const void* data, int32_t n);
uint32_t ChecksumValue();  // CRC-16: accumulator; CRC-32: inverted accumulator

// CRC-32 of a block on its own (header checks); does not touch the running
// accumulator's meaning for data: it resets and uses it, as the formats do.
uint32_t Crc32Of(const void* data, int32_t n);

// ============================================================ bit input (MSB first)

void BitInputBegin(int32_t compressedSize);
uint32_t PeekBits(int n);  // 0..16 bits; never fails, pads with zeros
void SkipBits(int n);      // leaves with ResultDamaged past the real data
uint32_t GetBits(int n);   // leaves with the exhaustion result past the data
void SetBitInputExhaustionResult(int code);

// State of the MSB-first input, visible so that the three calls above can be
// inline for the common case that enough bits are already fetched. The bits
// not yet consumed are the lowest `count` bits of `buffer`, the next one
// highest. Only kit/bit_input.cpp changes it outside those fast paths.
struct BitInputState {
  uint64_t buffer;
  int32_t count;  // 0..63 between operations
  int32_t fill;   // bytes in `input`
  int32_t index;  // next byte of `input`
  int32_t remaining;  // compressed bytes not yet read from the archive
  int exhaustionResult;
  unsigned char input[8192];
};
extern BitInputState g_bitInput;

// The refilling paths behind PeekBits and GetBits, and the failure of a skip
// over padded bits.
uint32_t PeekBitsRefill(int n);
uint32_t GetBitsRefill(int n);
[[noreturn]] void BitInputOverrun();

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
    const unsigned char* p = g_bitInput.input + index;
    const uint64_t next = static_cast<uint64_t>(p[0]) << 56 | static_cast<uint64_t>(p[1]) << 48 |
                          static_cast<uint64_t>(p[2]) << 40 | static_cast<uint64_t>(p[3]) << 32 |
                          static_cast<uint64_t>(p[4]) << 24 | static_cast<uint64_t>(p[5]) << 16 |
                          static_cast<uint64_t>(p[6]) << 8 | static_cast<uint64_t>(p[7]);
    const int take = (63 - count) >> 3;  // 0..7
    bits |= next >> count;
    index += take;
    count += 8 * take;
  }
  void Skip(int n) {  // 0..63 bits
    bits <<= n;
    count -= n;
  }
  uint32_t Take(int n) {  // 1..32 bits
    const uint32_t v = static_cast<uint32_t>(bits >> (64 - n));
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
  if (g_bitInput.count < 0) BitInputOverrun();
}
inline uint32_t GetBits(int n) {
  if (g_bitInput.count >= n) {
    g_bitInput.count -= n;
    return static_cast<uint32_t>(g_bitInput.buffer >> g_bitInput.count) & ((1u << n) - 1u);
  }
  return GetBitsRefill(n);
}

// ============================================================ output window

// The window buffer (W bytes of this variant); the LHA header reader borrows
// it as its header buffer outside an entry. kWindowSlack bytes behind the
// window belong to no window position: a short match may be copied in one
// 16-byte piece that runs past its end, the bytes behind it put back.
constexpr int32_t kWindowSlack = 16;
extern unsigned char g_windowBuffer[];

void WindowBegin(int32_t uncompressedSize, bool endCheck);
void WindowPutByte(unsigned char c);
void WindowPutBytes(const unsigned char* src, int32_t n);
void WindowCopyMatch(int32_t distance, int32_t length);

// State of the window, visible for the inline fast paths below, which handle
// every call that stays short of the flush limit; the rest (flush, entry end,
// wrap of a match source) goes to the out-of-line paths.
// Invariant between calls: 0 <= position < kWindowSize, position <= flushLimit
// unless flushLimit is 0 (output complete) or negative (a negative size).
struct OutputWindowState {
  int32_t position;    // index of the next byte
  int32_t flushLimit;  // flush when position reaches it; 0 once complete
  int32_t remaining;   // bytes of the entry no flush cycle has taken on yet
  bool endCheck;
};
extern OutputWindowState g_outputWindow;

// For decoder fast loops that keep the bit input (LocalBitInput) and the
// window's position and flush limit in locals: StoreLoopState hands them
// back to the shared state, which must hold them whenever anything else runs
// (flushes, the end test, the general paths); ReloadLoopState takes them
// again and refills the bit buffer, or returns false, the state as it was,
// when the piece at hand no longer allows a refill. Plain locals, not one
// struct: the compiler then keeps the position in a register across the
// byte stores to the window.
inline void StoreLoopState(const LocalBitInput& in, int32_t position) {
  in.Store();
  g_outputWindow.position = position;
}
inline bool ReloadLoopState(LocalBitInput& in, int32_t& position, int32_t& limit) {
  in.Load();
  position = g_outputWindow.position;
  limit = g_outputWindow.flushLimit;
  if (!in.CanRefill()) return false;
  in.Refill();
  return true;
}

void WindowPutByteAtLimit();  // the byte at position - 1 has reached the limit
void WindowPutBytesSlow(const unsigned char* src, int32_t n);
void WindowCopyMatchSlow(int32_t distance, int32_t length);

// Copies n > 0 bytes as a byte-by-byte ascending copy would: a source that
// starts shortly before the destination repeats itself (an LZ match of a
// distance below its length); every other layout is an ordinary move.
//
// Short copies, the bulk of LZ matches, are done inline in 8-byte pieces
// instead of a call: a source at least 8 bytes behind the destination only
// ever reads bytes that are already final, so each piece may be loaded
// whole; where the source is not behind, every load precedes every store.
inline void WindowCopy8(unsigned char* dst, const unsigned char* src) {
  uint64_t v;
  __builtin_memcpy(&v, src, 8);
  __builtin_memcpy(dst, &v, 8);
}

inline void WindowCopyAscending(unsigned char* dst, const unsigned char* src, int32_t n) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t s = reinterpret_cast<uintptr_t>(src);
  if (s < d && d - s < static_cast<uintptr_t>(n)) {
    const uintptr_t distance = d - s;
    if (distance == 1) {
      __builtin_memset(dst, *src, static_cast<size_t>(n));  // a run of one byte
    } else if (distance >= 8) {
      // n > distance >= 8: whole pieces, then one piece ending at the end
      // (it rewrites some final bytes with their own values).
      int32_t i = 0;
      for (; i + 8 <= n; i += 8) WindowCopy8(dst + i, src + i);
      if (i < n) WindowCopy8(dst + n - 8, src + n - 8);
    } else {
      for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
  } else if (n <= 16) {
    // No self-repeat: a move. Both loads of each case before its stores.
    if (n >= 8) {
      uint64_t a, b;
      __builtin_memcpy(&a, src, 8);
      __builtin_memcpy(&b, src + n - 8, 8);
      __builtin_memcpy(dst, &a, 8);
      __builtin_memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      __builtin_memcpy(&a, src, 4);
      __builtin_memcpy(&b, src + n - 4, 4);
      __builtin_memcpy(dst, &a, 4);
      __builtin_memcpy(dst + n - 4, &b, 4);
    } else if (n > 0) {
      const unsigned char a = src[0], b = src[n >> 1], c = src[n - 1];
      dst[0] = a;
      dst[n >> 1] = b;
      dst[n - 1] = c;
    }
  } else {
    __builtin_memmove(dst, src, static_cast<size_t>(n));
  }
}

// A match of `length` bytes at `distance`, written from window index
// `position` on, where the caller has made sure that the copy stays short of
// the flush limit (0 < length < limit - position, so it ends inside the
// window). Copies and returns true unless the source wraps around the
// buffer's end; then nothing is written and the general path takes the
// match. Decoder loops that keep the position in a local call it directly.
// Always inline: the copy's branches belong in the decoder loops, and once
// WindowCopyMatch uses it too the compiler would otherwise call it.
__attribute__((always_inline)) inline bool WindowCopyMatchWithin(unsigned char* window, int32_t position, int32_t distance,
                                  int32_t length) {
  unsigned char* const dst = window + position;
  if (length <= 16 && distance >= 16 && distance <= position) {
    // The most common match, without choosing among copies by length: one
    // 16-byte piece (its source lies wholly before the destination), then
    // the 16 bytes behind the match as they were. They lie within the
    // window or its slack, as the match ends inside the window.
    unsigned char piece[16], behind[16];
    __builtin_memcpy(behind, dst + length, 16);
    __builtin_memcpy(piece, dst - distance, 16);
    __builtin_memcpy(dst, piece, 16);
    __builtin_memcpy(dst + length, behind, 16);
    return true;
  }
  const int32_t from = (position - distance) & (kWindowSize - 1);
  if (length > kWindowSize - from) return false;
  WindowCopyAscending(dst, window + from, length);
  return true;
}

inline void WindowPutByte(unsigned char c) {
  g_windowBuffer[g_outputWindow.position] = c;
  if (++g_outputWindow.position < g_outputWindow.flushLimit) return;
  WindowPutByteAtLimit();
}

inline void WindowPutBytes(const unsigned char* src, int32_t n) {
  OutputWindowState& w = g_outputWindow;
  if (n > 0 && n < w.flushLimit - w.position) {
    unsigned char* dst = g_windowBuffer + w.position;
    w.position += n;
    WindowCopyAscending(dst, src, n);
    return;
  }
  WindowPutBytesSlow(src, n);
}

inline void WindowCopyMatch(int32_t distance, int32_t length) {
  OutputWindowState& w = g_outputWindow;
  // Common case: the copy neither reaches the flush limit nor wraps its
  // source around the buffer's end.
  if (length > 0 && length < w.flushLimit - w.position &&
      WindowCopyMatchWithin(g_windowBuffer, w.position, distance, length)) {
    w.position += length;
    return;
  }
  WindowCopyMatchSlow(distance, length);
}
// True once the entry's output is complete with the end check off (flush
// limit and remaining both 0); the decoder then leaves with ResultDone.
bool WindowComplete();
[[noreturn]] void CopyStored(int32_t compressedSize, int32_t uncompressedSize);

// ============================================================ decode tables

struct DecodeEntry {
  int16_t op;    // 16: symbol < 256; 15: symbol >= 256; 17..: link (op-16 more bits); 99 invalid
  int16_t bits;  // bits consumed at this level (link: width of the table holding it)
  uint32_t value;  // symbol, base value, or pool index of the sub-table (link)
};
static_assert(sizeof(DecodeEntry) == 8, "DecodeEntry is 8 bytes");

constexpr int kTablePoolSize = 4000;
extern DecodeEntry g_tablePool[kTablePoolSize];
extern int32_t g_tablePoolNext;

// Builds the tables for a canonical prefix code. Returns the pool index of
// the root table; *rootWidth is the requested width in and the used width
// out. Leaves with ResultDamaged on bad lengths or pool overflow.
int32_t BuildDecodeTable(const int32_t* lengths, int n, int s, const uint16_t* base,
                         const uint8_t* extra, int* rootWidth, bool incompleteAllowed,
                         bool msbFirst, bool complemented);
uint32_t ReverseBits(uint32_t value, int count);

// The tables BuildDecodeTable makes for a complete code read most
// significant bit first whose n symbols are all simple (a single code of
// length 1 may stand alone), but with a root of exactly rootWidth bits
// (codes shorter than the root repeated, as if widened), built in
// consecutive index ranges instead of a bit-reversed walk: the literal/length
// code of LHA and ARJ blocks, built for every block. Needs the longest code
// within twice the root width (one level of sub-tables). Same failures.
int32_t BuildMsbFirstTable(const int32_t* lengths, int n, int rootWidth);

// ============================================================ static-Huffman LZ

struct StaticHuffmanParams {
  int positionSymbols;  // 14 (lh4, lh5) or 17 (lh6, ARJ 1-3)
  int positionWidth;    // 4 or 5
  bool fillSpaces;      // LHA fills the window with 0x20 before the first byte
};
[[noreturn]] void DecodeStaticHuffman(int32_t uncompressedSize, const StaticHuffmanParams& params);

// ============================================================ end test

// The window's end test at an entry's last byte: sets the input's exhaustion
// result to ResultDone and requests 9 more bits; if they are there, more than
// 8 bits of compressed data are left over and the entry is damaged. Never
// returns. The MSB-first bit input provides it for sfx-lha, sfx-arj and
// sfx-rar; sfx-zip's own bit input provides it for sfx-zip.
[[noreturn]] void InputEndTest();
