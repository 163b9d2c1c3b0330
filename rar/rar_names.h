// RAR Unicode names: the compact UTF-16 form some writers put behind the ANSI
// name in the file header's name field (file-header flag 0x200).
#pragma once

#include <cstdint>

constexpr uint16_t kRarFileUnicodeName = 0x200;

// The name field of n bytes holds the ANSI name, a NUL, then the compact
// form: one high byte, then 2-bit codes (four per flag byte, top bits first)
// each giving the next character as
//   0: one byte (the high half 0),
//   1: one byte with the high byte above it,
//   2: two bytes, low byte first,
//   3: a run of (length byte & 0x7F) + 2 characters at the same positions of
//      the ANSI name: its bytes as they are (length byte's top bit clear),
//      or plus a correction byte that follows (mod 256) with the high byte
//      above (top bit set).
// Writes the name as UTF-8 at out (room for 3 * n bytes: a UTF-16 unit takes
// at most 3 bytes, a surrogate pair 4) and returns its length. A lone
// surrogate becomes the byte 0xFF, which the name step shows as "_"; a NUL
// character ends the name. Returns -1 when the field holds no NUL, when the
// form reads past the field or a run past the ANSI name, or when the result
// is empty: the name is then the ANSI part.
int32_t DecodeRarUnicodeName(const unsigned char* field, int32_t n, char* out);
