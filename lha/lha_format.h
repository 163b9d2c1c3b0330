// The LHA extractor's own operations: the header reader, the archive scan,
// the per-entry extraction and the LHA-only decoders (lh1, lzs, lz5).
// Shared state: ExpectedCrc of the header read last. The header buffer is the
// output window's buffer (g_windowBuffer), so a record must be copied before
// an entry is decoded.
#pragma once

#include <cstdint>

#include "shell/shell.h"

// Offsets in the normalised header record (the first 23 bytes of the header
// buffer after ReadLhaHeader), the same for every header level.
constexpr int kLhaRecordSize = 23;
constexpr int kLhaMethodOffset = 2;      // "-lh5-": dash, three letters, dash
constexpr int kLhaCompressedOffset = 7;  // 32 bits, data only (no extended headers)
constexpr int kLhaUncompressedOffset = 11;
constexpr int kLhaDosTimeOffset = 15;  // local time, low word
constexpr int kLhaDosDateOffset = 17;  // high word
constexpr int kLhaAttributeOffset = 19;
constexpr int kLhaLevelOffset = 20;
static_assert(kLhaRecordSize <= kFormatRecordSize, "the record fits into EntryRecord");

// CRC-16 of the data of the entry read last, or -1 when its header has none.
extern int32_t g_expectedCrc;

// What the header read last says beyond the record: the Unix time of levels
// 2 and 3 or of an extended header 0x54, the Unix permissions of an extended
// header 0x50, and how to read the name's bytes (OS id 'U': the host's).
struct LhaExtras {
  bool hasUnixTime = false;  // from an extended header 0x54
  uint32_t unixTime = 0;
  bool levelTime = false;  // levels 2 and 3: the time field
  uint32_t levelUnixTime = 0;
  uint32_t unixMode = 0;
  NameCharset charset = NameCharset::Oem;
  bool hasSizes64 = false;   // from an extended header 0x42 (entries of 4 GiB and more)
  int64_t compressed64 = 0;  // without level 1's extended headers, as the record's
  int64_t uncompressed64 = 0;
};
extern LhaExtras g_lhaExtras;

// Record offsets behind the header's own fields, filled from LhaExtras.
constexpr int kLhaUnixTimeOffset = 24;        // 32 bits
constexpr int kLhaHasUnixTimeOffset = 28;     // 1: the Unix time holds
constexpr int kLhaCompressed64Offset = 32;    // 64 bits, from header 0x42
constexpr int kLhaUncompressed64Offset = 40;  // 64 bits, from header 0x42
constexpr int kLhaHasSizes64Offset = 48;      // 1: the two 64-bit sizes hold
static_assert(kLhaHasSizes64Offset < kFormatRecordSize, "the record fits into EntryRecord");

// The entry's sizes from its record: the 64-bit ones of header 0x42 where it
// had one (LHA for Unix writes it for files of 4 GiB and more), else the
// base header's unsigned 32-bit fields.
inline void LhaEntrySizes(const unsigned char* record, int64_t* compressed, int64_t* uncompressed) {
  if (record[kLhaHasSizes64Offset] != 0) {
    __builtin_memcpy(compressed, record + kLhaCompressed64Offset, 8);
    __builtin_memcpy(uncompressed, record + kLhaUncompressed64Offset, 8);
  } else {
    *compressed = ReadLe32(record + kLhaCompressedOffset);
    *uncompressed = ReadLe32(record + kLhaUncompressedOffset);
  }
}

// One header as ReadLhaHeader hands it back: the normalised record (inside
// the header buffer), the last path component, the directory part in front
// of it (trailing separator included; length 0 when none) and the bytes the
// header occupies in the archive.
struct LhaHeader {
  const unsigned char* record;
  const char* name;
  int32_t nameLength;
  const char* dir;
  int32_t dirLength;
  int32_t headerLength;
};

// Reads the header at the ArchiveInput position; on Ok the position is at
// the entry's data. Damaged: the header is unusable (no message shown);
// Failed: a failed read has shown its message. Never leaves through the
// AbortPoint when called outside an entry.
HeaderStatus ReadLhaHeader(LhaHeader* header);

// The scan for the appended archive with the stub's self-check: *start the
// offset of the first header to extract (position set there).
ArchiveSearch FindArchive(int64_t* start);

// The per-entry step: decodes the entry whose record is given into the open
// output file, checks its CRC-16 and sets its time. False after its message
// (none for a cancel).
bool ExtractLhaEntry(const EntryRecord& record);

// Decoders of the methods "lh1", "lzs" and "lz5". They start the window
// themselves and leave through the AbortPoint; they never return.
[[noreturn]] void DecodeLh1(int64_t uncompressedSize);
[[noreturn]] void DecodeLzs(int64_t uncompressedSize);
[[noreturn]] void DecodeLz5(int64_t uncompressedSize);
