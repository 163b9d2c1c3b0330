// The ARJ extractor: the header block reader, the archive scan, the entry
// extraction with its refusals, and method 4. Everything here is process-wide
// state of the one run; failures inside an entry leave through the AbortPoint.
#pragma once

#include <cstdint>

#include "shell/shell.h"

// Header id that opens every ARJ header block (bytes 0x60 0xEA).
constexpr uint16_t kArjHeaderId = 0xEA60;

// Bytes 4..33 of a header block: the fixed part every block carries.
constexpr int32_t kArjFixedPartSize = 30;
// The header buffer holds the rest of the basic header (further fixed fields,
// name, comment) plus the 4 header-CRC bytes; so the largest basic header
// size read is 16384 - 4 + 30 = 16410.
constexpr int32_t kArjHeaderBufferSize = 16384;
// The scan accepts a main header only with a basic header size in this range.
constexpr int32_t kArjMainHeaderMin = 32;
constexpr int32_t kArjMainHeaderMax = 2600;

// Entry flags.
constexpr uint8_t kArjFlagGarbled = 0x01;
constexpr uint8_t kArjFlagVolume = 0x04;   // continues in the next volume
constexpr uint8_t kArjFlagExtFile = 0x08;  // continued from the previous volume

// File types.
constexpr uint8_t kArjTypeBinary = 0;
constexpr uint8_t kArjTypeText = 1;
constexpr uint8_t kArjTypeDirectory = 3;
constexpr uint8_t kArjTypeVolumeLabel = 4;

constexpr uint8_t kArjHostMsDos = 0;
constexpr uint8_t kArjHostUnix = 2;

// The highest "minimum version to extract" this extractor accepts.
constexpr uint8_t kArjMaxExtractVersion = 3;

// One ARJ header as the extractor keeps it: id, basic header size and the
// decoded fixed part. Lives in EntryRecord::format.
struct ArjHeader {
  uint16_t headerId;
  uint16_t basicHeaderSize;
  uint8_t firstHeaderSize;
  uint8_t archiverVersion;
  uint8_t minVersion;
  uint8_t hostOs;
  uint8_t flags;
  uint8_t method;
  uint8_t fileType;
  uint8_t reserved;
  uint32_t dosDateTime;     // time in the low 16 bits, date in the high 16
  uint32_t compressedSize;  // ARJ sizes are 32-bit: entries up to 4 GiB - 1
  uint32_t uncompressedSize;
  uint32_t crc32;
  uint16_t namePartPosition;
  uint16_t accessMode;
  uint16_t hostData;
};
static_assert(sizeof(ArjHeader) <= kFormatRecordSize, "ArjHeader must fit into EntryRecord");

// The header buffer: the first 16384 bytes of the output window. Valid from a
// header read until the entry's data is decoded.
unsigned char* ArjHeaderBuffer();

// Reads the header block at the current archive position into *header and
// the header buffer; leaves the position at the entry's first data byte and
// *headerLength the block's total length (id to the end of the extended
// headers). End: the end-of-archive header; Failed: a failed read (shown)
// or a stop by the user. The caller pumps messages before.
HeaderStatus ReadArjHeader(ArjHeader* header, int32_t* headerLength);

// Where in the header buffer the entry name (NUL-terminated) starts.
inline const char* ArjEntryName(const ArjHeader& header) {
  return reinterpret_cast<const char*>(ArjHeaderBuffer()) +
         (header.firstHeaderSize - kArjFixedPartSize);
}

// Scans the program file from offset 0 for the main header, checks the stub
// fold and skips the main header with its extended headers. *start: the
// offset of the first file header, with the archive position there.
ArchiveSearch FindArchive(int64_t* start);

// Extracts one file entry into OutputHandle (AbortArmed set by the caller).
// True when decoded, CRC matched and time set; false after its message.
bool ExtractArjEntry(const EntryRecord& record);

// Method 4: never returns; leaves through the AbortPoint.
[[noreturn]] void DecodeArjMethod4(const ArjHeader& header);
