// sfx-seal-posix: the post-link step of the Linux stubs (SealPosixStub).
//   sfx-seal-posix --format lha|arj|zip|rar <linked> <sealed>
// Writes the sealed stub with the executable bits; refuses (exit 1, no
// output) a stub longer than 64 KiB or one that its own archive search does
// not pass over.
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
  std::string error;
  if (!sfxtool::SealPosixStub(&stub, format, &error)) {
    std::fprintf(stderr, "sfx-seal-posix: %s: %s\n", argv[3], error.c_str());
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
