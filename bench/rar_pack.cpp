// A RAR archive of a directory tree for the benchmark, made with the tests'
// RAR writer (no RAR archiver is at hand). Every directory becomes a
// directory entry (version 20, header flags 0xE0, attribute 0x10), every file
// an entry of its own (not solid):
//   sfx-bench-rarpack store   <folder> <archive>   method '0'
//   sfx-bench-rarpack rar20   <folder> <archive>   RAR 2.0 compression
// The RAR 2.0 form sends one table set of fixed-length codes per entry (9-bit
// main symbols) and a greedy match search over a hash chain; it compresses
// worse than a real archiver, so figures on it describe these archives.
// Names are relative to <folder>, with backslashes, in sorted order.
// The corpus is the benchmark's (bench/run.sh).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/formats/rar/rar_writer.h"

namespace fs = std::filesystem;
using rartest::Bytes;

namespace {

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Greedy LZ77 over one entry: at each position the longest match among the
// last kChain candidates with the same three-byte hash, taken when it is at
// least kMinLength long (4 beyond distance 0x2000, 5 beyond 0x40000, where
// the format codes lengths one and two higher).
Bytes Compress(const Bytes& data) {
  constexpr int kHashBits = 16;
  constexpr int kChain = 12;
  constexpr uint32_t kMaxDistance = (1u << 20) - 1;
  constexpr size_t kMaxLength = 258;
  rartest::Rar20Encoder enc;
  enc.Tables();
  const size_t n = data.size();
  std::vector<int64_t> head(size_t{1} << kHashBits, -1);
  std::vector<int64_t> prev(n, -1);
  auto hash = [&](size_t i) {
    uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= n) return;
    uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int64_t>(i);
  };
  size_t i = 0;
  while (i < n) {
    size_t bestLen = 0;
    uint32_t bestDist = 0;
    if (i + 2 < n) {
      int64_t cand = head[hash(i)];
      for (int c = 0; c < kChain && cand >= 0; ++c, cand = prev[static_cast<size_t>(cand)]) {
        uint32_t dist = static_cast<uint32_t>(i - static_cast<size_t>(cand));
        if (dist > kMaxDistance) break;
        size_t limit = std::min(kMaxLength, n - i);
        size_t len = 0;
        while (len < limit && data[static_cast<size_t>(cand) + len] == data[i + len]) ++len;
        size_t need = 3 + (dist >= 0x2000) + (dist >= 0x40000);
        if (len >= need && len > bestLen) {
          bestLen = len;
          bestDist = dist;
        }
      }
    }
    if (bestLen) {
      enc.Match(static_cast<uint32_t>(bestLen), bestDist);
      for (size_t k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      enc.Literal(data[i]);
      insert(i);
      ++i;
    }
  }
  return enc.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (strcmp(argv[1], "store") != 0 && strcmp(argv[1], "rar20") != 0)) {
    fprintf(stderr, "usage: %s store|rar20 <folder> <archive>\n", argv[0]);
    return 2;
  }
  const bool compress = strcmp(argv[1], "rar20") == 0;
  const fs::path root = argv[2];
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());

  std::ofstream out(argv[3], std::ios::binary);
  auto put = [&](const Bytes& b) {
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  };
  put(rartest::ArchiveStart());
  for (const fs::path& p : paths) {
    std::string name = fs::relative(p, root).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    rartest::FileFields fields;
    if (fs::is_directory(p)) {
      fields.name = name;
      fields.method = '0';
      fields.flags = 0xE0;
      fields.attributes = 0x10;
    } else {
      Bytes data = ReadAll(p);
      fields = compress ? rartest::Encoded(name, Compress(data), data)
                        : rartest::Stored(name, data);
    }
    fields.flags |= 0x8000;  // data follows the header, as real archivers mark it
    put(rartest::FileBlock(fields));
  }
  return out ? 0 : 1;
}
