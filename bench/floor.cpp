// The memcpy floor of the benchmark: reads every regular file below a folder
// into memory (untimed), then copies all those bytes into one buffer that has
// been written once before (so page faults do not count), several times, and
// prints the median time in seconds of one full copy.
//   floor <folder> <runs>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static void Collect(const std::string& dir, std::vector<std::vector<char>>& out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  for (const std::string& n : names) {
    const std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Collect(p, out);
    } else if (S_ISREG(st.st_mode)) {
      std::vector<char> data(static_cast<size_t>(st.st_size));
      if (FILE* f = fopen(p.c_str(), "rb")) {
        if (!data.empty() && fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
        fclose(f);
      }
      out.push_back(std::move(data));
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor <folder> <runs>\n");
    return 2;
  }
  std::vector<std::vector<char>> files;
  Collect(argv[1], files);
  size_t total = 0;
  for (const auto& f : files) total += f.size();
  std::vector<char> dst(total, 1);
  std::vector<double> times;
  const int runs = std::max(1, atoi(argv[2]));
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    size_t at = 0;
    for (const auto& f : files) {
      memcpy(dst.data() + at, f.data(), f.size());
      at += f.size();
    }
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  // Keeps the copies from being optimised away.
  unsigned sum = 0;
  for (size_t i = 0; i < total; i += 4096) sum += static_cast<unsigned char>(dst[i]);
  printf("%.6f %zu %u\n", times[times.size() / 2], total, sum);
  return 0;
}
