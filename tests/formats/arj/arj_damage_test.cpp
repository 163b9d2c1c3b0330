// Damaged variants of real archives, derived in code: cut short at many
// points and single bytes changed at many points. Whatever the damage, the
// program must end (no crash, no hang), show only messages of its
// catalogue, and leave no file that differs from the archived one: every file
// on disk is one of the archive's files, byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/formats/arj/arj_test_support.h"

using namespace arjtest;

namespace {

const std::set<std::string>& AllowedBoxes() {
  static const std::set<std::string> allowed = {kDamaged,     kStubDamaged,
                                                kNotFound,    kEncrypted,
                                                kSplit,       kUnsupported,
                                                kEighthBit,   kStopAll,
                                                kCannotWrite, messages::kCannotMakeDir};
  return allowed;
}

// The files an intact run of the archive produces, "crc size path" each.
std::set<std::string> GoodFiles(const Bytes& archive) {
  Outcome o = RunArchive(archive);
  std::vector<std::string> lines = FileLines(o.tree);
  return std::set<std::string>(lines.begin(), lines.end());
}

void CheckDamagedRun(const Bytes& damaged, const std::set<std::string>& good,
                     const std::string& what) {
  Outcome o = RunArchive(damaged);
  for (const std::string& box : o.boxes) {
    EXPECT_TRUE(AllowedBoxes().count(box) || messages::IsNotExtracted(box))
        << what << ": unexpected message " << box;
  }
  for (const std::string& line : FileLines(o.tree)) {
    EXPECT_TRUE(good.count(line)) << what << ": partial or changed file " << line;
  }
  EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 3 || o.exitCode == 4) << what << o.exitCode;
}

// Small archives of every method, with directories, text mode and extended
// headers between them.
const char* const kArchives[] = {"comments.arj", "text-dos.arj", "text-unix.arj", "tree.arj",
                                 "ext-owner.arj"};

TEST(ArjDamage, TruncatedAnywhere) {
  for (const char* name : kArchives) {
    Bytes archive = ReadOwn(name);
    std::set<std::string> good = GoodFiles(archive);
    ASSERT_FALSE(good.empty()) << name;
    // Every cut inside the first 200 bytes (the main header and the first
    // file header), then every 23rd byte.
    for (size_t cut = 0; cut < archive.size(); cut += (cut < 200 ? 1 : 23)) {
      Bytes damaged(archive.begin(), archive.begin() + cut);
      CheckDamagedRun(damaged, good, std::string(name) + " cut at " + std::to_string(cut));
    }
  }
}

// Cut after the end of the last file's data, the end marker missing: the
// first pass fails and nothing at all is extracted.
TEST(ArjDamage, MissingEndMarkerExtractsNothing) {
  Bytes archive = ReadOwn("tree.arj");
  Bytes damaged(archive.begin(), archive.end() - 4);
  Outcome o = RunArchive(damaged);
  EXPECT_EQ(o.boxes, std::vector<std::string>{kDamaged});
  EXPECT_EQ(o.exitCode, 4);
  EXPECT_TRUE(o.tree.empty());
}

TEST(ArjDamage, ByteChangedAnywhere) {
  for (const char* name : kArchives) {
    Bytes archive = ReadOwn(name);
    std::set<std::string> good = GoodFiles(archive);
    for (size_t at = 0; at < archive.size(); at += (at < 200 ? 1 : 7)) {
      for (unsigned char mask : {0x01, 0x80, 0xFF}) {
        Bytes damaged = archive;
        damaged[at] ^= mask;
        CheckDamagedRun(damaged, good,
                        std::string(name) + " byte " + std::to_string(at) + " ^" +
                            std::to_string(mask));
      }
    }
  }
}

// Damage in the compressed data of one entry of a big archive fails only that
// entry: the others are extracted intact.
TEST(ArjDamage, DamagedDataFailsOnlyItsEntry) {
  Bytes archive = ReadOwn("m4.arj");
  std::set<std::string> good = GoodFiles(archive);
  ASSERT_EQ(good.size(), 2u);
  Bytes damaged = archive;
  damaged[archive.size() / 4] ^= 0x10;  // inside the first entry's data
  Outcome o = RunArchive(damaged);
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kDamaged, kStopAll, messages::NotExtracted(1)}));
  std::vector<std::string> files = FileLines(o.tree);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(good.count(files[0]));
}

}  // namespace
