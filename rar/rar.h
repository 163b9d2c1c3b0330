// sfx-rar internals: the file-header record, the archive flags, the 1 MiB
// output window and the two decoders (RAR 1.5 and RAR 2.0); the bit input,
// the delivery of output and the stored copy are the kit's.
// Everything here is process-wide state of fixed size; failures leave through
// the AbortPoint (shell/shell.h). Not part of the shell's interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"

// ============================================================ archive

// Block types and flags of the RAR 1.5 - 2.x archive layout.
constexpr int kRarMarkerSize = 7;       // "Rar!" 0x1A 0x07 0x00
constexpr int kRarMainHeaderSize = 13;  // CRC, type, flags, size, 6 reserved
constexpr int kRarBlockHeaderSize = 7;  // CRC, type, flags, size
constexpr int kRarAddedSizeField = 4;   // follows the block header with 0x8000
constexpr int kRarFileHeaderSize = 32;  // + high sizes (0x100) + name + rest of the header
constexpr int kRarHighSizesSize = 8;    // high halves of packed and unpacked size
constexpr int kRarFileHeaderType = 0x74;
constexpr uint16_t kRarBlockHasAddedSize = 0x8000;

constexpr uint16_t kRarArchiveSolid = 0x08;  // main header flag

constexpr uint16_t kRarFileSplitBefore = 0x01;  // file header flags
constexpr uint16_t kRarFileSplitAfter = 0x02;
constexpr uint16_t kRarFileEncrypted = 0x04;
constexpr uint16_t kRarFileSolid = 0x10;
constexpr uint16_t kRarFileLarge = 0x100;  // the high halves of both sizes follow
constexpr uint16_t kRarFileDirectoryBits = 0xE0;

constexpr int kRarHostWin32 = 2;
constexpr int kRarHostUnix = 3;

// The first 32 bytes of a file header, exactly as stored (little-endian),
// then the two high size halves when flag 0x100 has them (else zeros).
struct RarFileHeader {
  unsigned char raw[kRarFileHeaderSize + kRarHighSizesSize];

  uint16_t HeaderCrc() const { return ReadLe16(raw + 0); }
  int HeaderType() const { return raw[2]; }
  uint16_t Flags() const { return ReadLe16(raw + 3); }
  uint16_t HeaderSize() const { return ReadLe16(raw + 5); }
  // 64-bit sizes: the 32-bit field, and its high half where flag 0x100 has one.
  int64_t PackedSize() const {
    return static_cast<int64_t>(static_cast<uint64_t>(ReadLe32(raw + 32)) << 32 |
                                ReadLe32(raw + 7));
  }
  int64_t UnpackedSize() const {
    return static_cast<int64_t>(static_cast<uint64_t>(ReadLe32(raw + 36)) << 32 |
                                ReadLe32(raw + 11));
  }
  int HostOs() const { return raw[15]; }
  uint32_t FileCrc() const { return ReadLe32(raw + 16); }
  uint16_t DosTime() const { return ReadLe16(raw + 20); }
  uint16_t DosDate() const { return ReadLe16(raw + 22); }
  int UnpackVersion() const { return raw[24]; }
  int Method() const { return raw[25]; }
  uint16_t NameSize() const { return ReadLe16(raw + 26); }
  uint32_t Attributes() const { return ReadLe32(raw + 28); }
};
static_assert(sizeof(RarFileHeader) <= kFormatRecordSize, "fits the EntryRecord");

// The main header's flags, set once when the archive is found.
extern uint16_t g_rarArchiveFlags;
inline bool RarArchiveIsSolid() { return (g_rarArchiveFlags & kRarArchiveSolid) != 0; }

// The seven marker bytes; the program stores the first one as 0x53 and
// FormatStartup completes it, so the whole marker never stands in the file.
extern unsigned char g_rarMarker[kRarMarkerSize];

// Finds the archive behind the program (folding the bytes before it):
// *start the offset of the first block after the main header, position
// there.
ArchiveSearch FindRarArchive(int64_t* start);

// Steps from the block at `offset` (the archive position stands there) to the
// next file header and reads its first 32 bytes into *header; *at gets the
// header's offset. End at the end of the file; Damaged for a block that does
// not lie inside the file or would not advance the walk; Failed after a
// reported read failure or a stop by the user.
HeaderStatus ReadRarBlock(RarFileHeader* header, int64_t offset, int64_t* at);

// Per-entry extraction (called by ExtractToFile).
bool ExtractRarEntry(const EntryRecord& record);

// ============================================================ bit input

// The compressed data is read through the kit's MSB-first bit input
// (kit/bit_input.h): PeekBits, SkipBits, GetBits, the exhaustion result, the
// end test and the bytes-left query of the look-ahead.

// ============================================================ output window

