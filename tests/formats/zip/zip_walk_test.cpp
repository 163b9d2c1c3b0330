// The walk and the per-entry checks of sfx-zip over small archives built in
// code: what is found where, what is skipped, and which message each refusal
// gives. Every archive runs as a whole program behind a test stub.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/formats/zip/zip_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using ziptest::OutDir;
using ziptest::PutLe32;
using ziptest::RunArchive;

using messages::kCannotWrite;
using messages::kDamaged;
using messages::kDescriptorNotFound;
using messages::kEncrypted;
using messages::kHeaderNotFound;
using messages::kReallyCancel;
using messages::kStopAll;
using messages::kStubDamaged;
using messages::kUnsupported;
const std::string& kNotFound = messages::kZipNotFound;

using Bytes = std::vector<unsigned char>;
Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

// One entry of a hand-built archive. Stored unless said otherwise; CRC and
// uncompressed size follow the data unless given.
struct Entry {
  std::string name;
  Bytes data;
  uint16_t method = 0;
  uint16_t flags = 0;
  int64_t crc = -1;   // -1: CRC-32 of data
  int64_t size = -1;  // -1: data.size() (the uncompressed size)
  uint8_t attributes = 0x20;
  uint8_t host = 0;
  uint16_t dosDate = 0x50CF;  // 2020-06-15
  Bytes centralExtra{};       // the central header's extra field
  bool descriptor = false;    // sizes behind the data (flag bit 3)
  bool descriptorSignature = true;
  Bytes before{};            // foreign bytes in front of the local header
  int64_t localOffset = -1;  // -1: where the local header really is
};

void Put16(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 2); }
void Put32(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 4); }
void PutSig(Bytes& b, int x) {
  b.push_back('P');
  b.push_back('K');
  b.push_back(static_cast<unsigned char>(x));
  b.push_back(static_cast<unsigned char>(x + 1));
}

// Local headers and data, then the central directory and the end record.
Bytes BuildZip(const std::vector<Entry>& entries, const Bytes& beforeDirectory = {}) {
  Bytes out, central;
  for (const Entry& e : entries) {
    out.insert(out.end(), e.before.begin(), e.before.end());
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = e.crc >= 0 ? static_cast<uint32_t>(e.crc)
                                    : fixtures::Crc32(e.data.data(), e.data.size());
    const uint32_t size = e.size >= 0 ? static_cast<uint32_t>(e.size)
                                      : static_cast<uint32_t>(e.data.size());
    const uint32_t csize = static_cast<uint32_t>(e.data.size());
    const uint16_t flags = static_cast<uint16_t>(e.flags | (e.descriptor ? 8 : 0));
    PutSig(out, 3);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, e.method);
    Put16(out, 0x6000);  // 12:00:00
    Put16(out, e.dosDate);
    Put32(out, e.descriptor ? 0 : crc);
    Put32(out, e.descriptor ? 0 : csize);
    Put32(out, e.descriptor ? 0 : size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
    if (e.descriptor) {
      if (e.descriptorSignature) PutSig(out, 7);
      Put32(out, crc);
      Put32(out, csize);
      Put32(out, size);
    }
    PutSig(central, 1);
    Put16(central, static_cast<uint32_t>(e.host) << 8 | 20);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, e.method);
    Put16(central, 0x6000);
    Put16(central, e.dosDate);
    Put32(central, crc);
    Put32(central, csize);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, static_cast<uint32_t>(e.centralExtra.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.attributes);
    Put32(central, e.localOffset >= 0 ? static_cast<uint32_t>(e.localOffset) : offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
    central.insert(central.end(), e.centralExtra.begin(), e.centralExtra.end());
  }
  out.insert(out.end(), beforeDirectory.begin(), beforeDirectory.end());
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  PutSig(out, 5);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, cdOffset);
  Put16(out, 0);
  return out;
}

// A fixed Deflate block holding "abc" (literals 0x30 + c, 8 bits each, sent
// first bit first) and the end code: 31 bits in 4 bytes.
Bytes DeflatedAbc() { return {0x4B, 0x4C, 0x4A, 0x06, 0x00}; }

std::vector<std::string> Files() {
  std::vector<std::string> names;
  for (const auto& t : fixtures::ListTree(OutDir())) names.push_back(t.path);
  return names;
}

class ZipWalk : public ::testing::Test {
 protected:
  void SetUp() override { script::Reset(); }
};

