// The stub file and the appended archive as the host tools see them: fold,
// seal, the check of a sealed stub by its own search, and the refusal lists
// of sfx-pack. Every routine works on a byte vector in memory and reports
// problems as text; nothing here exits or prints.
#include "tools/stubfile.h"

#include <algorithm>
#include <cstring>

#include "shell/posix/posix_files.h"
#include "shell/utf8.h"
#include "tools/own_scan.h"

namespace sfxtool {
namespace {

uint32_t Le16(const Bytes& d, size_t at) { return d[at] | (d[at + 1] << 8); }
uint32_t Le32(const Bytes& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}
void PutLe32(Bytes* d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*d)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t Le64(const Bytes& d, size_t at) {
  return Le32(d, at) | static_cast<uint64_t>(Le32(d, at + 4)) << 32;
}
void PutLe64(Bytes* d, size_t at, uint64_t v) {
  PutLe32(d, at, static_cast<uint32_t>(v));
  PutLe32(d, at + 4, static_cast<uint32_t>(v >> 32));
}

// The MS-DOS header that opens every Windows program.
constexpr size_t kMzHeaderLen = 0x40;
constexpr size_t kMzReserved = 0x1C;  // 4 reserved bytes: the seal's tag

// The tag that tells a sealed stub's format: "LSFX", "ASFX", "ZSFX", "RSFX".
// A Windows stub carries it in the reserved words of its MS-DOS header (the
// RAR stub's "RSFX" there is what the format has always had); a Linux stub
// in the last 8 bytes of its seal, the tag and 4 zero bytes.
constexpr size_t kTagLen = 4;
constexpr size_t kPosixTagFromEnd = 8;

// What InspectArchive reports of each format (below).
void InspectLha(const Bytes& a, ArchiveReport* r);
void InspectArj(const Bytes& a, ArchiveReport* r);
void InspectZip(const Bytes& a, ArchiveReport* r);
void InspectRar(const Bytes& a, ArchiveReport* r);

// Each format's names, seal tag, own search (tools/own_scan.h), inspection
// and the alignment of its archive behind the stub, in the order of Format.
struct FormatFacts {
  const char* name;   // "lha": the command line's and the stub file's
  const char* title;  // "LHA": as messages name it
  const char* tag;    // the seal's tag
  OwnScanResult (*ownScan)(const unsigned char* file, size_t size, int kind);
  void (*inspect)(const Bytes& archive, ArchiveReport* r);
  size_t alignment;  // where the archive may start behind the stub (ArchiveAlignment)
};
const FormatFacts kFormatFacts[] = {{"lha", "LHA", "LSFX", SfxOwnScanLha, InspectLha, 512},
                                    {"arj", "ARJ", "ASFX", SfxOwnScanArj, InspectArj, 4},
                                    {"zip", "ZIP", "ZSFX", SfxOwnScanZip, InspectZip, 4},
                                    {"rar", "RAR", "RSFX", SfxOwnScanRar, InspectRar, 1}};
const FormatFacts& Facts(Format format) { return kFormatFacts[static_cast<int>(format)]; }
const char* SealTag(Format format) { return Facts(format).tag; }

// LHA entry header. Levels 0 and 1: a 1-byte header size counted from the
// method on, then the fields below, the name and (level 1) extensions.
// Level 2: a 2-byte size of the whole header at offset 0, the same fields
// to the level byte, then extensions that carry the name.
constexpr size_t kLhaSizeByteLen = 2;  // size byte and checksum, not counted in the size
constexpr size_t kLhaMethod = 2;       // 5 bytes, e.g. "-lh5-"
constexpr size_t kLhaMethodLen = 5;
constexpr size_t kLhaPackedSize = 7;  // 4 bytes
constexpr size_t kLhaLevel = 20;
constexpr size_t kLhaNameLength = 21;  // levels 0 and 1
constexpr size_t kLhaHeaderLen = 22;   // levels 0 and 1: + name + CRC-16 + extensions

// ARJ block: 0x60 0xEA, a 2-byte basic header size, the basic header, its
// CRC-32, then extended headers (2-byte size, data, CRC-32) ending in a size
// of 0. Offsets from the block's first byte.
constexpr size_t kArjBasicSize = 2;  // 2 bytes: the basic header's size
constexpr size_t kArjIdLen = 4;      // id and basic header size
constexpr size_t kArjCrcLen = 4;
constexpr size_t kArjExtSizeLen = 2;
constexpr size_t kArjFirstHeaderSize = 4;  // 1 byte: the fixed part's size; the name follows it
constexpr size_t kArjExtractVersion = 6;
constexpr size_t kArjFlags = 8;
constexpr size_t kArjMethod = 9;
constexpr size_t kArjPackedSize = 16;   // 4 bytes
constexpr size_t kArjMinBasicLen = 30;  // the smallest fixed part: + name + comment

// ZIP end record and central-directory header; offsets from the signature.
constexpr uint32_t kZipCentralSignature = 0x02014B50u;  // "PK" 1 2
constexpr size_t kZipEndLen = 22;                       // + comment
constexpr size_t kZipMaxCommentLen = 65535;
constexpr size_t kZipEndDisk = 4;           // this disk's number, 2 bytes
constexpr size_t kZipEndDirectoryDisk = 6;  // the disk the directory starts on
constexpr size_t kZipEndEntries = 10;       // entries in the whole directory
constexpr size_t kZipEndDirectorySize = 12;
constexpr size_t kZipEndDirectoryOffset = 16;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50u;  // "PK" 6 7
constexpr size_t kZip64LocatorLen = 20;
constexpr size_t kZip64LocatorRecordOffset = 8;       // 8 bytes: where the ZIP64 end record is
constexpr uint32_t kZip64EndSignature = 0x06064B50u;  // "PK" 6 6
constexpr size_t kZip64EndRecordSize = 4;        // 8 bytes: the size of what follows this field
constexpr size_t kZip64EndFixedLen = 12;         // signature and size field
constexpr size_t kZip64EndEntries = 32;          // 8 bytes: entries in the whole directory
constexpr size_t kZip64EndDirectorySize = 40;    // 8 bytes
constexpr size_t kZip64EndDirectoryOffset = 48;  // 8 bytes
constexpr uint16_t kZip64ExtraId = 0x0001;       // ZIP64 extra field of a central header
constexpr uint32_t kZipEscape32 = 0xFFFFFFFFu;   // "the value is in the ZIP64 record"
constexpr size_t kZipCentralCompressedSize = 20;
constexpr size_t kZipCentralUncompressedSize = 24;
constexpr size_t kZipCentralLen = 46;  // + name + extra field + comment
constexpr size_t kZipCentralFlags = 8;
constexpr size_t kZipCentralMethod = 10;
constexpr size_t kZipCentralNameLength = 28;
constexpr size_t kZipCentralExtraLength = 30;
constexpr size_t kZipCentralCommentLength = 32;
constexpr size_t kZipCentralDisk = 34;
constexpr size_t kZipCentralLocalOffset = 42;  // 4 bytes: where the local header is

// RAR 1.5-2.x: the 7-byte marker block, then blocks that open with a CRC
// (2), a type (1), flags (2) and the header size (2).
const unsigned char kRarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr size_t kRarMarkerLen = 7;
constexpr size_t kRarBlockType = 2;
constexpr size_t kRarBlockFlags = 3;
constexpr size_t kRarBlockSize = 5;
constexpr size_t kRarBlockLen = 7;        // + the block's own fields
constexpr size_t kRarAddedSize = 7;       // 4 bytes: packed size or data behind the header
constexpr size_t kRarMainHeaderLen = 13;  // + comment
constexpr unsigned kRarFileBlock = 0x74;
constexpr unsigned kRarLongBlock = 0x8000;  // flag: kRarAddedSize is present
constexpr unsigned kRarFileLarge = 0x100;   // file header: high size halves follow
constexpr size_t kRarFileVersion = 24;      // version needed to unpack
constexpr size_t kRarFileMethod = 25;       // '0' stored .. '5' best
constexpr size_t kRarFileNameLength = 26;
constexpr size_t kRarFileHeaderLen = 32;  // + name (+ high sizes, salt, times)

std::string Quote(const Bytes& d, size_t at, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && at + i < d.size(); ++i) {
    unsigned char c = d[at + i];
    s += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return s;
}

// Notes the n name bytes at `at` when the stubs read them in the MS-DOS
// code page and one is beyond ASCII. Bytes from a Unix host are UTF-8 to
// the stubs when they are valid UTF-8 with a multi-byte sequence.
void NoteOemName(const Bytes& a, size_t at, size_t n, bool unixHost, ArchiveReport* r) {
  if (at > a.size() || n > a.size() - at) return;
  const char* name = reinterpret_cast<const char*>(&a[at]);
  bool beyondAscii = false;
  for (size_t i = 0; i < n; ++i) beyondAscii |= a[at + i] >= 0x80;
  if (!beyondAscii) return;
  if (unixHost) {
    bool utf8 = true;
    for (size_t i = 0; i < n && utf8;) {
      uint32_t cp;
      const int32_t k = DecodeUtf8(&a[at + i], static_cast<int32_t>(n - i), &cp);
      utf8 = k > 0;
      i += static_cast<size_t>(k);
    }
    if (utf8) return;
  }
  auto written = [&](PosixLogicCodePage codePage) {
    std::string out(3 * n, '\0');
    PosixSetLogicCodePage(codePage);
    out.resize(static_cast<size_t>(PosixNameToSystem(name, static_cast<int32_t>(n),
                                                     NameCharset::Oem, &out[0])));
    PosixSetLogicCodePage(PosixLogicCodePage::Utf8);
    return out;
  };
  r->oemNames.push_back({Quote(a, at, n), written(PosixLogicCodePage::Utf8),
                         written(PosixLogicCodePage::NtUtf8)});
}

// An LHA entry header at the first byte: the method's dashes, a header level
// of 0 to 3, and for levels 0 and 1 the header's byte sum.
bool LhaHeaderAtStart(const Bytes& a) {
  if (a.size() < kLhaHeaderLen || a[kLhaMethod] != '-' || a[kLhaMethod + 4] != '-') return false;
  const unsigned level = a[kLhaLevel];
  if (level > 3) return false;
  if (level >= 2) return true;
  const size_t h = a[0];
  if (h + kLhaSizeByteLen > a.size() || h < kLhaHeaderLen - kLhaSizeByteLen) return false;
  unsigned sum = 0;
  for (size_t i = kLhaSizeByteLen; i < kLhaSizeByteLen + h; ++i) sum += a[i];
  return (sum & 0xFF) == a[1];
}

// A ZIP end record where a reader looks for it: in the last 22 bytes plus
// the longest comment.
bool ZipEndRecordNearEnd(const Bytes& a) {
  if (a.size() < kZipEndLen) return false;
  const size_t reach = kZipEndLen + kZipMaxCommentLen;
  const size_t lowest = a.size() > reach ? a.size() - reach : 0;
  for (size_t i = a.size() - kZipEndLen + 1; i-- > lowest;)
    if (a[i] == 'P' && a[i + 1] == 'K' && a[i + 2] == 5 && a[i + 3] == 6) return true;
  return false;
}

bool ZipAtStart(const Bytes& a) {
  return a.size() >= 4 && a[0] == 'P' && a[1] == 'K' &&
         ((a[2] == 3 && a[3] == 4) || (a[2] == 5 && a[3] == 6));
}

// ---------------------------------------------------------------- LHA walk

// Methods the LHA stub decodes; "lhd" is a directory entry.
bool LhaMethodSupported(const std::string& m) {
  static const char* const kMethods[] = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                         "-lzs-", "-lz5-", "-lz4-", "-lhd-"};
  for (const char* k : kMethods)
    if (m == k) return true;
  return false;
}

// The name of the LHA header at `at` as the stub joins it: the directory of
// extended header 0x02 (0xFF between its levels), then the name of 0x01, or
// the base header's name (levels 0 and 1). Levels 1 and 2 hold extended
// headers from `ext` on: each the 2-byte size of the next, counting its
// type byte, its data and the following size field; 0 ends them.
void NoteLhaName(const Bytes& a, size_t at, int level, ArchiveReport* r) {
  constexpr size_t kLhaLevel2Os = 23;  // 1 byte: the system that made the entry
  constexpr size_t kLhaLevel2FirstExt = 24;
  const size_t h = a[at];
  const size_t n = a[at + kLhaNameLength];  // levels 0 and 1
  size_t ext = level == 2 ? at + kLhaLevel2FirstExt : at + h;
  const size_t end = level == 2 ? std::min(a.size(), at + Le16(a, at)) : a.size();
  Bytes dir, name;
  bool unixHost = level == 2 && at + kLhaLevel2Os < a.size() && a[at + kLhaLevel2Os] == 'U';
  if (level < 2) {
    name.assign(a.begin() + at + kLhaHeaderLen, a.begin() + at + kLhaHeaderLen + n);
    // Level 1: the OS id behind the name and its CRC-16.
    unixHost = level == 1 && h >= n + 25 && at + 24 + n < a.size() && a[at + 24 + n] == 'U';
  }
  while (level > 0 && ext + 2 <= end) {
    const size_t size = Le16(a, ext);
    if (size < 3 || ext + size > end) break;
    const unsigned type = a[ext + 2];
    Bytes data(a.begin() + ext + 3, a.begin() + ext + size);
    if (type == 0x01) name = data;
    if (type == 0x02) {
      for (unsigned char& c : data) c = c == 0xFF ? '/' : c;
      if (!data.empty() && data.back() != '/') data.push_back('/');
      dir = data;
    }
    ext += size;
  }
  dir.insert(dir.end(), name.begin(), name.end());
  NoteOemName(dir, 0, dir.size(), unixHost, r);
}

void InspectLha(const Bytes& a, ArchiveReport* r) {
  size_t at = 0;
  for (int entry = 0; at < a.size(); ++entry) {
    if (a[at] == 0) return;  // end of archive
    if (at + kLhaHeaderLen > a.size()) {
      r->warnings.push_back("archive ends inside a header");
      return;
    }
    const std::string method = Quote(a, at + kLhaMethod, kLhaMethodLen);
    const int level = a[at + kLhaLevel];
    const uint32_t packed = Le32(a, at + kLhaPackedSize);
    size_t next;
    std::string name;
    if (level == 0 || level == 1) {
      const size_t h = a[at];
      name = Quote(a, at + kLhaHeaderLen, a[at + kLhaNameLength]);
      next = at + kLhaSizeByteLen + h + packed;
    } else if (level == 2) {
      next = at + Le16(a, at) + packed;
      name = "entry " + std::to_string(entry + 1);
    } else {
      r->warnings.push_back("entry " + std::to_string(entry + 1) + ": header level " +
                            std::to_string(level) + " is not supported");
      return;
    }
    if (!LhaMethodSupported(method))
      r->warnings.push_back(name + ": method " + method + " is not supported");
    if (level == 2 || at + kLhaHeaderLen + a[at + kLhaNameLength] <= a.size())
      NoteLhaName(a, at, level, r);
    if (next <= at) return;
    at = next;
  }
}

// ---------------------------------------------------------------- ARJ walk

void InspectArj(const Bytes& a, ArchiveReport* r) {
  size_t at = 0;
  bool mainHeader = true;
  while (at + kArjIdLen <= a.size()) {
    if (a[at] != 0x60 || a[at + 1] != 0xEA) {
      r->warnings.push_back("no header at offset " + std::to_string(at));
      return;
    }
    const size_t basic = Le16(a, at + kArjBasicSize);
    if (basic == 0) return;
    if (at + kArjIdLen + basic + kArjCrcLen > a.size() || basic < kArjMinBasicLen) {
      r->warnings.push_back("damaged header at offset " + std::to_string(at));
      return;
    }
    size_t next = at + kArjIdLen + basic + kArjCrcLen;
    while (next + kArjExtSizeLen <= a.size() && Le16(a, next) != 0)
      next += kArjExtSizeLen + Le16(a, next) + kArjCrcLen;
    next += kArjExtSizeLen;
    if (!mainHeader) {
      const unsigned flags = a[at + kArjFlags];
      const unsigned method = a[at + kArjMethod];
      const size_t first = a[at + kArjFirstHeaderSize];
      const size_t nameAt = at + kArjIdLen + first;
      size_t nameEnd = nameAt;
      while (nameEnd < at + kArjIdLen + basic && a[nameEnd] != 0) ++nameEnd;
      const std::string name = Quote(a, nameAt, nameEnd - nameAt);
      constexpr size_t kArjHostOs = 7;  // 1 byte: the system that made the entry
      constexpr unsigned kArjHostUnix = 2;
      NoteOemName(a, nameAt, nameEnd - nameAt, a[at + kArjHostOs] == kArjHostUnix, r);
      if (flags & 0x01) r->warnings.push_back(name + ": encrypted");
      if (flags & 0x0C) r->warnings.push_back(name + ": split across volumes");
      if (method > 4)
        r->warnings.push_back(name + ": method " + std::to_string(method) + " is not supported");
      if (a[at + kArjExtractVersion] > 3)
        r->warnings.push_back(name + ": needs archiver version " +
                              std::to_string(a[at + kArjExtractVersion]));
      next += Le32(a, at + kArjPackedSize);
    } else if (a[at + kArjFlags] & 0x04) {
      r->warnings.push_back("the archive is one volume of several");
    }
    mainHeader = false;
    at = next;
  }
}

// ---------------------------------------------------------------- ZIP walk

struct ZipEnd {
  size_t at;         // offset of the end record
  uint64_t entries;  // entries in the central directory (ZIP64 record's where escaped)
  uint64_t cdSize;
  uint64_t cdOffset;     // as stored (ZIP64 record's where escaped)
  bool cdOffsetEscaped;  // the end record's offset field defers to the ZIP64 record
  size_t cdAt;           // where the directory really is in this file
  size_t zip64At;        // a ZIP64 end record in front of the locator, or 0
  size_t locatorAt;      // its locator (in front of the end record), or 0
};

bool FindZipEnd(const Bytes& a, ZipEnd* end, std::string* error) {
  if (a.size() < kZipEndLen) {
    *error = "no ZIP end record";
    return false;
  }
  // The record ends the file, but for its comment.
  const size_t reach = kZipEndLen + kZipMaxCommentLen;
  size_t lowest = a.size() > reach ? a.size() - reach : 0;
  for (size_t i = a.size() - kZipEndLen + 1; i-- > lowest;) {
    if (a[i] == 'P' && a[i + 1] == 'K' && a[i + 2] == 5 && a[i + 3] == 6) {
      end->at = i;
      end->entries = Le16(a, i + kZipEndEntries);
      end->cdSize = Le32(a, i + kZipEndDirectorySize);
      end->cdOffset = Le32(a, i + kZipEndDirectoryOffset);
      const bool escaped = end->cdOffset == kZipEscape32 || end->cdSize == kZipEscape32 ||
                           end->entries == 0xFFFF;
      end->cdOffsetEscaped = end->cdOffset == kZipEscape32;
      // A ZIP64 end record and its locator stand in front of the end record
      // when the archive has more than 65,535 entries or 4 GiB (or when
      // Info-ZIP zips a pipe): the directory then ends in front of the ZIP64
      // record (12 bytes plus its stated size), and its counts hold where the
      // end record's are escaped. The record is found in front of the
      // locator: its stated offset is not moved in an archive with a prefix.
      size_t directoryEnd = i;
      end->zip64At = end->locatorAt = 0;
      if (i >= kZip64LocatorLen && Le32(a, i - kZip64LocatorLen) == kZip64LocatorSignature) {
        const size_t locator = i - kZip64LocatorLen;
        const uint64_t stated = Le64(a, locator + kZip64LocatorRecordOffset);
        size_t record = locator >= kZip64EndFixedLen + 44 ? locator - kZip64EndFixedLen - 44 : 0;
        if (stated + kZip64EndFixedLen + 44 <= locator && Le32(a, stated) == kZip64EndSignature) {
          record = static_cast<size_t>(stated);
        }
        const uint64_t rest =
            record + kZip64EndFixedLen <= locator ? Le64(a, record + kZip64EndRecordSize) : 0;
        if (Le32(a, record) != kZip64EndSignature ||
            rest + kZip64EndFixedLen < kZip64EndDirectoryOffset + 8 ||
            record + kZip64EndFixedLen + rest != locator) {
          *error = "damaged ZIP64 end record";
          return false;
        }
        end->zip64At = record;
        end->locatorAt = locator;
        directoryEnd = record;
        if (escaped) {
          end->entries = Le64(a, record + kZip64EndEntries);
          end->cdSize = Le64(a, record + kZip64EndDirectorySize);
          end->cdOffset = Le64(a, record + kZip64EndDirectoryOffset);
        }
      } else if (escaped) {
        *error = "damaged ZIP end record (ZIP64 values without a ZIP64 end record)";
        return false;
      }
      if (end->cdSize > directoryEnd) {
        *error = "damaged ZIP end record";
        return false;
      }
      end->cdAt = directoryEnd - end->cdSize;
      if (Le16(a, i + kZipEndDisk) != 0 || Le16(a, i + kZipEndDirectoryDisk) != 0) {
        *error = "split ZIP archives cannot be made self-extracting";
        return false;
      }
      return true;
    }
  }
  *error = "no ZIP end record";
  return false;
}

// Methods the ZIP stub decodes: stored, shrunk, reduced 1-4, imploded, deflated.
bool ZipMethodSupported(unsigned m) { return m <= 6 || m == 8; }

// The position of the ZIP64 extra field's data in the central header at
// `at`, and its size; 0 when the header has none (or a cut one).
size_t Zip64FieldOf(const Bytes& a, size_t at, size_t* size) {
  const size_t nameLength = Le16(a, at + kZipCentralNameLength);
  const size_t extraLength = Le16(a, at + kZipCentralExtraLength);
  size_t field = at + kZipCentralLen + nameLength;
  const size_t end = field + extraLength;
  if (end > a.size()) return 0;
  while (field + 4 <= end) {
    const size_t n = Le16(a, field + 2);
    if (field + 4 + n > end) return 0;
    if (Le16(a, field) == kZip64ExtraId) {
      *size = n;
      return field + 4;
    }
    field += 4 + n;
  }
  return 0;
}

// The 64-bit values of the central header at `at` as the stub reads them:
// each 32-bit field holding 0xFFFFFFFF takes the next 8 bytes of the ZIP64
// field, in the order uncompressed size, compressed size, local offset.
// *where gets the position of each such value (0 for one in the header).
void ZipCentralValues(const Bytes& a, size_t at, uint64_t values[3], size_t where[3]) {
  const size_t fields[3] = {kZipCentralUncompressedSize, kZipCentralCompressedSize,
                            kZipCentralLocalOffset};
  size_t size = 0;
  const size_t data = Zip64FieldOf(a, at, &size);
  size_t used = 0;
  for (int i = 0; i < 3; ++i) {
    values[i] = Le32(a, at + fields[i]);
    where[i] = 0;
    if (values[i] == kZipEscape32 && data != 0 && used + 8 <= size) {
      where[i] = data + used;
      values[i] = Le64(a, data + used);
      used += 8;
    }
  }
}

// Sizes a stub refuses, and sizes some systems cannot hold.
void ZipEntrySizes(const Bytes& a, size_t at, ArchiveReport* r) {
  uint64_t values[3];
  size_t where[3];
  ZipCentralValues(a, at, values, where);
  const std::string name = Quote(a, at + kZipCentralLen, Le16(a, at + kZipCentralNameLength));
  if (values[0] > INT64_MAX || values[1] > INT64_MAX) {
    r->warnings.push_back(name +
                          ": a size of 2^63 bytes or more, which the stub refuses as damage");
  } else if (values[0] >= (uint64_t{1} << 32)) {
    r->entriesOf4GiB.push_back(name);
  }
}

void InspectZip(const Bytes& a, ArchiveReport* r) {
  ZipEnd end;
  if (!FindZipEnd(a, &end, &r->error)) return;
  size_t at = end.cdAt;
  for (uint64_t i = 0; i < end.entries; ++i) {
    if (at + kZipCentralLen > a.size() || Le32(a, at) != kZipCentralSignature) {
      r->error = "damaged ZIP central directory";
      return;
    }
    ZipEntrySizes(a, at, r);
    const unsigned flags = Le16(a, at + kZipCentralFlags);
    const unsigned method = Le16(a, at + kZipCentralMethod);
    const size_t nameLength = Le16(a, at + kZipCentralNameLength);
    const std::string name = Quote(a, at + kZipCentralLen, nameLength);
    // The stub reads a name as UTF-8 by flag bit 11 or by an Info-ZIP
    // Unicode path field (0x7075), else by the host of "made by".
    constexpr unsigned kZipFlagUtf8 = 0x0800;
    constexpr size_t kZipCentralHost = 5;  // the high byte of "version made by"
    constexpr unsigned kZipHostUnix = 3;
    bool unicodePath = false;
    const size_t extraEnd = at + kZipCentralLen + nameLength + Le16(a, at + kZipCentralExtraLength);
    for (size_t field = at + kZipCentralLen + nameLength;
         field + 4 <= extraEnd && extraEnd <= a.size(); field += 4 + Le16(a, field + 2)) {
      unicodePath |= Le16(a, field) == 0x7075;
    }
    if (!(flags & kZipFlagUtf8) && !unicodePath)
      NoteOemName(a, at + kZipCentralLen, nameLength, a[at + kZipCentralHost] == kZipHostUnix, r);
    if (flags & 0x01) r->warnings.push_back(name + ": encrypted");
    if (!ZipMethodSupported(method))
      r->warnings.push_back(name + ": method " + std::to_string(method) + " is not supported");
    if (Le16(a, at + kZipCentralDisk) != 0) r->warnings.push_back(name + ": on another disk");
    at += kZipCentralLen + nameLength + Le16(a, at + kZipCentralExtraLength) +
          Le16(a, at + kZipCentralCommentLength);
  }
}

// ---------------------------------------------------------------- RAR walk

void InspectRar(const Bytes& a, ArchiveReport* r) {
  if (a.size() >= 8 && std::memcmp(a.data(), "Rar!\x1A\x07\x01\x00", 8) == 0) {
    r->error = "RAR 5 archives are not supported";
    return;
  }
  if (a.size() < kRarMarkerLen + kRarMainHeaderLen) {
    r->error = "damaged RAR archive";
    return;
  }
  const unsigned archiveFlags = Le16(a, kRarMarkerLen + kRarBlockFlags);
  if (archiveFlags & 0x01) r->warnings.push_back("the archive is one volume of several");
  size_t at = kRarMarkerLen + Le16(a, kRarMarkerLen + kRarBlockSize);
  while (at + kRarBlockLen <= a.size()) {
    const unsigned type = a[at + kRarBlockType];
    const unsigned flags = Le16(a, at + kRarBlockFlags);
    const size_t headerSize = Le16(a, at + kRarBlockSize);
    uint64_t added = 0;
    // A file header always carries its packed size (the stub skips header
    // plus packed size whatever its flags say); other blocks only when long.
    if ((flags & kRarLongBlock || type == kRarFileBlock) && at + kRarAddedSize + 4 <= a.size())
      added = Le32(a, at + kRarAddedSize);
    // Flag 0x100 of a file header: the high halves of packed and unpacked
    // size follow the 32 fixed bytes, and the name follows them.
    const bool large = type == kRarFileBlock && (flags & kRarFileLarge) != 0 &&
                       at + kRarFileHeaderLen + 8 <= a.size();
    if (large) added |= static_cast<uint64_t>(Le32(a, at + kRarFileHeaderLen)) << 32;
    if (headerSize < kRarBlockLen) {
      r->warnings.push_back("damaged block at offset " + std::to_string(at));
      return;
    }
    if (type == kRarFileBlock && at + kRarFileHeaderLen <= a.size()) {
      const size_t nameAt = at + kRarFileHeaderLen + (large ? 8 : 0);
      const std::string name = Quote(a, nameAt, Le16(a, at + kRarFileNameLength));
      // Win32 names are ANSI to the stub, Unicode-flagged (0x200) ones UTF-8.
      constexpr size_t kRarFileHost = 15;
      constexpr unsigned kRarHostWin32 = 2, kRarHostUnix = 3, kRarFileUnicode = 0x200;
      const unsigned host = a[at + kRarFileHost];
      if (host != kRarHostWin32 && !(flags & kRarFileUnicode))
        NoteOemName(a, nameAt, Le16(a, at + kRarFileNameLength), host == kRarHostUnix, r);
      if (large && Le32(a, at + kRarFileHeaderLen + 4) != 0) r->entriesOf4GiB.push_back(name);
      const unsigned version = a[at + kRarFileVersion];
      const unsigned method = a[at + kRarFileMethod];
      if (flags & 0x03) r->warnings.push_back(name + ": split across volumes");
      if (flags & 0x04) r->warnings.push_back(name + ": encrypted");
      if (version != 15 && version != 20 && version != 0)
        r->warnings.push_back(name + ": unpack version " + std::to_string(version) +
                              " is not supported");
      if (method < '0' || method > '5')
        r->warnings.push_back(name + ": method " + std::to_string(method) + " is not supported");
    }
    if (added > a.size() - at) return;  // past the end: nothing more to inspect
    at += headerSize + added;
  }
}

// The format's own search, the stub's code (tools/own_scan.h), on a whole
// program file in memory.
OwnScanResult OwnScan(const Bytes& file, Format format, OwnSearchKind kind) {
  return Facts(format).ownScan(file.data(), file.size(), kind);
}

// The smallest archive of the format, as sfx-pack appends it to the sealed
// stub (which is whole 512-byte blocks: no padding in front), and where the
// stub's search then says the entries begin. LHA: nothing; the stub's last
// byte, a 0, is the end mark of an empty archive. ARJ: a main header of the
// smallest size the search takes (32: the fixed part of 30 bytes, an empty
// name and comment), no extended header, the end mark. ZIP: an end record.
// RAR: the marker block and a main header of 13 bytes.
Bytes EmptyArchive(Format format, size_t stubSize, int64_t* start) {
  Bytes a;
  switch (format) {
    case Format::Lha:
      *start = static_cast<int64_t>(stubSize) - 1;
      break;
    case Format::Arj: {
      constexpr size_t kBasic = 32;
      a = {0x60, 0xEA, kBasic, 0};
      a.resize(kArjIdLen + kBasic, 0);
      a[kArjIdLen] = 30;  // the fixed part's size
      const uint32_t crc = Crc32(&a[kArjIdLen], kBasic);
      for (int i = 0; i < 4; ++i) a.push_back(static_cast<unsigned char>(crc >> (8 * i)));
      a.insert(a.end(), {0, 0});  // no extended header
      *start = static_cast<int64_t>(stubSize + a.size());
      a.insert(a.end(), {0x60, 0xEA, 0, 0});  // the end mark
      break;
    }
    case Format::Zip:
      a = {'P', 'K', 5, 6};
      a.resize(kZipEndLen, 0);
      *start = static_cast<int64_t>(stubSize);
      break;
    case Format::Rar:
      a.assign(kRarMarker, kRarMarker + kRarMarkerLen);
      a.insert(a.end(), {0, 0, 0x73, 0, 0, kRarMainHeaderLen, 0, 0, 0, 0, 0, 0, 0});
      *start = static_cast<int64_t>(stubSize + a.size());
      break;
  }
  return a;
}

std::string Describe(const OwnScanResult& r) {
  std::string s = r.outcome == kOwnFound ? "finds one at offset " + std::to_string(r.start)
                                         : "stops at offset " + std::to_string(r.position);
  // The box's catalogue text (code page 1252) in UTF-8, as the Linux stubs
  // show it.
  char text[3 * sizeof r.message + 1];
  if (r.boxes > 0)
    s += std::string(" and shows \"") + PosixCatalogueText(r.message, text, sizeof text) + "\"";
  return s;
}

// The finished stub must be one that its own search passes over: with an
// empty archive of its format behind it, the search finds exactly that
// archive and shows nothing (no candidate inside the stub was taken, and the
// fold of the stub is 0). A ZIP stub must moreover hold no marker the walk's
// header search takes. Otherwise *error says what the search did.
bool OwnSearchPassesOver(const Bytes& stub, Format format, std::string* error) {
  int64_t expected = 0;
  Bytes file = stub;
  const Bytes archive = EmptyArchive(format, stub.size(), &expected);
  file.insert(file.end(), archive.begin(), archive.end());
  const OwnScanResult r = OwnScan(file, format, kOwnSearchArchive);
  if (r.outcome != kOwnFound || r.start != expected || r.boxes != 0) {
    *error = std::string("the stub's own search for its archive does not find the empty ") +
             FormatTitle(format) + " archive behind it (at " + std::to_string(expected) + ") but " +
             Describe(r);
    return false;
  }
  if (format == Format::Zip) {
    const OwnScanResult h = OwnScan(file, format, kOwnSearchNextZipHeader);
    if (h.outcome != kOwnNotFound) {
      *error = "the ZIP walk's search for the next header " + Describe(h) +
               " inside the stub (\"PK\" 1 2 or 3 4)";
      return false;
    }
  }
  return true;
}

// The MS-DOS header of a stub whose PE headers start right behind it, at
// 0x40. The linker puts a 64-byte MS-DOS program there; this header carries
// its own in the words behind the seal's tag (0x20 to 0x3B): 28 bytes that
// MS-DOS loads as a program with CS set to its PSP (e_cs 0xFFF0, e_ip 0x100),
// so that DS already addresses the text and INT 20h ends it. It prints
// "Benötigt Windows" (code page 437 and 850) and ends.
// clang-format off
constexpr unsigned char kCompactMzHeader[kMzHeaderLen] = {
    'M', 'Z',
    0x3C, 0,     // bytes in the last 512-byte page: the image ends at 0x3C
    1, 0,        // pages
    0, 0,        // relocations
    2, 0,        // header paragraphs: the program starts at 0x20
    0x10, 0,     // paragraphs needed beyond the image (the stack)
    0xFF, 0xFF,  // paragraphs wanted
    0, 0,        // SS, relative to the image
    0, 1,        // SP 0x100
    0, 0,        // checksum
    0, 1,        // IP 0x100
    0xF0, 0xFF,  // CS: the image's segment - 0x10, the PSP's
    0x40, 0,     // relocation table (none): 0x40 marks a new-style program
    0, 0,        // overlay
    0, 0, 0, 0,  // the seal's tag
    0xBA, 0x09, 0x01,  // mov dx, 0x109: the text below (PSP:0x100 is offset 0x20)
    0xB4, 0x09,        // mov ah, 9: print up to "$"
    0xCD, 0x21,        // int 21h
    0xCD, 0x20,        // int 20h: end
    'B', 'e', 'n', 0x94, 't', 'i', 'g', 't', ' ', 'W', 'i', 'n', 'd', 'o', 'w', 's', '\r', '\n', '$',
    0x40, 0, 0, 0,  // the PE headers' offset
};
// clang-format on

// PE32 as the linker writes it: "PE\0\0" at the offset in the MS-DOS
// header's word at 0x3C, the 20-byte file header (the section count at 6,
// the symbol table at 12, the optional header's size at 20), then the
// optional header: magic 0x10B, FileAlignment at 36, SizeOfHeaders at 60,
// CheckSum at 64, NumberOfRvaAndSizes at 92, the data directories of 8
// bytes from 96 (4: certificates, 6: debug). Section headers: 40 bytes, the
// size of the raw data at 16, its file offset at 20, relocations and line
// numbers at 24 and 28.
constexpr size_t kPeOffsetWord = 0x3C;
constexpr size_t kPeOptional = 24;  // the signature and the file header
constexpr size_t kPeFileAlignment = kPeOptional + 36;
constexpr size_t kPeHeadersSize = kPeOptional + 60;
constexpr size_t kPeCheckSum = kPeOptional + 64;
constexpr size_t kPeDirectoryCount = kPeOptional + 92;
constexpr size_t kPeDirectories = kPeOptional + 96;
constexpr size_t kPeCertificates = kPeDirectories + 4 * 8;
constexpr size_t kPeDebug = kPeDirectories + 6 * 8;
constexpr size_t kPeSectionLen = 40;

// The offset of the PE32 headers, or 0 when the file has none with `need`
// bytes from their start and `directories` data directories at least.
size_t FindPe32(const Bytes& d, size_t need, uint32_t directories) {
  if (d.size() < kMzHeaderLen || d[0] != 'M' || d[1] != 'Z') return 0;
  const size_t pe = Le32(d, kPeOffsetWord);
  if (pe > d.size() || d.size() - pe < need || Le32(d, pe) != 0x00004550u ||
      Le16(d, pe + kPeOptional) != 0x10B || Le32(d, pe + kPeDirectoryCount) < directories)
    return 0;
  return pe;
}

// Moves the PE headers to 0x40, behind kCompactMzHeader, and the sections
// forward by the whole file-alignment blocks that frees: with five sections
// the headers fit in 512 bytes instead of the linker's 1,024. Only file
// offsets change; every RVA, and so the loaded program, stays as linked. A
// file not laid out as the linker writes a stub (a PE32 with no symbol
// table, line numbers, debug directory or certificate, zeros behind its
// headers, every section's bytes behind them) is left as it is.
void CompactPeHeaders(Bytes* stub) {
  Bytes& s = *stub;
  const size_t pe = FindPe32(s, kPeDirectories + 16 * 8, 7);
  if (pe <= kMzHeaderLen) return;
  const size_t sections = Le16(s, pe + 6);
  const size_t optionalLen = Le16(s, pe + 20);
  const size_t table = pe + kPeOptional + optionalLen;
  const size_t end = table + kPeSectionLen * sections;
  const size_t align = Le32(s, pe + kPeFileAlignment);
  const size_t headersLen = Le32(s, pe + kPeHeadersSize);
  if (Le32(s, pe + 12) != 0 || Le32(s, pe + kPeCertificates + 4) != 0 ||
      Le32(s, pe + kPeDebug + 4) != 0 || align == 0 || headersLen % align != 0 ||
      end > headersLen || headersLen > s.size() ||
      std::any_of(s.begin() + end, s.begin() + headersLen, [](unsigned char c) { return c; }))
    return;
  const size_t newEnd = end - (pe - kMzHeaderLen);
  const size_t newHeadersLen = (newEnd + align - 1) / align * align;
  if (newHeadersLen >= headersLen) return;
  const size_t shift = headersLen - newHeadersLen;
  for (size_t at = table; at < end; at += kPeSectionLen) {
    if ((Le32(s, at + 16) != 0 && Le32(s, at + 20) < headersLen) || Le32(s, at + 24) != 0 ||
        Le32(s, at + 28) != 0)
      return;
  }
  Bytes out(kCompactMzHeader, kCompactMzHeader + kMzHeaderLen);
  out.insert(out.end(), s.begin() + pe, s.begin() + end);
  out.resize(newHeadersLen, 0);
  out.insert(out.end(), s.begin() + headersLen, s.end());
  const size_t moved = pe - kMzHeaderLen;
  PutLe32(&out, pe - moved + kPeHeadersSize, static_cast<uint32_t>(newHeadersLen));
  for (size_t at = table - moved; at < end - moved; at += kPeSectionLen) {
    if (Le32(out, at + 16) != 0) PutLe32(&out, at + 20, Le32(out, at + 20) - shift);
  }
  s.swap(out);
}

}  // namespace

