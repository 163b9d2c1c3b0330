// The static-Huffman LZ decoder of LHA lh4 to lh6 and ARJ methods 1 to 3.
#pragma once

#include <cstdint>

struct StaticHuffmanParams {
  int positionSymbols;  // 14 (lh4, lh5) or 17 (lh6, ARJ 1-3)
  int positionWidth;    // 4 or 5
  bool fillSpaces;      // LHA fills the window with 0x20 before the first byte
};
[[noreturn]] void DecodeStaticHuffman(int64_t uncompressedSize, const StaticHuffmanParams& params);
