// sfx-pack: makes a self-extracting file.
//   sfx-pack [--format lha|arj|zip|rar] <stub.exe> <archive> <output>
// Stub, zero padding to the alignment the format needs, the archive; ZIP
// offsets are moved by the bytes put in front. Before writing it lists what
// the stub would refuse (unsupported methods, encrypted or split entries) as
// warnings; those do not stop it. Exit 0 written, 1 refused, 2 usage.
#include <cstdio>
#include <string>

#include "tools/stubfile.h"
#include "tools/toolio.h"

int main(int argc, char** argv) {
  int arg = 1;
  bool formatGiven = false;
  sfxtool::Format format = sfxtool::Format::Lha;
  if (argc >= 3 && std::string(argv[1]) == "--format") {
    if (!sfxtool::ParseFormat(argv[2], &format)) argc = 0;
    formatGiven = true;
    arg = 3;
  }
  if (argc - arg != 3) {
    std::fprintf(stderr, "usage: sfx-pack [--format lha|arj|zip|rar] <stub.exe> <archive> <output>\n");
    return 2;
  }
  const char* stubPath = argv[arg];
  const char* archivePath = argv[arg + 1];
  const char* outPath = argv[arg + 2];
  sfxtool::Bytes stub, archive, out;
  if (!toolio::ReadAll(stubPath, &stub)) {
    std::fprintf(stderr, "sfx-pack: cannot read %s\n", stubPath);
    return 1;
  }
  if (!toolio::ReadAll(archivePath, &archive)) {
    std::fprintf(stderr, "sfx-pack: cannot read %s\n", archivePath);
    return 1;
  }
  if (!formatGiven && !sfxtool::DetectFormat(archive, &format)) {
    std::fprintf(stderr, "sfx-pack: %s: not an LHA, ARJ, ZIP or RAR archive (give --format)\n",
                 archivePath);
    return 1;
  }
  if (sfxtool::Fold(stub.data(), stub.size()) != 0)
    std::fprintf(stderr, "sfx-pack: warning: %s is not sealed; it will report itself damaged\n",
                 stubPath);
  const sfxtool::ArchiveReport report = sfxtool::InspectArchive(archive, format);
  if (!report.recognised)
    std::fprintf(stderr, "sfx-pack: warning: %s does not start like a %s archive\n", archivePath,
                 sfxtool::FormatName(format));
  for (const std::string& w : report.warnings)
    std::fprintf(stderr, "sfx-pack: warning: %s\n", w.c_str());
  if (!report.error.empty()) {
    std::fprintf(stderr, "sfx-pack: %s: %s\n", archivePath, report.error.c_str());
    return 1;
  }
  std::string error;
  if (!sfxtool::PackSfx(stub, archive, format, &out, &error)) {
    std::fprintf(stderr, "sfx-pack: %s\n", error.c_str());
    return 1;
  }
  if (!toolio::WriteAll(outPath, out)) {
    std::fprintf(stderr, "sfx-pack: cannot write %s\n", outPath);
    return 1;
  }
  return 0;
}
