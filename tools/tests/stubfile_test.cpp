// sfx-seal and sfx-pack at their library: the sealed stub's shape and fold,
// every reason to refuse a stub, the packed file's layout and the ZIP offset
// relocation, and the warnings about what a stub would refuse.
#include "tools/stubfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/formats/lha/lha_test_support.h"
#include "tests/hostile/writers.h"
#include "tests/support/little_endian.h"
#include "tools/toolio.h"

namespace {

using sfxtool::Bytes;
using sfxtool::Format;

void PutLe32(Bytes* d, size_t at, uint32_t v) { fixtures::PutLe(d->data() + at, v, 4); }
uint32_t Le32(const Bytes& d, size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// A linked stub as far as the seal cares: "MZ", filler that holds no marker,
// and the placeholder once at an odd offset (so the lane rotation matters).
Bytes FakeStub(size_t size, size_t wordAt = 0x1003) {
  EXPECT_LE(wordAt + 4, size);
  Bytes s(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<unsigned char>('a' + (x >> 16) % 26);  // letters only: no markers
  }
  s[0] = 'M';
  s[1] = 'Z';
  for (size_t i = 0x1C; i < 0x20; ++i) s[i] = 0;
  PutLe32(&s, wordAt, sfxtool::kPlaceholder);
  return s;
}

Bytes Fixture(const std::string& format, const std::string& name) {
  Bytes data;
  toolio::ReadAll(std::string(SFX_SHARED_FIXTURES) + "/" + format + "/" + name, &data);
  return data;
}

TEST(SealStub, SealedStubFoldsToZeroInWholeBlocksEndingInZero) {
  const struct {
    size_t size;
    Format format;
  } cases[] = {{5000, Format::Lha}, {8192, Format::Zip}, {8191, Format::Arj}, {6000, Format::Rar}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(sfxtool::FormatName(c.format)) + " " + std::to_string(c.size));
    Bytes linked = FakeStub(c.size);
    if (c.size == 8192) linked.back() = 'x';  // whole blocks but a non-zero last byte
    Bytes s = linked;
    std::string error;
    ASSERT_TRUE(sfxtool::SealStub(&s, c.format, &error)) << error;
    EXPECT_EQ(s.size() % 512, 0u);
    EXPECT_GE(s.size(), linked.size());
    EXPECT_EQ(s.back(), 0);
    EXPECT_EQ(sfxtool::Fold(s.data(), s.size()), 0u);
    Format sealed;
    ASSERT_TRUE(sfxtool::SealedFormat(s, &sealed));
    EXPECT_EQ(sealed, c.format);
    if (c.format == Format::Rar) {
      EXPECT_EQ(std::memcmp(&s[0x1C], "RSFX", 4), 0);
    }
    // Only the word (and the tag) changed; the rest is the linked program.
    for (size_t i = 0x20; i < linked.size(); ++i) {
      if (i >= 0x1003 && i < 0x1007) continue;
      ASSERT_EQ(s[i], linked[i]) << "offset " << i;
    }
  }
}

TEST(SealStub, SealedStubWithAnArchiveBehindStillFoldsToZeroInFront) {
  Bytes s = FakeStub(3000, 0x103);
  std::string error;
  ASSERT_TRUE(sfxtool::SealStub(&s, Format::Lha, &error)) << error;
  // One changed byte anywhere, the word included, breaks the fold.
  for (size_t at : {size_t(0x40), size_t(0x104), s.size() - 1}) {
    Bytes damaged = s;
    damaged[at] ^= 0x10;
    EXPECT_NE(sfxtool::Fold(damaged.data(), damaged.size()), 0u) << at;
  }
}

TEST(SealStub, RefusesStubsItCannotSealSafely) {
  struct Case {
    const char* what;
    Format format;
    void (*mutate)(Bytes*);
    const char* reason;
  };
  const Case cases[] = {
      {"no MZ header", Format::Zip, [](Bytes* s) { (*s)[0] = 'X'; }, "MZ"},
      {"placeholder missing", Format::Zip, [](Bytes* s) { PutLe32(s, 0x1003, 0); }, "not found"},
      {"placeholder twice", Format::Zip,
       [](Bytes* s) { PutLe32(s, 0x1500, sfxtool::kPlaceholder); }, "2 times"},
      {"larger than 64 KiB", Format::Arj, [](Bytes* s) { s->resize(65537, 'q'); }, "64 KiB"},
      // The reason names where the stub's own search stopped: on a ZIP
      // marker, behind the RAR marker, behind an LHA header's first 21
      // bytes (a damaged header), behind an ARJ header and its CRC.
      {"ZIP local header", Format::Zip, [](Bytes* s) { std::memcpy(&(*s)[0x800], "PK\3\4", 4); },
       "for its archive does not find the empty ZIP archive behind it (at 6144) but stops at "
       "offset 2048"},
      {"ZIP end record", Format::Zip, [](Bytes* s) { std::memcpy(&(*s)[0x801], "PK\5\6", 4); },
       "stops at offset 2049"},
      {"ZIP central header", Format::Zip, [](Bytes* s) { std::memcpy(&(*s)[0x802], "PK\1\2", 4); },
       "search for the next header stops at offset 2050"},
      {"RAR marker", Format::Rar,
       [](Bytes* s) { std::memcpy(&(*s)[0x903], "Rar!\x1A\x07\x00", 7); }, "stops at offset 2314"},
      {"LHA method at a block start", Format::Lha,
       [](Bytes* s) { std::memcpy(&(*s)[1024 + 2], "-lh5-", 5); },
       "stops at offset 1045 and shows \"Das Archiv ist besch"},
      {"ARJ header with a valid CRC", Format::Arj,
       [](Bytes* s) {
         const size_t at = 0x700, size = 40;
         (*s)[at] = 0x60;
         (*s)[at + 1] = 0xEA;
         (*s)[at + 2] = size;
         (*s)[at + 3] = 0;
         PutLe32(s, at + 4 + size, sfxtool::Crc32(&(*s)[at + 4], size));
       },
       "stops at offset 1840 and shows \"Der Selbstentpacker ist besch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = FakeStub(6000);
    c.mutate(&s);
    std::string error;
    EXPECT_FALSE(sfxtool::SealStub(&s, c.format, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A linked stub as the linker lays it out: its MS-DOS program up to the PE
// headers at 0x80, headers with `sections` section headers (the second one
// uninitialised data, no file bytes) and zeros to 1,024, then 512 letters of
// each section with data, the placeholder in the first.
constexpr size_t kLinkedPe = 0x80;
constexpr size_t kOptional = 24;
constexpr size_t kSectionTable = kOptional + 224;
Bytes LinkedPe(size_t sections) {
  Bytes s = FakeStub(1024 + 512 * (sections - 1), 1024 + 3);
  std::fill(s.begin() + 0x3C, s.begin() + 1024, 0);
  PutLe32(&s, 0x3C, kLinkedPe);
  std::memcpy(&s[kLinkedPe], "PE\0\0\x4C\x01", 6);
  s[kLinkedPe + 6] = static_cast<unsigned char>(sections);
  s[kLinkedPe + 20] = 224;  // optional header's size
  s[kLinkedPe + kOptional] = 0x0B;
  s[kLinkedPe + kOptional + 1] = 0x01;
  PutLe32(&s, kLinkedPe + kOptional + 36, 512);   // file alignment
  PutLe32(&s, kLinkedPe + kOptional + 60, 1024);  // size of the headers
  PutLe32(&s, kLinkedPe + kOptional + 92, 16);    // data directories
  for (size_t i = 0, raw = 1024; i < sections; ++i) {
    const size_t at = kLinkedPe + kSectionTable + 40 * i;
    PutLe32(&s, at + 12, static_cast<uint32_t>(0x1000 * (i + 1)));
    if (i == 1) continue;
    PutLe32(&s, at + 16, 512);
    PutLe32(&s, at + 20, static_cast<uint32_t>(raw));
    raw += 512;
  }
  for (size_t at = 1024 + 511; at < s.size(); at += 512) s[at] = 0;
  return s;
}

// Five sections: the seal moves the headers to 0x40 behind an MS-DOS header
// that holds its own small program, and every section's bytes one block
// forward; the loaded program (every RVA, every section's bytes) stays.
TEST(SealStub, MovesTheLinkersHeadersBehindTheMsDosHeader) {
  const Bytes linked = LinkedPe(5);
  Bytes s = linked;
  std::string error;
  ASSERT_TRUE(sfxtool::SealStub(&s, Format::Rar, &error)) << error;
  ASSERT_EQ(s.size(), linked.size() - 512);
  EXPECT_EQ(sfxtool::Fold(s.data(), s.size()), 0u);
  EXPECT_EQ(std::memcmp(&s[0x1C], "RSFX", 4), 0);
  EXPECT_EQ(Le32(s, 0x3C), 0x40u);
  EXPECT_EQ(Le32(s, 0x40 + kOptional + 60), 512u);
  // The MS-DOS program: its text, and an image that ends where the PE
  // headers' offset begins (1 page of 0x3C bytes, 2 header paragraphs).
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[0x29]), 19), "Ben\x94tigt Windows\r\n$");
  EXPECT_EQ(Le32(s, 2), 0x0001003Cu);
  EXPECT_EQ(s[8], 2);
  EXPECT_EQ(std::memcmp(&s[0x40], &linked[kLinkedPe], kOptional + 60), 0);  // to SizeOfHeaders
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("section " + std::to_string(i));
    const size_t was = kLinkedPe + kSectionTable + 40 * i, now = 0x40 + kSectionTable + 40 * i;
    EXPECT_EQ(Le32(s, now + 12), Le32(linked, was + 12));
    EXPECT_EQ(Le32(s, now + 16), Le32(linked, was + 16));
    if (i == 1) {
      EXPECT_EQ(Le32(s, now + 20), 0u);
      continue;
    }
    const size_t from = Le32(linked, was + 20), to = Le32(s, now + 20);
    EXPECT_EQ(to, from - 512);
    for (size_t k = 0; k < 512; ++k) {
      if (i == 0 && k >= 3 && k < 7) continue;  // the compensating word
      ASSERT_EQ(s[to + k], linked[from + k]) << "byte " << k;
    }
  }
}

// What the seal leaves where the linker put it: no 512 bytes to gain (eight
// sections), and files it does not know to be free of other file offsets.
TEST(SealStub, LeavesHeadersItCannotMoveSafely) {
  struct Case {
    const char* what;
    size_t sections;
    void (*mutate)(Bytes*);
  };
  const Case cases[] = {
      {"eight sections", 8, [](Bytes*) {}},
      {"a debug directory", 5, [](Bytes* s) { PutLe32(s, kLinkedPe + kOptional + 96 + 52, 28); }},
      {"a symbol table", 5, [](Bytes* s) { PutLe32(s, kLinkedPe + 12, 0x2000); }},
      {"a byte behind the headers", 5, [](Bytes* s) { (*s)[1000] = 1; }},
      {"not PE32", 5, [](Bytes* s) { (*s)[kLinkedPe + kOptional + 1] = 0x02; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes s = LinkedPe(c.sections);
    c.mutate(&s);
    const Bytes linked = s;
    std::string error;
    ASSERT_TRUE(sfxtool::SealStub(&s, Format::Zip, &error)) << error;
    EXPECT_EQ(s.size(), linked.size());
    EXPECT_EQ(Le32(s, 0x3C), kLinkedPe);
    EXPECT_EQ(std::memcmp(&s[0x20], &linked[0x20], 1024 - 0x20), 0);
  }
}

// The Linux seal appends the word: the program stays byte for byte in front,
// the word stands at the next multiple of 4, the tag in the last 8 bytes,
// and the stub ends in a 0 byte also where word and tag need another block
// (500 bytes + word = 504).
TEST(SealPosixStub, AppendsTheWordAndPadsToWholeBlocksEndingInZero) {
  for (size_t size : {size_t(5000), size_t(5001), size_t(5003), size_t(508), size_t(500)}) {
    SCOPED_TRACE(size);
    Bytes linked(size);
    for (size_t i = 0; i < size; ++i) linked[i] = static_cast<unsigned char>('a' + i % 26);
    linked[0] = 0xFF;  // the fold's lane 0 is never 0, so the word's last byte is not either
    Bytes s = linked;
    std::string error;
    ASSERT_TRUE(sfxtool::SealPosixStub(&s, Format::Lha, &error)) << error;
    EXPECT_EQ(s.size() % 512, 0u);
    EXPECT_EQ(s.back(), 0);
    EXPECT_EQ(sfxtool::Fold(s.data(), s.size()), 0u);
    EXPECT_TRUE(std::equal(linked.begin(), linked.end(), s.begin()));
    const size_t wordAt = (size + 3) / 4 * 4;
    EXPECT_GE(s.size(), wordAt + 4 + 8);
    EXPECT_EQ(std::memcmp(&s[s.size() - 8], "LSFX\0\0\0\0", 8), 0);
    EXPECT_EQ(Le32(s, wordAt), sfxtool::Fold(s.data(), wordAt) ^ Le32(s, s.size() - 8));
  }
}

// The seal tells the format; what carries no seal tells none, and a tag
// alone (in a file of another kind) does not count.
TEST(SealedFormat, ReadsTheTagOfEitherSeal) {
  Bytes elf(3000, 'a');
  std::memcpy(elf.data(),
              "\x7F"
              "ELF",
              4);
  std::string error;
  ASSERT_TRUE(sfxtool::SealPosixStub(&elf, Format::Arj, &error)) << error;
  Bytes exe = FakeStub(5000);
  ASSERT_TRUE(sfxtool::SealStub(&exe, Format::Zip, &error)) << error;
  Bytes text(1024, 'x');
  std::memcpy(&text[0x1C], "ZSFX", 4);
  Bytes unsealed = FakeStub(5000);
  const struct {
    const char* what;
    const Bytes* file;
    bool sealed;
    Format format;
  } cases[] = {{"Linux", &elf, true, Format::Arj},
               {"Windows", &exe, true, Format::Zip},
               {"text", &text, false, Format::Lha},
               {"unsealed", &unsealed, false, Format::Lha}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Format f = Format::Lha;
    EXPECT_EQ(sfxtool::SealedFormat(*c.file, &f), c.sealed);
    if (c.sealed) {
      EXPECT_EQ(f, c.format);
    }
  }
}

// Which format's own header check finds an archive, and what a file that is
// none looks like in a message (never its bytes).
TEST(HeaderScanFinds, FindsOnlyTheFormatsOwnHeader) {
  Bytes gzip = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  Bytes sevenZip = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  Bytes text(100, 'a');
  Bytes lhaLookalike(40, 'a');
  lhaLookalike[2] = lhaLookalike[6] = '-';  // dashes, but no header byte sum
  Bytes prefixed = Fixture("zip", "go-test-prefix.zip");
  Bytes zip = Fixture("zip", "go-test.zip"), arj = Fixture("arj", "own-m4.arj");
  Bytes lha = Fixture("lha", "amiga-lha122-lh5.lzh"),
        rar = Fixture("rar", "jr-boat-regular-unpack20.rar");
  const struct {
    const char* what;
    const Bytes* file;
    const char* finds;  // formats whose check finds it, by FormatName
    bool starts;        // the archive begins at the first byte
    const char* looks;
  } cases[] = {
      {"zip", &zip, "zip", true, "a ZIP archive"},
      {"arj", &arj, "arj", true, "an ARJ archive"},
      {"lha", &lha, "lha", true, "an LHA archive"},
      {"rar", &rar, "rar", true, "a RAR archive"},
      {"zip behind a prefix", &prefixed, "zip", false,
       "a ZIP archive with other bytes in front of it"},
      {"gzip", &gzip, "", false, "a gzip file"},
      {"7z", &sevenZip, "", false, "a 7z archive"},
      {"text", &text, "", false, "a text file"},
      {"LHA look-alike", &lhaLookalike, "", false, "a text file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.file->empty());
    std::string finds;
    for (Format f : {Format::Lha, Format::Arj, Format::Zip, Format::Rar}) {
      if (sfxtool::HeaderScanFinds(*c.file, f)) finds += sfxtool::FormatName(f);
      if (f == Format::Zip && c.finds == std::string("zip")) {
        EXPECT_EQ(sfxtool::StartsWithArchive(*c.file, f), c.starts);
      }
    }
    EXPECT_EQ(finds, c.finds);
    EXPECT_EQ(sfxtool::LooksLike(*c.file), c.looks);
  }
}

TEST(SealPosixStub, RefusesALargeStubAndOneItsOwnScanWouldAccept) {
  Bytes large(65533, 'a');
  Bytes marked(6000, 'a');
  std::memcpy(&marked[0x800], "PK\3\4", 4);
  const struct {
    Bytes* stub;
    const char* reason;
  } cases[] = {{&large, "more than 64 KiB"}, {&marked, "finds one at offset 2048"}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(sfxtool::SealPosixStub(c.stub, Format::Zip, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(SealStub, AcceptsWhatOnlyAnotherFormatWouldFind) {
  // Marker-like bytes the stub's own scan never accepts: another format's
  // marker, an LHA method off a block start, an LHA block that the header
  // reader takes for an end mark (its first byte 0: passed over, no damage),
  // an ARJ id with a wrong CRC.
  const struct {
    Format format;
    size_t at;
    const char* bytes;
    size_t n;
  } cases[] = {
      {Format::Lha, 0x800, "PK\3\4", 4},
      {Format::Zip, 0x800, "Rar!\x1A\x07\x00", 7},
      {Format::Lha, 1024 + 3, "-lh5-", 5},
      {Format::Lha, 1024, "\0x-lh5-", 7},
      {Format::Arj, 0x700, "\x60\xEA\x28\x00", 4},
      {Format::Rar, 0x700, "Sar!\x1A\x07\x00", 7},  // the stub's own kept copy
  };
  for (const auto& c : cases) {
    Bytes s = FakeStub(6000);
    std::memcpy(&s[c.at], c.bytes, c.n);
    std::string error;
    EXPECT_TRUE(sfxtool::SealStub(&s, c.format, &error)) << error;
  }
}

uint64_t Le64(const Bytes& d, size_t at) {
  return Le32(d, at) | static_cast<uint64_t>(Le32(d, at + 4)) << 32;
}
uint32_t Le16At(const Bytes& d, size_t at) { return d[at] | (d[at + 1] << 8); }

// A ZIP file as `zip` writes it: every local header and the directory, the
// ZIP64 end record's counts and offsets and the ZIP64 fields' local offsets
// where the 32-bit fields defer to them.
void ExpectZipOffsetsValid(const Bytes& file, size_t archiveStart) {
  size_t end = file.size() - 22;
  while (end > archiveStart && Le32(file, end) != 0x06054B50u) --end;
  ASSERT_EQ(Le32(file, end), 0x06054B50u);
  uint64_t entries = Le16At(file, end + 10);
  uint64_t cd = Le32(file, end + 16);
  if (end >= 20 && Le32(file, end - 20) == 0x07064B50u) {
    const uint64_t record = Le64(file, end - 20 + 8);
    ASSERT_LT(record, file.size());
    ASSERT_EQ(Le32(file, record), 0x06064B50u) << "ZIP64 end record";
    EXPECT_TRUE(entries == 0xFFFF || entries == Le64(file, record + 32));
    EXPECT_TRUE(cd == 0xFFFFFFFFu || cd == Le64(file, record + 48));
    entries = Le64(file, record + 32);
    cd = Le64(file, record + 48);
  }
  ASSERT_LT(cd, file.size());
  size_t at = cd;
  ASSERT_GT(entries, 0u);
  for (uint64_t i = 0; i < entries; ++i) {
    ASSERT_EQ(Le32(file, at), 0x02014B50u) << "central header " << i;
    const size_t n = Le16At(file, at + 28), x = Le16At(file, at + 30), c = Le16At(file, at + 32);
    uint64_t local = Le32(file, at + 42);
    if (local == 0xFFFFFFFFu) {
      // The ZIP64 field: the escaped sizes first, then the offset.
      size_t skip = (Le32(file, at + 24) == 0xFFFFFFFFu ? 8 : 0) +
                    (Le32(file, at + 20) == 0xFFFFFFFFu ? 8 : 0);
      for (size_t f = at + 46 + n; f + 4 <= at + 46 + n + x; f += 4 + Le16At(file, f + 2)) {
        if (Le16At(file, f) == 1) local = Le64(file, f + 4 + skip);
      }
    }
    ASSERT_GE(local, archiveStart);
    ASSERT_LT(local, file.size());
    ASSERT_EQ(Le32(file, local), 0x04034B50u) << "local header " << i;
    at += 46 + n + x + c;
  }
}

TEST(PackSfx, PlacesTheArchiveAtTheFormatsAlignment) {
  Bytes stub(4098, 0);
  const Bytes archive = {1, 2, 3};
  const struct {
    Format format;
    size_t start;
  } cases[] = {{Format::Lha, 4608}, {Format::Arj, 4100}, {Format::Rar, 4098}};
  for (const auto& c : cases) {
    Bytes out;
    std::string error;
    ASSERT_TRUE(sfxtool::PackSfx(stub, archive, c.format, &out, &error)) << error;
    ASSERT_EQ(out.size(), c.start + archive.size());
    EXPECT_EQ(out[c.start], 1);
    for (size_t i = stub.size(); i < c.start; ++i) ASSERT_EQ(out[i], 0);  // padding folds to 0
  }
  Bytes out;
  std::string error;
  EXPECT_FALSE(sfxtool::PackSfx(Bytes(65537, 0), archive, Format::Lha, &out, &error));
}

TEST(PackSfx, MovesEveryZipOffsetByTheBytesInFront) {
  // (ZIP64: counts, directory and local offsets in the ZIP64 records)
  for (const char* name : {"go-test.zip", "cc-mixed.zip", "go-test-prefix.zip", "go-zip64.zip",
                           "sc-zip64.zip", "cc-compress228.zip", "z2-zip64-demo.zip"}) {
    SCOPED_TRACE(name);
    const Bytes archive = Fixture("zip", name);
    ASSERT_FALSE(archive.empty());
    Bytes out;
    std::string error;
    ASSERT_TRUE(sfxtool::PackSfx(Bytes(3070, 0), archive, Format::Zip, &out, &error)) << error;
    ASSERT_EQ(out.size(), 3072 + archive.size());
    ExpectZipOffsetsValid(out, 3072);
  }
}

TEST(InspectArchive, WarnsAboutWhatTheStubRefuses) {
  const struct {
    const char* format;
    const char* file;
    const char* warning;  // nullptr: no warning expected
  } cases[] = {
      {"zip", "cc-password-encrypted.zip", "encrypted"},
      {"zip", "cc-bzip2.zip", "method 12"},
      {"zip", "go-test.zip", nullptr},
      {"arj", "sc-encrypted.arj", "encrypted"},
      {"arj", "own-m1-volumes.arj", "split"},
      {"arj", "own-m4.arj", nullptr},
      {"rar", "jr-rar20-password-stored.rar", "encrypted"},
      {"rar", "jr-boat-regular-unpack30.rar", "unpack version 29"},
      {"rar", "jr-boat-regular-unpack20.rar", nullptr},
      {"lha", "amiga-lha122-lh5.lzh", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes archive = Fixture(c.format, c.file);
    ASSERT_FALSE(archive.empty());
    Format format;
    ASSERT_TRUE(sfxtool::DetectFormat(archive, &format));
    EXPECT_STREQ(sfxtool::FormatName(format), c.format);
    const sfxtool::ArchiveReport report = sfxtool::InspectArchive(archive, format);
    EXPECT_TRUE(report.error.empty()) << report.error;
    std::string all;
    for (const std::string& w : report.warnings) all += w + "\n";
    if (c.warning == nullptr) {
      EXPECT_TRUE(report.warnings.empty()) << all;
    } else {
      EXPECT_NE(all.find(c.warning), std::string::npos) << all;
    }
  }
}

// An LHA level-2 header as the Java writer makes it: the name in extended
// header 0x01, the OS id `os`, no data; then the end of the archive.
Bytes Level2Lha(const std::string& name, unsigned char os) {
  lhatest::Entry e;
  e.name = name;
  return lhatest::Archive({lhatest::Level2(e, {}, 0, 0, os)});
}

// Names the stubs read in the MS-DOS code page are noted with what they
// become, when they hold a byte beyond ASCII: here "Grüße.txt" stored in
// ISO 8859-1 (FC DF), as the Java LHA writer stores it, which code page 850
// reads as "Gr³▀e.txt" (NT) and "Gr³_e.txt" (Windows 9x and Linux, through
// code page 1252). A name marked UTF-8, valid UTF-8 from a Unix host, a
// Win32 RAR name (ANSI) and an ASCII name are not noted.
TEST(InspectArchive, NotesNamesReadInTheMsDosCodePage) {
  const std::string latin1 =
                        "Gr\xFC\xDF"
                        "e.txt",
                    utf8 =
                        "Gr\xC3\xBC\xC3\x9F"
                        "e.txt";
  const std::vector<hostile::Entry> latin = {{latin1, false}}, unicode = {{utf8, false}};
  Bytes dosRar = hostile::WriteRar(latin);
  dosRar[20 + 15] = 0;  // the file header's host: MS-DOS
  const struct {
    const char* what;
    Format format;
    Bytes archive;
    bool noted;
  } cases[] = {
      {"LHA level 2, generic OS id", Format::Lha, Level2Lha(latin1, 0), true},
      {"LHA level 2 from Unix, no UTF-8", Format::Lha, Level2Lha(latin1, 'U'), true},
      {"LHA level 2 from Unix, UTF-8", Format::Lha, Level2Lha(utf8, 'U'), false},
      {"LHA level 0", Format::Lha, hostile::WriteLha(latin), true},
      {"ARJ", Format::Arj, hostile::WriteArj(latin), true},
      {"ZIP from MS-DOS", Format::Zip, hostile::WriteZip(latin, 0), true},
      {"ZIP from Unix, no UTF-8", Format::Zip, hostile::WriteZip(latin, 0, 0, 0x031E), true},
      {"ZIP from Unix, UTF-8", Format::Zip, hostile::WriteZip(unicode, 0, 0, 0x031E), false},
      {"ZIP, flag bit 11", Format::Zip, hostile::WriteZip(unicode, 0, 0x0800), false},
      {"RAR from MS-DOS", Format::Rar, dosRar, true},
      {"RAR from Win32", Format::Rar, hostile::WriteRar(latin), false},
      {"ASCII", Format::Zip, hostile::WriteZip({{"plain.txt", false}}, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const sfxtool::ArchiveReport r =
        sfxtool::InspectArchive(Bytes(c.archive.begin(), c.archive.end()), c.format);
    EXPECT_TRUE(r.error.empty()) << r.error;
    if (!c.noted) {
      EXPECT_TRUE(r.oemNames.empty()) << r.oemNames.front().written;
      continue;
    }
    ASSERT_EQ(r.oemNames.size(), 1u);
    EXPECT_EQ(r.oemNames[0].stored, "Gr??e.txt");
    EXPECT_EQ(r.oemNames[0].written, "Gr\xC2\xB3_e.txt");
    EXPECT_EQ(r.oemNames[0].writtenNt,
              "Gr\xC2\xB3\xE2\x96\x80"
              "e.txt");
  }
}

// Entries of 4 GiB or more, which no FAT drive holds: a ZIP64 entry and a
// RAR entry with the high size halves of flag 0x100 (the name behind them).
TEST(InspectArchive, NamesEntriesOf4GiBOrMore) {
  Bytes rar = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  const Bytes main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
  rar.insert(rar.end(), main.begin(), main.end());
  Bytes file(40, 0);
  file[2] = 0x74;
  file[3] = 0x00;  // flags 0x8100: large, long block
  file[4] = 0x81;
  file[5] = 40 + 7;  // header size: 32 fixed + 8 high + the name
  file[7] = 4;       // packed size 4
  file[24] = 20;     // unpack version
  file[25] = '0';    // stored
  file[26] = 7;      // name size
  file[36] = 1;      // high half of the unpacked size: 4 GiB + ...
  const std::string name = "gross.b";
  file.insert(file.end(), name.begin(), name.end());
  file.insert(file.end(), {1, 2, 3, 4});
  rar.insert(rar.end(), file.begin(), file.end());
  const sfxtool::ArchiveReport r = sfxtool::InspectArchive(rar, Format::Rar);
  EXPECT_EQ(r.entriesOf4GiB, std::vector<std::string>{"gross.b"});
  EXPECT_TRUE(r.warnings.empty());
}

TEST(InspectArchive, RefusesArchivesThatCannotBeMadeSelfExtracting) {
  const struct {
    const char* format;
    const char* file;
  } cases[] = {{"rar", "jr-rar5.rar"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes archive = Fixture(c.format, c.file);
    Format format;
    ASSERT_TRUE(sfxtool::ParseFormat(c.format, &format));
    EXPECT_FALSE(sfxtool::InspectArchive(archive, format).error.empty());
  }
}

}  // namespace
