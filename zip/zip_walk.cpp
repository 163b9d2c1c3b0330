// The archive walk of sfx-zip. The archive starts at the first local header
// or end record in the program file. Pass 1 (CountLocalEntries) walks the
// local headers up to the central directory and sums the entries' sizes; an
// entry with flag bit 3 ends where its data descriptor is found
// (FindDescriptor), and foreign bytes between entries are skipped. Pass 2
// (ExtractCentralEntries) walks the central directory and hands every entry
// to the shell's output step. The walk ends at the end record's signature;
// its fields are read only to recognise a ZIP joined to the stub by plain
// concatenation and to step over a ZIP64 end record.
//
// ZIP64 is read as the other extractors read it: a 32-bit size or offset
// (16-bit disk number) holding all ones has its value in the ZIP64 extra
// field (0x0001), which lists only those values, in the order uncompressed
// size, compressed size, local-header offset, disk number; an archive of
// more than 65,535 entries or with its directory past 4 GiB ends in a ZIP64
// end record and its locator in front of the classic end record; a
// flag-bit-3 entry with a ZIP64 field has a descriptor with 8-byte sizes.
// Every position, size and sum is 64-bit.
//
// Format notes:
// - A central header's local-header offset is taken as an absolute position
//   in the program file; a self-extracting file has its offsets moved by the
//   stub's length when it is made.
// - A data descriptor is recognised by distance: the bytes from the start of
//   the data to the next "PK" 1 2 / 3 4 marker must be the descriptor's
//   compressed size plus 12 (no signature) or 16 (with "PK" 7 8).
// - The program's own bytes must hold no marker its scan would accept, so the
//   signatures are kept with their lowest bit inverted, behind a barrier
//   the compiler cannot fold back into a literal marker, and the searches take
//   their marker bytes as the small numbers 1, 3 and 5.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_decoders.h"
#include "zip/zip_format.h"

