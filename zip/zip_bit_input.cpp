// LSB-first bit input of sfx-zip and its end test (see zip_bit_input.h).
// Owns g_zipBits. The buffer keeps stale bytes of the previous entry; only a
// look-ahead past the end of the data can see them, and it never counts.
#include "zip/zip_bit_input.h"

#include "kit/kit.h"
#include "shell/shell.h"

ZipBitInput g_zipBits;

const uint32_t kZipBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                  0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                  0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

void ZipBitInputBegin(int64_t compressedSize) {
  g_zipBits.bitPosition = 0;
  g_zipBits.bitCount = 0;
  g_zipBits.remaining = compressedSize;
  g_zipBits.inputEndResult = kResultDamaged;
}


// Reads k bytes of the entry into buffer[at...]; an archive read failure
// leaves with ResultDamaged (ArchiveRead does so while AbortArmed; outside an
// entry, as in unit tests, the failure is turned into the same code here).
static void ReadInput(int32_t at, int32_t k) {
  if (k <= 0) return;
  SFX_CHECK(ArchiveRead(g_zipBits.buffer + at, k));
  g_zipBits.remaining -= k;
}

void ZipRefill() {
  // The unread bits (fewer than 16 here, since a peek asks for at most 16)
  // lie in the last one or two valid bytes; move them to the front.
  const int32_t unread = g_zipBits.bitCount - g_zipBits.bitPosition;
  const int32_t kept = unread <= 0 ? 0 : (unread <= 8 ? 1 : 2);
  if (kept > 0) {
    std::memmove(g_zipBits.buffer, g_zipBits.buffer + (g_zipBits.bitCount >> 3) - kept,
                 static_cast<size_t>(kept));
  }
  const int32_t k = static_cast<int32_t>(MinOf64(kZipInputBufferSize - kept, g_zipBits.remaining));
  ReadInput(kept, k);
  // With nothing kept the position is a multiple of 8, so this gives 0.
  g_zipBits.bitPosition &= 7;
  g_zipBits.bitCount = 8 * (kept + MaxOf(k, 0));
}

uint32_t ZipGetBitsRefill(int n) {
  const int32_t old = g_zipBits.bitPosition;
  const int32_t unread = g_zipBits.bitCount - old;  // 0 to 15
  uint32_t held = 0;
  int heldBytes = 0;
  if (unread > 8) {
    held = ReadLe16(g_zipBits.buffer + (old >> 3));
    heldBytes = 2;
  } else if (unread > 0) {
    held = g_zipBits.buffer[old >> 3];
    heldBytes = 1;
  }
  if (g_zipBits.remaining <= 0) LeaveAbortPoint(g_zipBits.inputEndResult);
  const int32_t k = static_cast<int32_t>(MinOf64(kZipInputBufferSize, g_zipBits.remaining));
  ReadInput(0, k);
  g_zipBits.bitPosition = n - unread;
  g_zipBits.bitCount = 8 * k;
  if (g_zipBits.bitPosition > g_zipBits.bitCount) LeaveAbortPoint(g_zipBits.inputEndResult);
  const uint32_t word = (ZipWordAt(0) << (8 * heldBytes)) | held;
  return (word >> (old & 7)) & kZipBitMask[n];
}

// The window's end test at an entry's last byte: accepted only when fewer
// than 9 bits of compressed data are left unread.
void InputEndTest() {
  g_zipBits.inputEndResult = kResultDone;
  ZipGetBits(9);
  LeaveDamaged();
}
