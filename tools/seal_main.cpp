// sfx-seal: the post-link step of every Windows stub.
//   sfx-seal --format lha|arj|zip|rar <linked.exe> <sealed.exe>
// Pads the stub to whole 512-byte blocks ending in a 0 byte, writes "RSFX"
// at 0x1C for RAR, stores the compensating word so the stub folds to 0, and
// refuses (exit 1, no output) a stub that its own archive search, the
// stub's code run on the sealed bytes, does not pass over.
#include <cstdio>
#include <string>

#include "tools/stubfile.h"
#include "tools/toolio.h"

int main(int argc, char** argv) {
  sfxtool::Format format;
  if (argc != 5 || std::string(argv[1]) != "--format" || !sfxtool::ParseFormat(argv[2], &format)) {
    std::fprintf(stderr, "usage: sfx-seal --format lha|arj|zip|rar <linked.exe> <sealed.exe>\n");
    return 2;
  }
  sfxtool::Bytes stub;
  if (!toolio::ReadAll(argv[3], &stub)) {
    std::fprintf(stderr, "sfx-seal: cannot read %s\n", argv[3]);
    return 1;
  }
  std::string error;
  if (!sfxtool::SealStub(&stub, format, &error)) {
    std::fprintf(stderr, "sfx-seal: %s: %s\n", argv[3], error.c_str());
    std::remove(argv[4]);
    return 1;
  }
  if (!toolio::WriteAll(argv[4], stub)) {
    std::fprintf(stderr, "sfx-seal: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