bool ParseFormat(const std::string& name, Format* format) {
  for (const FormatFacts& f : kFormatFacts) {
    if (name == f.name) {
      *format = static_cast<Format>(&f - kFormatFacts);
      return true;
    }
  }
  return false;
}

const char* FormatTitle(Format format) { return Facts(format).title; }
const char* FormatName(Format format) { return Facts(format).name; }

uint32_t Fold(const unsigned char* data, size_t n) {
  uint32_t value = 0;
  for (size_t i = 0; i < n; ++i) value ^= static_cast<uint32_t>(data[i]) << (8 * (i & 3));
  return value;
}

bool FindSigningFields(const Bytes& d, SigningFields* fields) {
  const size_t pe = FindPe32(d, kPeCertificates + 8, 5);
  if (pe == 0) return false;
  fields->checkSumAt = pe + kPeCheckSum;
  fields->certificateEntryAt = pe + kPeCertificates;
  fields->certificateStart = Le32(d, fields->certificateEntryAt);
  fields->certificateSize = Le32(d, fields->certificateEntryAt + 4);
  return true;
}

uint32_t StubFold(const Bytes& d) {
  uint32_t value = Fold(d.data(), d.size());
  SigningFields f;
  if (!FindSigningFields(d, &f)) return value;
  // Folding the fields' bytes once more takes them out again.
  for (size_t i = 0; i < 4; ++i)
    value ^= static_cast<uint32_t>(d[f.checkSumAt + i]) << (8 * ((f.checkSumAt + i) & 3));
  for (size_t i = 0; i < 8; ++i)
    value ^= static_cast<uint32_t>(d[f.certificateEntryAt + i])
             << (8 * ((f.certificateEntryAt + i) & 3));
  return value;
}

