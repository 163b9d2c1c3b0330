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
