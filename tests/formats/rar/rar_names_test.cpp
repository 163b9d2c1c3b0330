// RAR Unicode names (file-header flag 0x200): the decoder of the compact form
// on hand-built fields, and whole archives from the test writer's encoder
// through the program in both code pages.
#include <gtest/gtest.h>

#include "rar/rar_names.h"
#include "tests/formats/rar/rar_test_support.h"

namespace rartest {
namespace {

struct FieldCase {
  const char* what;
  std::string field;
  std::string expected;  // UTF-8; empty: not decoded (-1)
};

TEST(RarUnicodeNames, DecodesSoundFieldsAndRefusesTheRest) {
  using std::string;
  using namespace std::string_literals;
  const string z(1, '\0');
  const FieldCase cases[] = {
      {"code 0: one byte",
       "a" + z + z +
           "\x00"
           "a"s,
       "a"},
      {"code 1: byte under the high byte",
       "?" + z +
           "\x03"
           "\x40"
           "\xA3",
       "\xCE\xA3"},
      {"code 2: two bytes",
       "\x80" + z + z +
           "\x80"
           "\xAC\x20",
       "\xE2\x82\xAC"},
      {"four codes in one flag byte",
       "a??b" + z +
           "\x03"
           "\x18"
           "a"
           "\xA3"
           "\xAC\x20"
           "b",
       "a\xCE\xA3\xE2\x82\xAC"
       "b"},
      {"second flag byte",
       "abcde" + z + z +
           "\x00"
           "abcd"
           "\x00"
           "e"s,
       "abcde"},
      {"run of the ANSI bytes",
       "abcd" + z + z +
           "\xC0"
           "\x02",
       "abcd"},
      {"run with a correction",
       "ab" + z +
           "\x04"
           "\xC0"
           "\x80"
           "\x10",
       "\xD1\xB1\xD1\xB2"},
      {"correction wraps mod 256",
       "\xF0\xF1" + z + z +
           "\xC0"
           "\x80"
           "\x20",
       string("\x10\x11", 2)},
      {"run then single characters",
       "abX" + z +
           "\x03"
           "\xD0"
           "\x00"
           "\xA3"s,
       "ab\xCE\xA3"},
      {"surrogate pair combined",
       "??" + z + z +
           "\xA0"
           "\x3D\xD8"
           "\x00\xDE"s,
       "\xF0\x9F\x98\x80"},
      {"lone lead surrogate",
       "?a" + z + z +
           "\x80"
           "\x00\xD8"
           "a"s,
       "\xFF"
       "a"},
      {"lone trail surrogate",
       "?" + z + z +
           "\x80"
           "\x00\xDC"s,
       "\xFF"},
      {"a NUL character ends the name", "ab" + z + z + "\x00"s + z + "b", ""},
      {"NUL after characters",
       "ab" + z + z +
           "\x00"
           "a"s +
           z + "b",
       "a"},
      {"no NUL", "abc", ""},
      {"nothing behind the NUL", "abc" + z, ""},
      {"only the high byte", "abc" + z + "\x01", ""},
      {"cut inside two bytes",
       "ab" + z + z +
           "\x80"
           "\xAC",
       ""},
      {"correction byte missing",
       "ab" + z + z +
           "\xC0"
           "\x80",
       ""},
      {"run past the ANSI name",
       "ab" + z + z +
           "\xC0"
           "\x01",
       ""},
      {"run behind characters past the ANSI name",
       "ab" + z + z +
           "\x30"
           "x"
           "\x00"s,
       ""},
  };
  for (const FieldCase& c : cases) {
    std::string out(3 * c.field.size() + 1, '\0');
    const int32_t n = DecodeRarUnicodeName(reinterpret_cast<const unsigned char*>(c.field.data()),
                                           static_cast<int32_t>(c.field.size()), &out[0]);
    if (c.expected.empty()) {
      EXPECT_EQ(n, -1) << c.what;
    } else {
      ASSERT_GE(n, 0) << c.what;
      EXPECT_EQ(out.substr(0, n), c.expected) << c.what;
    }
  }
}

struct NameCase {
  const char* what;
  std::string ansi;     // CP1252 as a Win32 writer puts it first
  std::string unicode;  // UTF-8 of the name the encoder stores
  std::string windows;  // the extracted name (host UTF-8), Windows stubs
  std::string linux;    // the same, Linux stubs
};

// What the encoder picks: ASCII and Latin-1 letters equal their CP1252 bytes
// (plain runs; a lone one is one byte), a character under the name's most
// common high byte is one byte under it (the euro sign, Greek behind "?"),
// one under another high byte takes two bytes (the trail surrogate), and
// Greek behind its CP1253 bytes is one run with a correction; "?" stands for
// what the writer's code page cannot hold.
const NameCase kNames[] = {
    {"ASCII", "readme.txt", "readme.txt", "readme.txt", "readme.txt"},
    {"umlauts and sharp s",
     "Gr\xFC\xDF"
     "e.txt",
     "Grüße.txt", "Grüße.txt", "Grüße.txt"},
    {"blank and umlauts",
     "B\xE4"
     "ckerei M\xFCller",
     "Bäckerei Müller", "Bäckerei Müller", "Bäckerei Müller"},
    {"euro sign",
     "\x80"
     "uro",
     "€uro", "€uro", "€uro"},
    {"Greek outside CP1252", "????.txt", "Σχέδιο.txt", "______.txt", "Σχέδιο.txt"},
    {"Greek beside ASCII", "a?b?", "aΣbΩ", "a_b_", "aΣbΩ"},
    {"Greek from a Greek Windows (CP1253 bytes)", "\xD3\xF7\xDD\xE4\xE9\xEF", "Σχέδιο", "______",
     "Σχέδιο"},
    {"outside the BMP", "??.txt", "😀.txt", "_.txt", "😀.txt"},
    {"path",
     "dir\\Gr\xFC\xDF"
     "e",
     "dir\\Grüße", "dir/Grüße", "dir/Grüße"},
};

TEST(RarUnicodeNames, ArchivesFromTheEncoderInBothCodePages) {
  for (const NameCase& c : kNames) {
    for (script::System system :
         {script::System::Windows9x, script::System::WindowsNt, script::System::Linux}) {
      FileFields f = Stored(UnicodeNameField(c.ansi, c.unicode), FromString("data"));
      f.flags |= 0x200;
      const Bytes archive = Concat({ArchiveStart(), FileBlock(f)});
      const Outcome o = fixtures::RunArchive(archive, "setup-rar.exe", {}, 512, system);
      EXPECT_EQ(o.exitCode, 0) << c.what;
      EXPECT_EQ(Letters(o), "") << c.what;
      // NT writes the Unicode names exactly, as Linux does.
      EXPECT_EQ(Files(o),
                std::vector<std::string>{system == script::System::Windows9x ? c.windows : c.linux})
          << c.what << (system == script::System::Linux ? " (Linux)" : " (Windows)");
    }
  }
}

// Later writers set the Unicode flag and store the name as plain UTF-8,
// with no NUL: taken as UTF-8 when it is valid, else as the host says.
TEST(RarUnicodeNames, AFieldWithoutNulIsUtf8WhenValid) {
  const struct {
    std::string field;
    std::string extracted;
  } cases[] = {{"Gr\xC3\xBC\xC3\x9F"
                "e",
                "Grüße"},
               {"\xCE\xA3\xCF\x87\xCE\xAD\xCE\xB4\xCE\xB9\xCE\xBF", "Σχέδιο"},
               {"Gr\xFC\xDF"
                "e",
                "Grüße"}};  // not UTF-8: CP1252 of a Win32 host
  for (const auto& c : cases) {
    FileFields f = Stored(c.field, FromString("data"));
    f.flags |= 0x200;
    const Outcome o = fixtures::RunArchive(Concat({ArchiveStart(), FileBlock(f)}), "setup-rar.exe",
                                           {}, 512, script::System::WindowsNt);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(Files(o), std::vector<std::string>{c.extracted});
  }
}

// A field whose compact form is broken gives the ANSI part, as the host
// says (Win32: CP1252), never the encoded tail.
TEST(RarUnicodeNames, BrokenFormGivesTheAnsiPart) {
  const std::string z(1, '\0');
  for (const std::string& field : {"Gr\xFC\xDF"
                                   "e" +
                                       z + z +
                                       "\xC0"
                                       "\x7F",
                                   "Gr\xFC\xDF"
                                   "e" +
                                       z,
                                   "Gr\xFC\xDF"
                                   "e" +
                                       z + z +
                                       "\x80"
                                       "\xAC"}) {
    FileFields f = Stored(field, FromString("data"));
    f.flags |= 0x200;
    const Outcome o = RunArchive(Concat({ArchiveStart(), FileBlock(f)}));
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(Files(o), std::vector<std::string>{"Grüße"});
  }
}

}  // namespace
}  // namespace rartest