namespace {

// A value the compiler cannot see through: it is put in a register as it is
// and used from there, never folded with what the code does to it.
uint32_t Opaque(uint32_t v) {
  __asm__("" : "+r"(v));
  return v;
}

// Signatures with bit 0 inverted: local header, central header, end record,
// ZIP64 end record and locator. Each goes through Opaque, so that no compare
// becomes one with the marker itself. (Kept out of volatile objects: they
// would be the Windows stub's only writable initialised data, a 512-byte
// block of the file.)
constexpr uint32_t kLocalSignatureX = 0x04034B51;
constexpr uint32_t kCentralSignatureX = 0x02014B51;
constexpr uint32_t kEndSignatureX = 0x06054B51;
constexpr uint32_t kZip64EndSignatureX = 0x06064B51;
constexpr uint32_t kZip64LocatorSignatureX = 0x07064B51;

// The fold's starting value: "P" and "K" in lanes 0 and 1, so that the
// marker's first two bytes cancel out.
constexpr uint32_t kFoldStart = 0x4B50;

constexpr int32_t kSearchBlock = 1024;

bool IsLocalSignature(uint32_t s) { return (s ^ 1) == Opaque(kLocalSignatureX); }
bool IsCentralSignature(uint32_t s) { return (s ^ 1) == Opaque(kCentralSignatureX); }
bool IsEndSignature(uint32_t s) { return (s ^ 1) == Opaque(kEndSignatureX); }

// End record: signature, disk numbers (2 x 2), entry counts (2 x 2), size
// and offset of the central directory (2 x 4), comment length.
constexpr int kEndRecordSize = 22;
constexpr int kEndDirectoryOffset = 16;
// ZIP64 locator: signature, disk, offset of the ZIP64 end record (8), disks.
constexpr int kZip64LocatorSize = 20;
constexpr int kZip64LocatorRecordOffset = 8;
// ZIP64 end record: signature, its size behind this field (8), versions,
// disks, counts, directory size (8) and offset (8) at 48; 56 bytes without
// the extensible data that may follow.
constexpr int kZip64EndRecordSize = 56;
constexpr int kZip64EndDirectoryOffset = 48;

int64_t ReadLe64(const unsigned char* p) {
  return static_cast<int64_t>(static_cast<uint64_t>(ReadLe32(p + 4)) << 32 | ReadLe32(p));
}

// The end record at the current position: true when it is one and none of
// its fields holds the "see the ZIP64 record" value, so it describes the
// archive by itself (Info-ZIP writes such a pair when it zips a pipe).
bool ReadCompleteEndRecord(unsigned char* end) {
  if (!ArchiveRead(end, kEndRecordSize) || !IsEndSignature(ReadLe32(end))) return false;
  for (int i = 4; i < 12; i += 2) {
    if (ReadLe16(end + i) == 0xFFFF) return false;
  }
  return ReadLe32(end + 12) != 0xFFFFFFFFu && ReadLe32(end + kEndDirectoryOffset) != 0xFFFFFFFFu;
}

bool IsZip64EndSignature(uint32_t s) { return (s ^ 1) == Opaque(kZip64EndSignatureX); }
bool IsZip64LocatorSignature(uint32_t s) { return (s ^ 1) == Opaque(kZip64LocatorSignatureX); }

// Behind the central directory, at a ZIP64 end record: skips it (with its
// extensible data) and its locator; true when the classic end record
// follows, whatever its fields hold (they may all point to the ZIP64 record).
bool SkipZip64EndRecords() {
  unsigned char size[8];
  if (!ArchiveRead(size, 8)) return false;
  const int64_t rest = ReadLe64(size);
  if (rest < kZip64EndRecordSize - 12 || rest > g_archiveSize) return false;
  unsigned char locator[kZip64LocatorSize];
  unsigned char end[kEndRecordSize];
  return ArchiveSeek(rest, 1) && ArchiveRead(locator, kZip64LocatorSize) &&
         IsZip64LocatorSignature(ReadLe32(locator)) && ArchiveRead(end, kEndRecordSize) &&
         IsEndSignature(ReadLe32(end));
}

// The central directory's offset as the archive states it, from the end
// record at endPosition, or from the ZIP64 end record when the end record
// defers to it: the locator in front of the end record names the ZIP64
// record's offset, which in a plainly joined file is not moved either, so
// the ZIP64 record is also looked for where it normally stands, right in
// front of the locator. -1 when neither holds one.
int64_t StatedDirectoryOffset(int64_t endPosition) {
  unsigned char end[kEndRecordSize];
  if (!ArchiveSeek(endPosition, 0)) return -1;
  if (ReadCompleteEndRecord(end)) return ReadLe32(end + kEndDirectoryOffset);
  const int64_t locatorPosition = endPosition - kZip64LocatorSize;
  unsigned char locator[kZip64LocatorSize];
  if (locatorPosition < 0 || !ArchiveSeek(locatorPosition, 0) ||
      !ArchiveRead(locator, kZip64LocatorSize) || !IsZip64LocatorSignature(ReadLe32(locator))) {
    return -1;
  }
  const int64_t places[2] = {ReadLe64(locator + kZip64LocatorRecordOffset),
                             locatorPosition - kZip64EndRecordSize};
  for (const int64_t place : places) {
    unsigned char record[kZip64EndRecordSize];
    if (place >= 0 && place <= locatorPosition - kZip64EndRecordSize && ArchiveSeek(place, 0) &&
        ArchiveRead(record, kZip64EndRecordSize) && IsZip64EndSignature(ReadLe32(record))) {
      return ReadLe64(record + kZip64EndDirectoryOffset);
    }
  }
  return -1;
}

// The difference between where the central directory is and where the end
// record (or the ZIP64 end record) says it is, when only the former holds a
// central header: a ZIP joined to the stub by plain concatenation keeps the
// offsets it had alone. 0 otherwise (sfx-pack moves every offset; so does
// any self-extractor tool).
int64_t ConcatenationShift(int64_t directoryPosition) {
  const int64_t size = ArchiveSize();
  // The end record is the last record; a comment of up to 65,535 bytes may
  // follow it. Searched backwards in 1 KiB steps.
  unsigned char block[kSearchBlock + 3];
  const int64_t lowest = MaxOf64(directoryPosition, size - 65535 - kEndRecordSize);
  for (int64_t top = size; top - 4 >= lowest;) {
    const int64_t from = MaxOf64(lowest, top - kSearchBlock - 3);
    const int32_t n = static_cast<int32_t>(top - from);
    if (!ArchiveSeek(from, 0) || !ArchiveRead(block, n)) return 0;
    for (int32_t i = n - 4; i >= 0; --i) {
      if (!IsEndSignature(ReadLe32(block + i))) continue;
      const int64_t stated = StatedDirectoryOffset(from + i);
      if (stated < 0 || stated >= directoryPosition) return 0;
      unsigned char probe[4];
      if (ArchiveSeek(stated, 0) && ArchiveRead(probe, 4) && IsCentralSignature(ReadLe32(probe))) {
        return 0;  // the stated position holds a central header: taken as it is
      }
      return directoryPosition - stated;
    }
    top = from + 3;
    if (from == lowest) break;
  }
  return 0;
}

// The name an entry is extracted to, and how its bytes are read.
struct ZipNameView {
  char* name;  // in the caller's buffer of name and extra field
  int32_t length;
  NameCharset charset;
};

// The extended timestamp's 32 bits as seconds since 1970. Writers store
// them signed (1901 to 2038) or, past 2038, unsigned (1970 to 2106), and
// the field says nothing of which: the MS-DOS date of the same header
// decides. A negative value whose DOS year is 2038 or later is the unsigned
// form (2040 would otherwise become 1904); a 1960 time keeps its sign.
int64_t ExtendedTimestamp(uint32_t raw, uint16_t dosDate) {
  const int dosYear = 1980 + (dosDate >> 9);
  if (dosYear >= 2038) return static_cast<int64_t>(raw);
  return static_cast<int32_t>(raw);
}

// Where the name of an entry from a DOS-like host has "\" between folders
// (as its writer's system does, and the peers read it), a "/". From every
// other host "\" is a character of the name.
void BackslashesToSlashes(char* name, int32_t length, int host) {
  if (host != kHostMsDos && host != kHostOs2Hpfs && host != kHostNtfs && host != kHostVfat) return;
  for (int32_t i = 0; i < length; ++i) {
    if (name[i] == '\\') name[i] = '/';
  }
}

// The values a ZIP64 extra field of size bytes at data holds for the fields
// that say so: each escaped field of *values (in the field's order) takes
// the next 8 bytes while they last; the others, and escaped fields the
// extra field lacks, keep their 32-bit value. With first true the first of
// the values is the uncompressed size, and so on.
void ReadZip64Values(const unsigned char* data, int32_t size, int64_t* values, int count) {
  int32_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] != kZip64Escape32) continue;
    if (at + 8 > size) return;
    values[i] = ReadLe64(data + at);
    at += 8;
  }
}

