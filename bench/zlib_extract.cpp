// The whole-run reference of the Windows benchmark: a streaming ZIP
// extractor on zlib for i686 (Debian's libz-mingw-w64-dev), doing per entry
// what the ZIP stub does and nothing more: the archive read with ReadFile in
// pieces of the stubs' input piece (kInputPiece), inflate (or the stored
// copy) into an output piece of the ZIP window's size, CRC-32 of every
// piece, WriteFile per piece, the entry's MS-DOS time and attributes,
// folders on the way. No window system, no progress display.
//   sfx-bench-zlib-extract <zip file> <target folder>
// Entries are found through the central directory (no comment longer than
// 64 KiB, no ZIP64); names are used as they are, "/" turned into "\".
// Exit code 0 when every entry was extracted with its CRC-32 matching.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "kit/variant.h"  // built as the ZIP variant: its piece sizes

constexpr DWORD kInPiece = kInputPiece;
constexpr DWORD kOutputPiece = kWindowSize;
static unsigned char g_in[kInPiece];
static unsigned char g_out[kOutputPiece];

static unsigned Le16(const unsigned char* p) { return p[0] | p[1] << 8; }
static unsigned long Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<unsigned long>(p[3]) << 24;
}

static int ReadAt(HANDLE f, unsigned long at, void* dst, DWORD n) {
  DWORD got = 0;
  if (SetFilePointer(f, static_cast<LONG>(at), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return 0;
  return ReadFile(f, dst, n, &got, nullptr) && got == n;
}

static int WriteAll(HANDLE out, const void* p, DWORD n) {
  DWORD put = 0;
  return WriteFile(out, p, n, &put, nullptr) && put == n;
}

// Creates every folder on the way to path (changed in place and restored).
static void MakeParents(char* path) {
  char* p;
  for (p = path; *p; ++p) {
    if (*p == '\\') {
      *p = 0;
      CreateDirectoryA(path, nullptr);
      *p = '\\';
    }
  }
}

// One entry's data, `packed` bytes at the file pointer, into `out`.
static int Extract(HANDLE in, HANDLE out, unsigned method, unsigned long packed,
                   unsigned long unpacked, unsigned long crc) {
  unsigned long check = crc32(0, nullptr, 0), done = 0;
  DWORD got;
  if (method == 0) {
    while (done < unpacked) {
      DWORD k = unpacked - done < kInPiece ? unpacked - done : kInPiece;
      if (!ReadFile(in, g_in, k, &got, nullptr) || got != k) return 0;
      check = crc32(check, g_in, k);
      if (!WriteAll(out, g_in, k)) return 0;
      done += k;
    }
    return packed == unpacked && check == crc;
  }
  if (method != 8) return 0;
  {
    z_stream z;
    int rc = Z_OK;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return 0;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0 && packed > 0) {
        DWORD k = packed < kInPiece ? packed : kInPiece;
        if (!ReadFile(in, g_in, k, &got, nullptr) || got != k) break;
        packed -= k;
        z.next_in = g_in;
        z.avail_in = k;
      }
      z.next_out = g_out;
      z.avail_out = kOutputPiece;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      if (z.avail_out < kOutputPiece) {
        DWORD n = kOutputPiece - z.avail_out;
        check = crc32(check, g_out, n);
        if (!WriteAll(out, g_out, n)) break;
      }
    }
    done = z.total_out;
    inflateEnd(&z);
    return rc == Z_STREAM_END && done == unpacked && check == crc;
  }
}

int main(int argc, char** argv) {
  HANDLE in;
  DWORD size, tail;
  unsigned char end[22 + 65535];
  unsigned char* central;
  unsigned long at, eocd = 0, cdSize, cdOffset;
  unsigned entries, e;
  size_t targetLength;
  int found = 0, failed = 0;
  if (argc != 3) return 2;
  in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 2;
  size = GetFileSize(in, nullptr);
  tail = size < sizeof end ? size : sizeof end;
  if (!ReadAt(in, size - tail, end, tail)) return 2;
  for (at = tail - 22 + 1; at-- > 0;) {
    if (Le32(end + at) == 0x06054b50UL) {
      eocd = at;
      found = 1;
      break;
    }
  }
  if (!found) return 2;
  entries = Le16(end + eocd + 10);
  cdSize = Le32(end + eocd + 12);
  cdOffset = Le32(end + eocd + 16);
  central = static_cast<unsigned char*>(malloc(cdSize + 1));
  if (central == nullptr || !ReadAt(in, cdOffset, central, cdSize)) return 2;
  targetLength = strlen(argv[2]);
  CreateDirectoryA(argv[2], nullptr);
  for (at = 0, e = 0; e < entries; ++e) {
    const unsigned char* c = central + at;
    unsigned nameLength = Le16(c + 28), i;
    unsigned method = Le16(c + 10);
    unsigned long attributes = Le32(c + 38) & 0x27;
    unsigned char local[30];
    char path[MAX_PATH * 2];
    HANDLE out;
    FILETIME localTime, utc;
    if (Le32(c) != 0x02014b50UL || targetLength + 1 + nameLength >= sizeof path) return 2;
    memcpy(path, argv[2], targetLength);
    path[targetLength] = '\\';
    for (i = 0; i < nameLength; ++i) {
      char ch = static_cast<char>(c[46 + i]);
      path[targetLength + 1 + i] = ch == '/' ? '\\' : ch;
    }
    path[targetLength + 1 + nameLength] = 0;
    at += 46 + nameLength + Le16(c + 30) + Le16(c + 32);
    MakeParents(path);
    if (nameLength > 0 && c[46 + nameLength - 1] == '/') continue;  // a folder
    if (!ReadAt(in, Le32(c + 42), local, sizeof local) ||
        SetFilePointer(in, Le16(local + 26) + Le16(local + 28), nullptr, FILE_CURRENT) ==
            INVALID_SET_FILE_POINTER) {
      return 2;
    }
    out =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    if (!Extract(in, out, method, Le32(c + 20), Le32(c + 24), Le32(c + 16))) failed = 1;
    if (DosDateTimeToFileTime(Le16(c + 14), Le16(c + 12), &localTime) &&
        LocalFileTimeToFileTime(&localTime, &utc)) {
      SetFileTime(out, nullptr, nullptr, &utc);
    }
    if (!CloseHandle(out)) failed = 1;
    SetFileAttributesA(path, attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
  }
  CloseHandle(in);
  return failed;
}
