// Hand-made archives for what real archivers rarely write: the scan's
// alignment, limit and "!" entry, header corner cases of levels 0 to 2, and
// lzs/lz5 streams built bit by bit. Each case runs the whole program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "tests/formats/lha/lha_test_support.h"

using namespace lhatest;

namespace {

Entry Stored(const std::string& name, const std::string& data) {
  Entry e;
  e.name = name;
  e.data = Text(data);
  return e;
}

// A compressed entry: stream bytes and the data they must decode to.
Entry Coded(const std::string& method, const Bytes& stream, const Bytes& plain) {
  Entry e;
  e.method = method;
  e.name = "out.bin";
  e.data = stream;
  e.size = static_cast<int64_t>(plain.size());
  e.crc = Crc16(plain);
  return e;
}

std::vector<std::string> Files(const RunResult& run) {
  std::vector<std::string> files;
  for (const auto& t : run.tree) files.push_back(t.path);
  return files;
}

}  // namespace

// ---------------------------------------------------------------- scan

TEST(LhaScan, ArchiveAtEveryAlignedOffsetUpToTheLimit) {
  const Bytes archive = Archive({Level0(Stored("a.txt", "hello"))});
  for (int stub : {512, 1024, 4096, 32768, 65536}) {
    SCOPED_TRACE(stub);
    const RunResult run = RunArchive(
        archive, {}, [](const std::string&, const std::string&) {}, stub, 512);
    EXPECT_TRUE(run.texts.empty());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(fixtures::ReadFile(run.out + "a.txt"), Text("hello"));
  }
}

TEST(LhaScan, ArchiveNotFoundWhereTheRulesExcludeIt) {
  const Bytes archive = Archive({Level0(Stored("a.txt", "hello"))});
  struct Case {
    const char* what;
    int stub, alignment;
    std::string message;
  };
  const Case cases[] = {
      // The first block start past 65,536.
      {"behind the 64 KiB limit", 65536 + 1, 512, kNotFound},
      // Not on a block start: the scan runs on to the archive's end mark,
      // and the fold then covers the archive's own bytes.
      {"unaligned", 4096 + 100, 1, kStubDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = RunArchive(
        archive, {}, [](const std::string&, const std::string&) {}, c.stub, c.alignment);
    EXPECT_EQ(run.texts, std::vector<std::string>{c.message});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_FALSE(fixtures::Exists(run.out + "a.txt"));
  }
}

TEST(LhaScan, NothingAppendedIsAnEmptyArchive) {
  // A stub of 4000 arbitrary bytes padded with zeros to 4096: its last byte
  // is 0, the end mark of an empty archive.
  const RunResult run = RunArchive(
      Bytes{}, {}, [](const std::string&, const std::string&) {}, 4000, 512);
  EXPECT_TRUE(run.texts.empty());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.tree.empty());
}

TEST(LhaScan, EntryNamedBangIsSkipped) {
  const Bytes bang = Level0(Stored("!", std::string(1000, 'x')));
  const Bytes a = Level0(Stored("a.txt", "hello"));
  {
    const RunResult run = RunArchive(Archive({bang, a}));
    EXPECT_TRUE(run.texts.empty());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Files(run), std::vector<std::string>{"a.txt"});
  }
  {
    // Its body is not part of the fold: a changed byte there is no damage.
    Bytes changed = bang;
    changed[changed.size() - 500] ^= 0x55;
    const RunResult run = RunArchive(Archive({changed, a}));
    EXPECT_TRUE(run.texts.empty());
    EXPECT_EQ(Files(run), std::vector<std::string>{"a.txt"});
  }
  {
    const RunResult run = RunArchive(Archive({bang}));
    EXPECT_TRUE(run.texts.empty());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.tree.empty());
  }
}

TEST(LhaScan, CandidateThatIsNoHeaderIsPassedOver) {
  // A block of the stub that looks like a header start (dashes at 2 and 6)
  // but has level byte 0 and H = 0: the scan goes on behind it.
  const Bytes archive = Archive({Level0(Stored("a.txt", "hello"))});
  const RunResult run = RunArchive(archive, {}, [](const std::string& sfx, const std::string&) {
    Bytes f = fixtures::ReadFile(sfx);
    // Block at 1024: "\0?-xxx-", keep the fold by adding each change twice
    // in the same lane (offsets 1024+k and 1024+k+4 share lanes k mod 4).
    const unsigned char fake[8] = {0, 0, '-', 'a', 0, 0, '-', 'a'};
    for (int k = 0; k < 8; ++k) {
      const unsigned char delta = static_cast<unsigned char>(f[1024 + k] ^ fake[k]);
      f[1024 + k] ^= delta;
      f[2048 + k] ^= delta;  // same lane, keeps the fold at 0
    }
    fixtures::WriteFile(sfx, f);
  });
  EXPECT_TRUE(run.texts.empty()) << run.texts[0];
  EXPECT_EQ(fixtures::ReadFile(run.out + "a.txt"), Text("hello"));
}

