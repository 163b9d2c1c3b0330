// The archive walk of sfx-zip. The archive is found by the first local
// header or end record in the program file; pass 1 walks the local headers
// (summing the sizes, finding flag-bit-3 entries' ends by their descriptor,
// skipping foreign bytes) up to the central directory; pass 2 walks the
// central directory and hands every entry to the shell's output step. The end
// record is recognised by its signature only; none of its fields is read.
//
// Format notes:
// - A central header's local-header offset is taken as an absolute position
//   in the program file; a self-extracting file has its offsets moved by the
//   stub's length when it is made.
// - A data descriptor is recognised by distance: the bytes from the start of
//   the data to the next "PK" 1 2 / 3 4 marker must be the descriptor's
//   compressed size plus 12 (no signature) or 16 (with "PK" 7 8).
// - The program's own bytes must hold no marker its scan would accept, so the
//   signatures are kept with their lowest bit inverted, in volatile objects
//   the compiler cannot fold back into a literal marker, and the searches take
//   their marker bytes as the small numbers 1, 3 and 5.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_decoders.h"
#include "zip/zip_format.h"

namespace {

// Signatures with bit 0 inverted: local header, central header, end record.
volatile uint32_t g_localSignatureX = 0x04034B51;
volatile uint32_t g_centralSignatureX = 0x02014B51;
volatile uint32_t g_endSignatureX = 0x06054B51;

// The fold's starting value: "P" and "K" in lanes 0 and 1, so that the
// marker's first two bytes cancel out.
volatile uint32_t g_foldStart = 0x4B50;

constexpr int32_t kSearchBlock = 1024;

bool IsLocalSignature(uint32_t s) { return (s ^ 1) == g_localSignatureX; }
bool IsCentralSignature(uint32_t s) { return (s ^ 1) == g_centralSignatureX; }
bool IsEndSignature(uint32_t s) { return (s ^ 1) == g_endSignatureX; }

bool ReadSignature(uint32_t* signature) {
  unsigned char b[4];
  if (!ArchiveRead(b, 4)) return false;
  *signature = ReadLe32(b);
  return true;
}

}  // namespace

// Searches forward from the current position for "PK" first first+1 or "PK"
// second second+1, reading at most the bytes from start to the end of the
// file in blocks of 1 KiB and folding every byte into the stub checksum. On a
// find the file stands on the marker and the result is the number of bytes
// in front of it. start 0 makes it the archive search: the fold starts afresh
// and must match the marker's fourth byte. -2: nothing found (message shown,
// FailFlag set); -1: FailFlag was set, a read or seek failed (reported), or
// the stub checksum failed (reported).
int32_t FindZipMarker(int32_t start, int first, int second, const char* message) {
  const int32_t size = ArchiveSize();
  if (g_failFlag != 0) return -1;
  if (start == 0) {
    g_stubChecksum.value = g_foldStart;
    g_stubChecksum.shift = 0;
  }
  int32_t mayRead = size - start;
  const unsigned char p = 'P';
  const unsigned char k = 'K';
  unsigned char block[kSearchBlock];
  int32_t consumed = 0;  // bytes of this search taken from earlier blocks
  int state = 0;
  for (;;) {
    if (mayRead <= 0) {
      ShowError(message);
      g_failFlag = 1;
      return -2;
    }
    const int32_t n = MinOf(kSearchBlock, mayRead);
    if (!ArchiveRead(block, n)) return -1;
    mayRead -= n;
    for (int32_t i = 0; i < n; ++i) {
      const unsigned char b = block[i];
      StubFold(b);
      switch (state) {
        case 1:
          state = b == k ? 2 : 0;
          break;
        case 2:
          state = b == first ? 3 : (b == second ? 4 : 0);
          break;
        case 3:
          state = b == first + 1 ? 5 : 0;
          break;
        case 4:
          state = b == second + 1 ? 5 : 0;
          break;
        default:
          state = 0;
          break;
      }
      if (state == 0 && b == p) state = 1;
      if (state != 5) continue;

      // Found: the marker's first byte is 3 bytes before this one.
      const int32_t markerIndex = i - 3;
      if (!ArchiveSeek(markerIndex - n, 1)) return -1;
      if (start == 0) {
        const uint32_t x = b;
        if (g_stubChecksum.value != (x - 1) * 65536u + x * 16777216u) {
          ShowError(kMsgStubDamaged);
          g_failFlag = 1;
          return -1;
        }
      }
      return consumed + markerIndex;
    }
    consumed += n;
  }
}

