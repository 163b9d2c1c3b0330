// The tests' tree walker and file reading, without the program logic.
#include "tests/support/tree.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace fixtures {

// A file that cannot be opened gives an empty vector, just like an empty file, so ListTree lists
// both with size 0 and CRC 0.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
}

// Table-driven form of the reflected CRC-32, one byte per step; the table is filled on the first
// call. With n = 0 the start value is merely inverted, giving 0, and data is not touched.
uint32_t Crc32(const unsigned char* data, size_t n) {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      table[i] = c;
    }
    built = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::vector<TreeEntry> ListTree(const std::string& root) {
  std::vector<TreeEntry> entries;
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    // rel is empty or ends in "/", so root "out" and rel "a/" give "out/a/".
    std::string dir = root + (root.empty() || root.back() == '/' ? "" : "/") + rel;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    // Closed before the recursion, so only one directory handle is open at a time however deep the
    // tree is. Sorting makes the result independent of readdir's order.
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string relPath = rel + n;
      std::string full = dir + (dir.back() == '/' ? "" : "/") + n;
      struct stat st;
      // lstat does not follow links: a link to a directory takes the file branch and is never
      // descended into, so link cycles cannot recurse.
      if (lstat(full.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // A directory precedes its contents, and sorting is by bare name: "a/" and "a/b" come
        // before "a.txt", unlike in a plain sort of full paths.
        entries.push_back(TreeEntry{relPath + "/", 0, 0, true});
        walk(relPath + "/");
      } else {
        std::vector<unsigned char> data = ReadFile(full);
        entries.push_back(TreeEntry{relPath, Crc32(data.data(), data.size()),
                                    static_cast<int64_t>(data.size()), false});
      }
    }
  };
  walk("");
  return entries;
}

}  // namespace fixtures
