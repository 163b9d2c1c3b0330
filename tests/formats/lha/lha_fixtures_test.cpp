// Real archives through the whole program: every archive of the shared LHA
// fixtures that has an .expect file, and every archive this project made
// with jLHA and jlha (tests/fixtures/lha), must extract exactly its
// expected files; entries of refused methods give "Version nicht
// unterstützt." and the run goes on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "tests/formats/lha/lha_test_support.h"

using namespace lhatest;

namespace {

const std::string kShared = fixtures::SharedDir("lha");

std::string Column(const std::vector<std::pair<std::string, std::string>>& row,
                   const std::string& name) {
  for (const auto& [k, v] : row) {
    if (k == name) return v;
  }
  return "";
}

// The path a stored name gets below the target: one leading "/" dropped,
// every component cleaned as the program cleans names (ASCII view).
std::string ExpectedLocalPath(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  std::string out;
  std::stringstream ss(path);
  std::string comp;
  bool first = true;
  auto clean = [](std::string c) {
    for (char& ch : c) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (u < 0x20 || std::string("\"*:<>?\\|").find(ch) != std::string::npos) ch = '_';
    }
    while (!c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
    return c.empty() ? std::string("NONAME") : c;
  };
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    comp = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    out += (first ? "" : "/") + clean(comp);
    first = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

bool IsPlainAscii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Entries of methods the program refuses, from the manifest's contents
// column ("methods -lh5-:2,-lh7-:1").
int RefusedEntries(const std::string& contents) {
  static const std::set<std::string> kSupported = {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-",
                                                   "-lzs-", "-lz5-", "-lz4-", "-lhd-"};
  const size_t at = contents.find("methods ");
  if (at == std::string::npos) return 0;
  const size_t end = contents.find(';', at);
  std::stringstream ss(contents.substr(at + 8, end - at - 8));
  std::string item;
  int refused = 0;
  while (std::getline(ss, item, ',')) {
    const size_t colon = item.rfind(':');
    if (kSupported.count(item.substr(0, colon)) == 0) refused += std::stoi(item.substr(colon + 1));
  }
  return refused;
}

int64_t ArchiveOffset(const std::string& contents) {
  const std::string key = "archive at offset ";
  const size_t at = contents.find(key);
  return at == std::string::npos ? 0 : std::stoll(contents.substr(at + key.size()));
}

// Compares the extracted tree with the expected lines; returns the problems.
std::vector<std::string> CompareTree(const RunResult& run,
                                     const std::vector<fixtures::ExpectLine>& expect,
                                     int* missing) {
  std::vector<std::string> problems;
  std::map<std::string, fixtures::TreeEntry> byPath;
  for (const auto& t : run.tree) byPath[t.path] = t;
  std::set<std::string> used;
  *missing = 0;
  std::vector<const fixtures::ExpectLine*> unmatched;
  for (const auto& e : expect) {
    const std::string local = ExpectedLocalPath(e.path);
    if (e.isDirectory) continue;  // directories are checked through their files
    auto it = byPath.find(local);
    if (it != byPath.end() && !it->second.isDirectory) {
      used.insert(local);
      if (it->second.crc32 != e.crc32 || it->second.size != e.size) {
        problems.push_back("content differs: " + e.path);
      }
      continue;
    }
    unmatched.push_back(&e);
  }
  // Names the program spells differently (other code pages): match by content.
  for (const auto* e : unmatched) {
    bool found = false;
    for (const auto& t : run.tree) {
      if (!t.isDirectory && used.count(t.path) == 0 && t.crc32 == e->crc32 && t.size == e->size) {
        if (IsPlainAscii(e->path) && e->path.find('\\') == std::string::npos) {
          problems.push_back("extracted as " + t.path + ", expected " + e->path);
        }
        used.insert(t.path);
        found = true;
        break;
      }
    }
    if (!found) ++*missing;
  }
  for (const auto& t : run.tree) {
    if (!t.isDirectory && used.count(t.path) == 0) problems.push_back("unexpected file " + t.path);
  }
  return problems;
}

// Archives of the shared folder whose outcome differs from the .expect
// file for a reason of the format rules the program follows: the first
// message shown ("" for none), whether a file not in the .expect file may
// appear, and why.
struct KnownOutcome {
  const char* file;
  const std::string firstText;
  bool extraFileAllowed;
  const char* why;
};
using messages::kOverwriteHead;  // a known first text: its start only
const KnownOutcome kKnown[] = {
    {"la-oversize-header.lzh", kDamaged, false,
     "a level-3 header whose total size lies beyond the 64 KiB header buffer"},
    {"la-fuzz-seed.lzh", kOverwriteHead, false,
     "the same names four times over with the same contents: the later ones ask"},
    {"atari-lharc313a-h2-lh5.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"atari-lharc313a-h2-lz5.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"atari-lharc313a-h2-subdir.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"osk-lha201-h2-lh0.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"osk-lha201-h2-lh1.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"osk-lha201-h2-lh5.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"osk-lha201-h2-subdir.lzh", kDamaged, false, "level 2 without a header CRC"},
    {"amiga-lh0-dirs-as-empty-files.lzh", kDamaged, false,
     "a file entry whose name is empty (a directory stored as an lh0 file)"},
    {"os2-lh2-222-easubdir.lzh", kCannotMakeDir, false,
     "a file named like the directory that a later entry needs"},
    {"sfx-amiga-lhasfx12.run", "", true,
     "the archive behind the Amiga stub also holds the stub's usage text"},
};

const KnownOutcome* Known(const std::string& file) {
  for (const auto& k : kKnown) {
    if (file == k.file) return &k;
  }
  return nullptr;
}

}  // namespace

TEST(LhaSharedFixtures, EveryExpectedArchiveExtracts) {
  const auto rows = fixtures::ReadManifest(kShared + "MANIFEST.tsv");
  ASSERT_FALSE(rows.empty());
  int checked = 0;
  for (const auto& row : rows) {
    const std::string file = Column(row, "file");
    if (Column(row, "expect").rfind("yes", 0) != 0) continue;
    if (!fixtures::Exists(kShared + file + ".expect")) continue;
    SCOPED_TRACE(file);
    const std::string contents = Column(row, "contents");
    Bytes archive = fixtures::ReadFile(kShared + file);
    const int64_t offset = ArchiveOffset(contents);
    archive.erase(archive.begin(), archive.begin() + offset);
    const auto expect = fixtures::ReadExpect(kShared + file + ".expect");
    // Each refused entry: OK to its message, No to "stop altogether?".
    const int refused = RefusedEntries(contents);
    std::vector<int> answers;
    for (int i = 0; i < refused; ++i) {
      answers.push_back(kAnswerOk);
      answers.push_back(kAnswerNo);
    }
    const RunResult run = RunArchive(archive, answers);
    ++checked;

    if (const KnownOutcome* known = Known(file)) {
      SCOPED_TRACE(known->why);
      if (known->firstText.empty()) {
        EXPECT_TRUE(run.texts.empty()) << run.texts[0];
      } else {
        ASSERT_FALSE(run.texts.empty());
        if (known->firstText == kOverwriteHead) {
          EXPECT_EQ(run.texts[0].rfind(kOverwriteHead, 0), 0u) << run.texts[0];
        } else {
          EXPECT_EQ(run.texts[0], known->firstText);
        }
      }
      // Whatever was extracted is whole: its content is an expected one.
      for (const auto& t : run.tree) {
        if (t.isDirectory) continue;
        bool whole = false;
        for (const auto& e : expect) whole = whole || (e.crc32 == t.crc32 && e.size == t.size);
        EXPECT_TRUE(whole || known->extraFileAllowed) << t.path;
      }
      continue;
    }

    std::vector<std::string> expectedBoxes;
    for (int i = 0; i < refused; ++i) {
      expectedBoxes.push_back(kUnsupported);
      expectedBoxes.push_back(kStopAll);
    }
    // The run ends saying how many entries it could not extract.
    if (refused > 0) expectedBoxes.push_back(messages::NotExtracted(refused));
    // Two entries of one name: the second asks to overwrite (answered No).
    std::vector<std::string> texts;
    for (const auto& t : run.texts) {
      if (t.rfind(kOverwriteHead, 0) != 0) texts.push_back(t);
    }
    EXPECT_EQ(texts, expectedBoxes);
    EXPECT_EQ(run.exitCode, refused > 0 ? 3 : 0);
    int missing = 0;
    for (const auto& p : CompareTree(run, expect, &missing)) ADD_FAILURE() << p;
    const int duplicates = static_cast<int>(run.texts.size() - texts.size());
    EXPECT_EQ(missing, refused + duplicates);
  }
  EXPECT_GT(checked, 200);
}

TEST(LhaOwnFixtures, EveryArchiveExtractsExactly) {
  const std::string dir = fixtures::OwnDir() + "lha/";
  const auto rows = fixtures::ReadManifest(dir + "MANIFEST.tsv");
  ASSERT_FALSE(rows.empty());
  std::map<std::string, std::vector<std::pair<std::string, fixtures::TreeEntry>>> byFile;
  for (const auto& row : rows) {
    fixtures::TreeEntry t;
    t.path = Column(row, "path");
    t.size = std::stoll(Column(row, "size"));
    t.crc32 = static_cast<uint32_t>(std::stoul(Column(row, "crc32"), nullptr, 16));
    t.isDirectory = Column(row, "method") == "-lhd-";
    byFile[Column(row, "file")].push_back({Column(row, "method"), t});
  }
  std::set<std::string> methodsSeen;
  for (const auto& [file, entries] : byFile) {
    SCOPED_TRACE(file);
    const RunResult run = RunArchive(fixtures::ReadFile(dir + file));
    EXPECT_EQ(run.exitCode, 0);
    // The only question: the offer of an extracted SETUP.EXE (answered No).
    const bool hasSetup = file.rfind("cli-lh5", 0) == 0;
    EXPECT_EQ(run.texts,
              hasSetup ? std::vector<std::string>{kStartSetup} : std::vector<std::string>{});
    std::map<std::string, fixtures::TreeEntry> got;
    for (const auto& t : run.tree) {
      std::string p = t.path;
      if (t.isDirectory && !p.empty() && p.back() != '/') p += '/';
      got[p] = t;
    }
    for (const auto& [method, want] : entries) {
      methodsSeen.insert(method);
      auto it = got.find(want.path);
      ASSERT_NE(it, got.end()) << want.path;
      if (want.isDirectory) continue;
      EXPECT_EQ(it->second.size, want.size) << want.path;
      EXPECT_EQ(it->second.crc32, want.crc32) << want.path;
    }
  }
  // Every method but lz4 comes from an archive of at least 400 KiB output.
  for (const char* m : {"-lh0-", "-lh1-", "-lh4-", "-lh5-", "-lh6-", "-lzs-", "-lz5-"}) {
    EXPECT_EQ(methodsSeen.count(m), 1u) << m;
  }
}
