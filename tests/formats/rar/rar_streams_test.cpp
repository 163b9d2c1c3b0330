// sfx-rar on archives built here: the two hand-decoded example streams,
// RAR 2.0 streams from the test encoder (every match kind, table changes,
// audio with one to four channels, entries larger than the window), solid
// archives (a stored entry between compressed ones, tables read ahead at the
// end of an entry), the archive walk's edge cases and refusals, and damaged
// variants. The encoder's archives are checked against unar at the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "tests/formats/rar/rar_test_support.h"

namespace rartest {
namespace {

constexpr uint16_t kSolid = 0x08;  // archive flag
constexpr uint16_t kSolidEntry = 0x10;

Bytes Archive(const std::vector<FileFields>& entries, uint16_t flags = 0) {
  std::vector<Bytes> parts = {ArchiveStart(flags)};
  for (const FileFields& e : entries) parts.push_back(FileBlock(e));
  return Concat(parts);
}

// An archive made by the test encoder, with the files it must extract to.
struct Generated {
  std::string name;
  Bytes archive;
  std::vector<std::pair<std::string, Bytes>> files;
};

// Literals, then every match kind of the normal mode.
Generated MatchKinds() {
  Rar20Encoder enc;
  enc.Tables();
  enc.Literals(FromString("abcdefghijklmnopqrstuvwxyz0123456789"));
  enc.Match(5, 26);   // long match, short distance
  enc.RepeatLast();   // same length and distance again
  enc.ShortMatch(3);  // length 2
  enc.ShortMatch(200);
  enc.RepeatDistance(1, 4);
  enc.RepeatDistance(3, 7);
  enc.RepeatDistance(4, 9);
  enc.Match(258, 1);  // a run
  enc.Literals(RandomBytes(9000, 1));
  enc.Match(40, 0x2000);  // +1 length from 0x2000
  enc.RepeatDistance(2, 20);
  enc.AnnounceTables(9, 6, 5, 1);  // keep bit: every length one longer
  enc.Literals(FromString("after the table change"));
  enc.Match(12, 300);
  enc.RepeatDistance(1, 200);  // one longer for a distance above 0x100
  Bytes packed = enc.Finish();
  Bytes out = enc.Output();
  return {"kinds", Archive({Encoded("kinds.bin", packed, out)}), {{"kinds.bin", out}}};
}

// Distances up to the window size: 300 KiB of noise, matches from 0x40000
// and from the far end of what was written, across flushes.
Generated FarMatches() {
  Rar20Encoder enc;
  enc.Tables();
  enc.Literals(RandomBytes(300000, 2));
  enc.Match(100, 0x40000);                               // two longer from 0x40000
  for (int i = 0; i < 300; ++i) enc.Match(258, 299000);  // across flush pieces
  enc.RepeatDistance(1, 50);
  Bytes packed = enc.Finish();
  Bytes out = enc.Output();
  return {"far", Archive({Encoded("far.bin", packed, out)}), {{"far.bin", out}}};
}

// More than the 1 MiB window: the window wraps and matches cross its end.
Generated BeyondWindow() {
  Rar20Encoder enc;
  enc.Tables();
  enc.Literals(RandomBytes(5000, 3));
  for (int i = 0; i < 4300; ++i) enc.Match(258, 4999);
  enc.Match(258, 1048576);  // the largest distance
  enc.Literals(RandomBytes(100, 4));
  Bytes packed = enc.Finish();
  Bytes out = enc.Output();
  return {"big", Archive({Encoded("big.bin", packed, out)}), {{"big.bin", out}}};
}

// Audio mode: 1 to 4 channels, a switch back to normal mode and a switch
// from 3 channels to 2 while the third channel is next.
Generated Audio() {
  Rar20Encoder enc;
  enc.AudioTables(1);
  Bytes wave;
  for (int i = 0; i < 3000; ++i)
    wave.push_back(static_cast<unsigned char>(128 + 100 * ((i % 64) - 32) / 32));
  for (unsigned char c : wave) enc.AudioByte(c);
  enc.AnnounceAudioTables(4);
  for (int i = 0; i < 4000; ++i) enc.AudioByte(static_cast<unsigned char>(i * 7 + (i & 3) * 50));
  enc.AnnounceAudioTables(3);
  for (int i = 0; i < 3002; ++i) enc.AudioByte(static_cast<unsigned char>((i * i) >> 3));
  enc.AnnounceAudioTables(2);  // channel 2 was next: restarts at 0
  for (int i = 0; i < 1000; ++i) enc.AudioByte(static_cast<unsigned char>(i ^ 0x5A));
  enc.AnnounceTables();
  enc.Literals(FromString("normal again"));
  enc.Match(30, 5000);
  Bytes packed = enc.Finish();
  Bytes out = enc.Output();
  return {"audio", Archive({Encoded("audio.wav", packed, out)}), {{"audio.wav", out}}};
}

// A solid archive: compressed, stored, then compressed entries whose matches
// reach back into the first one. The last entry of the stream ends with new
// tables (read by the look-ahead of the entry before) that the next uses.
Generated SolidMix(bool announce = true, bool withStored = true) {
  Rar20Encoder enc;
  enc.Tables();
  Bytes first = RandomBytes(70000, 5);
  enc.Literals(first);
  if (announce) enc.AnnounceTables(10, 7, 6);  // after the last byte: read ahead
  Bytes packed1 = enc.Finish();
  Bytes out1 = enc.Output();
  enc.NextEntry();

  Bytes stored = RandomBytes(70000, 6);

  // The stored entry is not part of the dictionary: distances count over
  // the compressed entries only.
  for (int i = 0; i < 20; ++i) enc.Match(258, 70000);
  enc.Match(200, 65000);
  enc.Literals(FromString("tail"));
  Bytes packed3 = enc.Finish();
  Bytes out3 = enc.Output();

  std::vector<FileFields> entries = {Encoded("one.bin", packed1, out1)};
  if (withStored) entries.push_back(Stored("two.bin", stored));
  entries.push_back(Encoded("three.bin", packed3, out3, kSolidEntry));
  std::string name =
      std::string("solid") + (announce ? "-ahead" : "") + (withStored ? "-stored" : "");
  Generated g{name, Archive(entries, kSolid), {{"one.bin", out1}, {"three.bin", out3}}};
  if (withStored) g.files.push_back({"two.bin", stored});
  return g;
}

std::vector<Generated> AllGenerated() {
  return {MatchKinds(), FarMatches(),          BeyondWindow(),        Audio(),
          SolidMix(),   SolidMix(false, true), SolidMix(true, false), SolidMix(false, false)};
}

void ExpectExtracted(const Generated& g) {
  Outcome o = RunArchive(g.archive);
  EXPECT_EQ(o.exitCode, 0) << g.name;
  EXPECT_TRUE(o.boxes.empty()) << g.name << ": " << (o.boxes.empty() ? "" : o.boxes[0]);
  for (const auto& [path, data] : g.files) {
    Bytes got = ReadOut(o, path);
    EXPECT_EQ(got.size(), data.size()) << g.name << " " << path;
    EXPECT_TRUE(got == data) << g.name << " " << path;
  }
}

// ------------------------------------------------------------ worked examples

TEST(RarStreams, HandDecodedExamples) {
  struct Case {
    uint8_t version;
    Bytes packed;
    const char* output;
  } cases[] = {
      // Flag byte 0xE0, three literals, a short match of length 3 at distance 3.
      {15, {0x57, 0xE8, 0x7D, 0x17, 0xA3, 0xA2, 0x00}, "abcabc"},
      // One table read (97 zeros, lengths 1 for 'a' and 'b', zeros), then 0 1 0 1.
      {20,
       {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x58, 0xFF, 0xFE, 0x50},
       "abab"},
  };
  for (const Case& c : cases) {
    FileFields e = Encoded("a.txt", c.packed, FromString(c.output));
    e.version = c.version;
    Outcome o = RunArchive(Archive({e}));
    EXPECT_EQ(o.exitCode, 0) << int(c.version);
    EXPECT_TRUE(o.boxes.empty()) << int(c.version);
    EXPECT_EQ(ReadOut(o, "a.txt"), FromString(c.output)) << int(c.version);
  }
}

TEST(RarStreams, Rar15LeftOverDataIsDamage) {
  // The example stream with two more bytes: 9 or more unread bits.
  FileFields e = Encoded("a.txt", {0x57, 0xE8, 0x7D, 0x17, 0xA3, 0xA2, 0x00, 0x00, 0x00},
                         FromString("abcabc"));
  e.version = 15;
  Outcome o = RunArchive(Archive({e}));
  EXPECT_EQ(Letters(o), "DQX");
  EXPECT_TRUE(Files(o).empty());
}

// ------------------------------------------------------------ encoder streams

TEST(RarStreams, MatchKindsAndTableChanges) { ExpectExtracted(MatchKinds()); }
TEST(RarStreams, FarDistances) { ExpectExtracted(FarMatches()); }
TEST(RarStreams, EntryLargerThanWindow) { ExpectExtracted(BeyondWindow()); }
TEST(RarStreams, AudioChannels) { ExpectExtracted(Audio()); }

// Regression: a stored entry inside a solid archive must not pass through
// the window, which still holds the dictionary the next entry reads.
TEST(RarStreams, StoredEntryKeepsSolidDictionary) { ExpectExtracted(SolidMix()); }

TEST(RarStreams, SolidFailureEndsWithoutQuestion) {
  Generated g = SolidMix();
  // Break the first entry's data (behind marker, main header and its header).
  g.archive[20 + 32 + 7 + 100] ^= 0xFF;
  Outcome o = RunArchive(g.archive);
  EXPECT_EQ(o.exitCode, 3);
  EXPECT_EQ(Letters(o), "DX");
  EXPECT_TRUE(Files(o).empty());
}

// ------------------------------------------------------------ malformed streams

TEST(RarStreams, MalformedTablesAreDamage) {
  struct Case {
    const char* what;
    std::function<void(Rar20Encoder&)> build;
  } cases[] = {
      {"run code 16 at position 0",
       [](Rar20Encoder& e) {
         e.RawTables(false, false, std::vector<int>(19, 5), {{16, 0}});
       }},
      {"symbol outside an incomplete main code",
       [](Rar20Encoder& e) {
         e.Tables();
         e.MainSymbol(400);
       }},
      {"empty distance code",
       [](Rar20Encoder& e) {
         e.Tables(9, 0, 5);
         e.Literal('x');
         e.MainSymbol(275);
         e.MainSymbol(0);
       }},
  };
  for (const Case& c : cases) {
    Rar20Encoder enc;
    c.build(enc);
    Bytes packed = enc.Finish();
    packed.resize(packed.size() + 64, 0);
    Outcome o = RunArchive(Archive({Encoded("x.bin", packed, FromString("0123456789"))}));
    EXPECT_EQ(Letters(o), "DQX") << c.what;
    EXPECT_TRUE(Files(o).empty()) << c.what;
  }
}

TEST(RarStreams, EmptyEntries) {
  // Version 20 ends before any table is read; version 15 in the strict end
  // test; stored copies nothing.
  for (uint8_t version : {15, 20}) {
    for (uint8_t method : {'0', '3'}) {
      FileFields e = Encoded("empty.txt", {}, {});
      e.version = version;
      e.method = method;
      Outcome o = RunArchive(Archive({e}));
      EXPECT_EQ(o.exitCode, 0) << int(version) << method;
      EXPECT_TRUE(o.boxes.empty()) << int(version) << method;
      EXPECT_TRUE(HasFile(o, "empty.txt")) << int(version) << method;
    }
  }
}

// ------------------------------------------------------------ refusals

TEST(RarEntries, Refusals) {
  struct Case {
    const char* what;
    std::function<void(FileFields&)> change;
    const char* messages;
  } cases[] = {
      {"encrypted", [](FileFields& e) { e.flags = 0x04; }, "EQX"},
      {"encrypted and split", [](FileFields& e) { e.flags = 0x05; }, "EQX"},
      {"continued from a volume", [](FileFields& e) { e.flags = 0x01; }, "PQX"},
      {"continued in a volume", [](FileFields& e) { e.flags = 0x02; }, "PQX"},
      {"version 13", [](FileFields& e) { e.version = 13; }, "UQX"},
      {"version 26", [](FileFields& e) { e.version = 26; }, "UQX"},
      {"version 29", [](FileFields& e) { e.version = 29; }, "UQX"},
      {"method 6", [](FileFields& e) { e.method = '6'; }, "UQX"},
      {"stored sizes differ", [](FileFields& e) { e.unpackedSize = 5; }, "DQX"},
      {"wrong file CRC", [](FileFields& e) { e.crc = 1; }, "DQX"},
  };
  for (const Case& c : cases) {
    FileFields bad = Stored("bad.txt", FromString("0123456789"));
    c.change(bad);
    Outcome o = RunArchive(Archive({bad, Stored("good.txt", FromString("fine"))}));
    EXPECT_EQ(Letters(o), c.messages) << c.what;
    // No to the question: the run goes on, and ends saying one entry is missing.
    EXPECT_EQ(o.exitCode, 3) << c.what;
    EXPECT_EQ(Files(o), std::vector<std::string>{"good.txt"}) << c.what;
  }
}

TEST(RarEntries, StoredVersion20IsCopied) {
  FileFields e = Stored("s.txt", FromString("stored data"));
  e.version = 20;
  Outcome o = RunArchive(Archive({e}));
  EXPECT_EQ(ReadOut(o, "s.txt"), FromString("stored data"));
}

// ------------------------------------------------------------ the archive walk

TEST(RarArchive, DirectoryRule) {
  struct Case {
    const char* what;
    uint8_t version, host;
    uint16_t flags;
    uint32_t attributes;
    bool directory;
  } cases[] = {
      {"version 20 flagged 0xE0, no attributes", 20, 3, 0xE0, 0, true},
      {"attribute 0x10 from Win32", 15, 2, 0, 0x10, true},
      {"attribute 0x10 from MS-DOS", 20, 0, 0, 0x10, true},
      {"attribute 0x10 from Unix", 15, 3, 0, 0x10, false},
      {"directory mode from Unix", 15, 3, 0, 040755, true},
      {"flags 0xE0 in version 15", 15, 3, 0xE0, 0, false},
  };
  for (const Case& c : cases) {
    FileFields e = Stored("thing", {});
    e.version = c.version;
    e.host = c.host;
    e.flags = c.flags;
    e.attributes = c.attributes;
    Outcome o = RunArchive(Archive({e}));
    EXPECT_EQ(o.exitCode, 0) << c.what;
    ASSERT_EQ(o.tree.size(), 1u) << c.what;
    EXPECT_EQ(o.tree[0].isDirectory, c.directory) << c.what;
  }
}

// A Unix host's attribute field is the file's mode: its execute bits on
// Linux, read-only on Windows where the owner may not write, and never the
// hidden, system or archive bits its low bits would read as.
TEST(RarArchive, UnixHostModes) {
  const struct {
    uint32_t mode;
    uint32_t attributes;  // what the Windows stubs set
    bool executable;      // what the Linux stubs give the owner
  } cases[] = {
      {0100644, kAttrNormal, false},  // was SYSTEM (0x04) and read-only
      {0100666, kAttrNormal, false},  // was HIDDEN and SYSTEM
      {0100444, kAttrReadOnly, false}, {0100755, kAttrNormal, true}, {0100500, kAttrReadOnly, true},
  };
  for (const auto& c : cases) {
    FileFields e = Stored("m.txt", FromString("mode"));
    e.host = 3;
    e.attributes = c.mode;
    Outcome o = RunArchive(Archive({e}));
    EXPECT_EQ(o.exitCode, 0) << std::oct << c.mode;
    EXPECT_EQ(script::AttributesSetOn(o.outDir + "m.txt"), c.attributes) << std::oct << c.mode;
    struct stat st = {};
    ASSERT_EQ(stat((o.outDir + "m.txt").c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & 0100) != 0, c.executable) << std::oct << c.mode;
  }
}

TEST(RarArchive, NamesConvertedFromOemUnlessWin32) {
  FileFields dos = Stored("dir\\\x84.txt", FromString("x"));
  dos.host = 3;
  FileFields win = Stored("dir\\\x84.win", FromString("y"));
  win.host = 2;
  Outcome o = RunArchive(Archive({dos, win}));
  EXPECT_EQ(o.exitCode, 0);
  // OEM 0x84 is a-umlaut (ANSI 0xE4); ANSI 0x84 is the low double quote.
  EXPECT_TRUE(HasFile(o, "dir/\xC3\xA4.txt"));
  EXPECT_TRUE(HasFile(o, "dir/\xE2\x80\x9E.win"));
}

TEST(RarArchive, OtherBlocksAreSkipped) {
  Bytes archive =
      Concat({ArchiveStart(0, 20),  // main header with 7 more bytes
              OtherBlock(0x75, 0, 13, 0, {}), OtherBlock(0x78, 0x8000, 20, 5, {1, 2, 3, 4, 5}),
              FileBlock(Stored("a.txt", FromString("abc"))), OtherBlock(0x7B, 0x4000, 7, 0, {})});
  Outcome o = RunArchive(archive);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.boxes.empty());
  EXPECT_EQ(ReadOut(o, "a.txt"), FromString("abc"));
}

// Blocks that would make the walk stand still or go backwards are damage,
// found in the first pass, before anything is written.
TEST(RarArchive, BlocksThatDoNotAdvanceAreDamage) {
  FileFields zero = Stored("z.txt", {});
  zero.headerSize = 0;
  FileFields negative = Stored("n.txt", FromString("abc"));
  negative.packedSize = 0xFFFFFFC0u;
  struct Case {
    const char* what;
    Bytes archive;
  } cases[] = {
      {"header size below the common header",
       Concat({ArchiveStart(), OtherBlock(0x7A, 0, 3, 0, {})})},
      {"header size below the added-size field",
       Concat({ArchiveStart(), OtherBlock(0x7A, 0x8000, 9, 0, {})})},
      {"added size past the end",
       Concat({ArchiveStart(), OtherBlock(0x7A, 0x8000, 11, 0xFFFFFFF0u, {})})},
      {"file header size 0", Concat({ArchiveStart(), FileBlock(zero)})},
      {"negative packed size", Concat({ArchiveStart(), FileBlock(negative)})},
      {"main header below 13 bytes", ArchiveStart(0, 7)},
  };
  for (const Case& c : cases) {
    Bytes archive = Concat({c.archive, FileBlock(Stored("after.txt", FromString("x")))});
    Outcome o = RunArchive(archive);
    EXPECT_EQ(o.exitCode, 4) << c.what;
    EXPECT_EQ(Letters(o), "D") << c.what;
    EXPECT_TRUE(Files(o).empty()) << c.what;
  }
}

TEST(RarArchive, HeaderCrcMismatchEndsExtraction) {
  FileFields bad = Stored("b.txt", FromString("2"));
  bad.breakHeaderCrc = true;
  Outcome o = RunArchive(Archive({Stored("a.txt", FromString("1")), bad,
                                  Stored("c.txt", FromString("3"))}));
  EXPECT_EQ(o.exitCode, 3);  // a.txt is out, the rest is not
  EXPECT_EQ(Letters(o), "D");
  EXPECT_EQ(Files(o), std::vector<std::string>{"a.txt"});
}

TEST(RarArchive, Location) {
  Bytes archive = Archive({Stored("a.txt", FromString("abc"))});
  struct Case {
    const char* what;
    Bytes prefix;  // bytes before the archive (no stub)
    size_t keep;   // archive bytes kept (0: all)
    const char* messages;
  } cases[] = {
      {"at offset 0", {}, 0, ""},
      {"after a byte R (marker found at the second R)", {0, 0, 0, 0x52, 0, 0, 0, 0x52}, 0, ""},
      {"not at a multiple of 4", {0, 0, 0}, 0, "S"},
      {"prefix that does not fold to 0", {1, 2, 3, 4}, 0, "S"},
      {"marker 13 bytes before the end", {}, 13, "N"},
      {"marker 14 bytes before the end", {}, 14, "D"},  // found; the main header is cut
      {"no archive", {}, 5, "N"},
  };
  for (const Case& c : cases) {
    Bytes a = archive;
    if (c.keep) a.resize(c.keep);
    Outcome o = RunFile(Concat({c.prefix, a}));
    EXPECT_EQ(Letters(o), c.messages) << c.what;
    EXPECT_EQ(o.exitCode, c.messages[0] ? 4 : 0) << c.what;
  }
}

TEST(RarArchive, TruncatedInsideABlockExtractsNothing) {
  Bytes archive =
      Archive({Stored("a.txt", FromString("abc")), Stored("b.txt", FromString("defgh"))});
  archive.resize(archive.size() - 2);
  Outcome o = RunArchive(archive);
  EXPECT_EQ(o.exitCode, 4);
  EXPECT_EQ(Letters(o), "D");
  EXPECT_TRUE(Files(o).empty());
}

// ------------------------------------------------------------ damage

// Cuts and flipped bytes at many points: the program ends, shows only
// catalogue messages, and every file it leaves is complete and correct.
TEST(RarDamage, TruncatedAndCorruptedArchives) {
  std::vector<std::pair<std::string, Bytes>> sources = {
      {"v15", ReadShared("jr-boat-regular-unpack15-win.rar")},
      {"v20 solid", ReadShared("d2-rar250.rar")},
      {"kinds", MatchKinds().archive},
      {"audio", Audio().archive},
      {"solid mix", SolidMix().archive},
  };
  for (const auto& [what, good] : sources) {
    Outcome reference = RunArchive(good);
    ASSERT_EQ(reference.exitCode, 0) << what;
    auto check = [&](const Bytes& variant, const std::string& how) {
      Outcome o = RunArchive(variant);
      EXPECT_EQ(Letters(o).find('?'), std::string::npos) << what << " " << how;
      for (const auto& t : o.tree) {
        if (t.isDirectory) continue;
        bool same = false;
        for (const auto& r : reference.tree)
          if (r.path == t.path && r.crc32 == t.crc32 && r.size == t.size) same = true;
        EXPECT_TRUE(same) << what << " " << how << ": " << t.path;
      }
    };
    const size_t n = good.size();
    for (int i = 1; i <= 24; ++i) {
      size_t cut = n * i / 25;
      check(Bytes(good.begin(), good.begin() + static_cast<long>(cut)),
            "cut at " + std::to_string(cut));
    }
    for (size_t at = 7; at < n; at += n / 40 + 1) {
      Bytes bad = good;
      bad[at] ^= 0x55;
      check(bad, "flip at " + std::to_string(at));
    }
    for (size_t at = 20; at < 90 && at < n; ++at) {  // the first headers, byte by byte
      Bytes bad = good;
      bad[at] ^= 0xFF;
      check(bad, "header flip at " + std::to_string(at));
    }
  }
}

// ------------------------------------------------------------ the encoder against unar

// unar differs from node-unrar-js on two solid
// cases: it does not read the tables announced after an entry's last byte,
// and it counts a stored entry into the dictionary. check_generated.sh runs
// every generated archive through node-unrar-js, which extracts them all.
TEST(RarWriter, UnarAgrees) {
  if (system("command -v unar >/dev/null 2>&1") != 0) GTEST_SKIP() << "unar not installed";
  for (const Generated& g : AllGenerated()) {
    // For check_generated.sh: keep the archives in the given folder.
    if (const char* keep = getenv("RAR_KEEP_GENERATED"))
      fixtures::WriteFile(std::string(keep) + "/" + g.name + ".rar", g.archive);
    if (g.name.find("solid-") == 0) continue;
    script::Reset();
    std::string dir = script::TempDir() + "unar-" + g.name + "/";
    std::string file = script::TempDir() + g.name + ".rar";
    fixtures::WriteFile(file, g.archive);
    std::string log = script::TempDir() + g.name + ".log";
    std::string cmd = "unar -f -D -o '" + dir + "' '" + file + "' >'" + log + "' 2>&1";
    int rc = system(cmd.c_str());
    Bytes said = fixtures::ReadFile(log);
    EXPECT_EQ(rc, 0) << g.name << ": " << std::string(said.begin(), said.end());
    for (const auto& [path, data] : g.files)
      EXPECT_TRUE(fixtures::ReadFile(dir + path) == data) << g.name << " " << path;
  }
}

}  // namespace
}  // namespace rartest
