// Unshrink: method 1 of ZIP (Shrinking), LZW with codes growing from 9 to 13
// bits and partial clearing of the code table. Writes into the output window
// with the end check on; there is no end code, the window ends the entry.
// All failures leave with ResultDamaged.
//
// Format notes:
// - Codes 0..255 are the single bytes; 256 is the escape: followed by 1 it
//   widens the codes by one bit, followed by 2 it frees every code from 257 up
//   that is no other code's prefix. Other escape arguments are ignored.
// - A code the encoder used in the same step that defines it is still free
//   when read: its string is the previous string plus that string's first
//   byte.
// - Damaged streams can widen past 13 bits, chain through free codes or loop
//   through prefixes; the width is capped and every string is bounded by the
//   8 KiB stack, both as damage.
#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"

namespace {

constexpr int kCodes = 8192;
constexpr int kMaxWidth = 13;
static_assert((1 << kMaxWidth) == kCodes, "13-bit codes address the whole table");
constexpr uint16_t kFree = 0xFFFF;
constexpr int kEscape = 256;
constexpr int kFirstFree = 257;

struct UnshrinkState {
  // One slot more than codes: kCodes always holds kFree and stops every
  // search for the next free code.
  uint16_t prefix[kCodes + 1];
  unsigned char suffix[kCodes];
  // Strings are built here backwards; during a partial clear the same bytes
  // are the per-code marks.
  unsigned char stack[kCodes];
};
UnshrinkState g_unshrink;

int32_t LowestFreeFrom(int32_t code) {
  while (g_unshrink.prefix[code] != kFree) ++code;
  return code;
}

// Frees the codes 257..nextFree-1 that are no code's prefix; returns the new
// next free code.
int32_t PartialClear(int32_t nextFree) {
  UnshrinkState& s = g_unshrink;
  unsigned char* mark = s.stack;
  if (nextFree > kFirstFree) {
    for (int32_t c = kFirstFree; c < nextFree; ++c) mark[c] = 1;
    for (int32_t c = kFirstFree; c < nextFree; ++c) {
      const uint16_t p = s.prefix[c];
      if (p >= kFirstFree && p != kFree) mark[p] = 0;
    }
    for (int32_t c = kFirstFree; c < nextFree; ++c) {
      if (mark[c] != 0) s.prefix[c] = kFree;
    }
  }
  return LowestFreeFrom(kFirstFree);
}

}  // namespace

void Unshrink(int64_t uncompressedSize) {
  WindowBegin(uncompressedSize, true);
  UnshrinkState& s = g_unshrink;
  for (int c = 0; c < 256; ++c) {
    s.prefix[c] = 0;
    s.suffix[c] = static_cast<unsigned char>(c);
  }
  s.prefix[kEscape] = 0;  // never defined; a damaged chain may still reach it
  s.suffix[kEscape] = 0;
  for (int c = kFirstFree; c <= kCodes; ++c) s.prefix[c] = kFree;

  int width = 9;
  int32_t nextFree = kFirstFree;
  int32_t oldCode = static_cast<int32_t>(ZipGetBits(9));
  unsigned char first = static_cast<unsigned char>(oldCode);
  WindowPutByte(first);

  for (;;) {
    int32_t code = static_cast<int32_t>(ZipGetBits(width));
    if (code == kEscape) {
      const uint32_t sub = ZipGetBits(width);
      if (sub == 1) {
        SFX_CHECK(width != kMaxWidth);
        ++width;
      } else if (sub == 2) {
        nextFree = PartialClear(nextFree);
      }
      continue;
    }
    const int32_t newOld = code;
    int32_t top = kCodes;  // the string grows down from the stack's end
    while (code >= kFirstFree) {
      SFX_CHECK(top != 0);
      if (s.prefix[code] == kFree) {
        s.stack[--top] = first;
        code = oldCode;
      } else {
        s.stack[--top] = s.suffix[code];
        code = s.prefix[code];
      }
    }
    SFX_CHECK(top != 0);
    first = s.suffix[code];
    s.stack[--top] = first;
    WindowPutBytes(s.stack + top, kCodes - top);

    if (nextFree < kCodes) {
      s.prefix[nextFree] = static_cast<uint16_t>(oldCode);
      s.suffix[nextFree] = first;
      nextFree = LowestFreeFrom(nextFree + 1);
    }
    oldCode = newOld;
  }
}
