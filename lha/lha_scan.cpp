// The scan of the program file for the appended LHA archive, with the
// stub's self-check: every byte in front of the archive is folded into
// StubChecksum, which must come out 0. Reports its own failures (message
// box, FailFlag) and returns a negative value.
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

int32_t FindArchive() {
  g_stubChecksum.value = 0;
  g_stubChecksum.shift = 0;
  int32_t count = 0;      // bytes read and folded so far
  uint32_t dashes = 0;    // bit i set: the byte read i steps ago was "-"
  int32_t start = 0;
  const unsigned char* record = nullptr;
  const char* name = nullptr;
  int32_t nameLength = 0;
  int32_t headerLength = 0;

  for (;;) {
    unsigned char byte = 0;
    if (!ArchiveRead(&byte, 1)) return -1;
    if (count == g_archiveSize - 1 && byte == 0) {
      start = count;  // empty archive: the end mark, not folded
      break;
    }
    StubFold(byte);
    ++count;
    if (count > kScanLimit) {
      ShowError(kMsgArchiveNotFound);
      g_failFlag = 1;
      return -2;
    }
    dashes = (dashes << 1) | (byte == '-' ? 1u : 0u);
    if ((dashes & 0x11) != 0x11 || count < kPrefixBytes || count % kBlockSize != kPrefixBytes) {
      continue;
    }
    if (!ArchiveSeek(-kPrefixBytes, 1)) return -1;
    const char* dir = nullptr;
    int32_t dirLength = 0;
    bool damaged = false;
    record = ReadLhaHeader(&name, &nameLength, &dir, &dirLength, &headerLength, &damaged);
    if (damaged) {
      if (g_failFlag == 0) ShowError(kMsgArchiveDamaged);
      g_failFlag = 1;
      return -1;
    }
    if (record != nullptr) {
      // The header's first seven bytes were folded before it was known.
      for (int i = kPrefixBytes - 1; i >= 0; --i) StubUnfold(record[i]);
      start = count - kPrefixBytes;
      break;
    }
    if (!ArchiveSeek(count, 0)) return -1;
  }

  if (record != nullptr && nameLength == 1 && name[0] == '!') {
    // Unsigned sum: an absurd size gives a negative start, which the seek
    // below refuses.
    start = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(headerLength) +
                                 ReadLe32(record + kLhaCompressedOffset));
  }
  if (g_stubChecksum.value != 0) {
    ShowError(kMsgStubDamaged);
    g_failFlag = 1;
    return -1;
  }
  if (!ArchiveSeek(start, 0)) return -1;
  return start;
}
