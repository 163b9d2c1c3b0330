// LHA entry headers of levels 0 to 3, read into one normalised record.
// State: the header buffer (the output window's 64 KiB, so a header is at
// most 65,536 bytes) and ExpectedCrc. One reader per header level, then the
// header CRC and the normalised record; failures are returned, the caller
// shows the message.
//
// Format notes:
// - Levels 0/1: H (byte 0) counts the base-header bytes after the first two;
//   byte 1 is their 8-bit sum. Level 1 appends extended headers, each
//   announced by the 2-byte size field in front of it, and its stored
//   compressed size includes them. Level 2: a 16-bit total size at 0, a Unix
//   time at 15, the data CRC at 21, the OS id at 23, extended headers from 24.
//   Level 3 is level 2 with 4-byte sizes: 4 (the size fields' width) at 0,
//   the 32-bit total size at 24, extended headers from 28.
// - An extended header of size S: type byte, S - 1 - W data bytes, W-byte
//   size of the next one (W = 2, level 3: 4). Types: 0x00 header CRC, 0x01
//   file name, 0x02 directory, 0x40 MS-DOS attribute (honoured only for OS
//   id 'M'), 0x50 Unix permissions, 0x54 Unix time.
// - '\\', '/' and 0xFF all separate path components. A NUL byte ends a name
//   or directory (Amiga writers put a comment behind it).
#include <cstring>

#include "kit/kit.h"
#include "lha/lha_format.h"

int32_t g_expectedCrc;  // set by every header read (FormatStartup: none)
LhaExtras g_lhaExtras;

namespace {

constexpr int kBaseRead = 21;               // bytes read before the level is known
constexpr int kLevel01MinSize = 20;         // H below this: end of archive
constexpr int kLevel2MinSize = 26;          // T below this: end of archive
constexpr int kLevel2FirstExt = 24;         // offset of the first extended size field
constexpr int kLevel3Read = 28;             // level 3: bytes up to the first extended size field
constexpr int kLevel3SizeWidth = 4;         // level 3: the word at 0, width of every size field
constexpr int32_t kLevel1ExtLimit = 65534;  // o + S must stay within the buffer
constexpr unsigned char kEndOfFile = 0x1A;  // MS-DOS end-of-file mark
constexpr unsigned char kOsMsDos = 'M';
constexpr unsigned char kOsUnix = 'U';

enum ExtType : unsigned char {
  kExtHeaderCrc = 0x00,
  kExtFileName = 0x01,
  kExtDirectory = 0x02,
  kExtAttribute = 0x40,
  kExtUnixMode = 0x50,
  kExtUnixTime = 0x54,
  kExtSizes64 = 0x42,  // compressed, then uncompressed size, 8 bytes each
};

// The length of a name field up to its first NUL.
int32_t UpToNul(const unsigned char* p, int32_t n) {
  int32_t k = 0;
  while (k < n && p[k] != 0) ++k;
  return k;
}

bool IsSeparator(unsigned char c) { return c == '\\' || c == '/' || c == 0xFF; }

// Index of the last separator in p[0..n), or -1.
int32_t LastSeparator(const unsigned char* p, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i) {
    if (IsSeparator(p[i])) return i;
  }
  return -1;
}

bool HasDashes(const unsigned char* b) {
  return b[kLhaMethodOffset] == '-' && b[kLhaMethodOffset + 4] == '-';
}

bool IsDirectoryMethod(const unsigned char* b) { return b[3] == 'l' && b[4] == 'h' && b[5] == 'd'; }

bool BytesRemain(int64_t n) { return n <= g_archiveSize - ArchivePosition(); }

void WriteLe16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void WriteLe32(unsigned char* p, uint32_t v) {
  WriteLe16(p, v);
  WriteLe16(p + 2, v >> 16);
}

// The path pieces of one header while its extended headers are read.
struct PathParts {
  const unsigned char* name;
  int32_t nameLength;
  const unsigned char* dir;
  int32_t dirLength;
  bool dirSeen;
  int32_t crcOffset;  // offset of the header-CRC bytes, or -1
};

