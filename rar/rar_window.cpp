// The RAR output window (1 MiB, flushed in pieces of at most 64 KiB through
// the kit's delivery step). The window's storage and flush start are
// never cleared between entries: a solid entry continues where the previous
// one stopped. Failures: output beyond the unpacked size and left-over data
// are ResultDamaged; strict mode ends an entry with the end test, lenient mode
// with ResultEndOfOutput (the RAR 2.0 caller then looks one symbol ahead).
#include "kit/kit.h"
#include "rar/rar.h"

RarWindow g_rarWindowState;
RarHistory g_rarHistory;

namespace {

// Limit of the next flush cycle from the flush start: at most one piece and
// never beyond the end of the storage.
void SetNextLimit(RarWindow& w) {
  int32_t room = MinOf(kRarFlushPiece, kRarWindowSize - w.flushStart);
  const int32_t take = static_cast<int32_t>(MinOf64(w.remaining, room));
  w.limit = w.flushStart + take;
  w.remaining -= take;
}

// The entry's output is complete.
[[noreturn]] void EndOfOutput() {
  if (g_rarWindowState.strict) InputEndTest();
  LeaveAbortPoint(kResultEndOfOutput);
}

}  // namespace

// ------------------------------------------------------------ window

void StartRarWindow(int64_t size, bool endCheck, bool strict, int32_t start) {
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

void RarClearWindowTail() { memset(g_rarWindow + kRarWindowSize - 65536, 0, 65536); }

void RarWindowLimitReached(int32_t more) {
  RarWindow& w = g_rarWindowState;
  DeliverOutput(g_rarWindow + w.flushStart, w.limit - w.flushStart);
  w.flushStart = w.limit & kRarWindowMask;
  w.position = w.flushStart;
  if (w.remaining == 0) {
    // More bytes of this put than the entry holds.
    SFX_CHECK(more <= 0);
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
    SFX_CHECK(!w.complete);
    g_rarWindow[w.position++] = g_rarWindow[from];
    from = (from + 1) & kRarWindowMask;
    if (w.position == w.limit) RarWindowLimitReached(static_cast<int32_t>(length - i - 1));
  }
}
