// Archives built by hand for what no archiver writes: method-4 streams bit
// by bit, versions and flags at their limits, header sizes at the buffer's
// edges, broken header blocks, and the scan's view of stub and alignment.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/platform.h"
#include "tests/formats/arj/arj_test_support.h"
#include "tests/support/bit_writer.h"

using namespace arjtest;

namespace {

const std::vector<std::string> kNoBoxes;

std::string Contents(const Outcome& o, const std::string& path) {
  Bytes b = fixtures::ReadFile(o.outDir + path);
  return std::string(b.begin(), b.end());
}

// Method 4: a literal 0x41 (0 + 01000001), then length prefix 10 with one bit
// 0 (length 3) and distance prefix 0 with nine bits 0 (distance 1): the bits
// 0010 0000 1100 0000 0000 00, two bits left over.
Entry Method4Example() {
  Entry e;
  e.name = "aaaa.txt";
  e.method = 4;
  e.data = {0x20, 0xC0, 0x00};
  e.original = ToBytes("AAAA");
  return e;
}

TEST(ArjMethod4, ExampleStream) {
  Outcome o = RunArchive(Archive({Method4Example()}));
  EXPECT_EQ(o.boxes, kNoBoxes);
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(Contents(o, "aaaa.txt"), "AAAA");
}

// Builds method-4 streams field by field (most significant bit first).
using BitWriter = fixtures::MsbBitWriter;

void Literal(BitWriter& w, uint8_t c) { w.Put(0, 1), w.Put(c, 8); }

// The stream in w as a method-4 entry, extracted alone: no message, and the
// file holds want.
void ExpectMethod4Extracts(const std::string& name, const BitWriter& w, const std::string& want) {
  Entry e;
  e.name = name;
  e.method = 4;
  e.data = w.bytes();
  e.original = ToBytes(want);
  Outcome o = RunArchive(Archive({e}));
  EXPECT_EQ(o.boxes, kNoBoxes);
  EXPECT_EQ(Contents(o, name), want);
}

// The longest codes: seven 1 bits with no 0 behind them, then 7 length bits
// (length 129 + x); four 1 bits, then 13 distance bits (7681 + y).
TEST(ArjMethod4, LongestPrefixesHaveNoTerminator) {
  BitWriter w;
  std::string want;
  for (int i = 0; i < 8000; ++i) {  // 8,000 distinct-ish literals to reach back into
    uint8_t c = static_cast<uint8_t>('a' + (i * 7) % 26);
    Literal(w, c);
    want += static_cast<char>(c);
  }
  // Length 256 (prefix 1111111, x = 127), distance 7,681 + 318 = 7,999
  // (prefix 1111, y = 318).
  w.Put(0x7F, 7);
  w.Put(127, 7);
  w.Put(0xF, 4);
  w.Put(318, 13);
  for (int i = 0; i < 256; ++i) want += want[want.size() - 7999];
  // Length 3 (10, x = 0) at distance 513 (10, y = 0: 10 bits).
  w.Put(0x2, 2);
  w.Put(0, 1);
  w.Put(0x2, 2);
  w.Put(0, 10);
  for (int i = 0; i < 3; ++i) want += want[want.size() - 513];
  ExpectMethod4Extracts("long.bin", w, want);
}

// Items of all one bits (length 256 at distance 15,872: 31 ones each) back
// to back, so that the bit buffer holds nothing but ones.
TEST(ArjMethod4, RunsOfOneBitsLongerThanTheBitBuffer) {
  BitWriter w;
  std::string want;
  for (int i = 0; i < 16000; ++i) {
    uint8_t c = static_cast<uint8_t>(i * 131 + i / 97);
    Literal(w, c);
    want += static_cast<char>(c);
  }
  for (int item = 0; item < 12; ++item) {
    w.Put(0x7FFFFFFF, 31);
    for (int i = 0; i < 256; ++i) want += want[want.size() - 15872];
  }
  for (int i = 0; i < 100; ++i) {
    Literal(w, 'z');
    want += 'z';
  }
  ExpectMethod4Extracts("ones.bin", w, want);
}

TEST(ArjMethod4, EmptyEntryEndsAtTheEndCheck) {
  Entry ok;
  ok.name = "empty.bin";
  ok.method = 4;
  Entry leftover = ok;  // two bytes of data left over: more than 8 bits
  leftover.name = "left.bin";
  leftover.data = {0x00, 0x00};
  Outcome o = RunArchive(Archive({ok, leftover}));
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
  EXPECT_EQ(FileLines(o.tree), std::vector<std::string>{"00000000 0 empty.bin"});
}

TEST(ArjMethod4, DataEndingTooEarlyIsDamaged) {
  Entry e = Method4Example();
  e.data = {0x20, 0xC0};  // the distance bits are cut off
  Outcome o = RunArchive(Archive({e}));
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
  EXPECT_TRUE(FileLines(o.tree).empty());
}

// Refusals and their order; each entry is tried on its own run.
struct RefusalCase {
  const char* what;
  Entry entry;
  std::vector<std::string> boxes;
  bool extracted;
};

Entry With(Entry e, void (*change)(Entry&)) {
  change(e);
  return e;
}

std::vector<RefusalCase> RefusalCases() {
  Entry base = Method4Example();
  return {
      {"method4_archiver_version_2", With(base, [](Entry& e) { e.archiverVersion = 2; }), {}, true},
      {"method4_archiver_version_1",
       With(base, [](Entry& e) { e.archiverVersion = 1; }),
       {kUnsupported, kStopAll},
       false},
      {"stored_archiver_version_1",
       With(Stored("s.txt", "x"), [](Entry& e) { e.archiverVersion = 1; }),
       {},
       true},
      {"min_version_3", With(base, [](Entry& e) { e.minVersion = 3; }), {}, true},
      {"min_version_4",
       With(base, [](Entry& e) { e.minVersion = 4; }),
       {kUnsupported, kStopAll},
       false},
      {"method_5", With(base, [](Entry& e) { e.method = 5; }), {kUnsupported, kStopAll}, false},
      {"file_type_2",
       With(base, [](Entry& e) { e.fileType = 2; }),
       {kUnsupported, kStopAll},
       false},
      {"garbled", With(base, [](Entry& e) { e.flags = 0x01; }), {kEncrypted, kStopAll}, false},
      {"garbled_and_split",
       With(base, [](Entry& e) { e.flags = 0x01 | 0x04; }),
       {kEncrypted, kStopAll},
       false},
      {"split_continues", With(base, [](Entry& e) { e.flags = 0x04; }), {kSplit, kStopAll}, false},
      {"split_continued", With(base, [](Entry& e) { e.flags = 0x08; }), {kSplit, kStopAll}, false},
      {"split_and_version",
       With(base, [](Entry& e) { e.flags = 0x08, e.minVersion = 9; }),
       {kSplit, kStopAll},
       false},
      {"other_flag_bits_ignored", With(base, [](Entry& e) { e.flags = 0xF2; }), {}, true},
      {"text_from_unix",
       With(base, [](Entry& e) { e.fileType = 1, e.host = 2; }),
       {kEighthBit},
       true},
      {"text_from_msdos", With(base, [](Entry& e) { e.fileType = 1, e.host = 0; }), {}, true},
      {"binary_from_unix", With(base, [](Entry& e) { e.host = 2; }), {}, true},
      {"wrong_crc", With(base, [](Entry& e) { e.crc = 0x12345678; }), {kDamaged, kStopAll}, false},
      {"stored_sizes_differ",
       With(Stored("aaaa.txt", "AAAA"), [](Entry& e) { e.originalSize = 3; }),
       {kDamaged, kStopAll},
       false},
      {"negative_original_size",
       With(base, [](Entry& e) { e.originalSize = 0x80000000; }),
       {kDamaged, kStopAll},
       false},
  };
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class ArjRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ArjRefusal, MessagesAndOutput) {
  const RefusalCase& c = GetParam();
  Outcome o = RunArchive(Archive({c.entry}));
  // The question is answered No: the run goes on and ends with the count.
  std::vector<std::string> boxes = c.boxes;
  const bool failed = !boxes.empty() && boxes.back() == kStopAll;
  if (failed) boxes.push_back(messages::NotExtracted(1));
  EXPECT_EQ(o.boxes, boxes);
  EXPECT_EQ(o.exitCode, failed ? 3 : 0);
  EXPECT_EQ(FileLines(o.tree).size(), c.extracted ? 1u : 0u);  // never a partial file
}

INSTANTIATE_TEST_SUITE_P(Cases, ArjRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) {
                           return i.param.what;
                         });