// Handles the extended header whose type byte is at buffer offset t and
// which holds S bytes, its next size field `width` bytes wide. False when it
// makes the header damaged.
bool HandleExtended(unsigned char* b, int32_t t, int32_t s, int32_t width, bool attributeAllowed,
                    unsigned char* attribute, PathParts* parts) {
  const unsigned char* data = b + t + 1;
  const int32_t dataLength = s - 1 - width;
  switch (b[t]) {
    case kExtHeaderCrc:
      if (parts->crcOffset >= 0 || dataLength < 2) return false;
      parts->crcOffset = t + 1;
      return true;
    case kExtFileName:
      if (parts->nameLength > 0) return false;
      parts->name = data;
      parts->nameLength = UpToNul(data, dataLength);
      return true;
    case kExtDirectory:
      if (parts->dirLength > 0) return false;
      parts->dir = data;
      parts->dirLength = UpToNul(data, dataLength);
      parts->dirSeen = true;
      return true;
    case kExtAttribute:
      if (dataLength < 1) return false;
      if (attributeAllowed) *attribute = data[0];
      return true;
    case kExtUnixMode:
      if (dataLength >= 2) g_lhaExtras.unixMode = ReadLe16(data);
      return true;
    case kExtSizes64:
      if (dataLength >= 16) {
        g_lhaExtras.compressed64 =
            static_cast<int64_t>(ReadLe32(data) | uint64_t{ReadLe32(data + 4)} << 32);
        g_lhaExtras.uncompressed64 =
            static_cast<int64_t>(ReadLe32(data + 8) | uint64_t{ReadLe32(data + 12)} << 32);
        g_lhaExtras.hasSizes64 = true;
      }
      return true;
    case kExtUnixTime:
      if (dataLength >= 4) {
        g_lhaExtras.unixTime = ReadLe32(data);
        g_lhaExtras.hasUnixTime = true;
      }
      return true;
    default:
      return true;  // read and skipped
  }
}

// Levels 1 and 2: split a name that holds a path, then give a directory
// entry without a name the last component of its directory. False when the
// name stays empty.
bool FinishPath(const unsigned char* b, PathParts* parts) {
  if (!parts->dirSeen && parts->nameLength > 0) {
    const int32_t sep = LastSeparator(parts->name, parts->nameLength);
    if (sep >= 0) {
      parts->dir = parts->name;
      parts->dirLength = sep + 1;
      parts->name += sep + 1;
      parts->nameLength -= sep + 1;
    }
  }
  if (parts->nameLength == 0 && IsDirectoryMethod(b) && parts->dirLength > 0) {
    int32_t end = parts->dirLength;
    if (IsSeparator(parts->dir[end - 1])) --end;  // one trailing separator
    const int32_t sep = LastSeparator(parts->dir, end);
    parts->name = parts->dir + sep + 1;
    parts->nameLength = end - (sep + 1);
    parts->dirLength = sep + 1;  // 0 when there is no earlier separator
  }
  return parts->nameLength > 0;
}

// What a header read gathers besides the buffer: the path parts, the
// attribute, the header's size in the archive and the data CRC.
struct Reading {
  PathParts parts;
  unsigned char attribute;
  int32_t occupied;      // bytes of the whole header in the archive
  int32_t extendedSize;  // level 1: sizes of the extended headers
  uint32_t dataCrc;
  bool hasDataCrc;
};

