// Hand-built streams for the four ZIP decoders: each case is written bit by
// bit with the fields commented, decoded as one entry, and judged by the code
// that reached the AbortPoint and the bytes written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/formats/zip/zip_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/script.h"

using ziptest::BitWriter;
using ziptest::Decode;
using ziptest::Method;

namespace {

using Bytes = std::vector<unsigned char>;
Bytes ToBytes(const std::string& s) { return {s.begin(), s.end()}; }

class ZipStreams : public ::testing::Test {
 protected:
  void SetUp() override { script::Reset(); }
};

// ---------------------------------------------------------------- Inflate

// Fixed-code helpers (RFC 1951, 3.2.6).
void FixedLiteral(BitWriter& w, int c) {
  if (c < 144)
    w.PutCode(0x30 + c, 8);
  else
    w.PutCode(0x190 + (c - 144), 9);
}
void FixedLengthSymbol(BitWriter& w, int sym) {
  if (sym < 280)
    w.PutCode(sym - 256, 7);
  else
    w.PutCode(0xC0 + (sym - 280), 8);
}
void FixedEnd(BitWriter& w) { w.PutCode(0, 7); }

std::vector<unsigned char> EmptyFixedBlock() {
  BitWriter w;
  w.Put(1, 1);  // final
  w.Put(1, 2);  // fixed
  FixedEnd(w);  // 10 bits in 2 bytes
  return w.Finish();
}

std::vector<unsigned char> StoredBlock(const std::vector<unsigned char>& data, bool final,
                                       uint32_t nlenXor = 0) {
  BitWriter w;
  w.Put(final ? 1 : 0, 1);
  w.Put(0, 2);
  w.AlignToByte();
  w.Put(static_cast<uint32_t>(data.size()), 16);
  w.Put((~static_cast<uint32_t>(data.size()) & 0xFFFF) ^ nlenXor, 16);
  w.PutBytes(data);
  return w.Finish();
}

// "abc" then a match of 6 at distance 3, in one fixed block.
std::vector<unsigned char> AbcRepeated(int extraLiteral = -1) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  for (char c : std::string("abc")) FixedLiteral(w, c);
  FixedLengthSymbol(w, 260);  // length 6, no extra bits
  w.PutCode(2, 5);            // distance symbol 2: distance 3
  if (extraLiteral >= 0) FixedLiteral(w, extraLiteral);
  FixedEnd(w);
  return w.Finish();
}

TEST_F(ZipStreams, InflateSmallStreams) {
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    int32_t size;
    int code;
    std::string output;
  };
  std::vector<unsigned char> emptyPlusByte = EmptyFixedBlock();
  emptyPlusByte.push_back(0);
  std::vector<unsigned char> type3;
  {
    BitWriter w;
    w.Put(1, 1);
    w.Put(3, 2);
    type3 = w.Finish();
  }
  std::vector<unsigned char> twoStored = StoredBlock(ToBytes("hel"), false);
  const std::vector<unsigned char> second = StoredBlock(ToBytes("lo"), true);
  twoStored.insert(twoStored.end(), second.begin(), second.end());

  const Case cases[] = {
      {"empty fixed block", EmptyFixedBlock(), 0, kResultDone, ""},
      {"empty fixed block and one spare byte", emptyPlusByte, 0, kResultDamaged, ""},
      {"stored LEN 0", StoredBlock({}, true), 0, kResultDone, ""},
      {"stored hello", StoredBlock(ToBytes("hello"), true), 5, kResultDone, "hello"},
      {"two stored blocks", twoStored, 5, kResultDone, "hello"},
      {"stored NLEN not the complement", StoredBlock(ToBytes("hello"), true, 1), 5, kResultDamaged,
       ""},
      {"block type 3", type3, 1, kResultDamaged, ""},
      {"fixed literals and overlapping match", AbcRepeated(), 9, kResultDone, "abcabcabc"},
      {"final block with output missing", AbcRepeated(), 10, kResultDamaged, "abcabcabc"},
      {"one byte more than the size", AbcRepeated('x'), 9, kResultDamaged, "abcabcabc"},
      {"data ends before the final block", {0x4B}, 9, kResultDamaged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const auto r = Decode(Method::Inflate, c.data, c.size);
    EXPECT_EQ(r.code, c.code);
    if (c.code == kResultDone) {
      EXPECT_EQ(std::string(r.output.begin(), r.output.end()), c.output);
    }
  }
}

