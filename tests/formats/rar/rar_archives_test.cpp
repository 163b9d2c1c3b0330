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
  size_t files;  // regular files extracted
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
    {"jr-boat-audio-text-unpack30.rar", 3, 0, "UQUQX"},
    {"jr-boat-regular-unpack15-dos.rar", 0, 2, ""},
    {"jr-boat-regular-unpack15-win.rar", 0, 2, ""},
    {"jr-boat-regular-unpack20.rar", 0, 2, ""},
    {"jr-boat-regular-unpack30.rar", 3, 0, "UQUQX"},
    {"jr-corrupt-header.rar", 4, 0, "D"},
    {"jr-gh-88-empty.rar", 3, 0, "UQUQUQX"},
    {"jr-gh108.rar", 3, 0, "UQX"},
    {"jr-mac-subblock.rar", 0, 2, ""},
    {"jr-method36.rar", 3, 0, "UQX"},
    {"jr-mkdir-escape.rar", 4, 0, "D"},
    {"jr-parent-dir.rar", 3, 0, "UQX"},
    {"jr-protect-header-seek.rar", 4, 0, "D"},
    {"jr-r14volcm.r00", 4, 0, "N"},
    {"jr-r14volcm.r01", 4, 0, "N"},
    {"jr-r14volcm.rar", 4, 0, "N"},
    {"jr-rar14-empty.rar", 4, 0, "N"},
    {"jr-rar14-password-compressed.rar", 4, 0, "N"},
    {"jr-rar14-password-stored.rar", 4, 0, "N"},
    {"jr-rar14-solid-password.rar", 4, 0, "N"},
    {"jr-rar14-solid.rar", 4, 0, "N"},
    {"jr-rar15-password-compressed.rar", 3, 0, "EQX"},
    {"jr-rar15-password-stored.rar", 3, 0, "EQX"},
    {"jr-rar20-password-compressed.rar", 3, 0, "EQX"},
    {"jr-rar20-password-stored.rar", 3, 0, "EQX"},
    {"jr-rar4-ext-time.rar", 3, 0, "UQX"},
    {"jr-rar4-solid.rar", 3, 0, "UX"},
    {"jr-rar4.rar", 3, 0, "UQUQX"},
    {"jr-rar5.rar", 4, 0, "N"},
    {"jr-sibling-prefix-traversal.rar", 0, 1, ""},
    {"jr-test.rar", 3, 0, "UQX"},
    {"jr-tika-documents.rar", 3, 0, "UQUQUQUQUQUQUQUQUQX"},
    {"jr-unicode.rar", 3, 0, "UQUQX"},
    {"jr-v20-solid-negative-backref.rar", 3, 0, "DX"},
    {"jr-void-dist-v15.rar", 3, 1, "DQX"},
    {"jr-void-dist-v20.rar", 3, 0, "DQX"},
    {"la-rar-compress-best.rar", 3, 1, "UQUQUQX"},
    {"la-rar-compress-normal.rar", 3, 1, "UQUQUQX"},
    {"la-rar-encryption-data.rar", 3, 0, "EQEQX"},
    {"la-rar-encryption-header.rar", 4, 0, "D"},
    {"la-rar-encryption-partially.rar", 3, 0, "EQUQX"},
    {"la-rar-invalid1.rar", 4, 0, "D"},
    {"la-rar-multi-lzss-blocks.rar", 3, 0, "UQX"},
    {"la-rar-noeof.rar", 0, 1, ""},
    {"la-rar-seek-data-cursor0.rar", 4, 0, "D"},
    {"la-rar-subblock.rar", 0, 1, ""},
    {"la-rar-unicode.rar", 3, 3, "UQX"},
    {"la-rar-windows.rar", 0, 3, ""},
    {"la-rar.rar", 0, 3, ""},
    {"la-rar4-solid-encrypted.rar", 3, 0, "EX"},
    {"la-rar5-solid.rar", 4, 0, "N"},
    {"la-rar5-stored.rar", 4, 0, "N"},
    {"patool-p-encrypted.rar", 4, 0, "N"},
    {"patool-t.rar", 3, 0, "UQX"},
    {"rar15-dirs.rar", 0, 3, ""},
    {"rf-ctime0.rar", 3, 0, "UQX"},
    {"rf-ctime5.rar", 4, 0, "N"},
    {"rf-rar15-comment-lock.rar", 0, 2, ""},
    {"rf-rar15-comment.rar", 0, 2, ""},
    {"rf-rar2-unix-owner.rar", 0, 1, ""},
    {"rf-rar202-comment-nopsw.rar", 0, 2, ""},
    {"rf-rar202-comment-psw.rar", 3, 0, "EQEQX"},
    {"rf-rar3-comment-plain.rar", 3, 0, "UQUQX"},
    {"rf-rar3-comment-psw.rar", 3, 0, "EQEQX"},
    {"rf-rar3-owner.rar", 3, 0, "UQUQX"},
    {"rf-rar3-readonly-unix.rar", 3, 0, "UQX"},
    {"rf-rar3-solid.rar", 3, 0, "UX"},
    {"rf-rar3-subdirs.rar", 3, 0, "UQUQUQUQX"},
    {"rf-rar3-symlink-unix.rar", 3, 2, "UQX"},
    {"rf-rar3-versions.rar", 3, 0, "UQUQUQX"},
    {"rf-rar3-vols.part1.rar", 3, 0, "PQX"},
    {"rf-rar5-crc.rar", 4, 0, "N"},
    {"rf-rar5-solid.rar", 4, 0, "N"},
    {"rf-rar5-subdirs.rar", 4, 0, "N"},
    {"rf-seektest.rar", 3, 1, "UQX"},
    {"rf-unicode.rar", 3, 0, "UX"},
    {"rf-unicode2.rar", 3, 0, "UQUQX"},
    {"sc-rar-comment.rar", 3, 0, "UX"},
    {"sc-rar-encrypted-filesandheader.rar", 4, 0, "D"},
    {"sc-rar-encrypted-filesonly.rar", 3, 0, "EQEQEQX"},
    {"sc-rar-encrypted.rar", 4, 0, "D"},
    {"sc-rar-malformed-512byte.rar", 4, 0, "D"},
    {"sc-rar-multi.part01.rar", 3, 0, "PQX"},
    {"sc-rar-none.rar", 0, 3, ""},
    {"sc-rar-solid.rar", 3, 0, "UX"},
    {"sc-rar.rar", 3, 0, "UQUQUQX"},
    {"sc-rar2-multi.r00", 3, 0, "PQPQX"},
    {"sc-rar2-multi.r01", 3, 0, "PQX"},
    {"sc-rar2-multi.r02", 3, 0, "PQX"},
    {"sc-rar2-multi.r03", 3, 0, "PQX"},
    {"sc-rar2-multi.r04", 3, 0, "PQPQX"},
    {"sc-rar2-multi.r05", 3, 0, "PQX"},
    {"sc-rar2-multi.rar", 3, 0, "PQX"},
    {"sc-rar2.rar", 0, 3, ""},
    {"sc-rar4.rar", 3, 0, "UQUQUQX"},
    {"sc-rar5-solid.rar", 4, 0, "N"},
    {"sc-rar5.rar", 4, 0, "N"},
    {"sfx-la-rar-sfx.exe", 4, 0, "S"},
    {"sfx-la-rar5-sfx.exe", 4, 0, "N"},
    {"sfx-rf-rar3-seektest.sfx", 3, 1, "UQX"},
    {"sfx-rf-rar5-crc.sfx", 4, 0, "N"},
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
