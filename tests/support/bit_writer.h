// The bit writer of the tests' hand-built compressed streams, in both bit
// orders: most significant bit first (LHA, ARJ, RAR and the kit's MSB-first
// input) and least significant bit first (the ZIP methods). The last byte is
// always padded with zero bits.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

enum class BitOrder { MsbFirst, LsbFirst };

template <BitOrder kOrder>
class BitWriter {
 public:
  // The low n bits of value: from the highest down when MSB first, from the
  // lowest up when LSB first.
  void Put(uint32_t value, int n) {
    if (kOrder == BitOrder::MsbFirst) {
      for (int i = n - 1; i >= 0; --i) PutBit((value >> i) & 1u);
    } else {
      for (int i = 0; i < n; ++i) PutBit((value >> i) & 1u);
    }
  }
  void PutBit(uint32_t bit) {
    const int at = static_cast<int>(used_ % 8);
    if (at == 0) bytes_.push_back(0);
    if (bit) {
      bytes_.back() |=
          static_cast<unsigned char>(kOrder == BitOrder::MsbFirst ? 0x80u >> at : 1u << at);
    }
    ++used_;
  }
  // A Huffman code of the given length, its first bit first, in either order
  // (Deflate sends codes most significant bit first inside its LSB-first
  // stream).
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1u);
  }
  // A bit string such as "1101", first bit first; spaces are ignored.
  void PutString(const char* bits) {
    for (; *bits; ++bits) {
      if (*bits != ' ') PutBit(*bits == '1');
    }
  }
  // Whole bytes, eight bits each in the writer's order.
  void PutBytes(const std::vector<unsigned char>& bytes) {
    for (unsigned char b : bytes) Put(b, 8);
  }
  void AlignToByte() { used_ = (used_ + 7) / 8 * 8; }

  int64_t BitCount() const { return used_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // The bytes written so far; later bits start on a fresh byte.
  std::vector<unsigned char> Finish() {
    AlignToByte();
    return bytes_;
  }

 private:
  std::vector<unsigned char> bytes_;
  int64_t used_ = 0;
};

using MsbBitWriter = BitWriter<BitOrder::MsbFirst>;
using LsbBitWriter = BitWriter<BitOrder::LsbFirst>;

}  // namespace fixtures