TEST_F(ZipWalk, ArchiveWithOnlyAnEndRecord) {
  EXPECT_EQ(RunArchive(BuildZip({})), 0);
  EXPECT_TRUE(script::BoxTexts().empty());
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, NoMarkerBehindTheStub) {
  EXPECT_EQ(RunArchive(B("nothing here but P and K and PK and PK\x01 alone"), 4096, 4, false), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kNotFound});
}

TEST_F(ZipWalk, UnalignedArchiveIsAStubDamage) {
  const Bytes zip = BuildZip({{"a.txt", B("alpha")}});
  EXPECT_EQ(RunArchive(zip, 4098, 1), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kStubDamaged});
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, ForeignBytesBetweenHeadersAreSkipped) {
  Entry a{"a.txt", B("alpha")};
  Entry b{"b.txt", B("bravo")};
  // A "P" breaking a partial match, a "PK" 7 8 and a marker cut short.
  b.before = B("xxPPK\x07\x08PK\x03 garbage P");
  const Bytes zip = BuildZip({a, b}, B("trailing junk PK\x05 before the directory"));
  EXPECT_EQ(RunArchive(zip), 0);
  EXPECT_TRUE(script::BoxTexts().empty());
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ZipWalk, ForeignBytesUpToTheEndOfTheFile) {
  // The directory's first signature is broken: nothing to find any more.
  Bytes zip = BuildZip({{"a.txt", B("alpha")}});
  const size_t cd = 30 + 5 + 5;
  zip[cd + 2] = 9;
  zip.resize(cd + 20);  // and no end record either
  EXPECT_EQ(RunArchive(zip), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kHeaderNotFound});
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, DataDescriptors) {
  struct Case {
    const char* what;
    bool signature;
    Bytes data;
  };
  const Case cases[] = {
      {"with signature", true, B("descriptor data")},
      {"without signature", false, B("descriptor data")},
      {"data holding a local-header marker", true, B("xPK\x03\x04yPK\x01\x02z")},
      {"data holding a marker, no signature", false, B("PK\x03\x04PK\x03\x04")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    Entry d{"d.bin", c.data};
    d.descriptor = true;
    d.descriptorSignature = c.signature;
    Entry after{"after.txt", B("after")};
    EXPECT_EQ(RunArchive(BuildZip({d, after})), 0);
    EXPECT_TRUE(script::BoxTexts().empty());
    EXPECT_EQ(Files(), (std::vector<std::string>{"after.txt", "d.bin"}));
  }
}

// Regression: a local compressed size of 2 GiB or more stepped the walk
// backwards onto the same header again, without end.
TEST_F(ZipWalk, NegativeLocalSizeIsDamage) {
  Bytes zip = BuildZip({{"a.txt", B("alpha")}});
  PutLe32(&zip[18], static_cast<uint32_t>(-(30 + 5)));  // back onto the header itself
  EXPECT_EQ(RunArchive(zip), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kDamaged});
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, DescriptorThatNeverMatches) {
  Entry d{"d.bin", B("some data")};
  d.descriptor = true;
  Bytes zip = BuildZip({d});
  zip[30 + 5 + 9 + 4 + 4] ^= 1;  // the descriptor's compressed size
  EXPECT_EQ(RunArchive(zip), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kDescriptorNotFound});
}

TEST_F(ZipWalk, DirectoriesAndVolumeLabels) {
  Entry dir{"d/sub/", {}};
  dir.localOffset = 0x7FFFFF00;  // a directory's local header is never read
  Entry label{"LABEL", {}};
  label.attributes = 0x08;
  Entry ntfsLabel{"NTLABEL", {}};
  ntfsLabel.attributes = 0x28;
  ntfsLabel.host = 11;
  Entry unixLabel{"UXLABEL", {}};
  unixLabel.attributes = 0x08;
  unixLabel.host = 3;
  Entry labelWithData{"DATALABEL", B("x")};
  labelWithData.attributes = 0x08;
  EXPECT_EQ(RunArchive(BuildZip({dir, label, ntfsLabel, unixLabel, labelWithData})), 0);
  EXPECT_TRUE(script::BoxTexts().empty());
  EXPECT_EQ(Files(), (std::vector<std::string>{"DATALABEL", "UXLABEL", "d/", "d/sub/"}));
}

TEST_F(ZipWalk, DosAttributesComeFromTheCentralHeader) {
  Entry ro{"ro.txt", B("read only")};
  ro.attributes = 0x21;
  Entry plain{"plain.txt", B("plain")};
  plain.attributes = 0x00;
  EXPECT_EQ(RunArchive(BuildZip({ro, plain})), 0);
  const uint32_t roAttributes = PlatGetAttributes(script::ToLogicPath(OutDir() + "ro.txt").c_str());
  const uint32_t plainAttributes =
      PlatGetAttributes(script::ToLogicPath(OutDir() + "plain.txt").c_str());
  EXPECT_NE(roAttributes & kAttrReadOnly, 0u);
  EXPECT_EQ(plainAttributes & kAttrReadOnly, 0u);
}