// Reads the three fields of a central extra field that change an entry, and
// returns the name to extract it to. The ZIP64 field (0x0001) gives the
// sizes and the local-header offset that the header escapes, written into
// record (uncompressedSize, kRecordCompressedSize, kRecordLocalOffset, which
// the caller fills with the header's 32-bit values first). The Info-ZIP Unicode path (0x7075)
// holds a version (1), the CRC-32 of the stored name and the name in UTF-8.
// It is used only while the CRC matches the stored name: an archiver that
// renamed the entry without knowing the field leaves it stale. The extended
// timestamp (0x5455) holds flags and, when flag bit 0 is set, the
// modification time in signed Unix seconds, which goes into record. Without
// a Unicode path the stored name is UTF-8 when flag bit 11 says so, the
// host's bytes when it comes from a Unix host, and OEM text otherwise.
ZipNameView ReadCentralExtras(EntryRecord* record, char* name, int32_t nameLength,
                              unsigned char* extra, int32_t extraLength, int host) {
  const uint32_t flags = ReadLe16(record->format + kCentralFlags);
  ZipNameView view = {name, nameLength,
                      (flags & kFlagUtf8) != 0 ? NameCharset::Utf8
                      : host == kHostUnix      ? NameCharset::UnixHost
                                               : NameCharset::Oem};
  for (int32_t at = 0; at + 4 <= extraLength;) {
    const uint32_t id = ReadLe16(extra + at);
    const int32_t size = ReadLe16(extra + at + 2);
    unsigned char* data = extra + at + 4;
    if (at + 4 + size > extraLength) break;  // a cut field: the rest is ignored
    if (id == kExtraUnicodePath && size >= 5 && data[0] == 1) {
      ChecksumReset();
      ChecksumUpdate(reinterpret_cast<const unsigned char*>(name), nameLength);
      if (ChecksumValue() == ReadLe32(data + 1)) {
        // Windows archivers write the field with backslashes where the
        // stored name has slashes.
        char* unicode = reinterpret_cast<char*>(data + 5);
        bool storedHasBackslash = false;
        for (int32_t i = 0; i < nameLength; ++i) storedHasBackslash |= name[i] == '\\';
        for (int32_t i = 0; !storedHasBackslash && i < size - 5; ++i) {
          if (unicode[i] == '\\') unicode[i] = '/';
        }
        view.name = unicode;
        view.length = size - 5;
        view.charset = NameCharset::Utf8;
      }
    } else if (id == kExtraZip64) {
      int64_t values[3];
      values[0] = record->uncompressedSize;
      std::memcpy(&values[1], record->format + kRecordCompressedSize, 8);
      std::memcpy(&values[2], record->format + kRecordLocalOffset, 8);
      ReadZip64Values(data, size, values, 3);
      record->uncompressedSize = values[0];
      std::memcpy(record->format + kRecordCompressedSize, &values[1], 8);
      std::memcpy(record->format + kRecordLocalOffset, &values[2], 8);
    } else if (id == kExtraTimestamp && size >= 5 && (data[0] & 1) != 0) {
      const int64_t seconds =
          ExtendedTimestamp(ReadLe32(data + 1), ReadLe16(record->format + kCentralDate));
      std::memcpy(record->format + kRecordUnixTime, &seconds, sizeof seconds);
      record->format[kRecordHasUnixTime] = 1;
    }
    at += 4 + size;
  }
  return view;
}

