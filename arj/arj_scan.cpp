// FindArchive for sfx-arj: reads the program file byte by byte from offset 0,
// folding every byte into the StubChecksum, until the bytes 0x60 0xEA start a
// plausible main header (size 32..2600, the block fits in the file, the
// header CRC-32 matches). The fold must then be 0; the fold starts at 0xEA60
// so that a marker at a multiple of 4 cancels its own two bytes, and only an
// archive at such an offset behind an intact stub passes.
#include "arj/arj.h"
#include "kit/kit.h"

ArchiveSearch FindArchive(int64_t* start) {
  StubFoldBegin(kArjHeaderId);
  const int64_t fileSize = g_archiveSize;
  int64_t c = 0;  // bytes read so far, the offset of the next byte
  bool previousWasLow = false;
  int32_t basicSize = 0;
  for (;;) {
    if (c + 2 >= fileSize) {
      ReportFailure(kMsgArchiveNotFound);
      return ArchiveSearch::NotFound;
    }
    unsigned char b;
    if (!ArchiveRead(&b, 1)) return ArchiveSearch::Failed;
    StubFold(b);
    c += 1;
    if (previousWasLow && b == 0xEA) {
      // c is now just behind the two marker bytes. The bytes read for the
      // test are not folded; on a miss they are read again one by one.
      unsigned char sizeBytes[2];
      if (!ArchiveRead(sizeBytes, 2)) return ArchiveSearch::Failed;
      const int32_t s = ReadLe16(sizeBytes);
      bool found = false;
      if (s >= kArjMainHeaderMin && s <= kArjMainHeaderMax && c + s + 12 <= fileSize) {
        unsigned char* buffer = ArjHeaderBuffer();
        if (!ArchiveRead(buffer, s + 4)) return ArchiveSearch::Failed;
        found = Crc32Of(buffer, s) == ReadLe32(buffer + s);
      }
      if (found) {
        basicSize = s;
        break;
      }
      if (!ArchiveSeek(c, 0)) return ArchiveSearch::Failed;
    }
    previousWasLow = b == 0x60;
  }

  if (StubFoldValue() != 0) {
    ReportFailure(kMsgStubDamaged);
    return ArchiveSearch::Failed;
  }

  // Skip the main header's extended headers (size, data, 4 CRC bytes each).
  c += basicSize + 8;  // size field 2, basic header, CRC 4, first ext size 2
  unsigned char sizeBytes[2];
  if (!ArchiveRead(sizeBytes, 2)) return ArchiveSearch::Failed;
  int32_t e = ReadLe16(sizeBytes);
  while (e != 0) {
    if (!ArchiveSeek(e + 4, 1)) return ArchiveSearch::Failed;
    c += e + 6;
    if (!ArchiveRead(sizeBytes, 2)) return ArchiveSearch::Failed;
    e = ReadLe16(sizeBytes);
  }
  *start = c;
  return ArchiveSearch::Found;
}
