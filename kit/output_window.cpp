// The output window: the sliding dictionary of the LZ decoders and, at the
// same time, the staging buffer of the output file. Every flush feeds the
// running checksum, writes the bytes, advances the progress and pumps
// messages (where a cancel arrives). The window decides when an entry is
// complete and, with its end check on, that its compressed data ends within
// 8 bits of the last byte. Also the stored copy, and the delivery step that
// every flush of any window takes.
// Failures leave through the AbortPoint: kResultDamaged (output beyond the
// entry's size, data left over, stored sizes differ), and, from the delivery
// (DeliverOutput, kit/host.h), kResultWriteFailed and the cancel code.
#include "kit/kit.h"

// In sfx-rar (1 MiB) this is the storage of the RAR window (rar/rar.h),
// which has a flush logic of its own; the window logic below is unused there.
alignas(16) unsigned char g_windowBuffer[kWindowSize + kWindowSlack];
OutputWindowState g_outputWindow;

static_assert(kStoredPiece <= kWindowSize, "a stored piece fits into the window buffer");

namespace {

// Where the stored copy stages its pieces: the window buffer, except in
// sfx-rar, whose window is a solid archive's dictionary that a later
// compressed entry may still reach, so stored data passes through a buffer
// of its own there.
unsigned char g_storedStaging[kFormat == Format::Rar ? kStoredPiece : 1];
unsigned char* StoredStaging() { return kFormat == Format::Rar ? g_storedStaging : g_windowBuffer; }

// Hands buffer[0, n) to the output file and lets the user see it.
void Flush(int32_t n) { DeliverOutput(g_windowBuffer, n); }

// The step after a flush cycle has been taken on (position is where the
// bytes of the cycle ended): fails on output beyond the entry, runs the end
// test at the entry's last byte, else starts the next cycle.
void AfterCycle() {
  OutputWindowState& w = g_outputWindow;
  if (w.remaining == 0) {
    SFX_CHECK(w.position <= w.flushLimit);
    if (w.endCheck) InputEndTest();
  }
  w.position = 0;
  w.flushLimit = static_cast<int32_t>(MinOf64(w.remaining, kWindowSize));
  w.remaining -= w.flushLimit;
  w.history = kWindowSize;
}

}  // namespace

void WindowBegin(int64_t uncompressedSize, bool endCheck) {
  OutputWindowState& w = g_outputWindow;
  w.position = 0;
  w.flushLimit = static_cast<int32_t>(MinOf64(uncompressedSize, kWindowSize));
  // A negative size leaves remaining 0 and a negative limit: the first byte
  // is then output beyond the entry.
  w.remaining = uncompressedSize - w.flushLimit;
  w.history = 0;
  w.endCheck = endCheck;
  if (endCheck && uncompressedSize == 0) InputEndTest();
}

bool WindowComplete() { return g_outputWindow.flushLimit == 0 && g_outputWindow.remaining == 0; }

void WindowPutByteAtLimit() {
  OutputWindowState& w = g_outputWindow;
  if (w.flushLimit > 0) Flush(w.flushLimit);
  AfterCycle();
}

void WindowPutBytesSlow(const unsigned char* src, int32_t n) {
  OutputWindowState& w = g_outputWindow;
  while (n > 0) {
    const int32_t start = w.position;
    // The limit is at most W and start below it, so this cannot overflow
    // for any n a decoder can ask for; clamp anyway to stay in int32.
    w.position = n > kWindowSize ? kWindowSize + 1 : start + n;
    if (w.position < w.flushLimit) {
      WindowCopyAscending(g_windowBuffer + start, src, n);
      return;
    }
    int32_t k = 0;
    if (w.flushLimit > 0) {
      k = w.flushLimit - start;
      if (k > 0) WindowCopyAscending(g_windowBuffer + start, src, k);
      Flush(w.flushLimit);
    }
    AfterCycle();  // leaves unless another cycle starts
    src += k;
    n -= k;
  }
}

void WindowCopyMatchSlow(int32_t distance, int32_t length) {
  const int32_t from = (g_outputWindow.position - distance) & (kWindowSize - 1);
  const int32_t first = MinOf(kWindowSize - from, length);
  WindowPutBytesSlow(g_windowBuffer + from, first);
  if (first < length) WindowPutBytesSlow(g_windowBuffer, length - first);
}

void CopyStored(int64_t compressedSize, int64_t uncompressedSize) {
  SFX_CHECK(compressedSize == uncompressedSize);
  int64_t n = uncompressedSize;
  while (n > 0) {
    const int32_t k = static_cast<int32_t>(MinOf64(n, kStoredPiece));
    unsigned char* const piece = StoredStaging();
    SFX_CHECK(ArchiveRead(piece, k));
    DeliverOutput(piece, k);
    n -= k;
  }
  LeaveAbortPoint(kResultDone);
}