// Reads the local extra field of extraLength bytes at the current position
// for a ZIP64 field (0x0001) and takes from it the sizes the header escapes
// (sizes[0] uncompressed, sizes[1] compressed). *hasZip64 tells whether the
// field is there: a flag-bit-3 entry with it has a descriptor with 8-byte
// sizes. False when a read or seek fails (reported).
bool ReadLocalZip64(int32_t extraLength, int64_t* sizes, bool* hasZip64) {
  *hasZip64 = false;
  for (int32_t at = 0; at + 4 <= extraLength;) {
    unsigned char field[4 + 16];
    if (!ArchiveRead(field, 4)) return false;
    const int32_t size = ReadLe16(field + 2);
    if (at + 4 + size > extraLength) break;  // a cut field: the rest is ignored
    if (ReadLe16(field) == kExtraZip64) {
      const int32_t k = MinOf(size, 16);
      if (!ArchiveRead(field + 4, k) || !ArchiveSeek(size - k, 1)) return false;
      ReadZip64Values(field + 4, k, sizes, 2);
      *hasZip64 = true;
    } else if (!ArchiveSeek(size, 1)) {
      return false;
    }
    at += 4 + size;
  }
  return true;
}

bool ReadSignature(uint32_t* signature) {
  unsigned char b[4];
  if (!ArchiveRead(b, 4)) return false;
  *signature = ReadLe32(b);
  return true;
}

}  // namespace