// The extended timestamp (0x5455) holds 32 bits that writers store signed
// (to 2038) or unsigned (past 2038); the DOS date of the same header tells
// which. (Writers put 1980 into the DOS date of a time before it.)
TEST_F(ZipWalk, ExtendedTimestampsBefore1970AndPast2038) {
  const struct {
    const char* what;
    int dosYear;
    int64_t seconds;  // the time stored, and the file's time afterwards
  } cases[] = {
      {"1960", 1980, -315619200},    // 1960-01-01, stored negative
      {"2038", 2038, 2145916800},    // 2038-01-01, still below 2^31
      {"2040", 2040, 2208988800},    // 2040-01-01, above 2^31: unsigned
      {"2106", 2106, 4291747200LL},  // 2106-01-01, near 2^32
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    Entry e{"t.txt", B("time")};
    e.dosDate = static_cast<uint16_t>((c.dosYear - 1980) << 9 | 1 << 5 | 1);
    e.centralExtra = {0x55, 0x54, 5, 0, 1};
    Put32(e.centralExtra, static_cast<uint32_t>(c.seconds));
    EXPECT_EQ(RunArchive(BuildZip({e})), 0);
    struct stat st = {};
    ASSERT_EQ(stat((OutDir() + "t.txt").c_str(), &st), 0);
    EXPECT_EQ(static_cast<int64_t>(st.st_mtime), c.seconds);
  }
}

// "\\" between folders: a separator in names from the DOS-like hosts (0
// MS-DOS, 6 OS/2 HPFS, 11 NTFS, 14 VFAT), as the peers read them; from a
// Unix host a character of the name, which Windows cannot hold and Linux
// writes as it is.
TEST_F(ZipWalk, BackslashesOfDosLikeHosts) {
  const struct {
    uint8_t host;
    const char* windows;
    const char* onLinux;
  } cases[] = {{0, "dir/sub/file.txt", "dir/sub/file.txt"},
               {6, "dir/sub/file.txt", "dir/sub/file.txt"},
               {11, "dir/sub/file.txt", "dir/sub/file.txt"},
               {14, "dir/sub/file.txt", "dir/sub/file.txt"},
               {3, "dir_sub_file.txt", "dir\\sub\\file.txt"}};
  for (const auto& c : cases) {
    for (script::System system : {script::System::Windows9x, script::System::Linux}) {
      script::Reset();
      script::UseSystem(system);
      Entry e{"dir\\sub\\file.txt", B("x")};
      e.host = c.host;
      EXPECT_EQ(RunArchive(BuildZip({e})), 0);
      std::vector<std::string> files;
      for (const auto& t : fixtures::ListTree(OutDir())) {
        if (!t.isDirectory) files.push_back(t.path);
      }
      EXPECT_EQ(files,
                std::vector<std::string>{system == script::System::Linux ? c.onLinux : c.windows})
          << int{c.host};
    }
  }
}

