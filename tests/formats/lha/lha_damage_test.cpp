// Damaged input: real archives truncated and corrupted at many points. No
// run may crash or hang; every message is one the program has for damage;
// whatever is extracted is a whole, correct file; a truncated last entry
// fails with exactly the damage message and the question.
#include <gtest/gtest.h>

#include <set>

#include "tests/formats/lha/lha_test_support.h"

using namespace lhatest;

namespace {

struct Source {
  std::string path;
  int64_t lastDataSize;  // compressed size of the last entry (0: not used)
};

// Small archives that cover every header level and every decoder.
std::vector<Source> Sources() {
  const std::string own = fixtures::OwnDir() + "lha/";
  const std::string shared = fixtures::SharedDir("lha");
  return {
      {own + "jlha-level0.lzh", 2308},  // lhd, lh5, lh0, lh1; last entry lh1 (2,308 bytes)
      {own + "jlha-level1.lzh", 2308},      {own + "jlha-level2.lzh", 2308},
      {shared + "dos-larc333-lz5.lzs", 0},  {shared + "generated-lzs.lzs", 0},
      {shared + "amiga-lha212-lh6.lzh", 0}, {shared + "amiga-lha122-lh4.lzh", 0},
  };
}

// (size, CRC-32) of every file the archive holds, from an undamaged run.
std::set<std::pair<int64_t, uint32_t>> Contents(const RunResult& run) {
  std::set<std::pair<int64_t, uint32_t>> c;
  for (const auto& t : run.tree) {
    if (!t.isDirectory) c.insert({t.size, t.crc32});
  }
  return c;
}

const std::set<std::string> kAllowed = {kDamaged, kStopAll, kUnsupported, kStubDamaged, kNotFound};

void CheckDamagedRun(const RunResult& run, const std::set<std::pair<int64_t, uint32_t>>& whole) {
  for (const auto& t : run.texts) {
    EXPECT_TRUE(kAllowed.count(t) == 1 || t.rfind(messages::kOverwriteHead, 0) == 0 ||
                messages::IsNotExtracted(t))
        << t;
  }
  // Every question answered No: the run goes on, so no cancel (1) and no
  // bad command line (2).
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3 || run.exitCode == 4) << run.exitCode;
  for (const auto& t : run.tree) {
    if (t.isDirectory) continue;
    EXPECT_EQ(whole.count({t.size, t.crc32}), 1u) << "partial or wrong file " << t.path;
  }
}

// Offsets worth changing: every byte of the first 64 (headers), then a
// spread over the rest.
std::vector<size_t> Offsets(size_t size) {
  std::vector<size_t> at;
  for (size_t i = 0; i < size && i < 64; ++i) at.push_back(i);
  for (size_t i = 64; i < size; i += size / 97 + 1) at.push_back(i);
  if (size > 1) at.push_back(size - 2);
  return at;
}

}  // namespace

TEST(LhaDamage, TruncatedAndCorruptedArchives) {
  for (const Source& src : Sources()) {
    SCOPED_TRACE(src.path);
    const Bytes good = fixtures::ReadFile(src.path);
    ASSERT_FALSE(good.empty());
    const RunResult clean = RunArchive(good);
    ASSERT_TRUE(clean.texts.empty());
    const auto whole = Contents(clean);
    for (size_t at : Offsets(good.size())) {
      SCOPED_TRACE(at);
      {
        const Bytes cut(good.begin(), good.begin() + at);
        CheckDamagedRun(RunArchive(cut), whole);
      }
      {
        Bytes bad = good;
        bad[at] ^= 0xFF;
        CheckDamagedRun(RunArchive(bad), whole);
        bad[at] ^= 0xFE;  // a one-bit change
        CheckDamagedRun(RunArchive(bad), whole);
      }
    }
  }
}

TEST(LhaDamage, TruncatedLastEntryFailsAlone) {
  for (const Source& src : Sources()) {
    if (src.lastDataSize == 0) continue;
    SCOPED_TRACE(src.path);
    const Bytes good = fixtures::ReadFile(src.path);
    const RunResult clean = RunArchive(good);
    // Cuts inside the last entry's compressed data (the end mark is the
    // file's last byte): the first pass sees the entry, its decoding fails.
    for (int64_t keep :
         {int64_t{1}, int64_t{10}, int64_t{100}, int64_t{1000}, src.lastDataSize - 1}) {
      SCOPED_TRACE(keep);
      const size_t end = good.size() - 1 - static_cast<size_t>(src.lastDataSize - keep);
      const RunResult run = RunArchive(Bytes(good.begin(), good.begin() + end));
      EXPECT_EQ(run.texts,
                (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
      EXPECT_EQ(run.exitCode, 3);
      std::string names;
      for (const auto& t : run.tree) names += t.path + " ";
      EXPECT_EQ(run.tree.size() + 1, clean.tree.size()) << names;
      EXPECT_FALSE(fixtures::Exists(run.out + "small-lh1.txt"));
    }
  }
}
