// The LHA archive scan and header reader on their own: the input is an
// archive (or anything) at offset 0. Walks the headers as the driver's first
// pass does and builds every entry's output path. The reader must never
// leave through the AbortPoint outside an entry, and every part it returns
// must lie inside the header buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "lha/lha_format.h"

namespace {

bool Inside(const char* p, int32_t n) {
  const char* base = reinterpret_cast<const char*>(g_windowBuffer);
  if (n == 0) return true;
  return p != nullptr && n > 0 && p >= base && p + n <= base + kWindowSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::OpenFixedInput(data, size, harness::FixLhaChecksums);
  if (ArmAbortPoint() != 0) {
    fprintf(stderr, "fuzz: the header walk left through the AbortPoint\n");
    __builtin_trap();
  }
  int64_t offset = -1;
  if (FindArchive(&offset) != ArchiveSearch::Found) offset = -1;
  for (int i = 0; offset >= 0 && g_failFlag == 0 && i < 100000; ++i) {
    LhaHeader header;
    if (ReadLhaHeader(&header) != HeaderStatus::Ok) break;
    const char* name = header.name;
    const char* dir = header.dir;
    const int32_t nameLength = header.nameLength, dirLength = header.dirLength;
    const int32_t headerLength = header.headerLength;
    const unsigned char* r = header.record;
    if (!Inside(name, nameLength) || !Inside(dir, dirLength) || headerLength <= 0) {
      fprintf(stderr, "fuzz: header parts outside the buffer\n");
      __builtin_trap();
    }
    int32_t joinedLength = 0;
    char* joined = JoinNameParts(dir, dirLength, name, nameLength, &joinedLength);
    harness::CheckBuiltPath(joined, joinedLength, g_lhaExtras.charset);
    PlatFree(joined);
    const int64_t compressed = ReadLe32(r + kLhaCompressedOffset);
    const int64_t next = offset + headerLength + compressed;
    if (next > g_archiveSize) break;
    offset = next;
    if (!ArchiveSeek(offset, 0)) break;
  }
  harness::CloseInput();
  return 0;
}
