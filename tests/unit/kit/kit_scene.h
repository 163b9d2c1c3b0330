// A small stage for kit tests: an entry's compressed bytes in a file read
// through the archive input, an output file behind WriteOutput, and a run of
// decoder code under an armed AbortPoint. Plus the MSB-first bit writer for
// building streams field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "shell/shell.h"
#include "tests/support/bit_writer.h"

namespace kittest {

using Bytes = std::vector<unsigned char>;

// Returned by Run when the code under test came back normally.
constexpr int kReturned = 1000;

class Scene {
 public:
  // Fresh scripted scene; `input` becomes the archive file (read from 0),
  // an empty output file is opened, the AbortPoint's callers are armed.
  explicit Scene(const Bytes& input = {});
  ~Scene();

  // Runs body under a freshly armed AbortPoint; returns the code that
  // arrived there, or kReturned.
  template <typename Body>
  int Run(Body body) {
    volatile int code = ArmAbortPoint();
    if (code == 0) {
      body();
      code = kReturned;
    }
    return code;
  }

  // Closes the output file and returns what was written to it.
  Bytes Output();

 private:
  std::string outputPath_;
  bool closed_ = false;
};

// Bits most significant first, packed into bytes.
using BitWriter = fixtures::MsbBitWriter;

// Deterministic pseudo-random numbers for the randomised comparisons.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint32_t state_;
};

// The canonical code of every symbol (its first bit highest), assigned the
// textbook way: by length, then by symbol number.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int32_t>& lengths) {
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    for (size_t t = 0; t < lengths.size(); ++t) {
      if (lengths[t] == len) codes[t] = code++;
    }
    code <<= 1;
  }
  return codes;
}

// A random complete prefix code over `symbols` symbols with about n codes of
// at most 16 bits: split random codes (half of the time the longest, for
// deep trees) starting from one code of length 0, then scatter the lengths.
std::vector<int32_t> RandomCompleteLengths(Random& random, int n, int symbols);

}  // namespace kittest
