// Entry names written by a hostile archiver, run through the whole program of
// this test's variant on the scripted front end. Pins two things for every
// name: nothing is created or changed outside the target folder, and the
// entry ends as the name rules say (the path it lands on, or the entry
// failing with the stop question).
//
// The archives are made by the tiny writers of writers.h, so any byte
// string can be a name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/variant.h"
#include "shell/shell.h"
#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using namespace hostile;

// What the run must leave in the target: one file of kData at `path`
// ("/"-separated, relative), or, with an empty path, no file at all and the
// entry failing with the stop question.
struct Case {
  const char* label;
  std::string name;
  std::string lha, arj, zip;  // expected path in each format
};

// RAR names follow the ARJ rule: a backslash becomes "/", nothing is dropped.
const std::string& Expected(const Case& c) {
  return kFormat == Format::Lha ? c.lha : kFormat == Format::Zip ? c.zip : c.arj;
}

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The LHA reader splits at "\", "/" and 0xFF and drops one leading "/" of the
// directory part; ARJ turns "\" into "/", and so does ZIP from an MS-DOS
// host (the writer's host here; from a Unix host "\" is a name byte). The
// name step drops "." components, leading separators and a drive prefix.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"dot_dot", "..", "NONAME", "NONAME", "NONAME"},
      {"dot_dot_up", "../x", "NONAME/x", "NONAME/x", "NONAME/x"},
      {"climb_twice", "a/../../x", "a/NONAME/NONAME/x", "a/NONAME/NONAME/x", "a/NONAME/NONAME/x"},
      {"absolute", "/etc/x", "etc/x", "etc/x", "etc/x"},
      {"backslash_root", "\\x", "x", "x", "x"},
      {"drive_relative", "C:x", "x", "x", "x"},
      {"drive_absolute", "C:\\x", "x", "x", "x"},
      {"unc", "\\\\server\\share\\x", "server/share/x", "server/share/x", "server/share/x"},
      {"control_bytes", std::string("a\x01\x1f\tb", 5), "a___b", "a___b", "a___b"},
      {"reserved_chars", "a*b?c<d>e|f\"g", "a_b_c_d_e_f_g", "a_b_c_d_e_f_g", "a_b_c_d_e_f_g"},
      {"empty", "", "NONAME", "NONAME", "NONAME"},
      {"dots_and_blanks", ". . .", "NONAME", "NONAME", "NONAME"},
      {"trailing_dot_blank", "Bericht. ", "Bericht", "Bericht", "Bericht"},
      {"dot_dir", "./x", "x", "x", "x"},
      {"dot_inside", "a/./x", "a/x", "a/x", "a/x"},
      {"device_con", "CON", "_CON", "_CON", "_CON"},
      {"device_nul_ext", "nul.txt", "_nul.txt", "_nul.txt", "_nul.txt"},
      {"device_in_dir", "d/aux", "d/_aux", "d/_aux", "d/_aux"},
      {"device_com9", "COM9.log", "_COM9.log", "_COM9.log", "_COM9.log"},
      {"device_lpt1", "lpt1", "_lpt1", "_lpt1", "_lpt1"},
      {"device_prn_dir", "PRN/x", "_PRN/x", "_PRN/x", "_PRN/x"},
      {"not_a_device", "CONX", "CONX", "CONX", "CONX"},
      {"com0_is_no_device", "COM0", "COM0", "COM0", "COM0"},
  };
  return cases;
}

class HostileNames : public ::testing::TestWithParam<Case> {};

// Every entry below the scene's folder, relative, for the outside check.
std::vector<std::string> Snapshot(const std::string& scene) {
  std::vector<std::string> out;
  for (const fixtures::TreeEntry& e : fixtures::ListTree(scene)) {
    if (e.path.rfind("out/", 0) == 0) continue;
    out.push_back(e.path + " " + std::to_string(e.size) + " " + std::to_string(e.crc32));
  }
  return out;
}