// Searches forward from the current position for a marker: "PK" followed by
// the bytes first and first + 1, or by second and second + 1. It reads at
// most the bytes from start to the end of the file, 1 KiB at a time, and
// folds every byte it reads into the stub checksum. With start 0 it is the
// search for the archive itself: the fold starts afresh, and on the marker
// it must hold the value that the marker's fourth byte calls for.
// Found: the file stands on the marker and *distance is the number of bytes
// in front of it. NotFound: the file ended first; message is shown. Failed:
// FailFlag was set already, a read or seek failed, or the stub checksum did
// not match (reported). FailFlag is set after both failures.
static ArchiveSearch FindZipMarker(int64_t start, int first, int second, const char* message,
                                   int64_t* distance) {
  const int64_t size = ArchiveSize();
  if (g_failFlag != 0) return ArchiveSearch::Failed;
  if (start == 0) {
    StubFoldBegin(Opaque(kFoldStart));
  }
  int64_t mayRead = size - start;
  const unsigned char p = 'P';
  const unsigned char k = 'K';
  unsigned char block[kSearchBlock];
  int64_t consumed = 0;  // bytes of this search taken from earlier blocks
  int state = 0;
  for (;;) {
    if (mayRead <= 0) {
      ReportFailure(message);
      return ArchiveSearch::NotFound;
    }
    const int32_t n = static_cast<int32_t>(MinOf64(kSearchBlock, mayRead));
    if (!ArchiveRead(block, n)) return ArchiveSearch::Failed;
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
      if (!ArchiveSeek(markerIndex - n, 1)) return ArchiveSearch::Failed;
      if (start == 0) {
        const uint32_t x = b;
        if (StubFoldValue() != (x - 1) * 65536u + x * 16777216u) {
          ReportFailure(kMsgStubDamaged);
          return ArchiveSearch::Failed;
        }
      }
      *distance = consumed + markerIndex;
      return ArchiveSearch::Found;
    }
    consumed += n;
  }
}

// The search for the archive at start: "PK" 3 4 (a local header) or 5 6 (an
// end record, an archive without entries) from the first byte. (Static, so
// that RunExtraction, its one caller in a stub, takes it inline.)
static ArchiveSearch SearchForArchive(int64_t* start) {
  return FindZipMarker(0, 3, 5, kMsgArchiveNotFound, start);
}

// The two for the post-link check. Each hands FindZipMarker a local of its
// own, as the stubs' callers do: so the compiler keeps the one form of the
// search it makes for them, and the stubs' search costs what it cost.
ArchiveSearch FindZipArchive(int64_t* start) {
  int64_t at = 0;
  const ArchiveSearch search = SearchForArchive(&at);
  *start = at;
  return search;
}

ArchiveSearch FindZipHeaderFromStart(int64_t* at) {
  int64_t found = 0;
  const ArchiveSearch search = FindZipMarker(0, 1, 3, kMsgFileHeaderNotFound, &found);
  *at = found;
  return search;
}

