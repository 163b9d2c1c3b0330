// Whole-archive test helpers; compiled into every test executable with its
// variant, so that it can reset the shell's run state.
#include "tests/support/fixtures.h"

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "shell/shell.h"
#include "tests/support/little_endian.h"
#include "tests/support/script.h"

namespace fixtures {

std::string SharedDir(const std::string& format) {
  return std::string(SFX_SHARED_FIXTURES) + "/" + format + "/";
}

std::string OwnDir() { return std::string(SFX_OWN_FIXTURES) + "/"; }

void WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// True for a file or a directory alike. stat follows symbolic links, so a link whose target is
// gone counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Scans left to right and consumes each escape whole, so an escaped backslash followed by x41
// yields a backslash and the literal text x41, not a second escape. A backslash that starts
// neither form, or a \x with fewer than two characters after it, is copied unchanged.
static std::string DecodeEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (s[i + 1] == '\\') {
        out += '\\';
        i++;
        continue;
      }
      if (s[i + 1] == 'x' && i + 3 < s.size()) {
        out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
        // With the loop's own increment this skips the four characters of \xNN.
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::vector<ExpectLine> ReadExpect(const std::string& path) {
  std::vector<ExpectLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(' ');
    // Only the first two spaces separate fields, so a path may itself contain spaces. If the first
    // search fails, a + 1 wraps to 0 and this search fails too; the next check then drops the
    // line.
    size_t b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    ExpectLine e;
    e.crc32 = static_cast<uint32_t>(std::stoul(line.substr(0, a), nullptr, 16));
    e.size = std::stoll(line.substr(a + 1, b - a - 1));
    e.path = DecodeEscapes(line.substr(b + 1));
    // Tested on the decoded path; the trailing slash stays in it.
    e.isDirectory = !e.path.empty() && e.path.back() == '/';
    lines.push_back(e);
  }
  return lines;
}

std::vector<std::vector<std::pair<std::string, std::string>>> ReadManifest(
    const std::string& path) {
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> header;
  auto split = [](const std::string& l) {
    std::vector<std::string> cols;
    std::stringstream ss(l);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    return cols;
  };
  if (!std::getline(in, line)) return rows;
  header = split(line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cols = split(line);
    std::vector<std::pair<std::string, std::string>> row;
    for (size_t i = 0; i < header.size(); i++) {
      // Keeps the header's column order. A row shorter than the header gets empty strings for the
      // rest, and columns beyond the header are dropped.
      row.emplace_back(header[i], i < cols.size() ? cols[i] : std::string());
    }
    rows.push_back(row);
  }
  return rows;
}

std::string MakeSfx(const std::vector<unsigned char>& archive, const std::string& name,
                    int stubSize, int alignment) {
  // Stub bytes from 0x80..0xFF only: no ASCII marker of any format can occur
  // in them. The last byte is 0, as in the real stubs.
  std::vector<unsigned char> file(static_cast<size_t>(stubSize));
  // The fixed seed gives the same stub bytes for a given size on every run.
  uint32_t x = 0x12345678u;
  for (auto& b : file) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(0x80 | (x >> 24));
  }
  if (!file.empty()) file.back() = 0;
  if (alignment > 1) {
    while (file.size() % static_cast<size_t>(alignment) != 0) file.push_back(0);
  }
  // The compensating word at offset 64 makes the fold of the stub 0.
  const size_t word = 64;
  // The fold is the XOR of the file's little-endian 32-bit words. The word is zeroed first, so the
  // loop yields the fold of everything else; storing that value cancels it. This relies on offset
  // 64 being a multiple of 4, so that the bytes line up. Padding is included, and a stub under 68
  // bytes stays uncompensated.
  if (file.size() >= word + 4) {
    for (int i = 0; i < 4; i++) file[word + i] = 0;
    uint32_t fold = 0;
    for (size_t i = 0; i < file.size(); i++)
      fold ^= static_cast<uint32_t>(file[i]) << (8 * (i % 4));
    PutLe(&file[word], fold, 4);
  }
  // Appended after the fold is computed, so the archive's bytes do not enter it.
  file.insert(file.end(), archive.begin(), archive.end());
  std::string path = script::TempDir() + name;
  WriteFile(path, file);
  return path;
}

int RunProgramOn(const std::string& sfxPath, const std::string& targetHostDir) {
  // These globals outlive a run, and one test may run the program several times in the same
  // process.
  g_failFlag = 0;
  g_cancelFlag = 0;
  g_abortArmed = 0;
  g_setupCandidate = nullptr;
  script::SetOwnFile(sfxPath);
  script::ScriptTarget({{script::TargetStep::Type, targetHostDir}});
  return RunProgram();
}

// Expects a scene already reset, with sfxPath written. Answers are queued before the run that
// consumes them, and the tree is listed once it has ended.
static Outcome RunAt(const std::string& sfxPath, const std::vector<int>& answers) {
  Outcome o;
  o.outDir = script::TempDir() + "out/";
  for (int a : answers) script::QueueAnswer(a);
  o.exitCode = RunProgramOn(sfxPath, o.outDir);
  o.boxes = script::BoxTexts();
  o.tree = ListTree(o.outDir);
  return o;
}

Outcome RunArchive(const std::vector<unsigned char>& archive, const std::string& sfxName,
                   const std::vector<int>& answers, int alignment, script::System system) {
  script::Reset();
  script::UseSystem(system);
  // MakeSfx writes into the scene's temporary directory, so it must come after the reset. With an
  // alignment that divides 4096, such as 4 or 512, no padding is added and the archive starts at
  // offset 4096.
  return RunAt(MakeSfx(archive, sfxName, 4096, alignment), answers);
}

Outcome RunFile(const std::vector<unsigned char>& sfx, const std::vector<int>& answers,
                script::System system) {
  script::Reset();
  script::UseSystem(system);
  std::string path = script::TempDir() + "given.exe";
  // Written byte for byte: no fold is compensated here, so a deliberately altered stub reaches the
  // program as given.
  WriteFile(path, sfx);
  return RunAt(path, answers);
}

}  // namespace fixtures
