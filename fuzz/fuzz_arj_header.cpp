// The ARJ archive scan and header reader on their own: the input is an
// archive at offset 0 (header CRCs are fixed up for even-sized inputs).
// Walks the blocks as the driver's first pass does and builds every entry's
// output path. Nothing may leave through the AbortPoint outside an entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "arj/arj.h"
#include "fuzz/harness.h"
#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::OpenFixedInput(data, size, harness::FixArjChecksums);
  if (ArmAbortPoint() != 0) {
    fprintf(stderr, "fuzz: the header walk left through the AbortPoint\n");
    __builtin_trap();
  }
  int64_t offset = -1;
  if (FindArchive(&offset) != ArchiveSearch::Found) offset = -1;
  for (int i = 0; offset >= 0 && g_failFlag == 0 && i < 100000; ++i) {
    ArjHeader h;
    int32_t length = 0;
    if (ReadArjHeader(&h, &length) != HeaderStatus::Ok) break;
    const int32_t variable = h.basicHeaderSize - kArjFixedPartSize;
    const int32_t nameAt = h.firstHeaderSize - kArjFixedPartSize;
    if (nameAt < 0 || nameAt >= variable || variable + 4 > kArjHeaderBufferSize) {
      fprintf(stderr, "fuzz: name outside the header buffer\n");
      __builtin_trap();
    }
    const char* name = ArjEntryName(h);
    const int32_t nameLength =
        static_cast<int32_t>(strnlen(name, static_cast<size_t>(variable - nameAt)));
    harness::CheckBuiltPath(name, nameLength,
                            h.hostOs == kArjHostUnix ? NameCharset::UnixHost : NameCharset::Oem);
    const int64_t next = offset + length + h.compressedSize;  // 32-bit sizes: no overflow
    if (length <= 0 || next > g_archiveSize) break;
    offset = next;
    if (!ArchiveSeek(offset, 0)) break;
  }
  harness::CloseInput();
  return 0;
}
