// ZIP record layouts as sfx-zip reads them. All numbers are little-endian.
#pragma once

#include <cstdint>

// Local header: 30 bytes + name + extra field, then the compressed data.
constexpr int kLocalHeaderSize = 30;
constexpr int kLocalFlags = 6;
constexpr int kLocalCrc = 14;
constexpr int kLocalCompressedSize = 18;
constexpr int kLocalUncompressedSize = 22;
constexpr int kLocalNameLength = 26;
constexpr int kLocalExtraLength = 28;

// Central header: 46 bytes + name + extra field + comment. Kept as stored
// (signature included) as the entry's record.
constexpr int kCentralHeaderSize = 46;
constexpr int kCentralVersionMadeBy = 4;  // high byte: host system
constexpr int kCentralFlags = 8;
constexpr int kCentralMethod = 10;
constexpr int kCentralTime = 12;
constexpr int kCentralDate = 14;
constexpr int kCentralCrc = 16;
constexpr int kCentralCompressedSize = 20;
constexpr int kCentralUncompressedSize = 24;
constexpr int kCentralNameLength = 28;
constexpr int kCentralExtraLength = 30;
constexpr int kCentralCommentLength = 32;
constexpr int kCentralExternalAttributes = 38;  // low byte: MS-DOS attributes
constexpr int kCentralLocalOffset = 42;

// Data descriptor behind the data of a flag-bit-3 entry: CRC-32, compressed
// and uncompressed size, optionally preceded by a 4-byte signature.
constexpr int kDescriptorSize = 12;
constexpr int kDescriptorSignatureSize = 4;
constexpr int kDescriptor64Size = 20;  // ZIP64: CRC-32 and two 8-byte sizes

constexpr uint32_t kFlagEncrypted = 0x0001;
constexpr uint32_t kFlagDescriptor = 0x0008;
constexpr uint32_t kFlagUtf8 = 0x0800;  // name and comment in UTF-8

// Extra fields the walk reads.
constexpr uint32_t kExtraZip64 = 0x0001;        // ZIP64: 8-byte sizes and offset
constexpr uint32_t kExtraTimestamp = 0x5455;    // extended timestamp (Unix seconds)
constexpr uint32_t kExtraUnicodePath = 0x7075;  // Info-ZIP Unicode path

// The entry's record: the central header, then what the extra field adds.
// The uncompressed size (64-bit, from the ZIP64 field where the central
// header says 0xFFFFFFFF) is EntryRecord::uncompressedSize.
constexpr int kRecordHasUnixTime = 52;     // 1: the Unix time holds
constexpr int kRecordCompressedSize = 56;  // 64 bits, as uncompressedSize
constexpr int kRecordLocalOffset = 64;     // 64 bits: the local header's offset as stated
constexpr int kRecordUnixTime = 72;        // 64 bits, signed seconds since 1970
static_assert(kRecordUnixTime + 8 <= kFormatRecordSize, "the record fits into EntryRecord");

// ZIP64 records. A 32-bit field holding 0xFFFFFFFF (a 16-bit one 0xFFFF)
// says that its value is in the ZIP64 extra field or end record.
constexpr uint32_t kZip64Escape32 = 0xFFFFFFFFu;
constexpr uint32_t kZip64Escape16 = 0xFFFFu;

// Host systems ("version made by", high byte). Volume-label entries are
// skipped from MS-DOS and NTFS; names from the DOS-like hosts (MS-DOS,
// OS/2 HPFS, NTFS, VFAT) may have "\" between folders.
constexpr int kHostMsDos = 0;
constexpr int kHostUnix = 3;
constexpr int kHostOs2Hpfs = 6;
constexpr int kHostNtfs = 11;
constexpr int kHostVfat = 14;

// The two searches that run from the file's first byte, with the stub's fold
// check (FindZipMarker): the search for the archive at start ("PK" 3 4 or
// 5 6), and the walk's search for the next header ("PK" 1 2 or 3 4). The
// stubs run the first; the post-link check (sfx-seal) runs both over a stub,
// which must hold none of these markers: an archive appended with its
// offsets unmoved names its central headers by positions inside the stub.
enum class ArchiveSearch;
ArchiveSearch FindZipArchive(int64_t* start);
ArchiveSearch FindZipHeaderFromStart(int64_t* at);
