// ReadArjHeader: one ARJ header block (id, basic header size, the 30-byte
// fixed part, name and comment, header CRC-32, extended headers). The fixed
// part is decoded into an ArjHeader; the rest of the basic header goes into
// the header buffer at the start of the output window. Damage is reported as
// a result code, never shown here; read failures are reported by ArchiveRead.
#include <cstring>

#include "arj/arj.h"
#include "kit/kit.h"

static_assert(kArjHeaderBufferSize <= kWindowSize, "the header buffer lives in the window");

unsigned char* ArjHeaderBuffer() { return g_windowBuffer; }

HeaderStatus ReadArjHeader(ArjHeader* header, int32_t* headerLength) {
  unsigned char lead[4];  // header id, basic header size
  if (!ArchiveRead(lead, 4)) return HeaderStatus::Failed;
  const uint16_t id = ReadLe16(lead);
  const uint16_t basicSize = ReadLe16(lead + 2);
  if (id != kArjHeaderId) return HeaderStatus::Damaged;
  if (basicSize == 0) return HeaderStatus::End;

  unsigned char fixed[kArjFixedPartSize];
  if (!ArchiveRead(fixed, kArjFixedPartSize)) return HeaderStatus::Failed;
  ChecksumReset();
  ChecksumUpdate(fixed, kArjFixedPartSize);

  // The basic header must hold at least the two NULs of name and comment.
  if (basicSize < kArjFixedPartSize + 2) return HeaderStatus::Damaged;
  const int32_t variable = basicSize - kArjFixedPartSize;
  if (variable + 4 > kArjHeaderBufferSize) return HeaderStatus::Damaged;

  unsigned char* buffer = ArjHeaderBuffer();
  if (!ArchiveRead(buffer, variable + 4)) return HeaderStatus::Failed;
  ChecksumUpdate(buffer, variable);
  if (ChecksumValue() != ReadLe32(buffer + variable)) return HeaderStatus::Damaged;

  header->headerId = id;
  header->basicHeaderSize = basicSize;
  header->firstHeaderSize = fixed[0];
  header->archiverVersion = fixed[1];
  header->minVersion = fixed[2];
  header->hostOs = fixed[3];
  header->flags = fixed[4];
  header->method = fixed[5];
  header->fileType = fixed[6];
  header->reserved = fixed[7];
  header->dosDateTime = ReadLe32(fixed + 8);
  header->compressedSize = ReadLe32(fixed + 12);
  header->uncompressedSize = ReadLe32(fixed + 16);
  header->crc32 = ReadLe32(fixed + 20);
  header->namePartPosition = ReadLe16(fixed + 24);
  header->accessMode = ReadLe16(fixed + 26);
  header->hostData = ReadLe16(fixed + 28);

  // The name starts behind the fixed fields (first header size counts them
  // from offset 4); name and comment need their two NULs behind that.
  if (header->firstHeaderSize < kArjFixedPartSize) return HeaderStatus::Damaged;
  if (header->firstHeaderSize + 2 > basicSize) return HeaderStatus::Damaged;
  if (buffer[variable - 1] != 0) return HeaderStatus::Damaged;  // the comment's NUL

  // Extended headers: size n, n bytes, a CRC that is not checked; a size of 0
  // ends the list.
  int32_t length = basicSize + 10;  // id+size 4, basic header, CRC 4, final 0
  for (;;) {
    unsigned char sizeBytes[2];
    if (!ArchiveRead(sizeBytes, 2)) return HeaderStatus::Failed;
    const int32_t n = ReadLe16(sizeBytes);
    if (n == 0) break;
    if (!ArchiveSeek(n + 4, 1)) return HeaderStatus::Failed;
    length += n + 6;
  }
  *headerLength = length;
  return HeaderStatus::Ok;
}
