// A whole run of one program variant on the scripted front end, for
// instruction counts under callgrind: the stub's logic with its symbols,
// without the terminal. Takes a self-extracting file made by sfx-pack (any
// stub of the variant: only the archive behind it and the fold matter),
// extracts it into a fresh folder below TMPDIR and exits with the run's exit
// code (0: every entry extracted). With SFX_PROBE_LIST set it lists the
// extracted tree and the message boxes shown.
//   sfx-probe-<fmt> <self-extracting file>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fixtures.h"
#include "tests/support/script.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <self-extracting file>\n", argv[0]);
    return 2;
  }
  char* own = realpath(argv[1], nullptr);  // a fresh scene changes the directory
  if (own == nullptr) return 2;
  script::Reset();
  const std::string out = script::TempDir() + "out";
  const int code = fixtures::RunProgramOn(own, out);
  if (getenv("SFX_PROBE_LIST")) {
    for (const auto& e : fixtures::ListTree(out)) {
      printf("%08x %lld %s\n", e.crc32, static_cast<long long>(e.size), e.path.c_str());
    }
    for (const auto& b : script::BoxTexts()) printf("box: %s\n", b.c_str());
  }
  script::Reset();  // removes the extracted tree
  free(own);
  return code;
}
