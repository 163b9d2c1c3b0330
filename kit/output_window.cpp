// The output window: the sliding dictionary of the LZ decoders and, at the
// same time, the staging buffer of the output file. Every flush feeds the
// running checksum, writes the bytes, advances the progress and pumps
// messages (where a cancel arrives). The window decides when an entry is
// complete and, with its end check on, that its compressed data ends within
// 8 bits of the last byte. Also the stored copy, which uses only the buffer.
// Failures leave through the AbortPoint: kResultDamaged (output beyond the
// entry's size, data left over, stored sizes differ), kResultWriteFailed
// (WriteOutput), the cancel code (PumpMessages).
#include "kit/kit.h"
#include "shell/shell.h"

// In sfx-rar (1 MiB) this is the storage the RAR window may share; the kit's
// window logic is unused there, only the stored copy passes through it.
alignas(16) unsigned char g_windowBuffer[kWindowSize + kWindowSlack];
OutputWindowState g_outputWindow;

static_assert(kStoredPiece <= kWindowSize, "a stored piece fits into the window buffer");

namespace {

// Hands buffer[0, n) to the output file and lets the user see it.
void Flush(int32_t n) {
  ChecksumUpdate(g_windowBuffer, n);
  WriteOutput(g_windowBuffer, n);
  g_progressDone += n;
  UpdateProgress();
  PumpMessages();
}

// The step after a flush cycle has been taken on (position is where the
// bytes of the cycle ended): fails on output beyond the entry, runs the end
// test at the entry's last byte, else starts the next cycle.
void AfterCycle() {
  OutputWindowState& w = g_outputWindow;
  if (w.remaining == 0) {
    if (w.position > w.flushLimit) LeaveAbortPoint(kResultDamaged);
    if (w.endCheck) InputEndTest();
  }
  w.position = 0;
  w.flushLimit = MinOf(w.remaining, kWindowSize);
  w.remaining -= w.flushLimit;
}

}  // namespace

void WindowBegin(int32_t uncompressedSize, bool endCheck) {
  OutputWindowState& w = g_outputWindow;
  w.position = 0;
  w.flushLimit = MinOf(uncompressedSize, kWindowSize);
  // A negative size leaves remaining 0 and a negative limit: the first byte
  // is then output beyond the entry.
  w.remaining = uncompressedSize - w.flushLimit;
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

void CopyStored(int32_t compressedSize, int32_t uncompressedSize) {
  if (compressedSize != uncompressedSize) LeaveAbortPoint(kResultDamaged);
  int32_t n = uncompressedSize;
  while (n > 0) {
    const int32_t k = MinOf(n, kStoredPiece);
    if (!ArchiveRead(g_windowBuffer, k)) LeaveAbortPoint(kResultDamaged);
    Flush(k);
    n -= k;
  }
  LeaveAbortPoint(kResultDone);
}
