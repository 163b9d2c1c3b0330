// The RAR Unicode name decoder (rar_names.h): UTF-16 units from the compact
// form, written as UTF-8 as they come, surrogate pairs combined.
#include "rar/rar_names.h"

#include "shell/utf8.h"

namespace {

// UTF-8 output of a stream of UTF-16 units. A lead surrogate waits for its
// trail; one without a trail, and a lone trail, become 0xFF (never part of
// valid UTF-8).
struct Utf16Writer {
  char* out;
  int32_t length;
  uint32_t lead;  // a pending lead surrogate, or 0

  void Put(uint32_t unit) {
    if (lead != 0) {
      if (unit >= 0xDC00 && unit < 0xE000) {
        length += EncodeUtf8(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00), out + length);
        lead = 0;
        return;
      }
      Flush();
    }
    if (unit >= 0xD800 && unit < 0xDC00) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      out[length++] = static_cast<char>(0xFF);
    } else {
      length += EncodeUtf8(unit, out + length);
    }
  }
  void Flush() {
    if (lead != 0) out[length++] = static_cast<char>(0xFF);
    lead = 0;
  }
};

}  // namespace

int32_t DecodeRarUnicodeName(const unsigned char* field, int32_t n, char* out) {
  int32_t ansiLength = 0;
  while (ansiLength < n && field[ansiLength] != 0) ++ansiLength;
  int32_t at = ansiLength + 1;  // behind the NUL
  if (at >= n) return -1;
  const uint32_t high = static_cast<uint32_t>(field[at++]) << 8;

  Utf16Writer w = {out, 0, 0};
  int32_t count = 0;  // units so far: the position in the ANSI name
  uint32_t flags = 0;
  int flagBits = 0;
  while (at < n) {
    if (flagBits == 0) {
      flags = field[at++];
      flagBits = 8;
      if (at == n) break;  // the last flag byte's codes may go unused
    }
    flagBits -= 2;
    const uint32_t code = (flags >> flagBits) & 3;
    uint32_t unit;
    if (code == 0) {
      unit = field[at++];
    } else if (code == 1) {
      unit = field[at++] | high;
    } else if (code == 2) {
      if (at + 2 > n) return -1;
      unit = field[at] | static_cast<uint32_t>(field[at + 1]) << 8;
      at += 2;
    } else {
      const uint32_t length = field[at++];
      const int32_t run = static_cast<int32_t>(length & 0x7F) + 2;
      if (count + run > ansiLength) return -1;
      if (length & 0x80) {
        if (at >= n) return -1;
        const unsigned char correction = field[at++];
        for (int32_t k = 0; k < run; ++k, ++count)
          w.Put(high | static_cast<unsigned char>(field[count] + correction));
      } else {
        for (int32_t k = 0; k < run; ++k, ++count) w.Put(field[count]);
      }
      continue;
    }
    if (unit == 0) break;  // a NUL character ends the name
    w.Put(unit);
    // At most one unit per byte read (runs stay within the ANSI name), so the
    // count stays below n and the output within 3 * n bytes; kept explicit.
    if (++count >= n) return -1;
  }
  w.Flush();
  return w.length > 0 ? w.length : -1;
}
