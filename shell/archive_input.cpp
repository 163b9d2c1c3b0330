// The one reader of the program's own file. It reads the file in pieces of
// kInputPiece (32 KiB) into its buffer, so that the byte-wise scans and the
// small header reads cost no system call each, and so that the headers and
// data of small entries, which lie close together, come with one read for
// many entries; reads of more than 4 KiB (the decoders' input pieces, stored
// copies) go straight to their destination, so that the bulk of the data
// arrives in whole pieces and is never copied by the program.
// The buffer only decides how the bytes arrive, never which bytes. sfx-zip
// uses the same buffered reader: its walk reads every central header in three
// small reads and seeks to each local header, and unbuffered that was several
// system calls per entry; what it reads, and when a read fails, is the same.
// Every failure is reported the same way: ResultDamaged inside an entry,
// "Das Archiv ist beschädigt." and FailFlag outside one.
//
// Invariants: bufferStart <= position <= bufferEnd, and bufferEnd equals the
// system's file pointer, except right after ArchiveReset, after which the
// next operation is an absolute seek. A failed read or seek leaves the
// system's file pointer unknown: the buffer is then marked empty with its
// start behind its end (no position lies in it) until a seek, and a read
// seeks first, so that the reader is sound again for the next entry without
// a reset.
//
// Signed program files. Authenticode hashes a program file without the bytes
// that signing itself changes: the PE CheckSum, the certificate-table entry
// of the data directory, and the certificate table, which the signing tool
// appends at the file's end (behind zero bytes up to a multiple of 8). The
// reader leaves out the same: the stub's fold skips the two fields (see
// StubFoldBegin), and where the data directory names a certificate table
// that ends the file, ArchiveSize gives the table's start as the end of the
// archive, so that every search and walk stops there. A packed file can thus
// be signed afterwards, while a stub changed after signing still fails its
// fold.
#include <cstring>

#include "shell/shell.h"

int64_t g_archiveSize = 0;
// The stub's fold, owned here with the signing fields it leaves out: started
// by StubFoldBegin, changed only by StubFold and StubUnfold.
StubChecksum g_stubChecksum = {0, 0};

namespace {

constexpr int32_t kInputBufferSize = kInputPiece;
// Reads of more than this go straight to their destination (see ArchiveRead);
// smaller ones (the scans' bytes, header fields, the data of entries of a
// few KiB) are served through the buffer, where a copy costs less than a
// system read.
constexpr int32_t kDirectRead = 4096;
static_assert(kDirectRead < kInputBufferSize, "small reads fit into the buffer");
struct ArchiveInputState {
  PlatFile file = kPlatNoFile;
  int64_t bufferStart = 0;  // file positions: 64-bit, files reach past 4 GiB
  int64_t bufferEnd = 0;
  int64_t position = 0;
  unsigned char buffer[kInputBufferSize];
};
ArchiveInputState s_in;

// PE32 as the linker writes it: the MS-DOS header's word at 0x3C gives the
// offset of "PE\0\0"; the 20-byte file header and the optional header
// follow it. Offsets below are from "PE\0\0".
constexpr int kMzHeaderSize = 0x40;
constexpr int kMzNewHeaderOffset = 0x3C;
constexpr uint32_t kPeSignature = 0x00004550u;  // "PE\0\0"
constexpr int kPeOptionalMagic = 24;            // 0x10B: PE32
constexpr uint32_t kPe32Magic = 0x10B;
constexpr int kPeCheckSum = 88;           // 4 bytes
constexpr int kPeDirectoryCount = 116;    // NumberOfRvaAndSizes
constexpr int kPeCertificateEntry = 152;  // directory entry 4: file offset, size
constexpr int kPeCertificateIndex = 4;
constexpr int kPeHeaderNeeded = kPeCertificateEntry + 8;
// A header beyond this is not one a linker wrote; the fields are not looked for.
constexpr uint32_t kPeHeaderReach = 4096;

// What signing changes in this program file, read once at the open.
struct SigningFields {
  uint32_t fold;             // the fold of the CheckSum and the certificate entry as they stand
  int64_t certificateStart;  // the certificate table's file offset and size; 0 when unsigned
  int64_t certificateSize;
};
SigningFields s_signing;

// After a failure the buffer is marked empty with its start behind its end:
// no position lies in it, and the system's file pointer is not known.
bool PointerKnown() { return s_in.bufferStart <= s_in.bufferEnd; }

bool Fail() {
  s_in.bufferStart = 1;  // holds no position: the file pointer is unknown
  s_in.bufferEnd = 0;
  if (g_abortArmed) LeaveDamaged();
  ReportFailure(kMsgArchiveDamaged);
  return false;
}

// The system read of exactly n bytes; false when fewer arrive.
bool ReadExactly(void* dst, int32_t n) { return PlatRead(s_in.file, dst, n) == n; }

// Folds n bytes at file offset `at` in the lanes of their offsets.
uint32_t FoldAt(const unsigned char* bytes, int n, uint32_t at) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value ^= static_cast<uint32_t>(bytes[i]) << (8 * ((at + i) & 3));
  return value;
}

