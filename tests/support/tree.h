// The extracted tree as the tests compare it, and the file reading it needs.
// Free of the program logic, so that the end-to-end tests of the built stubs
// use it as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

std::vector<unsigned char> ReadFile(const std::string& path);

uint32_t Crc32(const unsigned char* data, size_t n);

// Every regular file below root (relative paths with "/"), with CRC and size;
// directories listed with a trailing "/".
struct TreeEntry {
  std::string path;
  uint32_t crc32;
  int64_t size;
  bool isDirectory;
};
std::vector<TreeEntry> ListTree(const std::string& root);

}  // namespace fixtures