bool IsSigned(const Bytes& d) {
  SigningFields f;
  return FindSigningFields(d, &f) && (f.certificateStart != 0 || f.certificateSize != 0);
}

uint32_t Crc32(const unsigned char* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<size_t> FindWord(const Bytes& data, uint32_t value) {
  std::vector<size_t> found;
  for (size_t i = 0; i + 4 <= data.size(); ++i)
    if (Le32(data, i) == value) found.push_back(i);
  return found;
}

bool SealStub(Bytes* stub, Format format, std::string* error) {
  Bytes& s = *stub;
  if (s.size() < kMzHeaderLen || s[0] != 'M' || s[1] != 'Z') {
    *error = "not a program file (no MZ header)";
    return false;
  }
  CompactPeHeaders(stub);
  const std::vector<size_t> words = FindWord(s, kPlaceholder);
  if (words.size() != 1) {
    *error = words.empty() ? "compensating word not found (placeholder missing)"
                           : "placeholder of the compensating word occurs " +
                                 std::to_string(words.size()) + " times";
    return false;
  }
  // The tag in the reserved words of the MS-DOS header, which no loader reads.
  std::memcpy(&s[kMzReserved], SealTag(format), kTagLen);
  // Whole 512-byte blocks, the last byte 0: an LHA stub with nothing
  // appended finds its empty archive in that byte.
  while (s.size() % kStubAlignment != 0) s.push_back(0);
  if (s.back() != 0) s.insert(s.end(), kStubAlignment, 0);
  if (s.size() > kMaxStubSize) {
    *error = "stub is " + std::to_string(s.size()) + " bytes, more than 64 KiB";
    return false;
  }
  // The word's bytes take the lanes of their own offsets, so the fold of
  // everything else, spread over those lanes, cancels it exactly.
  const size_t at = words[0];
  // The signing fields stay out, as in the stub's own check: the linker's
  // CheckSum stands there now, a signing tool's later.
  PutLe32(&s, at, 0);
  const uint32_t rest = StubFold(s);
  for (size_t i = 0; i < 4; ++i)
    s[at + i] = static_cast<unsigned char>(rest >> (8 * ((at + i) & 3)));
  if (StubFold(s) != 0) {
    *error = "internal error: the sealed stub does not fold to 0";
    return false;
  }
  return OwnSearchPassesOver(s, format, error);
}

bool SealPosixStub(Bytes* stub, Format format, std::string* error) {
  Bytes& s = *stub;
  while (s.size() % 4 != 0) s.push_back(0);
  const size_t wordAt = s.size();
  s.resize(wordAt + 4 + kPosixTagFromEnd, 0);
  while (s.size() % kStubAlignment != 0) s.push_back(0);
  std::memcpy(&s[s.size() - kPosixTagFromEnd], SealTag(format), kTagLen);
  // At an offset that is a multiple of 4 the word's bytes take lanes 0 to 3
  // in order, so the fold of everything else is the word itself.
  const uint32_t word = Fold(s.data(), s.size());
  PutLe32(&s, wordAt, word);
  if (s.size() > kMaxStubSize) {
    *error = "stub is " + std::to_string(s.size()) + " bytes, more than 64 KiB";
    return false;
  }
  return OwnSearchPassesOver(s, format, error);
}

bool SealedFormat(const Bytes& stub, Format* format) {
  size_t at;
  if (stub.size() >= kMzHeaderLen && stub[0] == 'M' && stub[1] == 'Z') {
    at = kMzReserved;
  } else if (stub.size() >= kStubAlignment && std::memcmp(stub.data(),
                                                          "\x7F"
                                                          "ELF",
                                                          4) == 0) {
    at = stub.size() - kPosixTagFromEnd;
  } else {
    return false;
  }
  for (Format f : {Format::Lha, Format::Arj, Format::Zip, Format::Rar}) {
    if (std::memcmp(&stub[at], SealTag(f), kTagLen) == 0) {
      *format = f;
      return true;
    }
  }
  return false;
}

bool HeaderScanFinds(const Bytes& a, Format format) {
  switch (format) {
    case Format::Lha:
      return LhaHeaderAtStart(a);
    // The stub's own search over the archive alone: its main header (the
    // search's limits and CRC) at the first byte, where the fold is 0.
    case Format::Arj:
      return OwnScan(a, format, kOwnSearchArchive).outcome == kOwnFound;
    case Format::Zip:
      return ZipAtStart(a) || ZipEndRecordNearEnd(a);
    case Format::Rar:
      // RAR 5 too: it is a RAR archive, refused by the walk with its reason.
      return a.size() >= kRarMarkerLen && std::memcmp(a.data(), kRarMarker, 6) == 0 &&
             (a[6] == 0x00 || a[6] == 0x01);
  }
  return false;
}

namespace {
std::string Article(Format format) {
  return format == Format::Lha || format == Format::Arj ? "an " : "a ";
}
}  // namespace

bool StartsWithArchive(const Bytes& a, Format format) {
  return format == Format::Zip ? ZipAtStart(a) : HeaderScanFinds(a, format);
}

std::string LooksLike(const Bytes& a) {
  static const Format kFormats[] = {Format::Lha, Format::Arj, Format::Zip, Format::Rar};
  for (Format f : kFormats)
    if (StartsWithArchive(a, f)) return Article(f) + FormatTitle(f) + " archive";
  Format sealed;
  if (SealedFormat(a, &sealed))
    return std::string("a ") + (a[0] == 'M' ? "Windows" : "Linux") + " program (a stub for " +
           FormatTitle(sealed) + " archives or a self-extracting file)";
  static const struct {
    size_t at;
    const char* bytes;
    size_t n;
    const char* what;
  } kMagic[] = {
      {0, "MZ", 2, "a Windows program"},
      {0,
       "\x7F"
       "ELF",
       4, "a Linux program"},
      {0, "\x1F\x8B", 2, "a gzip file"},
      {0, "7z\xBC\xAF\x27\x1C", 6, "a 7z archive"},
      {0, "BZh", 3, "a bzip2 file"},
      {0,
       "\xFD"
       "7zXZ\x00",
       6, "an xz file"},
      {0, "\x28\xB5\x2F\xFD", 4, "a zstd file"},
      {0, "MSCF", 4, "a cabinet file"},
      {257, "ustar", 5, "a tar archive"},
  };
  for (const auto& m : kMagic)
    if (a.size() >= m.at + m.n && std::memcmp(&a[m.at], m.bytes, m.n) == 0) return m.what;
  if (ZipEndRecordNearEnd(a)) return "a ZIP archive with other bytes in front of it";
  if (a.empty()) return "an empty file";
  size_t text = 0;
  const size_t n = a.size() < 512 ? a.size() : 512;
  for (size_t i = 0; i < n; ++i)
    text += (a[i] >= 0x20 && a[i] < 0x7F) || a[i] == '\n' || a[i] == '\r' || a[i] == '\t';
  return text == n ? "a text file" : "no archive of a format sfx-pack knows";
}

bool DetectFormat(const Bytes& a, Format* format) {
  if (ZipAtStart(a)) {
    *format = Format::Zip;
  } else if (a.size() >= 7 && std::memcmp(a.data(), kRarMarker, 6) == 0) {
    *format = Format::Rar;
  } else if (a.size() >= 2 && a[0] == 0x60 && a[1] == 0xEA) {
    *format = Format::Arj;
  } else if (a.size() >= kLhaMethod + kLhaMethodLen && a[kLhaMethod] == '-' &&
             a[kLhaMethod + 4] == '-') {
    *format = Format::Lha;
  } else {
    return false;
  }
  return true;
}

ArchiveReport InspectArchive(const Bytes& archive, Format format) {
  ArchiveReport r;
  r.format = format;
  Format detected;
  r.recognised = DetectFormat(archive, &detected) && detected == format;
  Facts(format).inspect(archive, &r);
  return r;
}

size_t ArchiveAlignment(Format format) { return Facts(format).alignment; }

bool PackSfx(const Bytes& stub, const Bytes& archive, Format format, Bytes* out,
             std::string* error) {
  const size_t align = ArchiveAlignment(format);
  size_t start = (stub.size() + align - 1) / align * align;
  if (format == Format::Lha && start > kMaxStubSize) {
    *error = "an LHA archive must start within the first 64 KiB";
    return false;
  }
  Bytes a = archive;
  if (format == Format::Zip) {
    ZipEnd end;
    if (!FindZipEnd(a, &end, error)) return false;
    // Offsets become positions in the whole file. An archive with bytes
    // in front (an older self-extractor, a prefix) may store them counted
    // from behind that prefix: the directory's real place tells by how much.
    if (end.cdAt < end.cdOffset) {
      *error = "damaged ZIP central directory offset";
      return false;
    }
    const uint64_t shift = start + (end.cdAt - end.cdOffset);
    // An offset in a 32-bit field that would no longer fit cannot move: the
    // field would need a ZIP64 value the header has no room for.
    const char* const kNoRoom =
        "ZIP offsets would not fit in 32 bits (write the archive as ZIP64: zip -fz)";
    size_t at = end.cdAt;
    for (uint64_t i = 0; i < end.entries; ++i) {
      if (at + kZipCentralLen > a.size() || Le32(a, at) != kZipCentralSignature) {
        *error = "damaged ZIP central directory";
        return false;
      }
      uint64_t values[3];
      size_t where[3];
      ZipCentralValues(a, at, values, where);
      const uint64_t local = values[2] + shift;
      if (where[2] != 0) {
        PutLe64(&a, where[2], local);  // the ZIP64 field's offset
      } else if (values[2] == kZipEscape32 || local >= kZipEscape32) {
        *error = kNoRoom;
        return false;
      } else {
        PutLe32(&a, at + kZipCentralLocalOffset, static_cast<uint32_t>(local));
      }
      at += kZipCentralLen + Le16(a, at + kZipCentralNameLength) +
            Le16(a, at + kZipCentralExtraLength) + Le16(a, at + kZipCentralCommentLength);
    }
    const uint64_t cd = end.cdOffset + shift;
    if (!end.cdOffsetEscaped) {
      if (cd >= kZipEscape32) {
        *error = kNoRoom;
        return false;
      }
      PutLe32(&a, end.at + kZipEndDirectoryOffset, static_cast<uint32_t>(cd));
    }
    if (end.locatorAt != 0) {
      // The ZIP64 record's directory offset and the locator's record offset
      // move with the rest, in 64 bits.
      const size_t zip64Cd = end.zip64At + kZip64EndDirectoryOffset;
      PutLe64(&a, zip64Cd, Le64(a, zip64Cd) + shift);
      PutLe64(&a, end.locatorAt + kZip64LocatorRecordOffset, end.zip64At + start);
    }
  }
  out->assign(stub.begin(), stub.end());
  out->resize(start, 0);  // zero bytes fold to 0
  out->insert(out->end(), a.begin(), a.end());
  return true;
}

}  // namespace sfxtool