TEST_F(ZipStreams, InflateStoredBlockAcrossInputRefills) {
  std::vector<unsigned char> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
  const auto r = Decode(Method::Inflate, StoredBlock(data, true), 20000);
  ASSERT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, data);
}

TEST_F(ZipStreams, InflateLongestMatchAtGreatestDistance) {
  // 32,768 stored bytes, then a fixed block copying 258 bytes from 32,768
  // bytes back: the copy must start with the stream's first byte.
  std::vector<unsigned char> data(32768);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5));
  std::vector<unsigned char> stream = StoredBlock(data, false);
  BitWriter w;
  w.Put(1, 1);
  w.Put(1, 2);
  FixedLengthSymbol(w, 285);  // length 258
  w.PutCode(29, 5);           // distance symbol 29: base 24,577, 13 extra bits
  w.Put(32768 - 24577, 13);
  FixedEnd(w);
  const auto tail = w.Finish();
  stream.insert(stream.end(), tail.begin(), tail.end());
  const auto r = Decode(Method::Inflate, stream, 32768 + 258);
  ASSERT_EQ(r.code, kResultDone);
  std::vector<unsigned char> expected = data;
  expected.insert(expected.end(), data.begin(), data.begin() + 258);
  EXPECT_EQ(r.output, expected);
}

// A dynamic block (HLIT 258, HDIST 1) with a code-length code of symbols 0
// to 14 at 4 bits (codes 0..14) and 17, 18 at 5 bits (codes 30, 31);
// lit holds the literal/length lengths that are not 0.
struct DynamicCodes {
  std::vector<std::pair<int, int>> lit;
  int distanceLength;
  bool zeroRunPastEnd = false;  // end with an 18-run reaching past the lengths
};

void PutDynamicHeader(BitWriter& w, const DynamicCodes& s) {
  w.Put(1, 1);   // final
  w.Put(2, 2);   // dynamic
  w.Put(1, 5);   // HLIT 258: up to the length symbol 257
  w.Put(0, 5);   // HDIST 1
  w.Put(14, 4);  // HCLEN 18: the sending order up to code-length symbol 1
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int sym : order) w.Put(sym == 16 ? 0 : (sym >= 17 ? 5 : 4), 3);
  std::vector<int> lengths(259, 0);
  for (const auto& p : s.lit) lengths[p.first] = p.second;
  lengths[258] = s.distanceLength;
  const size_t written = s.zeroRunPastEnd ? 250 : lengths.size();
  for (size_t i = 0; i < written; ++i) w.PutCode(lengths[i], 4);
  if (s.zeroRunPastEnd) {
    w.PutCode(31, 5);  // 18 with 7 extra bits 0: 11 zeros after 250 lengths, 2 past 259
    w.Put(0, 7);
  }
}

