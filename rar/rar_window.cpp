// The RAR output window (1 MiB, flushed in pieces of at most 64 KiB), the
// stored copy and the RAR bit input. The window's storage and flush start are
// never cleared between entries: a solid entry continues where the previous
// one stopped. Failures: output beyond the unpacked size and left-over data
// are ResultDamaged; strict mode ends an entry with the end test, lenient mode
// with ResultEndOfOutput (the RAR 2.0 caller then looks one symbol ahead).
#include "kit/kit.h"
#include "rar/rar.h"

RarBits g_rarBits;
RarWindow g_rarWindowState;
RarHistory g_rarHistory;
unsigned char g_rarWindow[kRarWindowSize];

namespace {

// The stored copy's own staging buffer. The window holds a solid archive's
// dictionary, which a later compressed entry may still reach; stored data
// must not pass through it.
unsigned char g_storedBuffer[kStoredPiece];

// Limit of the next flush cycle from the flush start: at most one piece and
// never beyond the end of the storage.
void SetNextLimit(RarWindow& w) {
  int32_t room = MinOf(kRarFlushPiece, kRarWindowSize - w.flushStart);
  int32_t take = MinOf(w.remaining, room);
  w.limit = w.flushStart + take;
  w.remaining -= take;
}

// The entry's output is complete.
[[noreturn]] void EndOfOutput() {
  if (g_rarWindowState.strict) RarBitsEndTest();
  LeaveAbortPoint(kResultEndOfOutput);
}

}  // namespace

// ------------------------------------------------------------ bit input

void RarBitsBegin(int32_t compressedSize) {
  RarBits& b = g_rarBits;
  b.count = 0;
  b.index = 0;
  b.fill = 0;
  b.remaining = compressedSize;
  b.exhaustion = kResultDamaged;
}

void RarBitsRefill() {
  RarBits& b = g_rarBits;
  for (;;) {
    while (b.count < 56 && b.index < b.fill) {
      b.buffer = (b.buffer << 8) | b.input[b.index++];
      b.count += 8;
    }
    if (b.count >= 56 || b.remaining <= 0) return;
    // The buffer is used up: the next piece of the entry's data. A failed
    // read leaves with ResultDamaged (we are inside an entry).
    int32_t n = MinOf(static_cast<int32_t>(sizeof b.input), b.remaining);
    ArchiveRead(b.input, n);
    b.remaining -= n;
    b.index = 0;
    b.fill = n;
  }
}

int32_t RarBitsBytesLeft() {
  const RarBits& b = g_rarBits;
  return b.count / 8 + (b.fill - b.index) + (b.remaining > 0 ? b.remaining : 0);
}

void RarBitsEndTest() {
  g_rarBits.exhaustion = kResultDone;
  RarGetBits(9);
  // Nine more bits were there: the data did not end with the output.
  LeaveAbortPoint(kResultDamaged);
}

// ------------------------------------------------------------ window

void StartRarWindow(int32_t size, bool endCheck, bool strict, int32_t start) {
  RarWindow& w = g_rarWindowState;
  w.position = start;
  w.flushStart = start;
  w.remaining = size;
  w.endCheck = endCheck;
  w.strict = strict;
  w.complete = false;
  SetNextLimit(w);
  if (size == 0) {
    if (endCheck) EndOfOutput();
    w.complete = true;
  }
}

void RarClearWindowTail() {
  memset(g_rarWindow + kRarWindowSize - 65536, 0, 65536);
}

void RarWindowLimitReached(int32_t more) {
  RarWindow& w = g_rarWindowState;
  int32_t n = w.limit - w.flushStart;
  ChecksumUpdate(g_rarWindow + w.flushStart, n);
  WriteOutput(g_rarWindow + w.flushStart, n);
  g_progressDone += n;
  w.flushStart = w.limit & kRarWindowMask;
  UpdateProgress();
  PumpMessages();
  w.position = w.flushStart;
  if (w.remaining == 0) {
    // More bytes of this put than the entry holds.
    if (more > 0) LeaveAbortPoint(kResultDamaged);
    w.limit = w.flushStart;  // every further byte takes the slow path
    w.complete = true;
    if (w.endCheck) EndOfOutput();
    return;
  }
  SetNextLimit(w);
}

void RarWindowCopyMatchSlow(uint32_t distance, uint32_t length) {
  RarWindow& w = g_rarWindowState;
  uint32_t from = (static_cast<uint32_t>(w.position) - distance) & kRarWindowMask;
  for (uint32_t i = 0; i < length; ++i) {
    if (w.complete) LeaveAbortPoint(kResultDamaged);
    g_rarWindow[w.position++] = g_rarWindow[from];
    from = (from + 1) & kRarWindowMask;
    if (w.position == w.limit) RarWindowLimitReached(static_cast<int32_t>(length - i - 1));
  }
}

// ------------------------------------------------------------ stored copy

void RarCopyStored(int32_t packedSize, int32_t unpackedSize) {
  if (packedSize != unpackedSize) LeaveAbortPoint(kResultDamaged);
  int32_t n = unpackedSize;
  while (n > 0) {
    int32_t k = MinOf(n, kStoredPiece);
    ArchiveRead(g_storedBuffer, k);
    ChecksumUpdate(g_storedBuffer, k);
    WriteOutput(g_storedBuffer, k);
    g_progressDone += k;
    UpdateProgress();
    PumpMessages();
    n -= k;
  }
  LeaveAbortPoint(kResultDone);
}