// Reads the fields signing changes from the program file's PE header, if it
// has one (the Linux stubs have none: nothing is left out there). Leaves the
// system's file pointer unknown, so that the first read seeks to its place.
void ReadSigningFields() {
  s_signing = SigningFields{0, 0, 0};
  unsigned char mz[kMzHeaderSize];
  unsigned char pe[kPeHeaderNeeded];
  uint32_t at = 0;
  const bool found = PlatRead(s_in.file, mz, kMzHeaderSize) == kMzHeaderSize && mz[0] == 'M' &&
                     mz[1] == 'Z' && (at = ReadLe32(mz + kMzNewHeaderOffset)) <= kPeHeaderReach &&
                     PlatSeek(s_in.file, at, 0) == at &&
                     PlatRead(s_in.file, pe, kPeHeaderNeeded) == kPeHeaderNeeded &&
                     ReadLe32(pe) == kPeSignature &&
                     ReadLe16(pe + kPeOptionalMagic) == kPe32Magic &&
                     ReadLe32(pe + kPeDirectoryCount) > kPeCertificateIndex;
  s_in.bufferStart = 1;  // holds no position: the file pointer is unknown
  s_in.bufferEnd = 0;
  if (!found) return;
  s_signing.fold = FoldAt(pe + kPeCheckSum, 4, at + kPeCheckSum) ^
                   FoldAt(pe + kPeCertificateEntry, 8, at + kPeCertificateEntry);
  s_signing.certificateStart = ReadLe32(pe + kPeCertificateEntry);
  s_signing.certificateSize = ReadLe32(pe + kPeCertificateEntry + 4);
}

}  // namespace

static bool Attach(PlatFile file) {
  s_in.file = file;
  ArchiveReset();
  if (s_in.file == kPlatNoFile) return false;
  ReadSigningFields();
  return true;
}

void StubFoldBegin(uint32_t value) {
  // The scan folds the two fields like every byte in front of the archive;
  // folded in here as well, they cancel out.
  g_stubChecksum.value = value ^ s_signing.fold;
  g_stubChecksum.shift = 0;
}

bool ArchiveOpen(const char* path) { return Attach(PlatOpenRead(path)); }

bool ArchiveOpenOwnFile() { return Attach(PlatOpenOwnFile()); }

void ArchiveClose() {
  if (s_in.file != kPlatNoFile) PlatClose(s_in.file);
  s_in.file = kPlatNoFile;
}

void ArchiveReset() {
  s_in.bufferStart = 0;
  s_in.bufferEnd = 0;
  s_in.position = 0;
}

int64_t ArchivePosition() { return s_in.position; }

bool ArchiveRead(void* dst, int32_t n) {
  if (n < 0) return Fail();
  if (n == 0) return true;
  auto* out = static_cast<unsigned char*>(dst);
  // A large read (the decoders' pieces, stored copies) goes from the file
  // straight to its destination, from the position on, even where the buffer
  // holds its first bytes: the buffer is let go (marked as after a failure,
  // so that the read seeks to the position first) and the system reads those
  // bytes again, from its cache, where the buffer's refill has just put
  // them, instead of the program copying up to a piece per entry. So the
  // bulk of the data is never copied by the program.
  for (;;) {
    if (s_in.bufferStart <= s_in.position && s_in.position < s_in.bufferEnd) {
      if (n > kDirectRead) {
        s_in.bufferStart = 1;
        s_in.bufferEnd = 0;
        continue;
      }
      const int32_t k = static_cast<int32_t>(MinOf64(n, s_in.bufferEnd - s_in.position));
      memcpy(out, s_in.buffer + (s_in.position - s_in.bufferStart), k);
      out += k;
      s_in.position += k;
      n -= k;
      if (n == 0) return true;
    }
    // Here position == bufferEnd: the file pointer is where the data goes on,
    // once it is known again after a failure.
    if (!PointerKnown()) {
      if (PlatSeek(s_in.file, s_in.position, 0) != s_in.position) return Fail();
      s_in.bufferStart = s_in.bufferEnd = s_in.position;
    }
    if (n > kDirectRead) {
      bool ok = ReadExactly(out, n);
      s_in.bufferEnd += n;
      s_in.bufferStart = s_in.bufferEnd;
      s_in.position = s_in.bufferEnd;
      return ok ? true : Fail();
    }
    const int32_t k =
        static_cast<int32_t>(MinOf64(kInputBufferSize, g_archiveSize - s_in.bufferEnd));
    if (k <= 0) return Fail();
    s_in.bufferStart = s_in.bufferEnd;
    s_in.position = s_in.bufferEnd;
    s_in.bufferEnd += k;
    if (!ReadExactly(s_in.buffer, k)) return Fail();
  }
}

bool ArchiveSeek(int64_t offset, int origin) {
  // A target before the file's start cannot be a place in it; so cannot one
  // whose sum overflows (offsets come from archive fields, which may be
  // hostile; every position of a real file lies far below 2^62).
  constexpr int64_t kPositionLimit = INT64_C(1) << 62;
  if (offset < -kPositionLimit || offset > kPositionLimit) return Fail();
  int64_t target = offset;
  if (origin == 1) target += s_in.position;
  if (origin == 2) target += g_archiveSize;
  if (target < 0) return Fail();
  if (s_in.bufferStart <= target && target <= s_in.bufferEnd) {
    s_in.position = target;
    return true;
  }
  int64_t pos;
  if (origin == 1 && PointerKnown()) {
    pos = PlatSeek(s_in.file, target - s_in.bufferEnd, 1);
  } else {
    pos = PlatSeek(s_in.file, target, 0);
  }
  if (pos < 0) return Fail();
  s_in.bufferStart = s_in.bufferEnd = s_in.position = target;
  return true;
}

int64_t ArchiveSize() {
  int64_t size = PlatFileSize(s_in.file);
  if (size < 0) {
    ReportFailure(kMsgArchiveDamaged);
    return size;
  }
  // A certificate table that ends the file is where the archive ends.
  if (s_signing.certificateSize > 0 &&
      s_signing.certificateStart + s_signing.certificateSize == size) {
    size = s_signing.certificateStart;
  }
  g_archiveSize = size;  // the bound of the buffer's refills and of every walk
  return size;
}
