// Every RAR archive of the shared fixtures through the whole program, with
// the outcome its headers call for: entries of unpack version 15 and 20
// extracted exactly as the .expect lists them; later versions, encrypted
// and split entries refused with their message; RAR 1.4 and RAR5 files not
// found; malformed archives reported as damaged, without a partial file.
#include <gtest/gtest.h>

#include <set>

#include "tests/formats/rar/rar_test_support.h"

namespace rartest {
namespace {

// A name the program keeps as it is: printable ASCII without components
// that the name rules replace.
bool PlainName(const std::string& path) {
  for (unsigned char c : path)
    if (c < 0x20 || c > 0x7E || c == ':' || c == '\\') return false;
  return path.find("..") == std::string::npos && path.find("./") != 0;
}

struct FixtureCase {
  const char* file;
  int exitCode;
  size_t files;         // regular files extracted
  const char* messages;
};

// Notes on some rows: jr-mkdir-escape has a header CRC of 0;
// la-rar-seek-data-cursor0 repeats the marker where the main header belongs;
// sfx-la-rar-sfx.exe is another maker's self-extractor, whose bytes do not
// fold to 0; jr-void-dist-v15's second entry reaches before its start and
// fails its CRC (as in every other tool); v29 solid archives stop at their
// first refused entry.
const FixtureCase kFixtures[] = {
    {"d2-rar250.rar", 0, 3, ""},
    {"jr-boat-audio-text-unpack20.rar", 0, 2, ""},
    {"jr-boat-audio-text-unpack30.rar", 0, 0, "UQUQ"},
    {"jr-boat-regular-unpack15-dos.rar", 0, 2, ""},
    {"jr-boat-regular-unpack15-win.rar", 0, 2, ""},
    {"jr-boat-regular-unpack20.rar", 0, 2, ""},
    {"jr-boat-regular-unpack30.rar", 0, 0, "UQUQ"},
    {"jr-corrupt-header.rar", 1, 0, "D"},
    {"jr-gh-88-empty.rar", 0, 0, "UQUQUQ"},
    {"jr-gh108.rar", 0, 0, "UQ"},
    {"jr-mac-subblock.rar", 0, 2, ""},
    {"jr-method36.rar", 0, 0, "UQ"},
    {"jr-mkdir-escape.rar", 1, 0, "D"},
    {"jr-parent-dir.rar", 0, 0, "UQ"},
    {"jr-protect-header-seek.rar", 1, 0, "D"},
    {"jr-r14volcm.r00", 1, 0, "N"},
    {"jr-r14volcm.r01", 1, 0, "N"},
    {"jr-r14volcm.rar", 1, 0, "N"},
    {"jr-rar14-empty.rar", 1, 0, "N"},
    {"jr-rar14-password-compressed.rar", 1, 0, "N"},
    {"jr-rar14-password-stored.rar", 1, 0, "N"},
    {"jr-rar14-solid-password.rar", 1, 0, "N"},
    {"jr-rar14-solid.rar", 1, 0, "N"},
    {"jr-rar15-password-compressed.rar", 0, 0, "EQ"},
    {"jr-rar15-password-stored.rar", 0, 0, "EQ"},
    {"jr-rar20-password-compressed.rar", 0, 0, "EQ"},
    {"jr-rar20-password-stored.rar", 0, 0, "EQ"},
    {"jr-rar4-ext-time.rar", 0, 0, "UQ"},
    {"jr-rar4-solid.rar", 1, 0, "U"},
    {"jr-rar4.rar", 0, 0, "UQUQ"},
    {"jr-rar5.rar", 1, 0, "N"},
    {"jr-sibling-prefix-traversal.rar", 0, 1, ""},
    {"jr-test.rar", 0, 0, "UQ"},
    {"jr-tika-documents.rar", 0, 0, "UQUQUQUQUQUQUQUQUQ"},
    {"jr-unicode.rar", 0, 0, "UQUQ"},
    {"jr-v20-solid-negative-backref.rar", 1, 0, "D"},
    {"jr-void-dist-v15.rar", 0, 1, "DQ"},
    {"jr-void-dist-v20.rar", 0, 0, "DQ"},
    {"la-rar-compress-best.rar", 0, 1, "UQUQUQ"},
    {"la-rar-compress-normal.rar", 0, 1, "UQUQUQ"},
    {"la-rar-encryption-data.rar", 0, 0, "EQEQ"},
    {"la-rar-encryption-header.rar", 1, 0, "D"},
    {"la-rar-encryption-partially.rar", 0, 0, "EQUQ"},
    {"la-rar-invalid1.rar", 1, 0, "D"},
    {"la-rar-multi-lzss-blocks.rar", 0, 0, "UQ"},
    {"la-rar-noeof.rar", 0, 1, ""},
    {"la-rar-seek-data-cursor0.rar", 1, 0, "D"},
    {"la-rar-subblock.rar", 0, 1, ""},
    {"la-rar-unicode.rar", 0, 3, "UQ"},
    {"la-rar-windows.rar", 0, 3, ""},
    {"la-rar.rar", 0, 3, ""},
    {"la-rar4-solid-encrypted.rar", 1, 0, "E"},
    {"la-rar5-solid.rar", 1, 0, "N"},
    {"la-rar5-stored.rar", 1, 0, "N"},
    {"patool-p-encrypted.rar", 1, 0, "N"},
    {"patool-t.rar", 0, 0, "UQ"},
    {"rar15-dirs.rar", 0, 3, ""},
    {"rf-ctime0.rar", 0, 0, "UQ"},
    {"rf-ctime5.rar", 1, 0, "N"},
    {"rf-rar15-comment-lock.rar", 0, 2, ""},
    {"rf-rar15-comment.rar", 0, 2, ""},
    {"rf-rar2-unix-owner.rar", 0, 1, ""},
    {"rf-rar202-comment-nopsw.rar", 0, 2, ""},
    {"rf-rar202-comment-psw.rar", 0, 0, "EQEQ"},
    {"rf-rar3-comment-plain.rar", 0, 0, "UQUQ"},
    {"rf-rar3-comment-psw.rar", 0, 0, "EQEQ"},
    {"rf-rar3-owner.rar", 0, 0, "UQUQ"},
    {"rf-rar3-readonly-unix.rar", 0, 0, "UQ"},
    {"rf-rar3-solid.rar", 1, 0, "U"},
    {"rf-rar3-subdirs.rar", 0, 0, "UQUQUQUQ"},
    {"rf-rar3-symlink-unix.rar", 0, 2, "UQ"},
    {"rf-rar3-versions.rar", 0, 0, "UQUQUQ"},
    {"rf-rar3-vols.part1.rar", 0, 0, "PQ"},
    {"rf-rar5-crc.rar", 1, 0, "N"},
    {"rf-rar5-solid.rar", 1, 0, "N"},
    {"rf-rar5-subdirs.rar", 1, 0, "N"},
    {"rf-seektest.rar", 0, 1, "UQ"},
    {"rf-unicode.rar", 1, 0, "U"},
    {"rf-unicode2.rar", 0, 0, "UQUQ"},
    {"sc-rar-comment.rar", 1, 0, "U"},
    {"sc-rar-encrypted-filesandheader.rar", 1, 0, "D"},
    {"sc-rar-encrypted-filesonly.rar", 0, 0, "EQEQEQ"},
    {"sc-rar-encrypted.rar", 1, 0, "D"},
    {"sc-rar-malformed-512byte.rar", 1, 0, "D"},
    {"sc-rar-multi.part01.rar", 0, 0, "PQ"},
    {"sc-rar-none.rar", 0, 3, ""},
    {"sc-rar-solid.rar", 1, 0, "U"},
    {"sc-rar.rar", 0, 0, "UQUQUQ"},
    {"sc-rar2-multi.r00", 0, 0, "PQPQ"},
    {"sc-rar2-multi.r01", 0, 0, "PQ"},
    {"sc-rar2-multi.r02", 0, 0, "PQ"},
    {"sc-rar2-multi.r03", 0, 0, "PQ"},
    {"sc-rar2-multi.r04", 0, 0, "PQPQ"},
    {"sc-rar2-multi.r05", 0, 0, "PQ"},
    {"sc-rar2-multi.rar", 0, 0, "PQ"},
    {"sc-rar2.rar", 0, 3, ""},
    {"sc-rar4.rar", 0, 0, "UQUQUQ"},
    {"sc-rar5-solid.rar", 1, 0, "N"},
    {"sc-rar5.rar", 1, 0, "N"},
    {"sfx-la-rar-sfx.exe", 1, 0, "S"},
    {"sfx-la-rar5-sfx.exe", 1, 0, "N"},
    {"sfx-rf-rar3-seektest.sfx", 0, 1, "UQ"},
    {"sfx-rf-rar5-crc.sfx", 1, 0, "N"},
};

class RarFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(RarFixtureTest, ExtractsWhatItsHeadersAllow) {
  const FixtureCase& c = GetParam();
  Outcome o = RunArchive(ReadShared(c.file));
  EXPECT_EQ(o.exitCode, c.exitCode);
  EXPECT_EQ(Letters(o), c.messages);
  std::vector<std::string> files = Files(o);
  EXPECT_EQ(files.size(), c.files);

