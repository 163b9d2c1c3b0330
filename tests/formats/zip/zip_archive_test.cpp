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
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/formats/zip/zip_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/script.h"

namespace {

using ziptest::CentralEntry;
using ziptest::ListCentral;
using ziptest::OutDir;
using ziptest::RunArchive;

const std::string kDamaged = "Das Archiv ist besch\xE4" "digt.";
const std::string kStubDamaged = "Der Selbstentpacker ist besch\xE4" "digt!";
const std::string kNotFound = "ZIP-Archiv nicht gefunden.";
const std::string kHeaderNotFound = "File-Header nicht gefunden.";
const std::string kDescriptorNotFound = "Data-Descriptor nicht gefunden.";
const std::string kEncrypted = "Die Datei ist verschl\xFC" "sselt.";
const std::string kUnsupported = "Version nicht unterst\xFC" "tzt.";
const std::string kStopAll = "Soll das Entpacken ganz abgebrochen werden?";

std::string OwnFixture(const std::string& name) {
  return fixtures::OwnDir() + "zip/" + name;
}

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
    std::vector<std::string> boxes;      // message boxes in order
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
      {"own-tree.zip", {"Soll Setup jetzt gestartet werden?"}, {}},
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
    EXPECT_EQ(exitCode, 0);  // No to the stop question clears the failure
    EXPECT_EQ(script::BoxTexts(), c.boxes);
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
  const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet\n", "consectetur ",
                         "adipiscing ", "elit ", "sed ", "do ", "eiusmod ", "tempor "};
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