// Runs one archive; returns the target's tree and checks the outside.
std::vector<fixtures::TreeEntry> RunArchive(const std::vector<Entry>& entries, int* exitCode) {
  script::Reset();
  const std::string scene = script::TempDir();
  // Decoys beside the target: a "../x" or "/etc/x" that escaped would land
  // on or next to them.
  fixtures::WriteFile(scene + "x", {'k', 'e', 'e', 'p'});
  mkdir((scene + "etc").c_str(), 0755);
  const std::string sfx = fixtures::MakeSfx(WriteArchive(entries), "prog.exe", kStubSize, 4);
  const std::vector<std::string> before = Snapshot(scene);
  *exitCode = fixtures::RunProgramOn(sfx, scene + "out");
  EXPECT_EQ(Snapshot(scene), before) << "something outside the target changed";
  return fixtures::ListTree(scene + "out");
}

std::vector<std::string> Files(const std::vector<fixtures::TreeEntry>& tree) {
  std::vector<std::string> files;
  for (const auto& e : tree)
    if (!e.isDirectory) files.push_back(e.path);
  return files;
}

TEST_P(HostileNames, LandsBelowTheTargetAsTheNameRulesSay) {
  const Case& c = GetParam();
  int exitCode = -1;
  const auto tree = RunArchive({{c.name, false}}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{});
  const uint32_t crc =
      fixtures::Crc32(reinterpret_cast<const unsigned char*>(kData.data()), kData.size());
  ASSERT_EQ(Files(tree), std::vector<std::string>{Expected(c)});
  for (const auto& e : tree) {
    if (!e.isDirectory) {
      EXPECT_EQ(e.crc32, crc);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& testInfo) {
                           return testInfo.param.label;
                         });

// A name longer than the system takes cannot be created: the entry fails
// with its reason and the stop question (answered No), nothing is left, and the next entry
// is still extracted. (An LHA level-0 name holds at most 255 bytes, which a
// host name takes, so the case has no LHA form.)
TEST(HostileNamesLong, OverlongNameFailsTheEntryOnly) {
  if (kFormat == Format::Lha) GTEST_SKIP() << "level-0 names are too short to be overlong";
  int exitCode = -1;
  script::QueueAnswer(kAnswerNo);
  const auto tree = RunArchive({{Repeat('n', 1000), false}, {"after", false}}, &exitCode);
  EXPECT_EQ(Files(tree), std::vector<std::string>{"after"});
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kMsgCannotCreate, kMsgStopAll, messages::NotExtracted(1)}));
  EXPECT_EQ(exitCode, 3);
}

// Bidirectional controls in a UTF-8 name (ZIP flag bit 11) are not obeyed:
// on Linux each becomes "_" (the screen would show "a<RLO>gpj.exe" as
// "aexe.jpg"); the Windows stubs' ANSI code page has no such characters
// and makes them "_" too.
TEST(HostileNamesBidi, ControlsBecomeUnderscores) {
  if (kFormat != Format::Zip) GTEST_SKIP() << "the tiny writers mark UTF-8 names only in ZIP";
  const std::string rlo = "\xE2\x80\xAE", lri = "\xE2\x81\xA6", pdi = "\xE2\x81\xA9";
  Bytes zip = WriteZip({{"a" + rlo + "gpj.exe", false}, {"b" + lri + "c" + pdi + ".txt", false}});
  // Flag bit 11 (UTF-8) in the local headers (offset 6) and the central
  // headers (offset 8).
  for (size_t i = 0; i + 10 < zip.size(); i++) {
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4)
      zip[i + 7] |= 0x08;
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2)
      zip[i + 9] |= 0x08;
  }
  for (script::System system : {script::System::Linux, script::System::Windows9x}) {
    SCOPED_TRACE(system == script::System::Linux ? "Linux" : "Windows");
    const fixtures::Outcome o = fixtures::RunArchive(zip, "prog.exe", {}, 4, system);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(Files(o.tree), (std::vector<std::string>{"a_gpj.exe", "b_c_.txt"}));
  }
}

