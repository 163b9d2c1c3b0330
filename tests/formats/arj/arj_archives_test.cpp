// Real archives through the whole program: the shared fixtures (made by
// other ARJ writers) and the archives tests/fixtures/arj/make_fixtures.sh made
// here with Debian's arj. Each one is packed behind a stub, extracted on the
// scripted front end and compared with its .expect file, or shows the
// messages its refusal calls for. Every question is answered No, so a failed
// entry lets the run go on, which then ends with exit code 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "tests/formats/arj/arj_test_support.h"

using namespace arjtest;

namespace {

struct ArchiveCase {
  const char* file;
  bool shared;                     // shared fixtures folder, else our own
  bool hasExpect;                  // compare with <file>.expect
  std::vector<std::string> boxes;  // expected message texts in order
  int exitCode;
  std::vector<std::string> files;  // without .expect: the files expected
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.file; }

std::vector<std::string> Times(int n, std::vector<std::string> pattern) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

const std::vector<std::string> kSplitFailed = {kSplit, kStopAll};
const std::vector<std::string> kEncryptedFailed = {kEncrypted, kStopAll};

std::vector<ArchiveCase> Cases() {
  return {
      // Shared fixtures that extract completely.
      {"arj-m1.arj", true, true, {}, 0, {}},
      {"cc-bla-unix.arj", true, true, {}, 0, {}},
      {"cc-bla.arj", true, true, {}, 0, {}},
      {"d2-arj020b.arj", true, true, {}, 0, {}},
      {"own-m0.arj", true, true, {}, 0, {}},
      {"own-m1-dirs.arj", true, true, {}, 0, {}},
      {"own-m1-dos-compat.arj", true, true, {}, 0, {}},
      // Its .expect lists text.txt only; one.txt is the same one-byte file
      // as in own-m1.arj.
      {"own-m1-owner-ext.arj",
       true,
       false,
       {},
       0,
       {"8cdc1683 1 one.txt", "d8ccd0de 73607 text.txt"}},
      {"own-m1-textmode.arj", true, true, {kEighthBit, kEighthBit}, 0, {}},
      {"own-m1.arj", true, true, {}, 0, {}},
      {"own-m2-archive-comment.arj", true, true, {}, 0, {}},
      {"own-m2.arj", true, true, {}, 0, {}},
      {"own-m3-jm.arj", true, true, {}, 0, {}},
      {"own-m3.arj", true, true, {}, 0, {}},
      {"own-m4-textmode.arj", true, true, {kEighthBit, kEighthBit}, 0, {}},
      {"own-m4.arj", true, true, {}, 0, {}},
      {"patool-t.arj", true, true, {}, 0, {}},
      {"sc-method1-largefile.arj", true, true, {}, 0, {}},
      {"sc-method1.arj", true, true, {}, 0, {}},
      {"sc-method2.arj", true, true, {}, 0, {}},
      {"sc-method3.arj", true, true, {}, 0, {}},
      {"sc-method4-largefile.arj", true, true, {}, 0, {}},
      {"sc-method4.arj", true, true, {}, 0, {}},
      {"sc-store-largefile.arj", true, true, {}, 0, {}},
      {"sc-store.arj", true, true, {}, 0, {}},
      // A name of 2,000+ bytes: no file system takes it; the file cannot be
      // created (no message of its own) and the question follows.
      {"cc-long-name.arj", true, false, {messages::kCannotCreate, kStopAll}, 0, {}},
      // Garbled entries.
      {"own-m0-garbled-pw-secret.arj", true, false, Times(2, kEncryptedFailed), 0, {}},
      {"own-m1-garbled-pw-secret.arj", true, false, Times(2, kEncryptedFailed), 0, {}},
      {"patool-p-garbled.arj", true, false, kEncryptedFailed, 0, {}},
      {"sc-encrypted.arj", true, false, Times(3, kEncryptedFailed), 0, {}},
      // Volumes of multi-volume sets, each on its own: split entries are
      // refused, whole ones extracted.
      {"own-m1-volumes.arj", true, false, kSplitFailed, 0, {}},
      {"own-m1-volumes.a01", true, false, kSplitFailed, 0, {"d8ccd0de 73607 text.txt"}},
      {"sc-store-split.arj", true, false, kSplitFailed, 0, {}},
      {"sc-store-split.a01", true, false, kSplitFailed, 0, {}},
      {"sc-store-split.a02", true, false, Times(2, kSplitFailed), 0, {}},
      {"sc-store-split.a03", true, false, kSplitFailed, 0, {}},
      {"sc-store-split.a04", true, false, Times(2, kSplitFailed), 0, {}},
      {"sc-store-split.a05", true, false, kSplitFailed, 0, {}},

      // Made here (tests/fixtures/arj): each method on a text and a binary
      // input of more than 500 KB.
      {"m0.arj", false, true, {}, 0, {}},
      {"m1.arj", false, true, {}, 0, {}},
      {"m2.arj", false, true, {}, 0, {}},
      {"m3.arj", false, true, {}, 0, {}},
      {"m4.arj", false, true, {}, 0, {}},
      {"tree.arj", false, true, {}, 0, {}},
      {"tree-dos.arj", false, true, {}, 0, {}},
      {"comments.arj", false, true, {}, 0, {}},
      // arj stores the one-byte file as binary even with -t1: one notice.
      {"text-unix.arj", false, true, {kEighthBit}, 0, {}},
      {"text-dos.arj", false, true, {}, 0, {}},
      {"ext-owner.arj", false, true, {}, 0, {}},
      {"garbled-pw-test.arj", false, false, Times(2, kEncryptedFailed), 0, {}},
      {"vol.arj", false, false, kSplitFailed, 0, {"83dcefb7 1 one.txt"}},
      {"vol.a01", false, false, Times(2, kSplitFailed), 0, {}},
      {"vol.a02", false, false, kSplitFailed, 0, {}},
  };
}

class ArjArchive : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(ArjArchive, ExtractsAsExpected) {
  const ArchiveCase& c = GetParam();
  Bytes archive = c.shared ? ReadShared(c.file) : ReadOwn(c.file);
  ASSERT_FALSE(archive.empty());
  Outcome o = RunArchive(archive);
  // Each failed entry ends in the stop question, answered No; the run then
  // closes with the count of entries not extracted and exit code 3.
  std::vector<std::string> boxes = c.boxes;
  const int failed = static_cast<int>(std::count(boxes.begin(), boxes.end(), kStopAll));
  if (failed > 0) boxes.push_back(messages::NotExtracted(failed));
  EXPECT_EQ(o.boxes, boxes);
  EXPECT_EQ(o.exitCode, failed > 0 ? 3 : c.exitCode);
  if (c.hasExpect) {
    std::string dir = c.shared ? fixtures::SharedDir("arj") : fixtures::OwnDir() + "arj/";
    EXPECT_EQ(CompareWithExpect(o.tree, dir + c.file + ".expect"), "");
  } else {
    EXPECT_EQ(FileLines(o.tree), c.files);
  }
}

INSTANTIATE_TEST_SUITE_P(All, ArjArchive, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ArchiveCase>& testInfo) {
                           std::string n = testInfo.param.file;
                           for (char& ch : n) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return std::string(testInfo.param.shared ? "shared_" : "own_") + n;
                         });

