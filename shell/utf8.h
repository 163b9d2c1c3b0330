// The one strict UTF-8 decoder of the programs and its encoder (utf8.cpp):
// pure functions the logic and both platform layers share.
#pragma once

#include <cstdint>

// Decodes one UTF-8 sequence of the n bytes at s (n >= 1): its length, with
// the code point in *cp, or 0 when it is malformed, cut off, overlong, a
// surrogate or above U+10FFFF.
int32_t DecodeUtf8(const unsigned char* s, int32_t n, uint32_t* cp);
// Encodes a code point (below U+110000) at out; returns 1 to 4.
int32_t EncodeUtf8(uint32_t cp, char* out);

// The bidirectional controls (U+202A to U+202E, U+2066 to U+2069): in a
// name they would make the screen show it in another order than it has
// ("gpj.exe" with U+202E reads "exe.jpg"), so they are shown escaped and
// never written into a name on Linux.
inline bool IsBidiControl(uint32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
