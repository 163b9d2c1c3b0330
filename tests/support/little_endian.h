// The little-endian writer of the tests' and fuzzers' hand-built headers and
// records, the byte order of every field the four formats store: the low n
// bytes of v, lowest first, appended to a byte string or written in place.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

inline void PutLe(std::vector<unsigned char>& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutLe(unsigned char* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace fixtures
