// LHA entry headers of levels 0 to 3, read into one normalised record.
// State: the header buffer (the output window's 64 KiB, so a header is at
// most 65,536 bytes) and ExpectedCrc. Fails by returning nothing with
// `damaged` set; the caller shows the message.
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

int32_t g_expectedCrc = -1;
LhaExtras g_lhaExtras;

namespace {

constexpr int kBaseRead = 21;          // bytes read before the level is known
constexpr int kLevel01MinSize = 20;    // H below this: end of archive
constexpr int kLevel2MinSize = 26;     // T below this: end of archive
constexpr int kLevel2FirstExt = 24;    // offset of the first extended size field
constexpr int kLevel3Read = 28;        // level 3: bytes up to the first extended size field
constexpr int kLevel3SizeWidth = 4;    // level 3: the word at 0, width of every size field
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

bool IsDirectoryMethod(const unsigned char* b) {
  return b[3] == 'l' && b[4] == 'h' && b[5] == 'd';
}

bool BytesRemain(int32_t n) {
  return n <= g_archiveSize - ArchivePosition();
}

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

}  // namespace

const unsigned char* ReadLhaHeader(const char** name, int32_t* nameLength, const char** dir,
                                   int32_t* dirLength, int32_t* headerLength, bool* damaged) {
  unsigned char* const b = g_windowBuffer;
  *damaged = false;

  if (!BytesRemain(kBaseRead)) return nullptr;  // end
  if (!ArchiveRead(b, kBaseRead)) {
    *damaged = true;
    return nullptr;
  }
  if (b[0] == 0) return nullptr;  // end mark (also a level-2 size of k * 256)

  const unsigned char level = b[kLhaLevelOffset];
  unsigned char attribute = b[kLhaAttributeOffset];
  PathParts parts = {nullptr, 0, nullptr, 0, false, -1};
  g_lhaExtras = LhaExtras();
  int32_t occupied = 0;      // bytes of the whole header in the archive
  int32_t extendedSize = 0;  // level 1: sizes of the extended headers
  uint32_t dataCrc = 0;
  bool hasDataCrc = false;

  if (level == 0 || level == 1) {
    const int32_t h = b[0];
    if (h < kLevel01MinSize) return nullptr;  // end
    const int32_t rest = h - (kBaseRead - 2);
    bool complete = BytesRemain(rest) && ArchiveRead(b + kBaseRead, rest);
    if (complete) {
      uint32_t sum = 0;
      for (int32_t i = 2; i < h + 2; ++i) sum += b[i];
      complete = (sum & 0xFF) == b[1];
    }
    if (!complete) {
      // A lone end-of-file mark after the last entry is a normal end.
      if (b[0] == kEndOfFile && g_failFlag == 0) return nullptr;
      *damaged = true;
      return nullptr;
    }
    if (!HasDashes(b)) {
      *damaged = true;
      return nullptr;
    }
    const int32_t n = b[21];
    const int32_t d = h - n;  // bytes of the fixed fields around the name
    parts.name = b + 22;
    parts.nameLength = UpToNul(parts.name, n);

    if (level == 1 && d >= 22) {
      const bool attributeAllowed = d >= 25 && b[24 + n] == kOsMsDos;
      if (d >= 25 && b[24 + n] == kOsUnix) g_lhaExtras.charset = NameCharset::UnixHost;
      int32_t o = h;
      for (;;) {
        const int32_t s = ReadLe16(b + o);
        if (s == 0) break;
        if (o + s > kLevel1ExtLimit || s < 3 || !BytesRemain(s) ||
            !ArchiveRead(b + o + 2, s) ||
            !HandleExtended(b, o + 2, s, 2, attributeAllowed, &attribute, &parts)) {
          *damaged = true;
          return nullptr;
        }
        o += s;
      }
      extendedSize = o - h;
      occupied = o + 2;
      if (!FinishPath(b, &parts)) {
        *damaged = true;
        return nullptr;
      }
      if (d >= 24) {
        dataCrc = ReadLe16(b + 22 + n);
        hasDataCrc = true;
      }
    } else {
      // Level 0, or a level-1 header too short for its own fields.
      if (d < 20 || d == 21) {
        *damaged = true;
        return nullptr;
      }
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
        dataCrc = ReadLe16(b + 22 + n);
        hasDataCrc = true;
      }
      occupied = h + 2;
    }
  } else if (level == 2 || level == 3) {
    // Level 3 announces its 4-byte size fields by the word 4 at offset 0.
    const int32_t width = level == 3 ? kLevel3SizeWidth : 2;
    int32_t t;
    int32_t o;
    if (level == 3) {
      if (ReadLe16(b) != kLevel3SizeWidth || !BytesRemain(kLevel3Read - kBaseRead) ||
          !ArchiveRead(b + kBaseRead, kLevel3Read - kBaseRead)) {
        *damaged = true;
        return nullptr;
      }
      const uint32_t total = ReadLe32(b + kLevel2FirstExt);
      // The header buffer holds 64 KiB; a larger header is not usable.
      if (total < kLevel3Read + kLevel3SizeWidth || total > kLevel1ExtLimit) {
        *damaged = true;
        return nullptr;
      }
      t = static_cast<int32_t>(total);
      o = kLevel3Read;
    } else {
      t = ReadLe16(b);
      if (t < kLevel2MinSize) return nullptr;  // end
      o = kLevel2FirstExt;
    }
    const int32_t done = level == 3 ? kLevel3Read : kBaseRead;
    const int32_t rest = t - done;
    if (!BytesRemain(rest) || !ArchiveRead(b + done, rest) || !HasDashes(b)) {
      *damaged = true;
      return nullptr;
    }
    const bool attributeAllowed = b[23] == kOsMsDos;
    if (b[23] == kOsUnix) g_lhaExtras.charset = NameCharset::UnixHost;
    for (;;) {
      const uint32_t field = width == 2 ? ReadLe16(b + o) : ReadLe32(b + o);
      // A size beyond the header fails the test below, without overflow.
      const int32_t s = field > static_cast<uint32_t>(t) ? t + 1 : static_cast<int32_t>(field);
      // The final zero size may be followed by one padding byte.
      if (s == 0 && o >= t - width - 1) break;
      if (o + s > t - width || s < 1 + width ||
          !HandleExtended(b, o + width, s, width, attributeAllowed, &attribute, &parts)) {
        *damaged = true;
        return nullptr;
      }
      o += s;
    }
    if (!FinishPath(b, &parts) || parts.crcOffset < 0) {
      *damaged = true;
      return nullptr;
    }
    dataCrc = ReadLe16(b + 21);
    hasDataCrc = true;
    occupied = t;
    // The time field of levels 2 and 3 is a Unix time.
    g_lhaExtras.levelUnixTime = ReadLe32(b + kLhaDosTimeOffset);
    g_lhaExtras.levelTime = true;
  } else {
    if (b[0] != kEndOfFile) *damaged = true;
    return nullptr;
  }

  // Header CRC: CRC-16 of the whole header with its own two bytes zeroed.
  if (parts.crcOffset >= 0) {
    const uint32_t stored = ReadLe16(b + parts.crcOffset);
    b[parts.crcOffset] = 0;
    b[parts.crcOffset + 1] = 0;
    ChecksumReset();
    ChecksumUpdate(b, occupied);
    if (ChecksumValue() != stored) {
      *damaged = true;
      return nullptr;
    }
  }

  // Normalise the record.
  b[kLhaAttributeOffset] = attribute;
  const uint32_t compressed = ReadLe32(b + kLhaCompressedOffset) - static_cast<uint32_t>(extendedSize);
  WriteLe32(b + kLhaCompressedOffset, compressed);
  // A negative size would move the walk backwards onto a header already
  // read, and the walk would never end; such a header is unusable.
  if (static_cast<int32_t>(compressed) < 0) {
    *damaged = true;
    return nullptr;
  }
  g_expectedCrc = hasDataCrc ? static_cast<int32_t>(dataCrc) : -1;
  *name = reinterpret_cast<const char*>(parts.name);
  *nameLength = parts.nameLength;
  *dir = reinterpret_cast<const char*>(parts.dir);
  *dirLength = parts.dirLength;
  *headerLength = occupied;
  return b;
}
