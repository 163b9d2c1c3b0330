// Whole runs of sfx-zip over real archives: the archives of this project's
// script (tests/fixtures/zip/, Debian zip and 7-Zip), every archive of the
// shared fixture folder, a 5 MB entry made at test time, and archives edited
// in code to reach the walk's edge cases. Each archive is placed behind a
// test stub with its offsets moved, run on the scripted front end, and judged
// by the extracted tree and the messages shown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/formats/zip/zip_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using ziptest::CentralEntry;
using ziptest::ListCentral;
using ziptest::OutDir;
using ziptest::RunArchive;

using messages::kDamaged;
using messages::kDescriptorNotFound;
using messages::kEncrypted;
using messages::kHeaderNotFound;
using messages::kStopAll;
using messages::kStubDamaged;
using messages::kUnsupported;
const std::string& kNotFound = messages::kZipNotFound;

std::string OwnFixture(const std::string& name) { return fixtures::OwnDir() + "zip/" + name; }

// The extracted tree as "crc size path" lines (directories "dir/").
std::vector<std::string> TreeLines() {
  std::vector<std::string> lines;
  for (const auto& e : fixtures::ListTree(OutDir())) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08x %lld ", e.isDirectory ? 0u : e.crc32,
                  static_cast<long long>(e.isDirectory ? 0 : e.size));
    lines.push_back(buf + e.path);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> ExpectLines(const std::string& expectPath,
                                     const std::vector<std::string>& leaveOut = {}) {
  std::vector<std::string> lines;
  for (const auto& e : fixtures::ReadExpect(expectPath)) {
    std::string path = e.path;
    if (std::find(leaveOut.begin(), leaveOut.end(), path) != leaveOut.end()) continue;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08x %lld ", e.crc32, static_cast<long long>(e.size));
    lines.push_back(buf + path);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

class ZipArchives : public ::testing::Test {
 protected:
  void SetUp() override { script::Reset(); }
};

// ---------------------------------------------------------------- own archives

TEST_F(ZipArchives, ArchivesOfDebianZipAnd7Zip) {
  struct Case {
    const char* file;
    std::vector<std::string> boxes;       // message boxes in order
    std::vector<std::string> notWritten;  // .expect paths that must be missing
  };
  const Case cases[] = {
      {"own-stored.zip", {}, {}},
      {"own-deflate1.zip", {}, {}},
      {"own-deflate6.zip", {}, {}},
      {"own-deflate9.zip", {}, {}},
      {"own-descriptor.zip", {}, {}},
      // Stored with descriptors, data holding "PK" 3 4 and "PK" 1 2; the
      // local header also carries the real sizes.
      {"own-descriptor-marker.zip", {}, {}},
      {"own-tree.zip", {messages::kStartSetup}, {}},
      {"own-7z-mx9.zip", {}, {}},
      {"own-encrypted.zip", {kEncrypted, kStopAll}, {"text.txt"}},
      {"own-7z-deflate64.zip", {kUnsupported, kStopAll}, {"text.txt"}},
      {"own-7z-bzip2.zip", {kUnsupported, kStopAll}, {"text.txt"}},
      {"own-7z-lzma.zip", {kUnsupported, kStopAll}, {"text.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    script::Reset();
    const int exitCode = RunArchive(fixtures::ReadFile(OwnFixture(c.file)));
    // No to the stop question lets the run go on; it ends with the count.
    std::vector<std::string> boxes = c.boxes;
    const bool failed = !boxes.empty() && boxes.back() == kStopAll;
    if (failed) boxes.push_back(messages::NotExtracted(1));
    EXPECT_EQ(exitCode, failed ? 3 : 0);
    EXPECT_EQ(script::BoxTexts(), boxes);
    EXPECT_EQ(TreeLines(), ExpectLines(OwnFixture(std::string(c.file) + ".expect"), c.notWritten));
  }
}

TEST_F(ZipArchives, ExtractedFileCarriesTheArchivedTime) {
  // The script dates its inputs 2020-06-15 12:34:56 local time.
  EXPECT_EQ(RunArchive(fixtures::ReadFile(OwnFixture("own-stored.zip"))), 0);
  struct stat st;
  ASSERT_EQ(stat((OutDir() + "text.txt").c_str(), &st), 0);
  struct tm t = {};
  t.tm_year = 2020 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 34;
  t.tm_sec = 56;
  t.tm_isdst = -1;
  EXPECT_EQ(st.st_mtime, mktime(&t));
}

TEST_F(ZipArchives, SetupOfferStartsTheFirstSetupExe) {
  script::QueueAnswer(kAnswerYes);  // "Soll Setup jetzt gestartet werden?"
  EXPECT_EQ(RunArchive(fixtures::ReadFile(OwnFixture("own-tree.zip"))), 0);
  ASSERT_EQ(script::Started().size(), 1u);
  const std::string& started = script::Started()[0].path;
  const std::string tail = "tree\\sub\\deeper\\SETUP.EXE";
  ASSERT_GE(started.size(), tail.size());
  EXPECT_EQ(started.substr(started.size() - tail.size()), tail);
}

TEST_F(ZipArchives, FiveMegabyteEntry) {
  // Made at test time: 5 MB of generated text (long and short matches),
  // deflated by Debian zip.
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip here";
  const std::string dir = script::TempDir() + "big/";
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  std::vector<unsigned char> text;
  uint32_t x = 1;
  const char* words[] = {"lorem ",      "ipsum ", "dolor ", "sit ", "amet\n",   "consectetur ",
                         "adipiscing ", "elit ",  "sed ",   "do ",  "eiusmod ", "tempor "};
  while (text.size() < 5 * 1024 * 1024) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 12];
    text.insert(text.end(), w, w + std::char_traits<char>::length(w));
    if ((x >> 8) % 97 == 0) text.push_back(static_cast<unsigned char>(x >> 24));
  }
  fixtures::WriteFile(dir + "big.txt", text);
  ASSERT_EQ(std::system(("cd '" + dir + "' && zip -q -6 big.zip big.txt").c_str()), 0);
  EXPECT_EQ(RunArchive(fixtures::ReadFile(dir + "big.zip")), 0);
  EXPECT_TRUE(script::BoxTexts().empty());
  const auto tree = fixtures::ListTree(OutDir());
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0].size, static_cast<int64_t>(text.size()));
  EXPECT_EQ(tree[0].crc32, fixtures::Crc32(text.data(), text.size()));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- shared fixtures

// What the program extracts: not encrypted, method 0 to 6 or 8. (ZIP64
// entries, all ones in the 32-bit size fields, are not matched by the sweep's
// 32-bit listing; Zip64FixturesExtractWhole checks them whole.)
bool Supported(const CentralEntry& e) {
  return (e.flags & 1) == 0 && (e.method <= 6 || e.method == 8);
}

struct SweepResult {
  int exitCode;
  std::vector<std::string> boxes;
  std::vector<std::string> missing;  // supported .expect files not extracted right
};

// Runs one shared fixture and compares every file of its .expect whose
// central entry the program supports (not encrypted, method 0 to 6 or 8) with
// the tree: same CRC-32 and size under some extracted name (names go through
// the MS-DOS conversion and cleaning, so only the contents are compared).
SweepResult Sweep(const std::string& file) {
  script::Reset();
  const std::string path = fixtures::SharedDir("zip") + file;
  const std::vector<unsigned char> archive = fixtures::ReadFile(path);
  SweepResult r;
  r.exitCode = RunArchive(archive);
  r.boxes = script::BoxTexts();
  if (!fixtures::Exists(path + ".expect")) return r;
  std::multimap<std::pair<uint32_t, int64_t>, std::string> extracted;
  for (const auto& t : fixtures::ListTree(OutDir())) {
    if (!t.isDirectory) extracted.insert({{t.crc32, t.size}, t.path});
  }
  const auto central = ListCentral(archive);
  for (const auto& e : fixtures::ReadExpect(path + ".expect")) {
    if (e.isDirectory) continue;
    bool supported = false;
    for (const auto& c : central) {
      if (c.crc == e.crc32 && c.uncompressedSize == e.size && Supported(c)) supported = true;
    }
    if (!supported) continue;
    auto it = extracted.find({e.crc32, e.size});
    if (it == extracted.end()) {
      r.missing.push_back(e.path);
    } else {
      extracted.erase(it);
    }
  }
  return r;
}

std::vector<std::string> SharedZipFiles() {
  std::vector<std::string> files;
  for (const auto& m : fixtures::ReadManifest(fixtures::SharedDir("zip") + "MANIFEST.tsv")) {
    for (const auto& kv : m) {
      if (kv.first == "file") files.push_back(kv.second);
    }
  }
  return files;
}

// Shared fixtures whose outcome differs from "every supported entry
// extracted": each with the first message it must show and why.
struct KnownOutcome {
  const char* file;
  std::string firstBox;
  const char* why;
};
const std::string& kOverwrite = messages::kOverwriteHead;
const KnownOutcome kKnownOutcomes[] = {
    {"cc-bytes-after-data.zip", kDamaged, "compressed sizes larger than the Deflate data"},
    {"cc-compress208.zip", kStubDamaged, "4 foreign bytes in front of the archive"},
    {"go-test-prefix.zip", kStubDamaged, "foreign bytes in front of the archive"},
    {"la-compat-4.zip", kStubDamaged, "511 zero bytes in front: unaligned"},
    {"la-padded1.zip", kStubDamaged, "foreign bytes in front of the archive"},
    {"la-padded3.zip", kStubDamaged, "foreign bytes in front of the archive"},
    {"lz-junk-at-start.zip", kStubDamaged, "foreign bytes in front of the archive"},
    {"sfx-infozip-adjusted.elf", kStubDamaged, "another self-extractor's stub in front"},
    {"sfx-infozip-unadjusted.elf", kStubDamaged, "another self-extractor's stub in front"},
    {"cc-compress227.zip", kOverwrite, "two entries of one name: the second is asked about"},
    {"lz-filename_duplicate.zip", kOverwrite, "two entries of one name"},
    {"go-comment-truncated.zip", kDamaged, "two archives in a row: the first directory is used"},
    {"go-dupdir.zip", messages::kCannotMakeDir, "a/b is a file and a directory"},
    {"cc-compress214-unix-symlinks.zip", messages::kCannotMakeDir,
     "UTF-8 names outside code page 1252 become \"_\" as on Windows: a file and a directory meet"},
    {"lz-incons-central-compression-method.zip", kDamaged, "the central method is not the data's"},
};

bool IsCatalogueText(const std::string& t) {
  static const std::vector<std::string> texts = {kDamaged,
                                                 kStubDamaged,
                                                 kNotFound,
                                                 kHeaderNotFound,
                                                 kDescriptorNotFound,
                                                 kEncrypted,
                                                 kUnsupported,
                                                 kStopAll,
                                                 messages::kCannotMakeDir,
                                                 messages::kCannotWrite,
                                                 messages::kStartSetup};
  if (std::find(texts.begin(), texts.end(), t) != texts.end()) return true;
  return t.compare(0, kOverwrite.size(), kOverwrite) == 0;
}

TEST_F(ZipArchives, EverySharedFixture) {
  const auto files = SharedZipFiles();
  ASSERT_GT(files.size(), 100u);
  for (const auto& f : files) {
    SCOPED_TRACE(f);
    const SweepResult r = Sweep(f);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3 || r.exitCode == 4) << r.exitCode;
    for (const auto& b : r.boxes)
      EXPECT_TRUE(IsCatalogueText(b) || messages::IsNotExtracted(b)) << b;
    const KnownOutcome* known = nullptr;
    for (const auto& k : kKnownOutcomes) {
      if (f == k.file) known = &k;
    }
    if (known == nullptr) {
      EXPECT_TRUE(r.missing.empty())
          << r.missing.size() << " entries not extracted, first " << r.missing[0];
    } else {
      ASSERT_FALSE(r.boxes.empty()) << known->why;
      EXPECT_EQ(r.boxes[0].compare(0, known->firstBox.size(), known->firstBox), 0)
          << known->why << ": " << r.boxes[0];
    }
  }
}

}  // namespace

