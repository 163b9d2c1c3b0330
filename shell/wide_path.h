// The UTF-16 form of the logic's paths, for the Windows layer on NT, which
// holds names and paths in UTF-8 and speaks UTF-16 to the system (the wide
// file calls): the long-path form the layer gives every file call, and the
// conversions both ways. The layer converts with the system's UTF-8 code
// page, which gives the same units for every valid UTF-8 text (all the name
// step writes); these are the exact model the tests and the name fuzzer
// hold the name step's output against. Pure functions over caller-owned
// buffers, portable, so that they run on any host.
#pragma once

#include <cstdint>

// Paths of this many UTF-16 units or more take the long-path form: the
// limit of CreateDirectoryW (MAX_PATH less room for an 8.3 name), below
// which every wide call takes a path as it is.
constexpr int32_t kWideShortPathLimit = 248;

// The longest path the wide calls take in the long-path form, NUL included.
constexpr int32_t kWidePathCap = 32768;

// n bytes of UTF-8 to UTF-16 at out, NUL-terminated; returns the length
// without the NUL, or -1 when it does not fit into cap units. A surrogate
// in its three-byte form (as Utf16ToUtf8 writes an unpaired one) becomes
// that unit again; every malformed byte becomes U+FFFD.
int32_t Utf8ToUtf16(const char* text, int32_t n, uint16_t* out, int32_t cap);

// n UTF-16 units to UTF-8 at out, NUL-terminated; returns the length
// without the NUL, or -1 when it does not fit into cap bytes. An unpaired
// surrogate (a name NTFS can hold) is written in its three-byte form, so
// that every name the system gives reaches it again unchanged.
int32_t Utf16ToUtf8(const uint16_t* units, int32_t n, char* out, int32_t cap);

// A full, normalised path of n units ("X:\..." or "\\server\share\...") in
// the form the wide calls take at any length: as it is below
// kWideShortPathLimit units, else behind "\\?\" ("\\?\UNC\" for a share),
// which lifts the limit to 32,767 units and turns off the system's own
// normalisation (the caller normalises first). A path in that form already
// and one that is not full stay as they are. Writes out (NUL-terminated)
// and returns the length, or -1 when it does not fit into cap units. out
// may be path itself.
int32_t LongPathForm(const uint16_t* path, int32_t n, uint16_t* out, int32_t cap);