// The 1 MiB window: dictionary of both decoders and staging area for the
// output file, flushed in pieces of at most 64 KiB that never cross the end
// of the storage. The flush start survives between entries so that a solid
// entry continues the previous entry's dictionary.
constexpr int32_t kRarWindowSize = 1 << 20;
constexpr int32_t kRarWindowMask = kRarWindowSize - 1;
constexpr int32_t kRarFlushPiece = 65536;
static_assert(kRarWindowSize == kWindowSize, "the RAR window is the kit's window buffer");

struct RarWindow {
  int32_t position;    // next byte to write; flushStart <= position < limit
  int32_t flushStart;  // first byte not yet written to the file
  int32_t limit;       // position at which the next flush happens
  int64_t remaining;   // unpacked bytes still to come after `limit`
  bool endCheck;
  bool strict;    // strict: the kit's end test; lenient: ResultEndOfOutput
  bool complete;  // output done with the end check off: any byte is damage
};
extern RarWindow g_rarWindowState;
// The storage: the kit's window buffer, which only this window uses in
// sfx-rar (the stored copy stages elsewhere).
inline unsigned char* const g_rarWindow = g_windowBuffer;

// Starts an entry of `size` bytes at window position `start`.
void StartRarWindow(int64_t size, bool endCheck, bool strict, int32_t start);
inline int32_t RarWindowFlushStart() { return g_rarWindowState.flushStart; }
// Clears the last 64 KiB of the storage: what a fresh entry's first matches
// may reach before position 0.
void RarClearWindowTail();

// Called with position == limit after a byte was stored; `more` bytes of the
// same put are still to come. Flushes, then ends the entry or sets the next
// limit.
void RarWindowLimitReached(int32_t more);

inline void RarWindowPutByte(unsigned char c) {
  RarWindow& w = g_rarWindowState;
  if (w.position + 1 < w.limit) {
    g_rarWindow[w.position++] = c;
    return;
  }
  SFX_CHECK(!w.complete);
  g_rarWindow[w.position++] = c;
  RarWindowLimitReached(0);
}

// Appends a copy of earlier output, byte by byte in increasing order (a
// distance below the length repeats the last bytes); the source wraps at the
// end of the storage.
void RarWindowCopyMatchSlow(uint32_t distance, uint32_t length);
inline void RarWindowCopyMatch(uint32_t distance, uint32_t length) {
  RarWindow& w = g_rarWindowState;
  uint32_t from = (static_cast<uint32_t>(w.position) - distance) & kRarWindowMask;
  if (static_cast<uint32_t>(w.position) + length < static_cast<uint32_t>(w.limit) &&
      from + length <= static_cast<uint32_t>(kRarWindowSize)) {
    // The kit's copy, as a byte-by-byte ascending copy would do it (a
    // distance below the length repeats the source).
    WindowCopyAscending(g_rarWindow + w.position, g_rarWindow + from, static_cast<int32_t>(length));
    w.position += static_cast<int32_t>(length);
    return;
  }
  RarWindowCopyMatchSlow(distance, length);
}

// ============================================================ history shared by both decoders

struct RarHistory {
  uint32_t distances[4];
  uint32_t index;
  uint32_t prevDistance;
  uint32_t prevLength;
};
extern RarHistory g_rarHistory;

inline void RarRecordMatch(uint32_t distance, uint32_t length) {
  RarHistory& h = g_rarHistory;
  h.distances[h.index] = distance;
  h.index = (h.index + 1) & 3;
  h.prevDistance = distance;
  h.prevLength = length;
}

// ============================================================ RAR 1.5

void BuildRar15Tables();
void ResetRar15State(bool solid);
[[noreturn]] void DecodeRar15(int64_t unpackedSize, bool solid);

// ============================================================ RAR 2.0

constexpr int kRar20MainSymbols = 298;
constexpr int kRar20DistSymbols = 48;
constexpr int kRar20RepSymbols = 28;
constexpr int kRar20AudioSymbols = 257;
constexpr int kRar20BitLenSymbols = 19;
constexpr int kRar20FastBits = 10;

struct Rar20Table {
  uint32_t limit[16];     // left-aligned 16-bit code value beyond length L
  uint32_t firstPos[16];  // list position of the first code of length L
  uint16_t symbols[kRar20MainSymbols];
  uint16_t fast[1 << kRar20FastBits];  // length << 9 | symbol, 0: search
  int32_t count;
};

void ResetRar20State(bool solid);
void ReadRar20Tables();
void BuildRar20Table(const unsigned char* lengths, Rar20Table* table, int count);
uint32_t DecodeRar20Symbol(const Rar20Table& table);
[[noreturn]] void DecodeRar20(int64_t unpackedSize, bool solid);
// One symbol past the end of an entry's output, reading new tables when it
// announces them (the tables a following solid entry starts with).
void Rar20LookAhead();