// Header blocks at and beyond their limits; the whole archive is refused in
// the first pass, so even the good entry in front is not extracted.
struct HeaderCase {
  const char* what;
  Bytes archive;
  std::vector<std::string> boxes;
  int exitCode;
  std::vector<std::string> files;
};

Entry RawVariable(size_t n) {
  Entry e;
  e.useRawVariable = true;
  e.rawVariable.assign(n, 0);
  return e;
}

Entry WithComment(size_t basicSize) {
  Entry e = Stored("c.txt", "comment test");
  e.comment.assign(basicSize - 30 - e.name.size() - 2, 'k');
  return e;
}

// The FileLines form of one extracted file.
std::string L(const std::string& path, const std::string& content) {
  char crc[16];
  snprintf(crc, sizeof crc, "%08x", Crc32(ToBytes(content)));
  return std::string(crc) + " " + std::to_string(content.size()) + " " + path;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<HeaderCase> HeaderCases() {
  const std::string okLine = L("ok", "ok");
  Entry good = Stored("ok", "ok");
  Entry fhs34 = Stored("n.txt", "shifted");
  fhs34.firstHeaderSize = 34;
  Entry noNul = Stored("x.txt", "x");
  noNul.comment = "c";
  noNul.commentNul = false;
  Entry fhs29 = Stored("x.txt", "x");
  fhs29.firstHeaderSize = 29;
  Entry fhsTooBig = Stored("x.txt", "x");
  fhsTooBig.useRawVariable = true;
  fhsTooBig.rawVariable = ToBytes(std::string("x.txt\0\0", 7));  // basic size 37
  fhsTooBig.firstHeaderSize = 36;  // 36 + 2 > 37: no room for the two NULs
  Entry badCrcHeader = Stored("x.txt", "x");
  Entry backslash = Stored("dir\\sub\\b.txt", "backslash");
  Entry leading = Stored("\\top.txt", "leading");
  Entry label = Stored("LABEL", "");
  label.fileType = 4;
  label.originalSize = 5000000;  // counts for nothing
  Entry dir = Stored("emptydir", "");
  dir.fileType = 3;
  dir.originalSize = 4000000;
  Entry ext = Stored("e.txt", "extended");
  ext.extendedHeaders = {ToBytes("first"), Bytes(300, 0x5A)};
  Entry negative = Stored("neg.txt", "x");
  negative.compressedSize = 0xFFFFFF00;  // a size that points back behind the header

  Bytes badCrc = Archive({good, badCrcHeader});
  badCrc[badCrc.size() - 4 - 1 - 10] ^= 0x01;  // a byte of the last header's name

  Bytes badId = Archive({good});
  badId.insert(badId.end() - 4, {0x60, 0xEB, 0x20, 0x00});

  Bytes mainExt = Concat(MainHeader({ToBytes("main extended"), Bytes(40, 1)}), Block(good));
  mainExt = Concat(mainExt, {0x60, 0xEA, 0, 0});

  Bytes afterEnd = Concat(Archive({good}), ToBytes("trailing bytes after the end marker"));

  return {
      {"basic_size_31", Archive({good, RawVariable(1)}), {kDamaged}, 4, {}},
      {"basic_size_32", Archive({RawVariable(2)}), {}, 0, {"00000000 0 NONAME"}},
      {"basic_size_16410",
       Archive({good, WithComment(16410)}),
       {},
       0,
       {L("c.txt", "comment test"), okLine}},
      {"basic_size_16411", Archive({good, WithComment(16411)}), {kDamaged}, 4, {}},
      {"first_header_size_34", Archive({fhs34}), {}, 0, {L("n.txt", "shifted")}},
      {"first_header_size_29", Archive({good, fhs29}), {kDamaged}, 4, {}},
      {"first_header_size_past_names", Archive({good, fhsTooBig}), {kDamaged}, 4, {}},
      {"comment_without_nul", Archive({good, noNul}), {kDamaged}, 4, {}},
      {"header_crc_mismatch", badCrc, {kDamaged}, 4, {}},
      {"other_bytes_than_the_id", badId, {kDamaged}, 4, {}},
      {"no_end_marker", Archive({good}, false), {kDamaged}, 4, {}},
      {"bytes_after_end_marker", afterEnd, {}, 0, {okLine}},
      {"negative_compressed_size", Archive({good, negative}), {kDamaged}, 4, {}},
      {"backslashes_are_separators",
       Archive({backslash}),
       {},
       0,
       {L("dir/sub/b.txt", "backslash")}},
      {"leading_backslash_stays_inside", Archive({leading}), {}, 0, {L("top.txt", "leading")}},
      {"volume_label_skipped", Archive({label, good}), {}, 0, {okLine}},
      {"directory_entry", Archive({dir, good}), {}, 0, {okLine}},
      {"extended_headers_skipped", Archive({ext, good}), {}, 0, {L("e.txt", "extended"), okLine}},
      {"main_header_extended_headers", mainExt, {}, 0, {okLine}},
      {"empty_archive", Archive({}), {}, 0, {}},
  };
}

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class ArjHeaderBlock : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ArjHeaderBlock, ReadOrRefused) {
  const HeaderCase& c = GetParam();
  Outcome o = RunArchive(c.archive);
  EXPECT_EQ(o.boxes, c.boxes);
  EXPECT_EQ(o.exitCode, c.exitCode);
  std::vector<std::string> want = c.files;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FileLines(o.tree), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArjHeaderBlock, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) {
                           return i.param.what;
                         });

