#include "tests/formats/rar/rar_test_support.h"

#include <map>

namespace rartest {

const char kDamaged[] = "Das Archiv ist besch\xE4" "digt.";
const char kStubDamaged[] = "Der Selbstentpacker ist besch\xE4" "digt!";
const char kNotFound[] = "RAR-Archiv nicht gefunden.";
const char kEncrypted[] = "Die Datei ist verschl\xFCsselt.";
const char kSplit[] = "Die Datei ist teilweise in diesem Archiv";
const char kUnsupported[] = "Version nicht unterst\xFCtzt.";
const char kStopAll[] = "Soll das Entpacken ganz abgebrochen werden?";
const char kLowSpace[] =
    "Auf dem Laufwerk ist nicht genug Platz frei.\nSoll das Archiv trotzdem entpackt werden?";

Outcome RunArchive(const Bytes& archive, const std::vector<int>& answers, int alignment) {
  return fixtures::RunArchive(archive, "setup-rar.exe", answers, alignment);
}

Outcome RunFile(const Bytes& file, const std::vector<int>& answers) { return fixtures::RunFile(file, answers); }

std::string Letters(const Outcome& o) {
  const std::map<std::string, char> letters = {
      {kDamaged, 'D'}, {kStubDamaged, 'S'}, {kNotFound, 'N'},    {kEncrypted, 'E'}, {kSplit, 'P'},
      {kUnsupported, 'U'}, {kStopAll, 'Q'}, {kLowSpace, 'F'}};
  std::string out;
  for (const std::string& b : o.boxes) {
    auto it = letters.find(b);
    out += it == letters.end() ? '?' : it->second;
  }
  return out;
}

Bytes ReadOut(const Outcome& o, const std::string& relPath) {
  if (!fixtures::Exists(o.outDir + relPath)) return {};
  return fixtures::ReadFile(o.outDir + relPath);
}

bool HasFile(const Outcome& o, const std::string& relPath) {
  for (const auto& e : o.tree)
    if (!e.isDirectory && e.path == relPath) return true;
  return false;
}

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
