// What the kit needs from the program it is part of, declared here and
// implemented by the shell: the next bytes of an entry's compressed data,
// the delivery of decoded bytes, and the failure model the decoders leave
// through (the codes an entry ends with, the landing point, the one damage
// check). Plus the small arithmetic and byte helpers every layer shares.
// Nothing here includes anything of the shell.
#pragma once

#include <cstdint>

#include "kit/variant.h"

// ============================================================ entry outcomes

// ExtractResult codes, the values that arrive at the AbortPoint (the landing
// point that a format's per-entry step arms).
constexpr int kResultArmed = 0;
constexpr int kResultDone = 1;
constexpr int kResultEncrypted = -1;
constexpr int kResultWriteFailed = -2;
constexpr int kResultDamaged = -3;
// The cancel code: -4, except in sfx-rar, where -4 is the RAR window's end of
// output and a cancel is -5.
constexpr int kResultEndOfOutput = -4;  // sfx-rar only
constexpr int kResultCancelled = kFormat == Format::Rar ? -5 : -4;

// Abandons every call down to the most recent ArmAbortPoint, which then
// yields code; a code of 0 is delivered as kResultDone.
[[noreturn]] void LeaveAbortPoint(int code);

// The one damage check: every validity check on archive data, in a header
// reader, a table builder or a decoder's inner loop, is SFX_CHECK(condition
// that must hold). A failing check leaves the entry with kResultDamaged
// through LeaveDamaged, a cold call that never returns, so that a check in a
// fast loop costs one compare and a jump not taken. Only inside an entry
// (AbortArmed); outside one, a header reader returns HeaderStatus::Damaged.
[[noreturn, gnu::cold]] void LeaveDamaged();
#define SFX_CHECK(condition)          \
  do {                                \
    if (!(condition)) LeaveDamaged(); \
  } while (0)

// ============================================================ input and output

// Reads n bytes at the archive's read position. True on success. On failure:
// leaves with kResultDamaged while AbortArmed, else shows the damage message,
// sets FailFlag and returns false.
bool ArchiveRead(void* dst, int32_t n);

// Hands n decoded bytes on: feeds the running checksum, writes them to the
// output file, advances the progress and pumps messages (where a cancel
// arrives and leaves). The one delivery step of every window's flush and of
// the stored copy; leaves with kResultWriteFailed when the write fails.
void DeliverOutput(const unsigned char* data, int32_t n);

// ============================================================ small helpers

inline int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t MinOf64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t MaxOf64(int64_t a, int64_t b) { return a > b ? a : b; }
// The sum of a count and a size, held at INT64_MAX: sizes from an archive may
// be hostile, and their sum must neither overflow nor turn negative. A size
// that reads as negative is a 64-bit field of 2^63 or more, so it holds the
// sum at INT64_MAX too.
inline int64_t AddCounts(int64_t a, int64_t b) {
  return b < 0 || a > INT64_MAX - b ? INT64_MAX : a + b;
}
inline uint16_t ReadLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