TEST(ArjHeaderBlockDirectories, DirectoryEntryCreatesEmptyDirectory) {
  Entry dir = Stored("only\\dir", "");
  dir.fileType = 3;
  Outcome o = RunArchive(Archive({dir}));
  EXPECT_EQ(o.boxes, kNoBoxes);
  ASSERT_EQ(o.tree.size(), 2u);
  EXPECT_TRUE(o.tree[0].isDirectory);
  EXPECT_TRUE(o.tree[1].isDirectory);
}

// Volume labels and directories add nothing to the free-space sum: with room
// for the one small file no question is asked.
TEST(ArjFreeSpace, LabelsAndDirectoriesNotCounted) {
  Entry label = Stored("LABEL", "");
  label.fileType = 4;
  label.originalSize = 50000000;
  Entry dir = Stored("d", "");
  dir.fileType = 3;
  dir.originalSize = 50000000;
  script::Reset();
  Bytes archive = Archive({label, dir, Stored("ok", "ok")});
  std::string sfx = fixtures::MakeSfx(archive, "x.exe", 4096, 4);
  script::SetFreeSpace(4096);
  int rc = fixtures::RunProgramOn(sfx, script::TempDir() + "out/");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(script::BoxTexts(), kNoBoxes);
}

// A total past 4 GiB: two entries of 2.5 GiB each (method 1; their data is
// never decoded, since both files exist and the overwrite question is
// answered No, which counts an entry as done). With 32-bit counts the total
// wrapped: the free-space question was skipped and the bar stood at 100 %
// from the second entry on. Now the free-space question comes against 4 GiB
// free, and the bar shows 50 % after the first entry and 100 % at the end.
TEST(ArjBigTotals, FreeSpaceAndProgressPastFourGiB) {
  constexpr int64_t kHalf = int64_t{5} << 29;  // 2.5 GiB
  Entry first = Stored("first.bin", "");
  Entry second = Stored("second.bin", "");
  for (Entry* e : {&first, &second}) {
    e->method = 1;
    e->data = Bytes(16, 0);
    e->originalSize = kHalf;
    e->crc = 0;
  }
  script::Reset();
  const std::string sfx = fixtures::MakeSfx(Archive({first, second}), "x.exe", 4096, 4);
  const std::string out = script::TempDir() + "out/";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  for (const char* name : {"first.bin", "second.bin"}) fixtures::WriteFile(out + name, {'x'});
  script::SetFreeSpace(int64_t{4} << 30);
  script::QueueAnswer(kAnswerYes);  // extract anyway
  script::QueueAnswer(kAnswerNo);   // keep first.bin
  script::QueueAnswer(kAnswerNo);   // keep second.bin
  EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 0);
  const std::vector<std::string> boxes = script::BoxTexts();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], messages::kLowSpace);
  int afterFirst = -1;  // the bar's last position while first.bin was shown
  for (const auto& step : script::ProgressSteps()) {
    if (step.first.find("first.bin") != std::string::npos) afterFirst = step.second;
  }
  EXPECT_EQ(afterFirst, 500);
  EXPECT_EQ(script::ProgressPosition(), 1000);
}