// ---------------------------------------------------------------- headers

// The data of an extended header 0x42: compressed, then uncompressed size.
static Bytes Sizes64(int64_t compressed, int64_t uncompressed) {
  Bytes b;
  for (int64_t v : {compressed, uncompressed}) {
    fixtures::PutLe(b, static_cast<uint64_t>(v), 8);
  }
  return b;
}

TEST(LhaHeaders, CornerCases) {
  const Entry a = Stored("a.txt", "hello");
  struct Case {
    const char* what;
    Bytes archive;
    std::vector<std::string> texts;
    std::vector<std::string> files;
  };
  Entry noCrc = a;
  noCrc.withCrc = false;
  noCrc.crc = 0;
  Entry dirEntry;
  dirEntry.method = "lhd";
  dirEntry.name = "x\\y\\z\\";
  Entry upper = a;
  upper.method = "LHD";  // not a directory: a file of a refused method

  // A level-0 header with one stray byte where the CRC would be.
  Bytes oneByteCrc = Level0(a);
  {
    Entry e = a;
    e.withCrc = false;
    oneByteCrc = Level0(e);
    oneByteCrc.insert(oneByteCrc.begin() + 2 + oneByteCrc[0], 0x00);
    oneByteCrc[0] += 1;
    unsigned sum = 0;
    for (int i = 2; i < oneByteCrc[0] + 2; ++i) sum += oneByteCrc[i];
    oneByteCrc[1] = static_cast<unsigned char>(sum);
  }
  // A level-2 header whose total size is 256: its first byte is 0.
  Bytes size256;
  for (int k = 0; k < 300 && size256.size() != 256 + 5; ++k) {
    size256 = Level2(a, {{0x7E, Bytes(k, 'p')}}, 1700000000);
  }

  const std::vector<Case> cases = {
      {"level 0 without data CRC is extracted unchecked", Archive({Level0(noCrc)}), {}, {"a.txt"}},
      {"level 0 with one byte for the CRC is damage", Archive({oneByteCrc}), {kDamaged}, {}},
      {"level 0 directory entry", Archive({Level0(dirEntry)}), {}, {"x/", "x/y/", "x/y/z/"}},
      {"LHD in capitals is no directory",
       Archive({Level0(upper)}),
       {kUnsupported, kStopAll, messages::NotExtracted(1)},
       {}},
      {"level 1 with a directory header",
       Archive({Level1(a, {{0x02, Text("d1\xFF"
                                       "d2\xFF")}})}),
       {},
       {"d1/", "d1/d2/", "d1/d2/a.txt"}},
      {"level 1 name header with an empty base name",
       Archive({Level1(Stored("", "hello"), {{0x01, Text("b.txt")}})}),
       {},
       {"b.txt"}},
      {"level 1 second name is damage",
       Archive({Level1(a, {{0x01, Text("b.txt")}})}),
       {kDamaged},
       {}},
      {"level 1 extended size below 3 is damage",
       [&] {
         Bytes h = Level1(a, {{0x7E, Bytes(4, 'q')}});
         // the first size field sits at H: make it 2
         h[h[0]] = 2;
         h[h[0] + 1] = 0;
         unsigned sum = 0;
         for (int i = 2; i < h[0] + 2; ++i) sum += h[i];
         h[1] = static_cast<unsigned char>(sum);
         return Archive({h});
       }(),
       {kDamaged},
       {}},
      // (stated 38, its extended headers 43: the data would start behind
      // the size that includes them)
      {"level 1 compressed size below its extended headers is damage",
       Archive({Level1(a, {{0x7E, Bytes(40, 'q')}}, 'M', -10), Level0(Stored("b.txt", "b"))}),
       {kDamaged},
       {}},
      // (sizes are unsigned: 2 GiB is a size like any other, here past the
      // file's end, which LHA takes for the archive's)
      {"level 0 compressed size of 2 GiB past the end fails the entry",
       [&] {
         Bytes h = Level0(a);
         h[10] = 0x80;  // compressed size, high byte
         unsigned sum = 0;
         for (int i = 2; i < h[0] + 2; ++i) sum += h[i];
         h[1] = static_cast<unsigned char>(sum);
         return Archive({h});
       }(),
       {kDamaged, kStopAll, messages::NotExtracted(1)},
       {}},
      {"uncompressed size of 2 GiB fails the entry",
       [&] {
         Entry e = a;
         e.size = 0x80000005LL;
         return Archive({Level0(e), Level0(Stored("b.txt", "b"))});
       }(),
       {kDamaged, kStopAll, messages::NotExtracted(1)},
       {"b.txt"}},
      // Header 0x42 (LHA for Unix, files of 4 GiB and more): 64-bit
      // compressed and uncompressed size in place of the base fields, which
      // here say 99 bytes (a stored entry of 5 compressed bytes would fail).
      {"level 2 sizes from header 0x42",
       [&] {
         Entry e = a;
         e.size = 99;
         return Archive({Level2(e, {{0x42, Sizes64(5, 5)}}, 1700000000),
                         Level0(Stored("b.txt", "b"))});
       }(),
       {},
       {"a.txt", "b.txt"}},
      {"level 2 header 0x42 beyond 62 bits is damage",
       Archive({Level2(a, {{0x42, Sizes64(int64_t{1} << 62, 5)}}, 1700000000)}),
       {kDamaged},
       {}},
      {"level 2 with one padding byte", Archive({Level2(a, {}, 1700000000, 1)}), {}, {"a.txt"}},
      {"level 2 with two padding bytes is damage",
       Archive({Level2(a, {}, 1700000000, 2)}),
       {kDamaged},
       {}},
      // (as the second header: as the first, the scan would not take it)
      {"level 2 size of 256 reads as the end", Archive({Level0(a), size256}), {}, {"a.txt"}},
      {"level 2 directory entry a/b/c/",
       [&] {
         Entry d;
         d.method = "lhd";
         return Archive({Level2(d,
                                {{0x02, Text("a\xFF"
                                             "b\xFF"
                                             "c\xFF")}},
                                1700000000)});
       }(),
       {},
       {"a/", "a/b/", "a/b/c/"}},
      {"level 2 without a name is damage",
       [&] {
         Entry e = a;
         e.name = "";
         return Archive({Level2(e, {}, 1700000000)});
       }(),
       {kDamaged},
       {}},
      {"leading separator of the directory part is dropped",
       Archive({Level0(Stored("\\data\\a.txt", "hello"))}),
       {},
       {"data/", "data/a.txt"}},
      {"dot-dot components stay below the target",
       Archive({Level0(Stored("..\\..\\up.txt", "hello"))}),
       {},
       {"NONAME/", "NONAME/NONAME/", "NONAME/NONAME/up.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Free space is not asked about here (a 2 GiB size would ask).
    const RunResult run = RunArchive(c.archive, {}, [](const std::string&, const std::string&) {
      script::SetFreeSpace(-1);
    });
    EXPECT_EQ(run.texts, c.texts);
    // One message: damage before the first entry; more: a failed entry.
    EXPECT_EQ(run.exitCode, c.texts.empty() ? 0 : c.texts.size() == 1 ? 4 : 3);
    EXPECT_EQ(Files(run), c.files);
  }
}

TEST(LhaHeaders, AttributeHeaderOnlyForMsDos) {
  const Entry a = Stored("a.txt", "hello");
  for (unsigned char os : {'M', 'U'}) {
    SCOPED_TRACE(os);
    const RunResult run =
        RunArchive(Archive({Level2(a, {{0x40, {kAttrReadOnly, 0}}}, 1700000000, 0, os)}));
    ASSERT_TRUE(run.texts.empty());
    const uint32_t attributes = PlatGetAttributes(script::ToLogicPath(run.out + "a.txt").c_str());
    EXPECT_EQ((attributes & kAttrReadOnly) != 0, os == 'M');
  }
}

TEST(LhaHeaders, FileTimes) {
  auto mtime = [](const std::string& hostPath) {
    struct stat st {};
    EXPECT_EQ(stat(hostPath.c_str(), &st), 0) << hostPath;
    return static_cast<int64_t>(st.st_mtime);
  };
  // Level 0: the stored local DOS time, 2025-01-01 12:00:00.
  {
    const RunResult run = RunArchive(Archive({Level0(Stored("a.txt", "hello"))}));
    std::tm local{};
    local.tm_year = 2025 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(mtime(run.out + "a.txt"), static_cast<int64_t>(std::mktime(&local)));
  }
  // Level 2: the exact Unix time, before 1980 (1975-06-01) too, up to the
  // field's last second in 2106.
  {
    const RunResult run = RunArchive(Archive({Level2(Stored("a.txt", "hello"), {}, 1700000001),
                                              Level2(Stored("b.txt", "b"), {}, 0),
                                              Level2(Stored("c.txt", "c"), {}, 170899200),
                                              Level2(Stored("d.txt", "d"), {}, 4294967295u)}));
    EXPECT_EQ(mtime(run.out + "a.txt"), 1700000001);
    EXPECT_EQ(mtime(run.out + "b.txt"), 0);
    EXPECT_EQ(mtime(run.out + "c.txt"), 170899200);
    EXPECT_EQ(mtime(run.out + "d.txt"), 4294967295LL);
  }
}

// ---------------------------------------------------------------- lzs, lz5

TEST(LhaLzDecoders, HandMadeStreams) {
  struct Case {
    const char* what;
    Entry entry;
    bool ok;
  };
  auto lzs = [](std::initializer_list<std::pair<uint32_t, int>> fields) {
    BitWriter w;
    for (auto [v, n] : fields) w.Put(v, n);
    return w.Finish();
  };
  const Bytes twoSpaces = Text("  ");
  const std::vector<Case> cases = {
      // flag 0, p = 2030 (the ring position just before the first byte),
      // length field 0: two bytes from the space fill.
      {"lzs match into the fill", Coded("lzs", lzs({{0, 1}, {2030, 11}, {0, 4}}), twoSpaces), true},
      {"lzs literals", Coded("lzs", lzs({{1, 1}, {'h', 8}, {1, 1}, {'i', 8}}), Text("hi")), true},
      // "hi", then p = ring position of 'h' (2031), length 2 + 2 = 4: "hihi".
      {"lzs match on own output",
       Coded("lzs", lzs({{1, 1}, {'h', 8}, {1, 1}, {'i', 8}, {0, 1}, {2031, 11}, {2, 4}}),
             Text("hihihi")),
       true},
      {"lzs empty entry with one byte of data", Coded("lzs", Bytes{0x00}, Bytes{}), true},
      {"lzs empty entry with two bytes of data", Coded("lzs", Bytes{0x00, 0x00}, Bytes{}), false},
      {"lzs data left over",
       Coded("lzs", lzs({{1, 1}, {'h', 8}, {1, 1}, {'i', 8}, {0xFFFF, 16}}), Text("h")), false},
      {"lzs data ends early", Coded("lzs", lzs({{1, 1}, {'h', 8}}), Text("hi")), false},
      // flags 0, p = 0 with length nibble 10: 13 copies of 0x00.
      {"lz5 thirteen zeros", Coded("lz5", Bytes{0x00, 0x00, 0x0A}, Bytes(13, 0x00)), true},
      // b1 = 0x12, b2 = 0x3F: p = 0x312 = 786, length 18: ring 786..803
      // holds 60 (to 792) and 61.
      {"lz5 position and length nibbles",
       Coded("lz5", Bytes{0x00, 0x12, 0x3F},
             [] {
               Bytes b(7, 60);
               b.insert(b.end(), 11, 61);
               return b;
             }()),
       true},
      // p = 4078, the ring position of the byte being written: a full ring
      // back, the 18 bytes in front of the 13-copy table, which are zeros.
      {"lz5 one ring back at the start", Coded("lz5", Bytes{0x00, 0xEE, 0xF0}, Bytes(3, 0x00)),
       true},
      // p = 3968..: the 110 spaces in front of the first byte.
      {"lz5 spaces before the start", Coded("lz5", Bytes{0x00, 0x80, 0xF2}, Text("     ")), true},
      {"lz5 eight literals then a ninth",
       Coded("lz5", Bytes{0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0x01, 'I'},
             Text("ABCDEFGHI")),
       true},
      {"lz5 second flag byte missing",
       Coded("lz5", Bytes{0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, Text("ABCDEFGHI")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = RunArchive(Archive({Level0(c.entry)}));
    if (c.ok) {
      EXPECT_TRUE(run.texts.empty()) << run.texts[0];
      ASSERT_TRUE(fixtures::Exists(run.out + "out.bin"));
      const Bytes got = fixtures::ReadFile(run.out + "out.bin");
      EXPECT_EQ(Crc16(got), static_cast<uint16_t>(c.entry.crc));
      EXPECT_EQ(static_cast<int64_t>(got.size()), c.entry.size);
    } else {
      EXPECT_EQ(run.texts,
                (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
      EXPECT_FALSE(fixtures::Exists(run.out + "out.bin"));
    }
  }
}
