// The output window of the LZ decoders (W bytes of this variant), with the
// inline fast paths of its puts and match copies, the loop-state hand-over
// of the decoder fast loops, and the stored copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/bit_input.h"
#include "kit/host.h"
#include "kit/variant.h"

// The window buffer (W bytes of this variant); the LHA header reader borrows
// it as its header buffer outside an entry. kWindowSlack bytes behind the
// window belong to no window position: a short match may be copied in one
// 16-byte piece that runs past its end, the bytes behind it put back.
constexpr int32_t kWindowSlack = 16;
extern unsigned char g_windowBuffer[];

// Starts an entry of uncompressedSize bytes (any size up to 2^62; 64-bit
// arithmetic only once per flush cycle, never per byte).
void WindowBegin(int64_t uncompressedSize, bool endCheck);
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
  int64_t remaining;   // bytes of the entry no flush cycle has taken on yet
  int32_t history;     // bytes of the entry before index 0 that the window
                       // holds: 0 in the first cycle, W once one has ended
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
// The out-of-line paths take every call, not only those the inline paths
// leave to them: the decoders' general paths (one symbol now and then, when
// a fast loop stops) call WindowCopyMatchSlow directly, so that the inline
// copy is not repeated in each of them.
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
// The piece of the short-match copy: 16 bytes where a register moves them
// in one go (x86-64 has SSE2), 8 on a 32-bit target, where a 16-byte piece
// takes four word moves each way and the save and restore four more.
constexpr int32_t kShortMatchPiece = sizeof(void*) >= 8 ? 16 : 8;
static_assert(kShortMatchPiece <= kWindowSlack,
              "the bytes behind a short match lie within the slack");

__attribute__((always_inline)) inline bool WindowCopyMatchWithin(unsigned char* window,
                                                                 int32_t position, int32_t distance,
                                                                 int32_t length) {
  unsigned char* const dst = window + position;
  if (length <= kShortMatchPiece && distance >= kShortMatchPiece && distance <= position) {
    // The most common match, without choosing among copies by length: one
    // piece (its source lies wholly before the destination), then the piece
    // behind the match as it was. It lies within the window or its slack, as
    // the match ends inside the window.
    unsigned char piece[kShortMatchPiece], behind[kShortMatchPiece];
    __builtin_memcpy(behind, dst + length, kShortMatchPiece);
    __builtin_memcpy(piece, dst - distance, kShortMatchPiece);
    __builtin_memcpy(dst, piece, kShortMatchPiece);
    __builtin_memcpy(dst + length, behind, kShortMatchPiece);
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
// The output of the decoder fast loops, which keep the window's position and
// flush limit in locals: a literal or a match is written straight into the
// window when it stays short of the flush limit (and, for a match, its
// source does not wrap); otherwise the loop's state is handed back
// (handOver.Store(position)), the out-of-line path writes it, and the state is
// taken again (handOver.Reload(position, limit)). Returns what Reload
// returns on that path, true on the fast one: false means the loop must
// stop, its state handed back as it is.
template <class HandOver>
__attribute__((always_inline)) inline bool EmitLiteral(unsigned char* window, int32_t& position,
                                                       int32_t& limit, unsigned char c,
                                                       const HandOver& handOver) {
  if (position + 1 < limit) {
    window[position++] = c;
    return true;
  }
  handOver.Store(position);
  WindowPutByte(c);
  return handOver.Reload(position, limit);
}

template <class HandOver>
__attribute__((always_inline)) inline bool EmitMatch(unsigned char* window, int32_t& position,
                                                     int32_t& limit, int32_t distance,
                                                     int32_t length, const HandOver& handOver) {
  if (length < limit - position && WindowCopyMatchWithin(window, position, distance, length)) {
    position += length;
    return true;
  }
  handOver.Store(position);
  WindowCopyMatchSlow(distance, length);
  return handOver.Reload(position, limit);
}

// The hand-over of the MSB-first fast loops: StoreLoopState and
// ReloadLoopState on their local bit input.
struct MsbLoopHandOver {
  LocalBitInput& in;
  void Store(int32_t position) const { StoreLoopState(in, position); }
  bool Reload(int32_t& position, int32_t& limit) const {
    return ReloadLoopState(in, position, limit);
  }
};

// True once the entry's output is complete with the end check off (flush
// limit and remaining both 0); the decoder then leaves with ResultDone.
bool WindowComplete();
// A stored entry: compressed == uncompressed bytes (else damage) read in
// pieces of kStoredPiece and delivered; ends with ResultDone. Never touches
// a dictionary: in sfx-rar the pieces pass through a buffer of their own.
[[noreturn]] void CopyStored(int64_t compressedSize, int64_t uncompressedSize);