// Levels 0 and 1: the base header of H + 2 bytes with its 8-bit sum; level 1
// adds extended headers behind it. End for a size too small for a header
// and for a lone end-of-file mark after the last entry.
HeaderStatus ReadLevel01(unsigned char* b, bool level1, Reading* r) {
  const int32_t h = b[0];
  if (h < kLevel01MinSize) return HeaderStatus::End;
  const int32_t rest = h - (kBaseRead - 2);
  bool complete = BytesRemain(rest);
  if (complete) {
    if (!ArchiveRead(b + kBaseRead, rest)) return HeaderStatus::Failed;
    uint32_t sum = 0;
    for (int32_t i = 2; i < h + 2; ++i) sum += b[i];
    complete = (sum & 0xFF) == b[1];
  }
  if (!complete) return b[0] == kEndOfFile ? HeaderStatus::End : HeaderStatus::Damaged;
  if (!HasDashes(b)) return HeaderStatus::Damaged;
  const int32_t n = b[21];
  const int32_t d = h - n;  // bytes of the fixed fields around the name
  PathParts& parts = r->parts;
  parts.name = b + 22;
  parts.nameLength = UpToNul(parts.name, n);

  if (level1 && d >= 22) {
    const bool attributeAllowed = d >= 25 && b[24 + n] == kOsMsDos;
    if (d >= 25 && b[24 + n] == kOsUnix) g_lhaExtras.charset = NameCharset::UnixHost;
    int32_t o = h;
    for (;;) {
      const int32_t s = ReadLe16(b + o);
      if (s == 0) break;
      if (o + s > kLevel1ExtLimit || s < 3 || !BytesRemain(s)) return HeaderStatus::Damaged;
      if (!ArchiveRead(b + o + 2, s)) return HeaderStatus::Failed;
      if (!HandleExtended(b, o + 2, s, 2, attributeAllowed, &r->attribute, &parts)) {
        return HeaderStatus::Damaged;
      }
      o += s;
    }
    r->extendedSize = o - h;
    r->occupied = o + 2;
    if (!FinishPath(b, &parts)) return HeaderStatus::Damaged;
    if (d >= 24) {
      r->dataCrc = ReadLe16(b + 22 + n);
      r->hasDataCrc = true;
    }
    return HeaderStatus::Ok;
  }
  // Level 0, or a level-1 header too short for its own fields.
  if (d < 20 || d == 21) return HeaderStatus::Damaged;
  int32_t length = parts.nameLength;
  int32_t sep = LastSeparator(parts.name, length);
  if (IsDirectoryMethod(b) && length > 0 && IsSeparator(parts.name[length - 1])) {
    --length;
    b[21] = static_cast<unsigned char>(length);
    sep = LastSeparator(parts.name, length);
  }
  parts.dir = parts.name;
  parts.dirLength = sep + 1;
  parts.name += sep + 1;
  parts.nameLength = length - (sep + 1);
  if (d >= 22) {
    r->dataCrc = ReadLe16(b + 22 + n);
    r->hasDataCrc = true;
  }
  r->occupied = h + 2;
  return HeaderStatus::Ok;
}

// Levels 2 and 3: the whole header's size up front (16 bits; level 3, which
// announces its 4-byte size fields by the word 4 at offset 0, 32 bits at
// 24), then extended headers only. End for a level-2 size too small for a
// header.
HeaderStatus ReadLevel23(unsigned char* b, bool level3, Reading* r) {
  const int32_t width = level3 ? kLevel3SizeWidth : 2;
  int32_t t;
  int32_t o;
  if (level3) {
    if (ReadLe16(b) != kLevel3SizeWidth || !BytesRemain(kLevel3Read - kBaseRead)) {
      return HeaderStatus::Damaged;
    }
    if (!ArchiveRead(b + kBaseRead, kLevel3Read - kBaseRead)) return HeaderStatus::Failed;
    const uint32_t total = ReadLe32(b + kLevel2FirstExt);
    // The header buffer holds 64 KiB; a larger header is not usable.
    if (total < kLevel3Read + kLevel3SizeWidth || total > kLevel1ExtLimit)
      return HeaderStatus::Damaged;
    t = static_cast<int32_t>(total);
    o = kLevel3Read;
  } else {
    t = ReadLe16(b);
    if (t < kLevel2MinSize) return HeaderStatus::End;
    o = kLevel2FirstExt;
  }
  const int32_t done = level3 ? kLevel3Read : kBaseRead;
  const int32_t rest = t - done;
  if (!BytesRemain(rest)) return HeaderStatus::Damaged;
  if (!ArchiveRead(b + done, rest)) return HeaderStatus::Failed;
  if (!HasDashes(b)) return HeaderStatus::Damaged;
  const bool attributeAllowed = b[23] == kOsMsDos;
  if (b[23] == kOsUnix) g_lhaExtras.charset = NameCharset::UnixHost;
  for (;;) {
    const uint32_t field = width == 2 ? ReadLe16(b + o) : ReadLe32(b + o);
    // A size beyond the header fails the test below, without overflow.
    const int32_t s = field > static_cast<uint32_t>(t) ? t + 1 : static_cast<int32_t>(field);
    // The final zero size may be followed by one padding byte.
    if (s == 0 && o >= t - width - 1) break;
    if (o + s > t - width || s < 1 + width ||
        !HandleExtended(b, o + width, s, width, attributeAllowed, &r->attribute, &r->parts)) {
      return HeaderStatus::Damaged;
    }
    o += s;
  }
  if (!FinishPath(b, &r->parts) || r->parts.crcOffset < 0) return HeaderStatus::Damaged;
  r->dataCrc = ReadLe16(b + 21);
  r->hasDataCrc = true;
  r->occupied = t;
  // The time field of levels 2 and 3 is a Unix time.
  g_lhaExtras.levelUnixTime = ReadLe32(b + kLhaDosTimeOffset);
  g_lhaExtras.levelTime = true;
  return HeaderStatus::Ok;
}

