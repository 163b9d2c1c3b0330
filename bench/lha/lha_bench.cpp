// Extraction speed of sfx-lha against lhasa on one archive, in one run:
// the archive is made a self-extracting file once, then the two extract it
// in turn (ours through the whole program on the scripted front end, lhasa
// as "lhasa xq" in a fresh directory), several rounds each; the medians are
// compared. Output is written to disk by both.
//
//   lha_bench <archive.lzh> [rounds]
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/script.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Shell(const std::string& command) { return system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lha_bench <archive.lzh> [rounds]\n");
    return 2;
  }
  const std::string archivePath = argv[1];
  const int rounds = argc > 2 ? atoi(argv[2]) : 7;
  const std::vector<unsigned char> archive = fixtures::ReadFile(archivePath);
  if (archive.empty()) {
    fprintf(stderr, "cannot read %s\n", archivePath.c_str());
    return 2;
  }

  std::vector<double> ours, peer;
  int64_t bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    // Ours: the whole program, target dialog to exit code.
    script::Reset();
    const std::string sfx = fixtures::MakeSfx(archive, "bench.exe");
    const std::string out = script::TempDir() + "ours/";
    const auto t0 = std::chrono::steady_clock::now();
    const int code = fixtures::RunProgramOn(sfx, out);
    const auto t1 = std::chrono::steady_clock::now();
    if (code != 0 || !script::BoxTexts().empty()) {
      fprintf(stderr, "extraction failed (exit %d)\n", code);
      return 1;
    }
    ours.push_back(Seconds(t0, t1));
    bytes = 0;
    for (const auto& t : fixtures::ListTree(out)) bytes += t.size;

    // The peer on the same archive, into a fresh directory on the same disk.
    const std::string peerDir = script::TempDir() + "peer";
    Shell("mkdir -p '" + peerDir + "'");
    const auto t2 = std::chrono::steady_clock::now();
    const int rc = Shell("cd '" + peerDir + "' && lhasa xq '" + archivePath + "' >/dev/null 2>&1");
    const auto t3 = std::chrono::steady_clock::now();
    if (rc != 0) {
      fprintf(stderr, "lhasa failed\n");
      return 1;
    }
    peer.push_back(Seconds(t2, t3));
    Shell("rm -rf '" + script::TempDir() + "'");
  }

  const double mb = static_cast<double>(bytes) / 1e6;
  const double oursRate = mb / Median(ours);
  const double peerRate = mb / Median(peer);
  printf("archive   %s (%zu bytes, %.1f MB extracted), %d rounds each, medians\n",
         archivePath.c_str(), archive.size(), mb, rounds);
  printf("sfx-lha   %8.1f MB/s\n", oursRate);
  printf("lhasa x   %8.1f MB/s\n", peerRate);
  printf("ratio     %8.2f (sfx-lha / lhasa)\n", oursRate / peerRate);
  return 0;
}
