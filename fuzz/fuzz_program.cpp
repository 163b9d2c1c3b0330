// The whole program on the scripted front end: the input is the archive
// appended to a clean stub. Checks, besides the sanitizers, that the run
// ends (libFuzzer's timeout), that nothing is created outside the target
// folder and that a full disk stops the output.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::Init();
  std::vector<unsigned char> archive(data, data + size);
  int alignment = 4;
  if (kFormat == Format::Lha) {
    harness::FixLhaChecksums(archive);
    alignment = 512;
  } else if (kFormat == Format::Arj) {
    harness::FixArjChecksums(archive);
  } else if (kFormat == Format::Rar) {
    harness::FixRarChecksums(archive);
  }
  harness::RunWholeProgram(archive, alignment);
  return 0;
}