namespace {

// ZIP64 archives of other writers (Go, libarchive, libzip, SharpCompress,
// commons-compress): sizes and offsets in the ZIP64 extra
// field, 8-byte descriptors, ZIP64 end records with escaped counts. Every
// file of the .expect comes out whole, without a message.
TEST_F(ZipArchives, Zip64FixturesExtractWhole) {
  for (const char* file :
       {"go-zip64.zip", "go-zip64-2.zip", "la-zip64a.zip", "la-zip64b.zip", "lz-streamed-zip64.zip",
        "sc-zip64.zip", "cc-compress228.zip", "la-with-invalid-traditional-eocd.zip"}) {
    SCOPED_TRACE(file);
    script::Reset();
    const std::string path = fixtures::SharedDir("zip") + file;
    EXPECT_EQ(RunArchive(fixtures::ReadFile(path)), 0);
    EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{});
    std::multiset<std::pair<uint32_t, int64_t>> extracted, expected;
    for (const auto& t : fixtures::ListTree(OutDir())) {
      if (!t.isDirectory) extracted.insert({t.crc32, t.size});
    }
    for (const auto& e : fixtures::ReadExpect(path + ".expect")) {
      if (!e.isDirectory) expected.insert({e.crc32, e.size});
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(extracted, expected);
  }
}

// Archives with random bytes changed (headers included) end with exit code
// 0 or 1 and only catalogue messages: no crash, no hang. Every question is
// answered No, so a run goes on through every failed entry.
TEST_F(ZipArchives, ChangedBytesEndInACatalogueMessage) {
  const char* files[] = {"own-tree.zip", "own-descriptor-marker.zip", "own-deflate6.zip",
                         "own-descriptor.zip"};
  uint32_t x = 7;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::vector<unsigned char> intact = fixtures::ReadFile(OwnFixture(file));
    for (int k = 0; k < 150; ++k) {
      script::Reset();
      std::vector<unsigned char> a = intact;
      for (int flips = 0; flips < 1 + k % 3; ++flips) {
        x = x * 1103515245u + 12345u;
        // Mostly the header areas: the first and last 200 bytes.
        const size_t n = a.size();
        size_t at = (x >> 8) % 400;
        at = at < 200 ? at % n : n - 1 - (at - 200) % n;
        a[at] = static_cast<unsigned char>(x >> 24);
      }
      const int code = RunArchive(a);
      EXPECT_TRUE(code == 0 || code == 3 || code == 4) << code;
      for (const auto& b : script::BoxTexts())
        EXPECT_TRUE(IsCatalogueText(b) || messages::IsNotExtracted(b)) << b;
    }
  }
}

}  // namespace