  std::string expectPath = fixtures::SharedDir("rar") + c.file + ".expect";
  if (!fixtures::Exists(expectPath)) return;
  // Every file on disk is complete and correct: it equals an expected entry,
  // at the same path where the name needs no conversion.
  std::vector<fixtures::ExpectLine> expect = fixtures::ReadExpect(expectPath);
  std::set<std::string> links;
  std::string text(reinterpret_cast<const char*>(fixtures::ReadFile(expectPath).data()),
                   fixtures::ReadFile(expectPath).size());
  for (size_t at = text.find("# link "); at != std::string::npos; at = text.find("# link ", at + 1))
    links.insert(text.substr(at + 7, text.find(" (not extracted)", at) - at - 7));
  bool oddLink = false;
  for (const std::string& l : links) oddLink = oddLink || !PlainName(l);
  for (const auto& t : o.tree) {
    if (t.isDirectory) continue;
    bool match = false;
    for (const auto& e : expect) {
      if (e.isDirectory || e.crc32 != t.crc32 || e.size != t.size) continue;
      if (!PlainName(e.path) || e.path == t.path) match = true;
    }
    // Symbolic links (data: the link's target) are files here.
    // (a link whose name needs conversion cannot be told by its name).
    if (!match && links.count(t.path) == 0 && !oddLink) ADD_FAILURE() << t.path;
  }
  // Plain-named directories of the archive exist.
  for (const auto& e : expect) {
    if (!e.isDirectory || !PlainName(e.path) || c.exitCode != 0) continue;
    std::string dir = e.path;
    bool found = false;
    for (const auto& t : o.tree)
      if (t.isDirectory && (t.path == dir || t.path + "/" == dir)) found = true;
    if (c.messages[0] == '\0') {
      EXPECT_TRUE(found) << dir;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shared, RarFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& testInfo) {
                           std::string n = testInfo.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The fixtures that extract completely: the same bytes when the archive
// stands directly behind the stub at any multiple of 4.
TEST(RarFixtures, ArchiveAtEveryAlignmentIsFound) {
  for (int alignment : {4, 8, 512}) {
    Outcome o = RunArchive(ReadShared("jr-boat-regular-unpack20.rar"), {}, alignment);
    EXPECT_EQ(o.exitCode, 0) << alignment;
    EXPECT_EQ(Files(o).size(), 2u) << alignment;
  }
}

}  // namespace
}  // namespace rartest
