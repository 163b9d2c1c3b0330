// Entry names written by a hostile archiver, run through the whole program of
// this test's variant on the scripted front end. Pins two things for every
// name: nothing is created or changed outside the target folder, and the
// entry ends as the name rules say (the path it lands on, or the entry
// failing with the stop question).
//
// The archives are made here by tiny writers (LHA level 0 with lh0, ARJ
// method 0, ZIP stored with a central directory, RAR stored), so any byte
// string can be a name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kit/variant.h"
#include "shell/shell.h"
#include "tests/support/fixtures.h"
#include "tests/support/script.h"

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kData = "hostile\n";
constexpr int kStubSize = 4096;  // a multiple of 512: the archive follows at once

void PutLe(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutBytes(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

uint16_t Crc16(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

struct Entry {
  std::string name;
  bool directory;
};

// LHA level 0: size, sum, method, sizes, time, attribute, level, name, CRC.
Bytes WriteLha(const std::vector<Entry>& entries) {
  Bytes a;
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : kData;
    Bytes h;
    PutBytes(h, e.directory ? "-lhd-" : "-lh0-");
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    PutLe(h, 0x00210000u, 4);  // 1980-01-01 00:00
    h.push_back(0x20);
    h.push_back(0);  // level 0
    h.push_back(static_cast<unsigned char>(e.name.size()));
    PutBytes(h, e.name);
    PutLe(h, Crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    a.push_back(static_cast<unsigned char>(h.size()));
    a.push_back(static_cast<unsigned char>(sum));
    a.insert(a.end(), h.begin(), h.end());
    PutBytes(a, data);
  }
  a.push_back(0);
  return a;
}

// ARJ: main header, file headers with method 0, end header; each basic
// header carries its CRC-32.
void ArjBlock(Bytes& a, uint8_t fileType, const std::string& name, const std::string& data) {
  Bytes basic;
  basic.push_back(30);  // first header size
  basic.push_back(11);  // archiver version
  basic.push_back(1);   // minimum version
  basic.push_back(0);   // MS-DOS
  basic.push_back(0);   // flags
  basic.push_back(0);   // method 0
  basic.push_back(fileType);
  basic.push_back(0);
  PutLe(basic, 0x00210000u, 4);
  PutLe(basic, static_cast<uint32_t>(data.size()), 4);
  PutLe(basic, static_cast<uint32_t>(data.size()), 4);
  PutLe(basic, fixtures::Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), 4);
  PutLe(basic, 0, 2);     // offset of the file name within the path
  PutLe(basic, 0x20, 2);  // access mode
  PutLe(basic, 0, 2);
  PutBytes(basic, name);
  basic.push_back(0);
  basic.push_back(0);  // empty comment
  a.push_back(0x60);
  a.push_back(0xEA);
  PutLe(a, static_cast<uint32_t>(basic.size()), 2);
  a.insert(a.end(), basic.begin(), basic.end());
  PutLe(a, fixtures::Crc32(basic.data(), basic.size()), 4);
  PutLe(a, 0, 2);  // no extended header
  PutBytes(a, data);
}

Bytes WriteArj(const std::vector<Entry>& entries) {
  Bytes a;
  ArjBlock(a, 2, "HOSTILE.ARJ", "");
  for (const Entry& e : entries) ArjBlock(a, e.directory ? 3 : 0, e.name, e.directory ? "" : kData);
  a.push_back(0x60);
  a.push_back(0xEA);
  PutLe(a, 0, 2);
  return a;
}

// ZIP stored; local-header offsets count from the start of the program file.
Bytes WriteZip(const std::vector<Entry>& entries) {
  Bytes a, central;
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : kData;
    const uint32_t crc = fixtures::Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    const uint32_t offset = static_cast<uint32_t>(kStubSize + a.size());
    PutLe(a, 0x04034B50u, 4);
    PutLe(a, 10, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0x00210000u, 4);
    PutLe(a, crc, 4);
    PutLe(a, static_cast<uint32_t>(data.size()), 4);
    PutLe(a, static_cast<uint32_t>(data.size()), 4);
    PutLe(a, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(a, 0, 2);
    PutBytes(a, e.name);
    PutBytes(a, data);
    PutLe(central, 0x02014B50u, 4);
    PutLe(central, 10, 2);  // made by MS-DOS
    PutLe(central, 10, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0x00210000u, 4);
    PutLe(central, crc, 4);
    PutLe(central, static_cast<uint32_t>(data.size()), 4);
    PutLe(central, static_cast<uint32_t>(data.size()), 4);
    PutLe(central, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, e.directory ? 0x10 : 0x20, 4);
    PutLe(central, offset, 4);
    PutBytes(central, e.name);
  }
  const uint32_t centralOffset = static_cast<uint32_t>(kStubSize + a.size());
  a.insert(a.end(), central.begin(), central.end());
  PutLe(a, 0x06054B50u, 4);
  PutLe(a, 0, 4);
  PutLe(a, static_cast<uint32_t>(entries.size()), 2);
  PutLe(a, static_cast<uint32_t>(entries.size()), 2);
  PutLe(a, static_cast<uint32_t>(central.size()), 4);
  PutLe(a, centralOffset, 4);
  PutLe(a, 0, 2);
  return a;
}

// RAR: marker, main header, stored file headers from a Win32 host (names
// taken as they are, no OEM conversion); the file ends after the last entry.
// A file header's CRC is the low half of the CRC-32 over its bytes from 2 on.
Bytes WriteRar(const std::vector<Entry>& entries) {
  Bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  PutLe(a, 0, 2);
  a.push_back(0x73);
  PutLe(a, 0, 2);
  PutLe(a, 13, 2);
  PutLe(a, 0, 4);
  PutLe(a, 0, 2);
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : kData;
    Bytes h;
    h.push_back(0x74);
    PutLe(h, 0x8000, 2);
    PutLe(h, static_cast<uint32_t>(32 + e.name.size()), 2);
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    h.push_back(2);  // Win32
    PutLe(h, fixtures::Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), 4);
    PutLe(h, 0x00210000u, 4);
    h.push_back(20);    // version 2.0
    h.push_back(0x30);  // stored
    PutLe(h, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(h, e.directory ? 0x10 : 0x20, 4);
    PutBytes(h, e.name);
    PutLe(a, fixtures::Crc32(h.data(), h.size()) & 0xFFFF, 2);
    a.insert(a.end(), h.begin(), h.end());
    PutBytes(a, data);
  }
  return a;
}

Bytes WriteArchive(const std::vector<Entry>& entries) {
  if (kFormat == Format::Lha) return WriteLha(entries);
  if (kFormat == Format::Arj) return WriteArj(entries);
  if (kFormat == Format::Rar) return WriteRar(entries);
  return WriteZip(entries);
}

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
// directory part; ARJ turns "\" into "/"; ZIP takes "\" as a name byte.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"dot_dot", "..", "NONAME", "NONAME", "NONAME"},
      {"dot_dot_up", "../x", "NONAME/x", "NONAME/x", "NONAME/x"},
      {"climb_twice", "a/../../x", "a/NONAME/NONAME/x", "a/NONAME/NONAME/x", "a/NONAME/NONAME/x"},
      {"absolute", "/etc/x", "etc/x", "NONAME/etc/x", "NONAME/etc/x"},
      {"backslash_root", "\\x", "x", "NONAME/x", "_x"},
      {"drive_relative", "C:x", "C_x", "C_x", "C_x"},
      {"drive_absolute", "C:\\x", "C_/x", "C_/x", "C__x"},
      {"unc", "\\\\server\\share\\x", "NONAME/server/share/x", "NONAME/NONAME/server/share/x",
       "__server_share_x"},
      {"control_bytes", std::string("a\x01\x1f\tb", 5), "a___b", "a___b", "a___b"},
      {"reserved_chars", "a*b?c<d>e|f\"g", "a_b_c_d_e_f_g", "a_b_c_d_e_f_g", "a_b_c_d_e_f_g"},
      {"empty", "", "NONAME", "NONAME", "NONAME"},
      {"dots_and_blanks", ". . .", "NONAME", "NONAME", "NONAME"},
      {"trailing_dot_blank", "Bericht. ", "Bericht", "Bericht", "Bericht"},
      {"dot_dir", "./x", "NONAME/x", "NONAME/x", "NONAME/x"},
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
  const uint32_t crc = fixtures::Crc32(reinterpret_cast<const unsigned char*>(kData.data()), kData.size());
  ASSERT_EQ(Files(tree), std::vector<std::string>{Expected(c)});
  for (const auto& e : tree) {
    if (!e.isDirectory) EXPECT_EQ(e.crc32, crc);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.label; });

