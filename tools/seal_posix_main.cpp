// sfx-seal-posix: the post-link step of the Linux stubs.
//   sfx-seal-posix --format lha|arj|zip|rar <linked> <sealed>
// An ELF program has no spare word that a later step may change without
// touching code, so the compensating word is appended instead: the program,
// zero bytes to a multiple of 4, the word that makes the whole file fold to
// 0, then zero bytes to whole 512-byte blocks ending in a 0 byte. The loader
// ignores bytes behind the program's segments, and the scan folds them like
// any other byte in front of the archive. Refuses (exit 1, no output) a stub
// longer than 64 KiB or one in which its own scan would find an archive.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tools/stubfile.h"
#include "tools/toolio.h"

int main(int argc, char** argv) {
  sfxtool::Format format;
  if (argc != 5 || std::string(argv[1]) != "--format" || !sfxtool::ParseFormat(argv[2], &format)) {
    std::fprintf(stderr, "usage: sfx-seal-posix --format lha|arj|zip|rar <linked> <sealed>\n");
    return 2;
  }
  sfxtool::Bytes stub;
  if (!toolio::ReadAll(argv[3], &stub)) {
    std::fprintf(stderr, "sfx-seal-posix: cannot read %s\n", argv[3]);
    return 1;
  }
  while (stub.size() % 4 != 0) stub.push_back(0);
  // At an offset that is a multiple of 4 the word's bytes take lanes 0 to 3
  // in order, so the fold of what stands before it is the word itself.
  const uint32_t word = sfxtool::Fold(stub.data(), stub.size());
  for (int i = 0; i < 4; ++i) stub.push_back(static_cast<unsigned char>(word >> (8 * i)));
  while (stub.size() % sfxtool::kStubAlignment != 0) stub.push_back(0);
  if (stub.back() != 0) stub.insert(stub.end(), sfxtool::kStubAlignment, 0);
  if (stub.size() > sfxtool::kMaxStubSize) {
    std::fprintf(stderr, "sfx-seal-posix: %s: stub is %zu bytes, more than 64 KiB\n", argv[3],
                 stub.size());
    std::remove(argv[4]);
    return 1;
  }
  const std::vector<sfxtool::Finding> candidates = sfxtool::FindMarkerCandidates(stub, format);
  if (!candidates.empty()) {
    std::fprintf(stderr, "sfx-seal-posix: %s: the stub holds what its own scan would accept: %s at offset %zu\n",
                 argv[3], candidates[0].what.c_str(), candidates[0].offset);
    std::remove(argv[4]);  // sealing in place: an unsealed stub must not stay behind
    return 1;
  }
  if (!toolio::WriteAll(argv[4], stub)) {
    std::fprintf(stderr, "sfx-seal-posix: cannot write %s\n", argv[4]);
    return 1;
  }
  chmod(argv[4], 0755);
  return 0;
}