void FormatStartup() {}

void RunExtraction() {
  DriverSession session;
  if (!DriverBegin(&session)) {
    DriverEnd(&session);
    return;
  }

  uint32_t signature = 0;
  int32_t headerPosition = FindZipMarker(0, 3, 5, kMsgArchiveNotFound);
  if (headerPosition < 0 || !ReadSignature(&signature)) {
    DriverEnd(&session);
    return;
  }

  // Pass 1: local headers up to the central directory.
  for (;;) {
    if (PumpMessages() == 0) break;
    if (IsLocalSignature(signature)) {
      unsigned char local[kLocalHeaderSize];
      if (!ArchiveRead(local + 4, kLocalHeaderSize - 4)) break;
      const uint32_t flags = ReadLe16(local + kLocalFlags);
      const int32_t nameLength = ReadLe16(local + kLocalNameLength);
      const int32_t extraLength = ReadLe16(local + kLocalExtraLength);
      const int32_t compressedSize = static_cast<int32_t>(ReadLe32(local + kLocalCompressedSize));
      int32_t uncompressedSize = static_cast<int32_t>(ReadLe32(local + kLocalUncompressedSize));
      const int32_t dataStart = headerPosition + kLocalHeaderSize + nameLength + extraLength;
      if ((flags & kFlagDescriptor) == 0) {
        // A size of 2 GiB or more is damage; walking by it would step
        // backwards and could meet the same header again without end. So
        // is a data end past 2 GiB, which no 32-bit offset can reach.
        if (compressedSize < 0 ||
            static_cast<int64_t>(dataStart) + compressedSize > INT32_MAX) {
          ShowError(kMsgArchiveDamaged);
          g_failFlag = 1;
          break;
        }
        headerPosition = dataStart + compressedSize;
        if (!ArchiveSeek(nameLength + extraLength + compressedSize, 1)) break;
      } else {
        // The distance from the data start to the next marker is the
        // descriptor's compressed size plus the descriptor. The local
        // compressed size is not added: it should be 0 here, and writers
        // that store the real size would otherwise push the walk past the
        // central directory.
        if (!ArchiveSeek(nameLength + extraLength, 1)) break;
        int32_t distance = 0;
        bool found = false;
        for (;;) {
          const int32_t r =
              FindZipMarker(dataStart + distance, 1, 3, kMsgDescriptorNotFound);
          if (r < 0) break;
          distance += r;
          unsigned char descriptor[kDescriptorSize];
          if (!ArchiveSeek(-kDescriptorSize, 1) || !ArchiveRead(descriptor, kDescriptorSize)) break;
          std::memcpy(local + kLocalCrc, descriptor, kDescriptorSize);
          const int32_t foundSize = static_cast<int32_t>(ReadLe32(local + kLocalCompressedSize));
          const int64_t gap = static_cast<int64_t>(distance) - foundSize;
          if (gap == kDescriptorSize || gap == kDescriptorSize + kDescriptorSignatureSize) {
            found = true;
            break;
          }
          // A marker inside the data: go on behind it.
          if (!ArchiveSeek(4, 1)) break;
          distance += 4;
        }
        if (!found) break;
        headerPosition = dataStart + distance;
        uncompressedSize = static_cast<int32_t>(ReadLe32(local + kLocalUncompressedSize));
      }
      // Summed without overflow traps; the free-space check reads it unsigned.
      g_progressTotal = static_cast<int32_t>(static_cast<uint32_t>(g_progressTotal) +
                                             static_cast<uint32_t>(uncompressedSize));
    } else if (IsCentralSignature(signature) || IsEndSignature(signature)) {
      break;
    } else {
      // Foreign bytes: search from their first byte, so that a marker that
      // starts inside the 4 bytes just read is found too.
      if (!ArchiveSeek(-4, 1)) break;
      const int32_t r = FindZipMarker(headerPosition, 1, 3, kMsgFileHeaderNotFound);
      if (r < 0) break;
      headerPosition += r;
    }
    if (!ReadSignature(&signature)) break;
  }

  if (g_failFlag == 0) DriverCheckFreeSpace();

  // Pass 2: the central directory.
  while (g_failFlag == 0) {
    if (PumpMessages() == 0) break;
    if (!IsCentralSignature(signature)) break;

    EntryRecord record;
    std::memset(&record, 0, sizeof record);
    unsigned char* central = record.format;
    static_assert(kCentralHeaderSize <= kFormatRecordSize, "the central header fits the record");
    central[0] = static_cast<unsigned char>(signature);
    central[1] = static_cast<unsigned char>(signature >> 8);
    central[2] = static_cast<unsigned char>(signature >> 16);
    central[3] = static_cast<unsigned char>(signature >> 24);
    if (!ArchiveRead(central + 4, kCentralHeaderSize - 4)) break;
    const int32_t nameLength = ReadLe16(central + kCentralNameLength);
    const int32_t extraLength = ReadLe16(central + kCentralExtraLength);
    const int32_t commentLength = ReadLe16(central + kCentralCommentLength);
    const int32_t compressedSize = static_cast<int32_t>(ReadLe32(central + kCentralCompressedSize));
    const uint32_t dosAttributes = central[kCentralExternalAttributes];
    const int host = central[kCentralVersionMadeBy + 1];
    record.uncompressedSize = static_cast<int32_t>(ReadLe32(central + kCentralUncompressedSize));
    record.attributes = dosAttributes;

    char* name = static_cast<char*>(PlatAlloc(nameLength + 1));
    if (name == nullptr) {
      g_failFlag = 1;  // no memory for the name: the walk cannot go on
      break;
    }
    if (nameLength > 0 && !ArchiveRead(name, nameLength)) {
      PlatFree(name);
      break;
    }
    name[nameLength] = 0;
    char* path = BuildTargetPath(name, nameLength);
    if (path == nullptr) {
      PlatFree(name);
      g_failFlag = 1;
      break;
    }

    if (nameLength > 0 && name[nameLength - 1] == '/') {
      DriverHandleEntry(path, EntryKind::Directory, record, ExtractZipEntry);
    } else if ((dosAttributes & kAttrVolume) != 0 && (host == kHostMsDos || host == kHostNtfs) &&
               compressedSize == 0) {
      PlatFree(path);  // a volume label: skipped without a message
    } else {
      unsigned char local[kLocalHeaderSize];
      const int32_t localOffset = static_cast<int32_t>(ReadLe32(central + kCentralLocalOffset));
      if (!ArchiveSeek(localOffset, 0) || !ArchiveRead(local, kLocalHeaderSize)) {
        PlatFree(path);  // reported by the archive input; the entry fails
      } else if (!IsLocalSignature(ReadLe32(local))) {
        PlatFree(path);
        ShowError(kMsgArchiveDamaged);
        g_failFlag = 1;
      } else if (!ArchiveSeek(ReadLe16(local + kLocalNameLength) + ReadLe16(local + kLocalExtraLength), 1)) {
        PlatFree(path);
      } else {
        DriverHandleEntry(path, EntryKind::File, record, ExtractZipEntry);
      }
    }
    PlatFree(name);

    if (DriverShouldStop(true)) break;

    headerPosition += kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (!ArchiveSeek(headerPosition, 0) || !ReadSignature(&signature)) break;
  }

  if (g_failFlag == 0 && !IsEndSignature(signature)) {
    ShowError(kMsgArchiveDamaged);
    g_failFlag = 1;
  }
  DriverEnd(&session);
}
