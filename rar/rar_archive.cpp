// The RAR archive behind the program: the marker search (with the fold of the
// program's own bytes), the block walk to the next file header, and the RAR
// RunExtraction on the shared driver. Reads are through ArchiveInput, which
// reports its own failures. A block that does not lie wholly inside the file
// or does not advance the walk is reported as damage, so the walk can never
// loop or go backwards.
#include "kit/kit.h"
#include "rar/rar.h"
#include "rar/rar_names.h"

uint16_t g_rarArchiveFlags;

// The marker, made by FormatStartup from a copy whose first byte is wrong
// ('S' for 'R'), so that the stub's bytes do not hold it.
unsigned char g_rarMarker[kRarMarkerSize];

namespace {

constexpr unsigned char kMarkerFirstByte = 0x52;
const unsigned char kRarMarkerStored[kRarMarkerSize] = {0x53, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// The name of the file header in work (second pass), handed to the driver by
// JoinRarName.
char* g_name;

// A Unix host's attribute field is the file's Unix mode.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;
constexpr uint32_t kUnixOwnerWrite = 0200;

// The directory rule: empty, and either flagged by attribute 0x10 from an
// MS-DOS, OS/2 or Win32 host or by the directory type of a Unix host's
// mode, or a version-20 header with all of 0xE0 set.
bool IsRarDirectory(const RarFileHeader& h) {
  if (h.UnpackedSize() != 0) return false;
  if ((h.Attributes() & kAttrDirectory) && h.HostOs() <= kRarHostWin32) return true;
  if (h.HostOs() == kRarHostUnix && (h.Attributes() & kUnixTypeMask) == kUnixDirectory) return true;
  return h.UnpackVersion() == 20 && (h.Flags() & kRarFileDirectoryBits) == kRarFileDirectoryBits;
}

// A name field flagged as Unicode: g_name becomes the decoded UTF-8 name
// (*charset Utf8) when the compact form behind the ANSI name is sound, else
// the ANSI part before the NUL (charset as the host says). A field without
// a NUL is plain UTF-8, as later writers store it there, when it is valid
// UTF-8. Returns the name's length.
int32_t TakeUnicodeName(int32_t nameSize, NameCharset* charset) {
  int32_t nul = 0;
  while (nul < nameSize && g_name[nul] != 0) ++nul;
  if (nul == nameSize) {
    if (ResolveCharset(g_name, nameSize, NameCharset::UnixHost) == NameCharset::Utf8) {
      *charset = NameCharset::Utf8;
    }
    return nameSize;
  }
  char* decoded = static_cast<char*>(PlatAlloc(3 * nameSize + 1));
  if (decoded == nullptr) {
    // No memory for the decoded name: the driver fails the entry.
    PlatFree(g_name);
    g_name = nullptr;
    return nameSize;
  }
  int32_t length =
      DecodeRarUnicodeName(reinterpret_cast<unsigned char*>(g_name), nameSize, decoded);
  if (length < 0) {
    PlatFree(decoded);
    length = 0;
    while (length < nameSize && g_name[length] != 0) ++length;
    return length;
  }
  decoded[length] = 0;
  PlatFree(g_name);
  g_name = decoded;
  *charset = NameCharset::Utf8;
  return length;
}

// Reads the file header at the current position for the driver. Both passes
// leave the position at the entry's data; the second also reads the name and
// checks the header CRC.
HeaderStatus ReadRarHeader(EntryHeader* header, int pass) {
  PlatFree(g_name);
  g_name = nullptr;
  const int64_t offset = ArchivePosition();
  RarFileHeader* h = reinterpret_cast<RarFileHeader*>(header->record.format);
  int64_t at = 0;
  const HeaderStatus status = ReadRarBlock(h, offset, &at);
  if (status != HeaderStatus::Ok) return status;

  int32_t headerSize = h->HeaderSize();
  const int32_t fixedSize =
      kRarFileHeaderSize + ((h->Flags() & kRarFileLarge) ? kRarHighSizesSize : 0);
  if (headerSize < fixedSize) return HeaderStatus::Damaged;
  if (fixedSize > kRarFileHeaderSize &&
      !ArchiveRead(h->raw + kRarFileHeaderSize, kRarHighSizesSize))
    return HeaderStatus::Failed;
  // Packed sizes up to 2^63 - 1; anything the file cannot hold is damage.
  const int64_t packed = h->PackedSize();
  if (packed < 0 || h->UnpackedSize() < 0 || packed > g_archiveSize - at - headerSize)
    return HeaderStatus::Damaged;

  int32_t nameSize = h->NameSize();
  NameCharset charset = h->HostOs() == kRarHostWin32  ? NameCharset::Ansi
                        : h->HostOs() == kRarHostUnix ? NameCharset::UnixHost
                                                      : NameCharset::Oem;
  int32_t rest = headerSize - fixedSize;
  if (pass == 2) g_name = static_cast<char*>(PlatAlloc(nameSize + 1));
  if (pass == 2 && g_name == nullptr) {
    // No memory for the name: the driver fails the entry. Its header CRC
    // goes unchecked; the seek below skips the name with the rest.
    if (nameSize + fixedSize > headerSize) return HeaderStatus::Damaged;
  } else if (pass == 2) {
    if (!ArchiveRead(g_name, nameSize)) return HeaderStatus::Failed;
    g_name[nameSize] = 0;
    if (nameSize + fixedSize > headerSize) return HeaderStatus::Damaged;
    rest -= nameSize;
    ChecksumReset();
    ChecksumUpdate(h->raw + 2, fixedSize - 2);
    ChecksumUpdate(g_name, nameSize);
    bool crcOk = (ChecksumValue() & 0xFFFF) == h->HeaderCrc();
    // Archivers after 2.x put fields behind the name (extended times, salt)
    // and take the CRC over the whole header; accept that form as well.
    while (rest > 0) {
      unsigned char piece[512];
      int32_t k = MinOf(rest, static_cast<int32_t>(sizeof piece));
      if (!ArchiveRead(piece, k)) return HeaderStatus::Failed;
      ChecksumUpdate(piece, k);
      rest -= k;
      if (rest == 0 && (ChecksumValue() & 0xFFFF) == h->HeaderCrc()) crcOk = true;
    }
    if (!crcOk) return HeaderStatus::Damaged;
    if (h->Flags() & kRarFileUnicodeName) nameSize = TakeUnicodeName(nameSize, &charset);
  }
  if (rest > 0 && !ArchiveSeek(rest, 1)) return HeaderStatus::Failed;

  header->record.uncompressedSize = h->UnpackedSize();
  if (h->HostOs() == kRarHostUnix) {
    // A Unix mode: its execute bits, and read-only where the owner may not
    // write; never hidden, system or archive, which its other bits would
    // read as (0644 made SYSTEM files, 0666 HIDDEN and SYSTEM).
    header->record.unixMode = h->Attributes();
    header->record.attributes = (h->Attributes() & kUnixOwnerWrite) == 0 ? kAttrReadOnly : 0;
  } else {
    header->record.attributes = h->Attributes();  // the output step masks them
    header->record.unixMode = 0;
  }
  header->dir = nullptr;
  header->dirLength = 0;
  header->name = g_name;
  header->nameLength = pass == 2 ? nameSize : 0;
  header->headerLength = static_cast<int32_t>(at - offset) + headerSize;
  header->compressedSize = h->PackedSize();
  header->kind = IsRarDirectory(*h) ? EntryKind::Directory : EntryKind::File;
  header->charset = charset;
  return HeaderStatus::Ok;
}

// RAR names use backslashes; the driver wants "/". Hands over the name block.
char* JoinRarName(const EntryHeader& header, int32_t* length) {
  char* name = g_name;
  g_name = nullptr;
  *length = header.nameLength;
  if (!name) return nullptr;  // no memory for it: the driver fails the entry
  for (int32_t i = 0; i < header.nameLength; ++i)
    if (name[i] == '\\') name[i] = '/';
  return name;
}

bool RarStopsOnFailure() { return RarArchiveIsSolid(); }

// True when the n bytes at p are all 0.
bool AllZero(const unsigned char* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

void FormatStartup() {
  g_rarMarker[0] = kMarkerFirstByte;
  for (int i = 1; i < kRarMarkerSize; ++i) g_rarMarker[i] = kRarMarkerStored[i];
}

ArchiveSearch FindRarArchive(int64_t* start) {
  // The marker's own bytes cancel out of the fold when it begins at a
  // multiple of 4: start from their value in lanes 0, 1, 2, 3, 0, 1, 2.
  uint32_t markerFold = 0;
  for (int i = 0; i < kRarMarkerSize; ++i) {
    markerFold ^= static_cast<uint32_t>(g_rarMarker[i]) << (8 * (i & 3));
  }
  StubFoldBegin(markerFold);

  const int64_t size = g_archiveSize;
  int64_t offset = 0;
  int matched = 0;
  while (matched < kRarMarkerSize) {
    if (offset + kRarMarkerSize >= size) {
      ReportFailure(kMsgArchiveNotFound);
      return ArchiveSearch::NotFound;
    }
    unsigned char b;
    if (!ArchiveRead(&b, 1)) return ArchiveSearch::Failed;
    StubFold(b);
    ++offset;
    if (b == g_rarMarker[matched])
      ++matched;
    else
      matched = b == g_rarMarker[0] ? 1 : 0;
  }
  if (StubFoldValue() != 0) {
    ReportFailure(kMsgStubDamaged);
    return ArchiveSearch::Failed;
  }

  unsigned char main[kRarMainHeaderSize];
  if (!ArchiveRead(main, kRarMainHeaderSize)) return ArchiveSearch::Failed;
  g_rarArchiveFlags = ReadLe16(main + 3);
  int32_t headerSize = ReadLe16(main + 5);
  if (headerSize < kRarMainHeaderSize) {
    ReportDamage();
    return ArchiveSearch::Failed;
  }
  if (headerSize > kRarMainHeaderSize && !ArchiveSeek(headerSize - kRarMainHeaderSize, 1)) {
    return ArchiveSearch::Failed;
  }
  if (RarArchiveIsSolid()) ResetRar15State(false);
  *start = offset + headerSize;
  return ArchiveSearch::Found;
}

HeaderStatus ReadRarBlock(RarFileHeader* header, int64_t offset, int64_t* at) {
  for (;;) {
    PumpMessages();
    if (g_failFlag) return HeaderStatus::Failed;
    if (offset == g_archiveSize) return HeaderStatus::End;
    if (g_archiveSize - offset <= kSignaturePaddingMax) {
      // Zero bytes to the end: the padding a signing tool puts in front of
      // its certificate table. No block is all zeros (its size would be 0).
      unsigned char rest[kSignaturePaddingMax];
      const int32_t n = static_cast<int32_t>(g_archiveSize - offset);
      if (!ArchiveRead(rest, n) || !ArchiveSeek(offset, 0)) return HeaderStatus::Failed;
      if (AllZero(rest, n)) return HeaderStatus::End;
    }
    if (!ArchiveRead(header->raw, kRarBlockHeaderSize)) return HeaderStatus::Failed;
    if (header->HeaderType() == kRarFileHeaderType) {
      if (!ArchiveRead(header->raw + kRarBlockHeaderSize, kRarFileHeaderSize - kRarBlockHeaderSize))
        return HeaderStatus::Failed;
      memset(header->raw + kRarFileHeaderSize, 0,
             kRarHighSizesSize);  // until the caller reads them
      *at = offset;
      return HeaderStatus::Ok;
    }
    int64_t headerSize = header->HeaderSize();
    int64_t added = 0;
    int64_t fixed = kRarBlockHeaderSize;
    if (header->Flags() & kRarBlockHasAddedSize) {
      unsigned char field[kRarAddedSizeField];
      if (!ArchiveRead(field, kRarAddedSizeField)) return HeaderStatus::Failed;
      added = ReadLe32(field);
      fixed += kRarAddedSizeField;
    }
    // A header shorter than its own fields, or a block reaching past the
    // end of the file, would make the walk go backwards or nowhere.
    int64_t next = offset + headerSize + added;
    if (headerSize < fixed || next > g_archiveSize) return HeaderStatus::Damaged;
    if (!ArchiveSeek(headerSize + added - fixed, 1)) return HeaderStatus::Failed;
    offset = next;
  }
}

void RunExtraction() {
  ChecksumInit();
  BuildRar15Tables();
  static const FormatDriver kRarDriver = {
      FindRarArchive,
      ReadRarHeader,
      JoinRarName,
      ExtractRarEntry,
      RarStopsOnFailure,
      /*pumpBeforeHeader=*/false,
      /*countDirectories=*/true,
  };
  RunGenericExtraction(kRarDriver);
  PlatFree(g_name);
  g_name = nullptr;
}