namespace {

// The descriptor search, for a flag-bit-3 entry whose data starts at
// dataStart, where the file stands. The data is not trusted: it may hold
// markers of its own, and each one found is taken for the end of the entry
// only when the descriptor in front of it states a compressed size that puts
// the marker exactly there. On success the descriptor's CRC and sizes replace
// those in local (a ZIP64 descriptor's only while its sizes fit 32 bits),
// *distance is the number of bytes from the data start to the marker behind
// the descriptor, the file stands on that marker, and the result is true.
// A ZIP64 descriptor (CRC-32, 8-byte sizes) is looked for as well; its sizes
// go to sizes[0] (uncompressed) and sizes[1] (compressed), which the 32-bit
// form sets too. False when no fitting marker comes before the end of the
// file, or a read or seek failed; the failure is reported and FailFlag is set.
bool FindDescriptor(int64_t dataStart, unsigned char* local, int64_t* sizes, int64_t* distance) {
  int64_t at = 0;
  for (;;) {
    int64_t r = 0;
    if (FindZipMarker(dataStart + at, 1, 3, kMsgDescriptorNotFound, &r) != ArchiveSearch::Found) {
      return false;
    }
    at += r;
    unsigned char descriptor[kDescriptorSize];
    if (!ArchiveSeek(-kDescriptorSize, 1) || !ArchiveRead(descriptor, kDescriptorSize))
      return false;
    const int64_t gap = at - ReadLe32(descriptor + 4);
    if (gap == kDescriptorSize || gap == kDescriptorSize + kDescriptorSignatureSize) {
      std::memcpy(local + kLocalCrc, descriptor, 4);
      sizes[0] = ReadLe32(descriptor + 8);
      sizes[1] = ReadLe32(descriptor + 4);
      *distance = at;
      return true;
    }
    // A ZIP64 descriptor: CRC, then 8-byte compressed and uncompressed size.
    unsigned char wide[kDescriptor64Size];
    if (at >= kDescriptor64Size) {
      if (!ArchiveSeek(-kDescriptor64Size, 1) || !ArchiveRead(wide, kDescriptor64Size))
        return false;
      const int64_t wideGap = at - ReadLe64(wide + 4);
      if (wideGap == kDescriptor64Size || wideGap == kDescriptor64Size + kDescriptorSignatureSize) {
        std::memcpy(local + kLocalCrc, wide, 4);
        sizes[0] = ReadLe64(wide + 12);
        sizes[1] = ReadLe64(wide + 4);
        *distance = at;
        return true;
      }
    }
    // A marker inside the data: the search goes on behind it.
    if (!ArchiveSeek(4, 1)) return false;
    at += 4;
  }
}

// One local header of pass 1; the file stands behind its signature, which is
// at *headerPosition. The sizes come from the header, from its ZIP64 field
// when both read 0xFFFFFFFF, or, with flag bit 3, from the descriptor behind
// the data. Adds the entry's uncompressed size to ProgressTotal and leaves
// the file on the next record, with *headerPosition its position. False when
// the walk cannot go on: sizes that cannot be walked by are reported as
// damage, a failed read, seek or search is reported where it failed; FailFlag
// is set in every case.
bool CountLocalEntry(int64_t* headerPosition) {
  unsigned char local[kLocalHeaderSize];
  if (!ArchiveRead(local + 4, kLocalHeaderSize - 4)) return false;
  const uint32_t flags = ReadLe16(local + kLocalFlags);
  const int32_t nameLength = ReadLe16(local + kLocalNameLength);
  const int32_t extraLength = ReadLe16(local + kLocalExtraLength);
  // sizes[0] uncompressed, sizes[1] compressed: the order of the ZIP64 field.
  int64_t sizes[2] = {ReadLe32(local + kLocalUncompressedSize),
                      ReadLe32(local + kLocalCompressedSize)};
  const int64_t dataStart = *headerPosition + kLocalHeaderSize + nameLength + extraLength;
  bool hasZip64 = false;
  if (!ArchiveSeek(nameLength, 1) || !ReadLocalZip64(extraLength, sizes, &hasZip64) ||
      !ArchiveSeek(dataStart, 0)) {
    return false;
  }
  if ((flags & kFlagDescriptor) == 0) {
    // A size that does not fit 63 bits or reaches past the file's end is
    // damage: walking by it would step backwards or nowhere.
    if (sizes[1] < 0 || sizes[1] > g_archiveSize - dataStart) {
      ReportDamage();
      return false;
    }
    *headerPosition = dataStart + sizes[1];
    if (!ArchiveSeek(*headerPosition, 0)) return false;
  } else {
    // The local compressed size is not used: it should be 0 here, and a
    // writer that stores the real size would otherwise push the walk past
    // the central directory.
    int64_t distance = 0;
    if (!FindDescriptor(dataStart, local, sizes, &distance)) return false;
    *headerPosition = dataStart + distance;
  }
  // Held at INT64_MAX rather than overflowing; a size beyond 63 bits counts
  // as nothing here and is refused by the entry itself.
  ProgressCountTotal(MaxOf64(sizes[0], 0));
  return true;
}

// Pass 1: counts what is to be extracted. Starts on the archive's first
// record, its signature in *signature and its position in *headerPosition,
// the file behind the signature. Walks the local headers, and over foreign
// bytes to the next marker, up to the first central header or end record;
// returns with that record's signature and position, the file behind the
// signature. Nothing read is trusted beyond what the walk checks. A failure
// (damage, a marker not found, a failed read, a cancel) is reported where it
// happens and sets FailFlag; the walk stops there.
void CountLocalEntries(int64_t* headerPosition, uint32_t* signature) {
  for (;;) {
    if (PumpMessages() == 0) return;
    if (IsLocalSignature(*signature)) {
      if (!CountLocalEntry(headerPosition)) return;
    } else if (IsCentralSignature(*signature) || IsEndSignature(*signature)) {
      return;
    } else {
      // Foreign bytes: searched from their first byte, so that a marker that
      // starts inside the 4 bytes just read is found too.
      if (!ArchiveSeek(-4, 1)) return;
      int64_t r = 0;
      if (FindZipMarker(*headerPosition, 1, 3, kMsgFileHeaderNotFound, &r) !=
          ArchiveSearch::Found) {
        return;
      }
      *headerPosition += r;
    }
    if (!ReadSignature(signature)) return;
  }
}

// Pass 2, the file entry of a central header: finds its local header at the
// record's local-header offset (moved by shift) and leaves the file on the
// entry's data. False when that fails: a failed seek or read, or no local
// header there (reported as damage); FailFlag is set in every case.
bool SeekEntryData(const unsigned char* record, int64_t shift) {
  unsigned char local[kLocalHeaderSize];
  int64_t stated;
  std::memcpy(&stated, record + kRecordLocalOffset, sizeof stated);
  if (stated < 0 || stated > g_archiveSize) {
    ReportDamage();
    return false;
  }
  if (!ArchiveSeek(stated + shift, 0) || !ArchiveRead(local, kLocalHeaderSize)) return false;
  if (!IsLocalSignature(ReadLe32(local))) {
    ReportDamage();
    return false;
  }
  return ArchiveSeek(ReadLe16(local + kLocalNameLength) + ReadLe16(local + kLocalExtraLength), 1);
}

// Pass 2, one central header: the file stands behind its signature, which is
// at *headerPosition. Reads the header with its name and extra field and
// hands the entry to the shell as a directory or a file; a volume label is
// skipped without a message. An entry that fails on its own (no local
// header, a failed write, no memory for its name or path: the driver's
// DriverEntryWithoutMemory) is left to the shell's question whether to go
// on. True with *headerPosition at the next central record; false when the
// walk cannot go on: a failed read, reported where it failed. With countOnly
// nothing is extracted: the entry's uncompressed size is added to
// *countOnly.
bool ExtractCentralEntry(uint32_t signature, int64_t shift, int64_t* headerPosition,
                         uint64_t* countOnly) {
  EntryRecord record;
  std::memset(&record, 0, sizeof record);
  unsigned char* central = record.format;
  static_assert(kCentralHeaderSize <= kFormatRecordSize, "the central header fits the record");
  central[0] = static_cast<unsigned char>(signature);
  central[1] = static_cast<unsigned char>(signature >> 8);
  central[2] = static_cast<unsigned char>(signature >> 16);
  central[3] = static_cast<unsigned char>(signature >> 24);
  if (!ArchiveRead(central + 4, kCentralHeaderSize - 4)) return false;
  const int32_t nameLength = ReadLe16(central + kCentralNameLength);
  const int32_t extraLength = ReadLe16(central + kCentralExtraLength);
  const int32_t commentLength = ReadLe16(central + kCentralCommentLength);
  const uint32_t dosAttributes = central[kCentralExternalAttributes];
  const int host = central[kCentralVersionMadeBy + 1];
  // The 32-bit values; ReadCentralExtras replaces escaped ones from the
  // ZIP64 field.
  record.uncompressedSize = ReadLe32(central + kCentralUncompressedSize);
  const int64_t compressed32 = ReadLe32(central + kCentralCompressedSize);
  const int64_t offset32 = ReadLe32(central + kCentralLocalOffset);
  std::memcpy(central + kRecordCompressedSize, &compressed32, 8);
  std::memcpy(central + kRecordLocalOffset, &offset32, 8);
  record.attributes = dosAttributes;
  // Unix hosts keep the file's mode in the upper half of the attributes.
  if (host == kHostUnix) record.unixMode = ReadLe32(central + kCentralExternalAttributes) >> 16;

  *headerPosition += kCentralHeaderSize + nameLength + extraLength + commentLength;
  // The name and the extra field behind it, read in one. Without memory for
  // them the entry fails in pass 2 (pass 1 counts nothing for it); the walk
  // goes on behind it.
  char* name = static_cast<char*>(PlatAlloc(nameLength + extraLength + 1));
  if (name == nullptr) {
    if (countOnly == nullptr) DriverEntryWithoutMemory();
    return true;
  }
  if (nameLength + extraLength > 0 && !ArchiveRead(name, nameLength + extraLength)) {
    PlatFree(name);
    return false;
  }
  const ZipNameView view = ReadCentralExtras(&record, name, nameLength,
                                             reinterpret_cast<unsigned char*>(name) + nameLength,
                                             extraLength, host);
  if (countOnly != nullptr) {
    *countOnly += static_cast<uint64_t>(record.uncompressedSize);
    PlatFree(name);
    return true;
  }
  BackslashesToSlashes(view.name, view.length, host);
  int64_t compressedSize;
  std::memcpy(&compressedSize, central + kRecordCompressedSize, sizeof compressedSize);
  char* path = BuildTargetPath(view.name, view.length, view.charset);
  record.nameHash = EntryNameHash(view.name, view.length);
  if (path == nullptr) {
    PlatFree(name);
    DriverEntryWithoutMemory();
    return true;
  }

  if (view.length > 0 && view.name[view.length - 1] == '/') {
    DriverHandleEntry(path, EntryKind::Directory, record, ExtractZipEntry);
  } else if ((dosAttributes & kAttrVolume) != 0 && (host == kHostMsDos || host == kHostNtfs) &&
             compressedSize == 0) {
    PlatFree(path);  // a volume label: skipped without a message
  } else if (SeekEntryData(record.format, shift)) {
    DriverHandleEntry(path, EntryKind::File, record, ExtractZipEntry);
  } else {
    PlatFree(path);  // reported where it failed; the entry fails
  }
  PlatFree(name);
  return true;
}

// Pass 2: extracts. Starts where pass 1 ended, signature and headerPosition
// being the record it stopped at, and walks the central directory entry by
// entry. The archive must end in an end record (behind a ZIP64 end record
// and its locator, when they are there); anything else there is reported as
// damage. Stops when FailFlag is set, or when the shell says the walk must
// end after an entry (a cancel, or Yes to stopping after a failure).
//
// With countOnly, the same walk ends pass 1 instead: it extracts nothing and
// sums the entries' uncompressed sizes into *countOnly (in unsigned
// arithmetic, as the local sizes are summed). That is what pass 2 will
// write, which the local headers' sum does not bound: central entries may
// share one local header (no archiver writes that), fifty of them writing
// fifty times its size, and their sizes need not be the local ones.
void WalkCentralEntries(int64_t headerPosition, uint32_t signature, uint64_t* countOnly) {
  int64_t shift = 0;
  if (g_failFlag == 0 && IsCentralSignature(signature)) {
    shift = ConcatenationShift(headerPosition);
    if (!ArchiveSeek(headerPosition + 4, 0)) g_failFlag = 1;
  }
  while (g_failFlag == 0) {
    if (PumpMessages() == 0) break;
    if (!IsCentralSignature(signature)) break;
    if (!ExtractCentralEntry(signature, shift, &headerPosition, countOnly) ||
        (countOnly == nullptr && DriverShouldStop(true))) {
      break;
    }
    if (!ArchiveSeek(headerPosition, 0) || !ReadSignature(&signature)) break;
  }
  if (countOnly != nullptr) return;

  if (g_failFlag == 0 && IsZip64EndSignature(signature) && SkipZip64EndRecords()) {
    signature = Opaque(kEndSignatureX) ^ 1;
  }
  if (g_failFlag == 0 && !IsEndSignature(signature)) {
    ReportDamage();
  }
}

}  // namespace

void FormatStartup() {}

void RunExtraction() {
  DriverSession session;
  if (!DriverBegin(&session)) {
    DriverEnd(&session);
    return;
  }
  uint32_t signature = 0;
  int64_t headerPosition = 0;
  if (SearchForArchive(&headerPosition) == ArchiveSearch::Found && ReadSignature(&signature)) {
    CountLocalEntries(&headerPosition, &signature);
    uint64_t centralTotal = 0;
    WalkCentralEntries(headerPosition, signature, &centralTotal);
    ProgressRaiseTotal(static_cast<int64_t>(centralTotal));
    if (g_failFlag == 0) DriverPrepareTarget();
    WalkCentralEntries(headerPosition, signature, nullptr);
  }
  DriverEnd(&session);
}
