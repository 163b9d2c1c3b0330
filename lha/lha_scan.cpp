// The scan of the program file for the appended LHA archive, with the
// stub's self-check: every byte in front of the archive is folded into
// StubChecksum, which must come out 0. Reports its own failures (message
// box, FailFlag).
//
// Format notes:
// - A candidate is a 512-byte block whose bytes 2 and 6 are "-" (the dashes
//   around the method name) and which ReadLhaHeader accepts; the last block
//   tried starts at 65,536, so a stub is at most 64 KiB.
// - A program file whose last byte is 0 and holds no candidate carries an
//   empty archive: that byte is the end mark.
// - An entry named "!" in front of the archive is not part of it: the
//   archive begins at the header behind it, and its bytes are not folded.
#include "lha/lha_format.h"

namespace {

constexpr int32_t kBlockSize = 512;
constexpr int32_t kPrefixBytes = 7;  // header bytes up to the second dash
// The seventh byte of a header at offset 65,536 is the last one read.
constexpr int32_t kScanLimit = 65536 + kPrefixBytes;

}  // namespace

ArchiveSearch FindArchive(int64_t* found) {
  StubFoldBegin(0);
  int32_t count = 0;    // bytes read and folded so far
  uint32_t dashes = 0;  // bit i set: the byte read i steps ago was "-"
  int64_t start = 0;
  LhaHeader header = {nullptr, nullptr, 0, nullptr, 0, 0};

  for (;;) {
    unsigned char byte = 0;
    if (!ArchiveRead(&byte, 1)) return ArchiveSearch::Failed;
    if (count == g_archiveSize - 1 && byte == 0) {
      start = count;  // empty archive: the end mark, not folded
      break;
    }
    StubFold(byte);
    ++count;
    if (count > kScanLimit) {
      ReportFailure(kMsgArchiveNotFound);
      return ArchiveSearch::NotFound;
    }
    dashes = (dashes << 1) | (byte == '-' ? 1u : 0u);
    if ((dashes & 0x11) != 0x11 || count < kPrefixBytes || count % kBlockSize != kPrefixBytes) {
      continue;
    }
    if (!ArchiveSeek(-kPrefixBytes, 1)) return ArchiveSearch::Failed;
    const HeaderStatus status = ReadLhaHeader(&header);
    if (status == HeaderStatus::Damaged || status == HeaderStatus::Failed) {
      ReportDamage();
      return ArchiveSearch::Failed;
    }
    if (status == HeaderStatus::Ok) {
      // The header's first seven bytes were folded before it was known.
      for (int i = kPrefixBytes - 1; i >= 0; --i) StubUnfold(header.record[i]);
      start = count - kPrefixBytes;
      break;
    }
    if (!ArchiveSeek(count, 0)) return ArchiveSearch::Failed;
  }

  if (header.record != nullptr && header.nameLength == 1 && header.name[0] == '!') {
    // A start past the file's end fails at the first header read.
    start +=
        header.headerLength + static_cast<int64_t>(ReadLe32(header.record + kLhaCompressedOffset));
  }
  if (StubFoldValue() != 0) {
    ReportFailure(kMsgStubDamaged);
    return ArchiveSearch::Failed;
  }
  if (!ArchiveSeek(start, 0)) return ArchiveSearch::Failed;
  *found = start;
  return ArchiveSearch::Found;
}