TEST_F(ZipWalk, BadLocalHeaderOffset) {
  Entry bad{"bad.txt", B("bad")};
  bad.localOffset = 7;  // inside the first header
  Entry good{"good.txt", B("good")};
  EXPECT_EQ(RunArchive(BuildZip({bad, good})), 3);  // No to the stop question
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
  EXPECT_EQ(Files(), std::vector<std::string>{"good.txt"});

  script::Reset();
  script::QueueAnswer(kAnswerOk);  // the damage message
  script::QueueAnswer(kAnswerYes);
  EXPECT_EQ(RunArchive(BuildZip({bad, good})), 1);
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, DirectoryFollowedByAnotherRecord) {
  // "PK" 6 6 (a ZIP64 end record) where the end record should be.
  Bytes zip = ziptest::Relocate(BuildZip({{"a.txt", B("alpha")}, {"b.txt", B("bravo")}}),
                                static_cast<uint32_t>(ziptest::SfxArchiveOffset(4096, 4)));
  zip[zip.size() - 22 + 2] = 6;
  zip[zip.size() - 22 + 3] = 6;
  EXPECT_EQ(RunArchive(zip, 4096, 4, false),
            3);  // the entries are out, the end of the archive is not
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kDamaged});
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ZipWalk, EntryRefusalsAndChecks) {
  struct Case {
    const char* what;
    Entry entry;
    std::string message;  // "" for success
  };
  auto with = [](Entry e, auto change) {
    change(e);
    return e;
  };
  const Entry stored{"e.bin", B("twelve bytes and more")};
  const Entry deflated = with(Entry{"e.bin", DeflatedAbc()}, [](Entry& e) {
    e.method = 8;
    e.size = 3;
    e.crc = fixtures::Crc32(reinterpret_cast<const unsigned char*>("abc"), 3);
  });
  const Case cases[] = {
      {"stored", stored, ""},
      {"deflated", deflated, ""},
      {"deflated with a spare byte", with(deflated, [](Entry& e) { e.data.push_back(0); }),
       kDamaged},
      {"method 7", with(stored, [](Entry& e) { e.method = 7; }), kUnsupported},
      {"method 9 (Deflate64)", with(stored, [](Entry& e) { e.method = 9; }), kUnsupported},
      {"method 99 (AES)", with(stored, [](Entry& e) { e.method = 99; }), kUnsupported},
      {"encrypted", with(stored, [](Entry& e) { e.flags = 1; }), kEncrypted},
      {"encrypted AES",
       with(stored,
            [](Entry& e) {
              e.flags = 1;
              e.method = 99;
            }),
       kEncrypted},
      {"encrypted, fewer than 12 bytes",
       with(Entry{"e.bin", B("short")}, [](Entry& e) { e.flags = 1; }), kDamaged},
      {"stored sizes differ", with(stored, [](Entry& e) { e.size = 5; }), kDamaged},
      {"size of 2 GiB", with(stored, [](Entry& e) { e.size = 0x80000000LL; }), kDamaged},
      {"wrong CRC", with(stored, [](Entry& e) { e.crc = 0x12345678; }), kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    EXPECT_EQ(RunArchive(BuildZip({c.entry, {"next.txt", B("next")}})), c.message.empty() ? 0 : 3);
    if (c.message.empty()) {
      EXPECT_TRUE(script::BoxTexts().empty());
      EXPECT_EQ(Files(), (std::vector<std::string>{"e.bin", "next.txt"}));
    } else {
      EXPECT_EQ(script::BoxTexts(),
                (std::vector<std::string>{c.message, kStopAll, messages::NotExtracted(1)}));
      EXPECT_EQ(Files(), std::vector<std::string>{"next.txt"});  // the failed one is deleted
    }
  }
}

TEST_F(ZipWalk, OutputFailures) {
  Bytes big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 13);
  const Bytes zip = BuildZip({{"first.txt", B("first")}, {"big.bin", big}});

  script::FailWriteAfter(40000);
  EXPECT_EQ(RunArchive(zip), 3);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kCannotWrite, kStopAll, messages::NotExtracted(1)}));
  EXPECT_EQ(Files(), std::vector<std::string>{"first.txt"});

  script::Reset();
  script::FailSetTime();
  EXPECT_EQ(RunArchive(BuildZip({{"a.txt", B("alpha")}})), 3);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kCannotWrite, kStopAll, messages::NotExtracted(1)}));
  EXPECT_TRUE(Files().empty());
}

TEST_F(ZipWalk, FreeSpaceCountsDescriptorSizes) {
  // Pass 1 takes a flag-bit-3 entry's size from its descriptor: 100,000
  // bytes against 50,000 free asks; No ends the run before any output.
  using messages::kLowSpace;
  Entry big{"big.bin", Bytes(100000, 'q')};
  big.descriptor = true;
  const Bytes zip = BuildZip({big});
  script::SetFreeSpace(50000);
  EXPECT_EQ(RunArchive(zip), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kLowSpace});
  EXPECT_TRUE(Files().empty());

  script::Reset();
  script::SetFreeSpace(50000);
  script::QueueAnswer(kAnswerYes);
  EXPECT_EQ(RunArchive(zip), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"big.bin"});

  script::Reset();
  script::SetFreeSpace(200000);
  EXPECT_EQ(RunArchive(zip), 0);
  EXPECT_TRUE(script::BoxTexts().empty());
}

TEST_F(ZipWalk, CancelWhileCopying) {
  Bytes big(100000, 'z');
  // Pumps: pass 1 at the entry and at the directory, pass 2 at the entry,
  // then one per 32 KiB piece: the fifth is inside the entry.
  script::CancelAtPump(5);
  script::QueueAnswer(kAnswerYes);
  EXPECT_EQ(RunArchive(BuildZip({{"big.bin", big}, {"next.txt", B("next")}})), 1);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kReallyCancel, messages::CancelledAfter(0)}));
  EXPECT_TRUE(Files().empty());
}

}  // namespace