TEST_F(ZipStreams, InflateDynamicBlocks) {
  struct Case {
    const char* what;
    DynamicCodes codes;
    // Symbol codes after the header: (code, length) pairs.
    std::vector<std::pair<int, int>> body;
    int32_t size;
    int code;
    std::string output;
  };
  // {97: 1, 256: 2, 257: 2}: 'a' -> 0, end -> 10, length 3 -> 11.
  const std::vector<std::pair<int, int>> withLength = {{97, 1}, {256, 2}, {257, 2}};
  const Case cases[] = {
      {"single one-bit distance code (incomplete, allowed)",
       {withLength, 1},
       {{0, 1}, {3, 2}, {0, 1}, {2, 2}},
       4,
       kResultDone,
       "aaaa"},
      {"no distance code and no length symbol",
       {withLength, 0},
       {{0, 1}, {0, 1}, {2, 2}},
       2,
       kResultDone,
       "aa"},
      // Regression: the empty distance code gives distance 0, which used to
      // copy a byte not yet written; it is damage.
      {"length symbol with an empty distance code",
       {withLength, 0},
       {{0, 1}, {3, 2}, {2, 2}},
       4,
       kResultDamaged,
       ""},
      // Regression: zlib refuses an incomplete distance code unless it is a
      // lone 1-bit code; this one decoded to "aaaa".
      {"incomplete distance code with a 2-bit code",
       {withLength, 2},
       {{0, 1}, {3, 2}, {0, 2}, {2, 2}},
       4,
       kResultDamaged,
       ""},
      {"incomplete literal/length code with 2-bit codes",
       {{{97, 2}, {256, 2}}, 1},
       {{0, 2}, {1, 2}},
       1,
       kResultDamaged,
       ""},
      {"over-subscribed literal/length code",
       {{{97, 1}, {98, 1}, {256, 1}}, 1},
       {{0, 1}},
       1,
       kResultDamaged,
       ""},
      // Regression: an empty literal/length code consumes no bits per
      // symbol; decoding it used to spin without end.
      {"empty literal/length code", {{}, 1}, {}, 1, kResultDamaged, ""},
      {"zero run past the last length", {withLength, 1, true}, {}, 1, kResultDamaged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    BitWriter w;
    PutDynamicHeader(w, c.codes);
    for (const auto& b : c.body) w.PutCode(b.first, b.second);
    const auto r = Decode(Method::Inflate, w.Finish(), c.size);
    EXPECT_EQ(r.code, c.code);
    if (c.code == kResultDone) {
      EXPECT_EQ(std::string(r.output.begin(), r.output.end()), c.output);
    }
  }
}

// Streams that zlib refuses ("invalid code lengths set", "invalid bit
// length repeat", "invalid distance too far back"), each of which would
// otherwise decode to a plausible output.
TEST_F(ZipStreams, InflateRefusesWhatZlibRefuses) {
  // Regression: a lone 1-bit code-length code (symbol 1 -> pattern 0) leaves
  // pattern 1 unused; it was read as the length 0, so this header built
  // {97: 1, 256: 1} and the body decoded to "aa". zlib refuses the lone
  // code itself.
  BitWriter lone;
  lone.Put(1, 1);   // final
  lone.Put(2, 2);   // dynamic
  lone.Put(1, 5);   // HLIT 258
  lone.Put(0, 5);   // HDIST 1
  lone.Put(14, 4);  // HCLEN 18: the order up to code-length symbol 1
  const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
  for (int sym : order) lone.Put(sym == 1 ? 1 : 0, 3);
  for (int i = 0; i < 259; ++i) lone.Put(i == 97 || i == 256 || i == 258 ? 0 : 1, 1);
  lone.PutCode(0, 1);  // 'a'
  lone.PutCode(0, 1);  // 'a'
  lone.PutCode(1, 1);  // end of block

  // A repeat of the previous length (16) before any length was sent; read
  // as three zeros, the rest of the header would build {97: 1, 256: 1}.
  // Code-length code: 1, 2 at 2 bits ("00", "01"); 0, 16, 17, 18 at 3 bits
  // ("100", "101", "110", "111").
  BitWriter repeatFirst;
  repeatFirst.Put(1, 1);
  repeatFirst.Put(2, 2);
  repeatFirst.Put(1, 5);   // HLIT 258
  repeatFirst.Put(0, 5);   // HDIST 1
  repeatFirst.Put(14, 4);  // HCLEN 18
  for (int sym : order) {
    repeatFirst.Put(sym == 1 || sym == 2 ? 2 : (sym == 0 || sym >= 16 ? 3 : 0), 3);
  }
  repeatFirst.PutCode(5, 3);  // 16 first: 3 repeats of no previous length
  repeatFirst.Put(0, 2);
  repeatFirst.PutCode(7, 3);  // 18: 11 + 83 zeros, up to symbol 96
  repeatFirst.Put(83, 7);
  repeatFirst.PutCode(0, 2);  // 97: 1
  repeatFirst.PutCode(7, 3);  // 18: 11 + 127 zeros
  repeatFirst.Put(127, 7);
  repeatFirst.PutCode(7, 3);  // 18: 11 + 9 zeros, up to symbol 255
  repeatFirst.Put(9, 7);
  repeatFirst.PutCode(0, 2);  // 256: 1
  repeatFirst.PutCode(4, 3);  // 257: 0
  repeatFirst.PutCode(0, 2);  // distance 0: 1
  repeatFirst.PutCode(0, 1);  // 'a'
  repeatFirst.PutCode(1, 1);  // end of block

  // Regression: a match reaching before the entry's first byte copied what
  // the window held from earlier entries.
  BitWriter tooFar;
  tooFar.Put(1, 1);
  tooFar.Put(1, 2);  // fixed
  FixedLiteral(tooFar, 'a');
  FixedLengthSymbol(tooFar, 257);  // length 3
  tooFar.PutCode(1, 5);            // distance 2, one byte written
  FixedEnd(tooFar);

  const struct {
    const char* what;
    BitWriter* stream;
    int32_t size;
  } cases[] = {
      {"distance before the entry's first byte", &tooFar, 4},
      {"lone 1-bit code-length code, its unused pattern sent", &lone, 2},
      {"repeat of the previous length first", &repeatFirst, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const auto r = Decode(Method::Inflate, c.stream->Finish(), c.size);
    EXPECT_EQ(r.code, kResultDamaged);
  }
}

// ---------------------------------------------------------------- Explode

// A tree of 64 symbols, all 6 bits long: 4 bytes of (length 6, repeat 16).
// Symbol s is sent as the complement of its canonical code s.
void PutFlatTree(BitWriter& w) {
  w.Put(3, 8);
  for (int i = 0; i < 4; ++i) w.Put(0xF5, 8);
}
void PutFlatSymbol(BitWriter& w, int s) { w.PutCode(~s & 63, 6); }

TEST_F(ZipStreams, ExplodeHandBuiltStreams) {
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    int32_t size;
    int code;
    std::vector<unsigned char> output;
  };
  // 4 KiB, two trees: literal 'x', then a match of distance 1 and length
  // symbol 2 (+2) = 4 bytes.
  BitWriter ok;
  PutFlatTree(ok);
  PutFlatTree(ok);
  ok.Put(1, 1);
  ok.Put('x', 8);
  ok.Put(0, 1);
  ok.Put(0, 6);          // low distance bits
  PutFlatSymbol(ok, 0);  // distance symbol: high bits 0 -> distance 1
  PutFlatSymbol(ok, 2);  // length symbol 2 -> 4 bytes
  const std::vector<unsigned char> okStream = ok.Finish();

  // A match at the very start reaching 5 bytes back reads the zeroed window.
  BitWriter before;
  PutFlatTree(before);
  PutFlatTree(before);
  before.Put(0, 1);
  before.Put(4, 6);
  PutFlatSymbol(before, 0);
  PutFlatSymbol(before, 1);  // 3 bytes
  before.Put(1, 1);
  before.Put('y', 8);

  // One tree byte of 16 symbols with length 4: a complete 16-symbol code, but
  // the length tree has 64 symbols.
  BitWriter shortTree;
  shortTree.Put(0, 8);
  shortTree.Put(0xF3, 8);

  // Data ending inside a match (the length symbol is missing).
  std::vector<unsigned char> cut = okStream;
  cut.pop_back();

  const Case cases[] = {
      {"literal and overlapping match", okStream, 5, kResultDone, ToBytes("xxxxx")},
      {"match before the first byte gives zeros", before.Finish(), 4, kResultDone, {0, 0, 0, 'y'}},
      {"tree giving 16 of 64 lengths", shortTree.Finish(), 10, kResultDamaged, {}},
      {"data ends inside a match", cut, 5, kResultDamaged, {}},
      {"empty entry reads no tree", {}, 0, kResultDone, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const auto r = Decode(Method::Explode, c.data, c.size, 0);
    EXPECT_EQ(r.code, c.code);
    if (c.code == kResultDone) {
      EXPECT_EQ(r.output, c.output);
    }
  }
}

// ---------------------------------------------------------------- Every table

// The builder completes an incomplete code with entries no symbol has; each
// decoder must refuse such an entry (damage), never take it for a symbol.
// One row per table of sfx-zip, each sending the pattern that code leaves
// unused: inflate's code-length, literal/length and distance codes (its lone
// 1-bit codes and the fixed code's symbols 30 and 31) and explode's literal,
// length and distance trees, whose every symbol has a length, so that an
// incomplete tree is refused as it is read. The sizes are those the streams
// would give with the pattern read as its table's zero value (end of block,
// distance 1). The static-Huffman decoder's
// three codes have the same table in static_huffman_test.cpp.
TEST_F(ZipStreams, EveryTableRefusesItsUnusedPattern) {
  // A lone 1-bit code-length code (symbol 18 -> pattern 0), then the
  // pattern 1 where the first length is due.
  BitWriter codeLength;
  codeLength.Put(1, 1);
  codeLength.Put(2, 2);  // dynamic
  codeLength.Put(0, 5);  // HLIT 257
  codeLength.Put(0, 5);  // HDIST 1
  codeLength.Put(0, 4);  // HCLEN 4: code-length symbols 16, 17, 18, 0
  codeLength.Put(0, 3);
  codeLength.Put(0, 3);
  codeLength.Put(1, 3);  // 18: 1 bit
  codeLength.Put(0, 3);
  codeLength.PutCode(1, 1);

  // A lone literal/length code (end of block -> pattern 0) and pattern 1.
  BitWriter literal;
  PutDynamicHeader(literal, {{{256, 1}}, 0});
  literal.PutCode(1, 1);

  // {97: 1, 256: 2, 257: 2} and a lone distance code (distance 1 ->
  // pattern 0): 'a', a match of 3, pattern 1 for its distance, end. Read as
  // distance 1 it would give "aaaa".
  BitWriter distance;
  PutDynamicHeader(distance, {{{97, 1}, {256, 2}, {257, 2}}, 1});
  distance.PutCode(0, 1);
  distance.PutCode(3, 2);
  distance.PutCode(1, 1);
  distance.PutCode(2, 2);

  // The fixed distance code's 5-bit patterns 30 and 31.
  BitWriter fixed30, fixed31;
  for (BitWriter* w : {&fixed30, &fixed31}) {
    w->Put(1, 1);
    w->Put(1, 2);  // fixed
    FixedLiteral(*w, 'a');
    FixedLengthSymbol(*w, 257);
    w->PutCode(w == &fixed30 ? 30 : 31, 5);
    FixedEnd(*w);
  }

  // Explode trees of 256 lengths of 9 bits (16 bytes of length 9, repeat
  // 16) and of 64 lengths of 7 bits (4 bytes of length 7, repeat 16): half
  // of the patterns have no symbol. The first unused canonical pattern (256
  // of 9 bits, 64 of 7 bits) is sent complemented, as explode sends codes.
  const auto halfTree = [](BitWriter& w, int symbols) {
    const int bytes = symbols / 16;
    w.Put(static_cast<uint32_t>(bytes - 1), 8);
    for (int i = 0; i < bytes; ++i) w.Put(symbols == 256 ? 0xF8 : 0xF6, 8);
  };
  BitWriter literalTree;  // flags 4: literal tree
  halfTree(literalTree, 256);
  PutFlatTree(literalTree);
  PutFlatTree(literalTree);
  literalTree.Put(1, 1);
  literalTree.PutCode(~256u & 0x1FF, 9);

  BitWriter lengthTree;
  halfTree(lengthTree, 64);
  PutFlatTree(lengthTree);
  lengthTree.Put(0, 1);
  lengthTree.Put(0, 6);
  PutFlatSymbol(lengthTree, 0);
  lengthTree.PutCode(~64u & 0x7F, 7);

  BitWriter distanceTree;
  PutFlatTree(distanceTree);
  halfTree(distanceTree, 64);
  distanceTree.Put(0, 1);
  distanceTree.Put(0, 6);
  distanceTree.PutCode(~64u & 0x7F, 7);
  PutFlatSymbol(distanceTree, 0);

  const struct {
    const char* what;
    Method method;
    uint32_t flags;
    BitWriter* stream;
    int32_t size;
  } cases[] = {
      {"inflate code-length code", Method::Inflate, 0, &codeLength, 1},
      {"inflate literal/length code", Method::Inflate, 0, &literal, 0},
      {"inflate dynamic distance code", Method::Inflate, 0, &distance, 4},
      {"inflate fixed distance code, pattern 30", Method::Inflate, 0, &fixed30, 4},
      {"inflate fixed distance code, pattern 31", Method::Inflate, 0, &fixed31, 4},
      {"explode literal tree", Method::Explode, 4, &literalTree, 1},
      {"explode length tree", Method::Explode, 0, &lengthTree, 3},
      {"explode distance tree", Method::Explode, 0, &distanceTree, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const auto r = Decode(c.method, c.stream->Finish(), c.size, c.flags);
    EXPECT_EQ(r.code, kResultDamaged);
    EXPECT_TRUE(r.output.empty());
  }
}

// ---------------------------------------------------------------- Unshrink

std::vector<unsigned char> ShrinkCodes(const std::vector<std::pair<int, int>>& codes) {
  BitWriter w;
  for (const auto& c : codes) w.Put(c.first, c.second);
  return w.Finish();
}

TEST_F(ZipStreams, UnshrinkHandBuiltStreams) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> codes;  // (code, width)
    std::string output;
  };
  const Case cases[] = {
      {"code defined in the same step", {{65, 9}, {257, 9}}, "AAA"},
      {"escape 1 widens from the next code on",
       {{65, 9}, {256, 9}, {1, 9}, {66, 10}, {256, 10}, {1, 10}, {257, 11}},
       "ABAB"},
      {"unknown escape argument is ignored", {{65, 9}, {256, 9}, {7, 9}, {66, 9}}, "AB"},
      // A B AB BA ABB C: 257=AB 258=BA 259=ABB 260=BAA 261=ABBC. The clear
      // keeps 257, 258, 259 (prefixes of others) and frees 260, 261; D then
      // defines 260 = CD.
      {"partial clear keeps prefixes and reuses the lowest freed code",
       {{65, 9},
        {66, 9},
        {257, 9},
        {258, 9},
        {259, 9},
        {67, 9},
        {256, 9},
        {2, 9},
        {68, 9},
        {260, 9},
        {259, 9}},
       "ABABBAABBCDCDABB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const auto r =
        Decode(Method::Unshrink, ShrinkCodes(c.codes), static_cast<int32_t>(c.output.size()));
    EXPECT_EQ(r.code, kResultDone);
    EXPECT_EQ(std::string(r.output.begin(), r.output.end()), c.output);
  }
}

TEST_F(ZipStreams, UnshrinkFullTableDefinesNothing) {
  // Widen to 13 bits, then 8,000 codes 'a': the definitions stop at 8,191
  // ("a" repeated up to its chain), later codes only output. Code 8,191 is
  // then a two-byte string "aa" (prefix 'a', suffix 'a').
  std::vector<std::pair<int, int>> codes = {{97, 9}};
  for (int width = 9; width < 13; ++width) {
    codes.push_back({256, width});
    codes.push_back({1, width});
  }
  for (int i = 0; i < 8000; ++i) codes.push_back({97, 13});
  codes.push_back({8191, 13});
  const auto r = Decode(Method::Unshrink, ShrinkCodes(codes), 8003);
  ASSERT_EQ(r.code, kResultDone);
  EXPECT_EQ(r.output, std::vector<unsigned char>(8003, 'a'));
}

TEST_F(ZipStreams, UnshrinkDamagedStreams) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> codes;
    int32_t size;
  };
  const Case cases[] = {
      {"data ends early", {{65, 9}, {66, 9}}, 3},
      {"string past the size", {{65, 9}, {257, 9}}, 2},
      {"width beyond 13 bits",
       {{65, 9},
        {256, 9},
        {1, 9},
        {256, 10},
        {1, 10},
        {256, 11},
        {1, 11},
        {256, 12},
        {1, 12},
        {256, 13},
        {1, 13}},
       5},
      // After the clear the old code 257 is free; C defines 257 with prefix
      // 257, and reading 257 then chains into itself.
      {"prefix chain looping into itself",
       {{65, 9}, {66, 9}, {257, 9}, {256, 9}, {2, 9}, {67, 9}, {257, 9}},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    EXPECT_EQ(Decode(Method::Unshrink, ShrinkCodes(c.codes), c.size).code, kResultDamaged);
  }
}

// ---------------------------------------------------------------- Unreduce

// Follower sets for 255 down to 0; sets maps a byte value to its followers.
void PutFollowerSets(BitWriter& w, const std::vector<std::pair<int, std::string>>& sets) {
  for (int v = 255; v >= 0; --v) {
    std::string f;
    for (const auto& s : sets) {
      if (s.first == v) f = s.second;
    }
    w.Put(static_cast<uint32_t>(f.size()), 6);
    for (char c : f) w.Put(static_cast<unsigned char>(c), 8);
  }
}

TEST_F(ZipStreams, UnreduceHandBuiltStreams) {
  struct Case {
    const char* what;
    int factor;
    std::vector<std::pair<int, std::string>> sets;
    std::vector<std::pair<int, int>> body;  // (value, bits)
    std::vector<unsigned char> output;
  };
  const Case cases[] = {
      {"empty sets: plain bytes", 1, {}, {{'h', 8}, {'i', 8}}, ToBytes("hi")},
      {"0x90 0x00 is one 0x90", 2, {}, {{0x90, 8}, {0x00, 8}, {'z', 8}}, {0x90, 'z'}},
      // Last byte starts as 0; its set {'z'} is read last. Bit 0 then a
      // 1-bit index picks 'z'; the set of 'z' is empty: 8 plain bits.
      {"follower of the initial last byte",
       1,
       {{0, "z"}},
       {{0, 1}, {0, 1}, {'q', 8}},
       ToBytes("zq")},
      {"escape literal bit with a non-empty set", 1, {{0, "z"}}, {{1, 1}, {'k', 8}}, ToBytes("k")},
      // 0x90, run byte 0x02 (length 2, high distance 0), distance byte 4:
      // 5 bytes from 5 back, all in the zeroed window.
      {"match before the first byte gives zeros",
       1,
       {},
       {{0x90, 8}, {0x02, 8}, {4, 8}, {'x', 8}},
       {0, 0, 0, 0, 0, 'x'}},
      // Factor 1: run byte 0xFF has length part 0x7F, so a length byte
      // follows: 127 + 1 + 3 = 131 bytes at distance 0x100 + 1 + 0.
      {"factor 1 length byte after 0x7F",
       1,
       {},
       {{'a', 8}, {0x90, 8}, {0xFF, 8}, {1, 8}, {0, 8}},
       [] {
         std::vector<unsigned char> v(132, 0);
         v[0] = 'a';
         return v;
       }()},
      // Factor 4: run byte 0x13 is length 3 (+3) and distance high bits
      // 1 << 8; with distance byte 0 the match copies 6 bytes from 257 back.
      {"factor 4 distance high bits",
       4,
       {},
       [] {
         std::vector<std::pair<int, int>> b;
         for (int i = 0; i < 300; ++i) b.push_back({i % 100 + 1, 8});
         b.push_back({0x90, 8});
         b.push_back({0x13, 8});
         b.push_back({0, 8});
         return b;
       }(),
       [] {
         std::vector<unsigned char> v;
         for (int i = 0; i < 300; ++i) v.push_back(static_cast<unsigned char>(i % 100 + 1));
         for (int i = 0; i < 6; ++i) v.push_back(v[300 - 257 + i]);
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    BitWriter w;
    PutFollowerSets(w, c.sets);
    for (const auto& b : c.body) w.Put(b.first, b.second);
    const auto r = Decode(Method::Unreduce, w.Finish(), static_cast<int32_t>(c.output.size()),
                          static_cast<uint32_t>(c.factor));
    EXPECT_EQ(r.code, kResultDone);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST_F(ZipStreams, UnreduceDamagedStreams) {
  script::Reset();
  BitWriter w;
  PutFollowerSets(w, {});
  w.Put('a', 8);
  EXPECT_EQ(Decode(Method::Unreduce, w.Finish(), 2, 1).code, kResultDamaged) << "data ends early";
  script::Reset();
  BitWriter m;
  PutFollowerSets(m, {});
  m.Put('a', 8);
  m.Put(0x90, 8);
  m.Put(0x05, 8);  // 8 bytes at distance 1: past the size of 4
  m.Put(0, 8);
  EXPECT_EQ(Decode(Method::Unreduce, m.Finish(), 4, 1).code, kResultDamaged)
      << "match past the size";
}

}  // namespace

namespace {

// ---------------------------------------------------------------- damaged real streams

struct RealStream {
  const char* archive;  // in the shared fixtures, or "own:" for ours
  Method method;
};

// The first entry of the archive as the decoder sees it: its compressed
// bytes, uncompressed size and parameter (flags or factor).
bool FirstEntry(const std::string& path, Bytes* data, int32_t* size, uint32_t* param,
                int* methodNumber) {
  const Bytes a = fixtures::ReadFile(path);
  const auto central = ziptest::ListCentral(a);
  for (const auto& c : central) {
    if ((c.flags & 1) != 0 || c.uncompressedSize == 0) continue;
    const size_t local = c.localOffset;
    if (local + 30 > a.size()) return false;
    const size_t start = local + 30 + ziptest::Le16(&a[local + 26]) + ziptest::Le16(&a[local + 28]);
    if (start + c.compressedSize > a.size()) return false;
    data->assign(a.begin() + static_cast<long>(start),
                 a.begin() + static_cast<long>(start + c.compressedSize));
    *size = static_cast<int32_t>(c.uncompressedSize);
    *methodNumber = c.method;
    *param = c.method == 6 ? c.flags : static_cast<uint32_t>(c.method - 1);
    return true;
  }
  return false;
}

// Truncated and bit-flipped variants of real streams of every method end in
// ResultDone or ResultDamaged: no crash, no hang, no other code. (Built with
// SFX_SANITIZE this also checks every access.)
TEST_F(ZipStreams, DamagedRealStreamsEndInDamage) {
  const RealStream streams[] = {
      {"hwzip-implode.zip", Method::Explode},        {"cc-implode-8k-3trees.zip", Method::Explode},
      {"cc-implode-4k-2trees.zip", Method::Explode}, {"hwzip-reduce.zip", Method::Unreduce},
      {"hwzip-shrink.zip", Method::Unshrink},        {"d2-example-shrink.zip", Method::Unshrink},
      {"own:own-deflate9.zip", Method::Inflate},     {"own:own-deflate1.zip", Method::Inflate},
  };
  for (const RealStream& s : streams) {
    SCOPED_TRACE(s.archive);
    const std::string name = s.archive;
    const std::string path = name.compare(0, 4, "own:") == 0
                                 ? fixtures::OwnDir() + "zip/" + name.substr(4)
                                 : fixtures::SharedDir("zip") + name;
    Bytes data;
    int32_t size = 0;
    uint32_t param = 0;
    int methodNumber = 0;
    ASSERT_TRUE(FirstEntry(path, &data, &size, &param, &methodNumber));
    script::Reset();
    const auto intact = Decode(s.method, data, size, param);
    ASSERT_EQ(intact.code, kResultDone);
    ASSERT_EQ(static_cast<int32_t>(intact.output.size()), size);

    const size_t n = data.size();
    for (size_t k = 0; k < 120; ++k) {
      script::Reset();
      Bytes cut(data.begin(), data.begin() + static_cast<long>(n * k / 120));
      EXPECT_EQ(Decode(s.method, cut, size, param).code, kResultDamaged) << "cut at " << cut.size();
    }
    uint32_t x = 99;
    for (int k = 0; k < 200; ++k) {
      script::Reset();
      Bytes bad = data;
      x = x * 1103515245u + 12345u;
      bad[(x >> 8) % n] ^= static_cast<unsigned char>(1u << ((x >> 4) % 8));
      const int code = Decode(s.method, bad, size, param).code;
      EXPECT_TRUE(code == kResultDone || code == kResultDamaged) << code;
    }
  }
}

}  // namespace
