// The decoding kit: what the decoders of several formats share. MSB-first bit
// input, the output window with its flush and the stored copy, CRC-16/CRC-32,
// the Huffman decode-table builder and the static-Huffman LZ decoder of LHA
// and ARJ. All state is process-wide and fixed in size; nothing allocates.
// Failures leave through the AbortPoint (shell/shell.h).
#pragma once

#include <cstdint>

#include "kit/variant.h"

// ============================================================ checksums

void ChecksumInit();    // builds this variant's table; once per run
void ChecksumReset();   // CRC-16: 0; CRC-32: 0xFFFFFFFF
void ChecksumUpdate(const void* data, int32_t n);
uint32_t ChecksumValue();  // CRC-16: accumulator; CRC-32: inverted accumulator

// CRC-32 of a block on its own (header checks); does not touch the running
// accumulator's meaning for data: it resets and uses it, as the formats do.
uint32_t Crc32Of(const void* data, int32_t n);

// ============================================================ bit input (MSB first)

void BitInputBegin(int32_t compressedSize);
uint32_t PeekBits(int n);  // 0..16 bits; never fails, pads with zeros
void SkipBits(int n);      // leaves with ResultDamaged past the real data
uint32_t GetBits(int n);   // leaves with the exhaustion result past the data
void SetBitInputExhaustionResult(int code);

// ============================================================ output window

// The window buffer (W bytes of this variant); the LHA header reader borrows
// it as its header buffer outside an entry.
extern unsigned char g_windowBuffer[];

void WindowBegin(int32_t uncompressedSize, bool endCheck);
void WindowPutByte(unsigned char c);
void WindowPutBytes(const unsigned char* src, int32_t n);
void WindowCopyMatch(int32_t distance, int32_t length);
// True once the entry's output is complete with the end check off (flush
// limit and remaining both 0); the decoder then leaves with ResultDone.
bool WindowComplete();
[[noreturn]] void CopyStored(int32_t compressedSize, int32_t uncompressedSize);

// ============================================================ decode tables

struct DecodeEntry {
  int16_t op;    // 16: symbol < 256; 15: symbol >= 256; 17..: link (op-16 more bits); 99 invalid
  int16_t bits;  // bits consumed at this level (link: width of the table holding it)
  uint32_t value;  // symbol, base value, or pool index of the sub-table (link)
};
static_assert(sizeof(DecodeEntry) == 8, "DecodeEntry is 8 bytes");

constexpr int kTablePoolSize = 4000;
extern DecodeEntry g_tablePool[kTablePoolSize];
extern int32_t g_tablePoolNext;

// Builds the tables for a canonical prefix code. Returns the pool index of
// the root table; *rootWidth is the requested width in and the used width
// out. Leaves with ResultDamaged on bad lengths or pool overflow.
int32_t BuildDecodeTable(const int32_t* lengths, int n, int s, const uint16_t* base,
                         const uint8_t* extra, int* rootWidth, bool incompleteAllowed,
                         bool msbFirst, bool complemented);
uint32_t ReverseBits(uint32_t value, int count);

// ============================================================ static-Huffman LZ

struct StaticHuffmanParams {
  int positionSymbols;  // 14 (lh4, lh5) or 17 (lh6, ARJ 1-3)
  int positionWidth;    // 4 or 5
  bool fillSpaces;      // LHA fills the window with 0x20 before the first byte
};
[[noreturn]] void DecodeStaticHuffman(int32_t uncompressedSize, const StaticHuffmanParams& params);

// ============================================================ end test

// The window's end test at an entry's last byte: sets the input's exhaustion
// result to ResultDone and requests 9 more bits; if they are there, more than
// 8 bits of compressed data are left over and the entry is damaged. Never
// returns. The MSB-first bit input provides it for sfx-lha, sfx-arj and
// sfx-rar; sfx-zip's own bit input provides it for sfx-zip.
[[noreturn]] void InputEndTest();
