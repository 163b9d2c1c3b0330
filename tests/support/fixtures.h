// Helpers for tests that run whole archives: read fixtures and their .expect
// files, make self-extracting files, run the program on the scripted front
// end, and compare the extracted tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/script.h"

#include "tests/support/tree.h"

namespace fixtures {

// ../shared/fixtures/<format>/ (archives by real archivers), with "/".
std::string SharedDir(const std::string& format);
// tests/fixtures/ of this project.
std::string OwnDir();

void WriteFile(const std::string& path, const std::vector<unsigned char>& data);
bool Exists(const std::string& path);

// One line of a .expect file: "<crc32> <size> <path>"; directories end in "/".
struct ExpectLine {
  uint32_t crc32;
  int64_t size;
  std::string path;  // as written (with \xNN and \\ escapes decoded)
  bool isDirectory;
};
std::vector<ExpectLine> ReadExpect(const std::string& path);

// MANIFEST.tsv rows as column-name -> value maps.
std::vector<std::vector<std::pair<std::string, std::string>>> ReadManifest(const std::string& path);

// A self-extracting file for the tests: a stub of `stubSize` arbitrary bytes
// whose fold is compensated to 0 (the compensating word at offset 64), zero
// padding up to `alignment`, then the archive. Returns the path written
// (inside the scene's temporary directory).
std::string MakeSfx(const std::vector<unsigned char>& archive, const std::string& name,
                    int stubSize = 4096, int alignment = 512);

// Runs the whole program on the scripted front end: own file = sfxPath,
// target dialog types targetHostDir and accepts. Message-box answers must be
// queued before (script::QueueAnswer). Returns the exit code (FailFlag).
// Resets the shell's run state first.
int RunProgramOn(const std::string& sfxPath, const std::string& targetHostDir);

// What a whole-program run left: exit code, the texts of the message boxes in
// order, and the extracted tree below outDir (host path, trailing "/").
struct Outcome {
  int exitCode = -1;
  std::vector<std::string> boxes;
  std::vector<TreeEntry> tree;
  std::string outDir;
};

// Starts a fresh scene, packs `archive` behind a 4096-byte test stub padded
// to `alignment` (file name `sfxName`), queues `answers` and runs the
// program into <scene>/out as the given system's stubs run.
Outcome RunArchive(const std::vector<unsigned char>& archive, const std::string& sfxName,
                   const std::vector<int>& answers, int alignment,
                   script::System system = script::System::Windows9x);
// The same for a self-extracting file given whole (no stub added).
Outcome RunFile(const std::vector<unsigned char>& sfx, const std::vector<int>& answers,
                script::System system = script::System::Windows9x);

}  // namespace fixtures