// The header CRC, where an extended header holds one: CRC-16 of the whole
// header with its own two bytes zeroed.
bool HeaderCrcMatches(unsigned char* b, const Reading& r) {
  if (r.parts.crcOffset < 0) return true;
  const uint32_t stored = ReadLe16(b + r.parts.crcOffset);
  b[r.parts.crcOffset] = 0;
  b[r.parts.crcOffset + 1] = 0;
  ChecksumReset();
  ChecksumUpdate(b, r.occupied);
  return ChecksumValue() == stored;
}

// The record as every level leaves it: the attribute in its base-header
// place, the compressed size without level 1's extended headers. False when
// the extended headers are larger than the size that includes them, or
// when 64-bit sizes of header 0x42 do not fit 62 bits. Sizes are unsigned
// 32-bit (entries up to 4 GiB - 1), or 64-bit from header 0x42.
bool Normalise(unsigned char* b, const Reading& r) {
  b[kLhaAttributeOffset] = r.attribute;
  const uint32_t stated = ReadLe32(b + kLhaCompressedOffset);
  const uint32_t extended = static_cast<uint32_t>(r.extendedSize);
  WriteLe32(b + kLhaCompressedOffset, stated - extended);
  if (g_lhaExtras.hasSizes64) {
    constexpr int64_t kLimit = INT64_C(1) << 62;
    LhaExtras& x = g_lhaExtras;
    if (x.compressed64 < extended || x.compressed64 >= kLimit || x.uncompressed64 < 0 ||
        x.uncompressed64 >= kLimit) {
      return false;
    }
    x.compressed64 -= extended;
  }
  return stated >= extended;
}

HeaderStatus ReadLevel(unsigned char* b, Reading* r) {
  if (!BytesRemain(kBaseRead)) return HeaderStatus::End;
  if (!ArchiveRead(b, kBaseRead)) return HeaderStatus::Failed;
  if (b[0] == 0) return HeaderStatus::End;  // end mark (also a level-2 size of k * 256)
  const unsigned char level = b[kLhaLevelOffset];
  r->attribute = b[kLhaAttributeOffset];
  if (level == 0 || level == 1) return ReadLevel01(b, level == 1, r);
  if (level == 2 || level == 3) return ReadLevel23(b, level == 3, r);
  return b[0] == kEndOfFile ? HeaderStatus::End : HeaderStatus::Damaged;
}

}  // namespace

HeaderStatus ReadLhaHeader(LhaHeader* header) {
  unsigned char* const b = g_windowBuffer;
  Reading r = {{nullptr, 0, nullptr, 0, false, -1}, 0, 0, 0, 0, false};
  g_lhaExtras = LhaExtras();
  HeaderStatus status = ReadLevel(b, &r);
  if (status == HeaderStatus::Ok && !(HeaderCrcMatches(b, r) && Normalise(b, r))) {
    status = HeaderStatus::Damaged;
  }
  if (status != HeaderStatus::Ok) return status;
  g_expectedCrc = r.hasDataCrc ? static_cast<int32_t>(r.dataCrc) : -1;
  header->record = b;
  header->name = reinterpret_cast<const char*>(r.parts.name);
  header->nameLength = r.parts.nameLength;
  header->dir = reinterpret_cast<const char*>(r.parts.dir);
  header->dirLength = r.parts.dirLength;
  header->headerLength = r.occupied;
  return HeaderStatus::Ok;
}