// The scan: an intact stub with the archive at a multiple of 4 is found; one
// changed stub byte, or an archive not at a multiple of 4, is a damaged stub;
// nothing appended is no archive.
TEST(ArjScan, StubAndAlignment) {
  Bytes archive = Archive({Stored("ok", "ok")});
  {
    script::Reset();
    std::string sfx = fixtures::MakeSfx(archive, "x.exe", 4096, 4);
    Bytes file = fixtures::ReadFile(sfx);
    file[100] ^= 0x40;
    Outcome o = RunFile(file);
    EXPECT_EQ(o.boxes, std::vector<std::string>{kStubDamaged});
    EXPECT_EQ(o.exitCode, 4);
    EXPECT_TRUE(o.tree.empty());
  }
  for (int misalign : {1, 2, 3}) {
    SCOPED_TRACE(misalign);
    Bytes shifted(misalign, 0);
    shifted.insert(shifted.end(), archive.begin(), archive.end());
    Outcome o = RunArchive(shifted);
    EXPECT_EQ(o.boxes, std::vector<std::string>{kStubDamaged});
    EXPECT_EQ(o.exitCode, 4);
  }
  {
    Outcome o = RunArchive(Bytes(4, 0));
    EXPECT_EQ(o.boxes, std::vector<std::string>{kNotFound});
    EXPECT_EQ(o.exitCode, 4);
  }
  {
    // A marker in front whose header does not check out is passed over and
    // its bytes are folded like any others (here two equal words, which fold
    // to 0); the real archive behind it is found.
    Bytes decoy = {0x60, 0xEA, 0x40, 0x00, 0x60, 0xEA, 0x40, 0x00};
    Outcome o = RunArchive(Concat(decoy, archive));
    EXPECT_EQ(o.boxes, kNoBoxes);
    EXPECT_EQ(FileLines(o.tree), std::vector<std::string>{L("ok", "ok")});
  }
}