// A file entry whose name is an existing directory (made by the entry in
// front of it): no overwrite question, the entry fails with its reason, the
// directory stays.
TEST(HostileNamesExisting, FileOverAnExistingDirectoryFails) {
  int exitCode = -1;
  script::QueueAnswer(kAnswerNo);
  const std::string dirName = kFormat == Format::Zip ? "d/" : "d";
  const auto tree = RunArchive({{dirName, true}, {"d", false}, {"after", false}}, &exitCode);
  std::vector<std::string> paths;
  for (const auto& e : tree) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"after", "d/"}));
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kMsgCannotCreate, kMsgStopAll, messages::NotExtracted(1)}));
  EXPECT_EQ(exitCode, 3);
}

// Names that meet in one output name under the Windows rules ("ab:c.txt",
// "ab?c.txt" and "ab|c.txt" are all "ab_c.txt"): none is written over the
// other and none is asked about; the later ones get " (2)", " (3)" before
// the extension. A file that was there before the run is still asked about
// (here Yes), and after that it is this run's.
TEST(HostileNamesMeeting, LaterNamesGetANumberInsteadOfTheQuestion) {
  script::Reset();
  const std::string out = script::TempDir() + "out/";
  mkdir(out.c_str(), 0755);
  fixtures::WriteFile(out + "ab_c.txt", {'o', 'l', 'd'});
  const std::vector<Entry> entries = {{"ab:c.txt", false, -1, "first\n"},
                                      {"ab?c.txt", false, -1, "second\n"},
                                      {"ab|c.txt", false, -1, "third\n"}};
  const std::string sfx = fixtures::MakeSfx(WriteArchive(entries), "prog.exe", kStubSize, 4);
  script::QueueAnswer(kAnswerYes);
  EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 0);
  ASSERT_EQ(script::Boxes().size(), 1u);
  EXPECT_EQ(script::Boxes()[0].style, kBoxOverwrite);
  auto text = [&](const std::string& name) {
    const std::vector<unsigned char> b = fixtures::ReadFile(out + name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text("ab_c.txt"), "first\n");
  EXPECT_EQ(text("ab_c (2).txt"), "second\n");
  EXPECT_EQ(text("ab_c (3).txt"), "third\n");
}

// Two Greek names of one length meet in "_____.txt" in the ANSI code page of
// the Windows 9x stubs: both files are kept, the later as "_____ (2).txt".
// On NT both keep their own names. (ZIP, whose flag bit 11 says UTF-8.)
TEST(HostileNamesMeeting, GreekNamesThatMeetInTheAnsiCodePage) {
  if (kFormat != Format::Zip) GTEST_SKIP() << "the UTF-8 flag is ZIP's";
  const std::string alpha = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5.txt";
  const std::string zeta = "\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9\xCE\xBA.txt";
  const std::vector<Entry> entries = {{alpha, false, -1, "alpha\n"}, {zeta, false, -1, "zeta\n"}};
  const Bytes archive = WriteZip(entries, 0, 0x0800);
  struct {
    script::System system;
    std::vector<std::string> files;  // in the order of the entries
  } cases[] = {{script::System::Windows9x, {"_____.txt", "_____ (2).txt"}},
               {script::System::WindowsNt, {alpha, zeta}}};
  for (const auto& c : cases) {
    const fixtures::Outcome o = fixtures::RunArchive(archive, "prog.exe", {}, 4, c.system);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.boxes, std::vector<std::string>{});
    const std::vector<unsigned char> first = fixtures::ReadFile(o.outDir + c.files[0]);
    const std::vector<unsigned char> second = fixtures::ReadFile(o.outDir + c.files[1]);
    EXPECT_EQ(std::string(first.begin(), first.end()), "alpha\n");
    EXPECT_EQ(std::string(second.begin(), second.end()), "zeta\n");
  }
}

}  // namespace
