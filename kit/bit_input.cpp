// MSB-first bit input of one entry's compressed data (sfx-lha, sfx-arj,
// sfx-rar; sfx-zip reads least significant bit first with its own input).
// Reads the archive through ArchiveRead in pieces of up to kInputPiece
// (32 KiB) and never beyond the entry's compressed size. Past the end, a
// look-ahead pads with zero bits, a skip over padded bits leaves with
// kResultDamaged and a read leaves with the settable exhaustion result.
//
// Bits are taken from the pieces whole bytes at a time, first byte high, so
// the bit stream is exactly the bytes in order: up to seven bytes with one
// load while eight remain in the piece, then two at a time, and a piece of
// odd length (only the last can be one) hands its final byte over alone. The
// 64-bit buffer takes up to 63 bits ahead from the piece already read, which
// changes nothing anyone can see: the archive is still read only when a
// request finds too few bits with the piece used up.
#include "kit/kit.h"

BitInputState g_bitInput;

namespace {

constexpr int32_t kPieceSize = static_cast<int32_t>(sizeof(g_bitInput.input));
static_assert(kPieceSize == kInputPiece, "the input is read in whole archive-input pieces");
static_assert(kPieceSize % 2 == 0, "only the last piece may have an odd length");

// Moves bytes from the current piece into the bit buffer while they fit, and
// reads the next piece when the buffer still holds fewer than n bits. Returns
// false when the data is used up with fewer than n bits fetched.
bool Fetch(int n) {
  BitInputState& in = g_bitInput;
  for (;;) {
    // Common case: eight bytes of the piece at hand. Take as many whole bytes
    // as fit into 63 bits with one load, no loop.
    if (in.fill - in.index >= 8) {
      const uint64_t next = LoadBe64(in.input + in.index);
      const int take = (63 - in.count) >> 3;  // 0..7 bytes; count is below n <= 16 here
      in.buffer = (in.buffer << (8 * take)) | (next >> (64 - 8 * take));
      in.index += take;
      in.count += 8 * take;
      if (in.count >= n) return true;
    }
    while (in.count <= 47 && in.fill - in.index >= 2) {
      in.buffer = (in.buffer << 16) | (static_cast<uint32_t>(in.input[in.index]) << 8) |
                  in.input[in.index + 1];
      in.index += 2;
      in.count += 16;
    }
    if (in.count <= 55 && in.fill - in.index == 1) {
      in.buffer = (in.buffer << 8) | in.input[in.index];
      in.index += 1;
      in.count += 8;
    }
    if (in.count >= n) return true;
    // Fewer than n bits and (as count < n <= 16) the piece is used up.
    if (in.remaining == 0) return false;
    const int32_t k = static_cast<int32_t>(MinOf64(kPieceSize, in.remaining));
    // Inside an entry a failed read leaves as damaged by itself; the check
    // keeps the buffer's contents from counting should it ever return.
    SFX_CHECK(ArchiveRead(in.input, k));
    in.remaining -= k;
    in.fill = k;
    in.index = 0;
  }
}

}  // namespace

void BitInputBegin(int64_t compressedSize) {
  g_bitInput.count = 0;
  g_bitInput.fill = 0;
  g_bitInput.index = 0;
  // A negative size cannot come from a valid header; it reads as no data.
  g_bitInput.remaining = MaxOf64(compressedSize, 0);
  g_bitInput.exhaustionResult = kResultDamaged;
}

void SetBitInputExhaustionResult(int code) { g_bitInput.exhaustionResult = code; }

int64_t BitInputBytesLeft() {
  const BitInputState& in = g_bitInput;
  return in.count / 8 + (in.fill - in.index) + in.remaining;
}

uint32_t PeekBitsRefill(int n) {
  BitInputState& in = g_bitInput;
  if (Fetch(n)) return static_cast<uint32_t>(in.buffer >> (in.count - n)) & ((1u << n) - 1u);
  // Used up: the fetched bits followed by zeros.
  return static_cast<uint32_t>(in.buffer << (n - in.count)) & ((1u << n) - 1u);
}

uint32_t GetBitsRefill(int n) {
  BitInputState& in = g_bitInput;
  if (!Fetch(n)) LeaveAbortPoint(in.exhaustionResult);
  in.count -= n;
  return static_cast<uint32_t>(in.buffer >> in.count) & ((1u << n) - 1u);
}


void InputEndTest() {
  SetBitInputExhaustionResult(kResultDone);
  GetBits(9);
  // Nine more bits were there: the data goes on past the entry's end.
  LeaveDamaged();
}