// Times: an MS-DOS host's field is a DOS date and time; a file whose time
// cannot be set fails the entry with the write message and is deleted.
TEST(ArjFileTime, SetFromHeaderOrWriteFailure) {
  Entry e = Stored("t.txt", "time");
  e.dosDateTime = (static_cast<uint32_t>((44 << 9) | (5 << 5) | 1) << 16) | (12 << 11) | (30 << 5) |
                  5;
  Outcome o = RunArchive(Archive({e}));
  EXPECT_EQ(FileTime(o.outDir + "t.txt"), 1714566610);  // 2024-05-01 12:30:10 UTC

  script::Reset();
  std::string sfx = fixtures::MakeSfx(Archive({e}), "x.exe", 4096, 4);
  script::FailSetTime();
  int rc = fixtures::RunProgramOn(sfx, script::TempDir() + "out/");
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{kCannotWrite, kStopAll, messages::NotExtracted(1)}));
  EXPECT_TRUE(FileLines(fixtures::ListTree(script::TempDir() + "out/")).empty());
}

// A cancel confirmed during a big entry: no message besides the question,
// no partial file, and the run stops without asking whether to stop.
TEST(ArjCancel, DuringDecodingLeavesNothing) {
  script::Reset();
  std::string sfx = fixtures::MakeSfx(ReadOwn("m1.arj"), "x.exe", 4096, 4);
  script::CancelAtPump(6);
  script::QueueAnswer(kAnswerYes);  // "Wollen Sie wirklich abbrechen?"
  int rc = fixtures::RunProgramOn(sfx, script::TempDir() + "out/");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{messages::kReallyCancel, messages::CancelledAfter(0)}));
  EXPECT_TRUE(FileLines(fixtures::ListTree(script::TempDir() + "out/")).empty());
}

}  // namespace
