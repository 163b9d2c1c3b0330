// The RAR marker search and block walk on their own: the input is an
// archive at offset 0 (file-header CRCs fixed up for even-sized inputs).
// Walks the file headers as the driver's second pass does, reading each
// name. The walk must advance with every block; nothing may leave through
// the AbortPoint outside an entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "rar/rar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::OpenFixedInput(data, size, harness::FixRarChecksums);
  if (ArmAbortPoint() != 0) {
    fprintf(stderr, "fuzz: the block walk left through the AbortPoint\n");
    __builtin_trap();
  }
  int64_t offset = -1;
  if (FindRarArchive(&offset) != ArchiveSearch::Found) offset = -1;
  if (offset >= 0 && !ArchiveSeek(offset, 0)) offset = -1;
  for (int i = 0; offset >= 0 && g_failFlag == 0 && i < 100000; ++i) {
    RarFileHeader h;
    int64_t at = 0;
    if (ReadRarBlock(&h, offset, &at) != HeaderStatus::Ok) break;
    if (at < offset) {
      fprintf(stderr, "fuzz: the block walk went backwards\n");
      __builtin_trap();
    }
    if (h.HeaderSize() < kRarFileHeaderSize || h.PackedSize() < 0 ||
        h.PackedSize() > g_archiveSize - at - h.HeaderSize())
      break;
    const int64_t next = at + h.HeaderSize() + h.PackedSize();
    std::vector<char> name(h.NameSize() + 1u);
    if (!ArchiveRead(name.data(), h.NameSize())) break;
    for (char& c : name)
      if (c == '\\') c = '/';
    harness::CheckBuiltPath(name.data(), h.NameSize(),
                            h.HostOs() == kRarHostWin32 ? NameCharset::Ansi : NameCharset::Oem);
    offset = next;
    if (!ArchiveSeek(offset, 0)) break;
  }
  harness::CloseInput();
  return 0;
}
