/*
 * Thin adapters over the shared fixtures that reduce the Outcome of a run to values a test can
 * compare in one line: boxes to a string of letters, the output tree to paths, an extracted file
 * to its bytes.
 */
#include "tests/formats/rar/rar_test_support.h"

#include <map>

namespace rartest {

Outcome RunArchive(const Bytes& archive, const std::vector<int>& answers, int alignment) {
  return fixtures::RunArchive(archive, "setup-rar.exe", answers, alignment);
}

Outcome RunFile(const Bytes& file, const std::vector<int>& answers) {
  return fixtures::RunFile(file, answers);
}

std::string Letters(const Outcome& o) {
  // Keyed by the whole text, so a box that differs in a single character becomes '?'.
  const std::map<std::string, char> letters = {{kDamaged, 'D'},  {kStubDamaged, 'S'},
                                               {kNotFound, 'N'}, {kEncrypted, 'E'},
                                               {kSplit, 'P'},    {kUnsupported, 'U'},
                                               {kStopAll, 'Q'},  {kLowSpace, 'F'}};
  std::string out;
  for (const std::string& b : o.boxes) {
    auto it = letters.find(b);
    // X: the closing count of entries not extracted.
    const bool count = messages::IsNotExtracted(b);
    // One letter per box in the order of o.boxes: damage, the stop question and the closing count
    // give "DQX".
    out += it != letters.end() ? it->second : count ? 'X' : '?';
  }
  return out;
}

Bytes ReadOut(const Outcome& o, const std::string& relPath) {
  // A missing file and an empty one both give no bytes; HasFile tells them apart.
  if (!fixtures::Exists(o.outDir + relPath)) return {};
  return fixtures::ReadFile(o.outDir + relPath);
}

bool HasFile(const Outcome& o, const std::string& relPath) {
  for (const auto& e : o.tree)
    if (!e.isDirectory && e.path == relPath) return true;
  return false;
}

// Keeps the order of o.tree, which matters to tests that compare the whole vector.
std::vector<std::string> Files(const Outcome& o) {
  std::vector<std::string> out;
  for (const auto& e : o.tree)
    if (!e.isDirectory) out.push_back(e.path);
  return out;
}

Bytes ReadShared(const std::string& name) {
  return fixtures::ReadFile(fixtures::SharedDir("rar") + name);
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace rartest