// A name longer than the system takes cannot be created: the entry fails
// with the stop question (answered No), nothing is left, and the next entry
// is still extracted. (An LHA level-0 name holds at most 255 bytes, which a
// host name takes, so the case has no LHA form.)
TEST(HostileNamesLong, OverlongNameFailsTheEntryOnly) {
  if (kFormat == Format::Lha) GTEST_SKIP() << "level-0 names are too short to be overlong";
  int exitCode = -1;
  script::QueueAnswer(kAnswerNo);
  const auto tree = RunArchive({{Repeat('n', 1000), false}, {"after", false}}, &exitCode);
  EXPECT_EQ(Files(tree), std::vector<std::string>{"after"});
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kMsgStopAll});
  EXPECT_EQ(exitCode, 0);
}

// A file entry whose name is an existing directory (made by the entry in
// front of it): no overwrite question, the entry fails, the directory stays.
TEST(HostileNamesExisting, FileOverAnExistingDirectoryFails) {
  int exitCode = -1;
  script::QueueAnswer(kAnswerNo);
  const std::string dirName = kFormat == Format::Zip ? "d/" : "d";
  const auto tree = RunArchive({{dirName, true}, {"d", false}, {"after", false}}, &exitCode);
  std::vector<std::string> paths;
  for (const auto& e : tree) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"after", "d/"}));
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kMsgStopAll});
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