// Last-write times are what "arj v" lists, for MS-DOS hosts (DOS time field)
// and UNIX hosts (seconds since 1970 in the same field) alike.
TEST(ArjArchiveTimes, MatchTheListing) {
  for (const char* name : {"tree.arj", "tree-dos.arj", "m4.arj", "text-dos.arj", "comments.arj"}) {
    SCOPED_TRACE(name);
    Outcome o = RunArchive(ReadOwn(name));
    ASSERT_EQ(o.exitCode, 0);
    auto listed = ListedTimes(fixtures::OwnDir() + "arj/" + name + ".list");
    ASSERT_FALSE(listed.empty());
    int files = 0;
    for (const auto& [path, when] : listed) {
      std::string host = o.outDir + path;
      struct stat st;
      ASSERT_EQ(stat(host.c_str(), &st), 0) << path;
      if (S_ISDIR(st.st_mode)) continue;  // directories get no time
      ++files;
      // MS-DOS times count in 2-second steps.
      EXPECT_EQ(FileTime(host), when - when % 2) << path;
    }
    EXPECT_GT(files, 0);
  }
}

TEST(ArjArchiveTimes, UnixHostTimeFromSharedArchive) {
  // cc-bla-unix.arj: "arj v" lists 08-10-06 21:50:52 for both entries.
  Outcome o = RunArchive(ReadShared("cc-bla-unix.arj"));
  ASSERT_EQ(o.exitCode, 0);
  EXPECT_EQ(FileTime(o.outDir + "test1.xml"), 1223329852);
  EXPECT_EQ(FileTime(o.outDir + "test2.xml"), 1223329852);
}

// Read-only comes from the DOS attribute bits of an MS-DOS host and from the
// missing owner write permission of a UNIX host; other files stay writable.
TEST(ArjArchiveAttributes, ReadOnlyAsListed) {
  for (const char* name : {"tree.arj", "tree-dos.arj"}) {
    SCOPED_TRACE(name);
    Outcome o = RunArchive(ReadOwn(name));
    ASSERT_EQ(o.exitCode, 0);
    EXPECT_TRUE(IsReadOnly(o.outDir + "tree/docs/readonly.txt"));
    EXPECT_FALSE(IsReadOnly(o.outDir + "tree/docs/manual.txt"));
    EXPECT_FALSE(IsReadOnly(o.outDir + "tree/readme.txt"));
  }
}

// The SFX made by arj itself (a Linux stub in front of the archive): behind
// our stub its bytes do not fold to zero; cut out at the archive's offset it
// extracts.
TEST(ArjForeignSfx, RefusedWholeExtractedCarved) {
  Bytes exe = ReadShared("own-sfx-m1.exe");
  Outcome whole = RunArchive(exe);
  EXPECT_EQ(whole.boxes, std::vector<std::string>{kStubDamaged});
  EXPECT_EQ(whole.exitCode, 4);
  EXPECT_TRUE(whole.tree.empty());

  Bytes carved(exe.begin() + 42568, exe.end());
  Outcome o = RunArchive(carved);
  EXPECT_EQ(o.boxes, std::vector<std::string>{});
  EXPECT_EQ(CompareWithExpect(o.tree, fixtures::SharedDir("arj") + "own-sfx-m1.exe.expect"), "");
}

// A malformed archive full of header ids with sizes that do not check out:
// none of them is a main header (size in range and matching CRC), so no
// archive is found and nothing is extracted.
TEST(ArjMalformed, ZeroSizedHeaders) {
  Outcome o = RunArchive(ReadShared("cc-zero-sized-headers-fail.arj"));
  EXPECT_EQ(o.boxes, std::vector<std::string>{kNotFound});
  EXPECT_EQ(o.exitCode, 4);
  EXPECT_TRUE(o.tree.empty());
}

}  // namespace
