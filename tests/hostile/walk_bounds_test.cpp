// Header walks driven by sizes that do not lead to a next header: a
// compressed size of 2 GiB or more in a small archive (a size that, read as
// a signed 32-bit value, would lead behind the current header; read as it is
// stored, past the end of the file) and, in RAR, blocks shorter than their
// own fields. Every walk must end with "Das Archiv ist beschädigt." instead
// of meeting the same header again without end or extracting what follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/variant.h"
#include "shell/shell.h"
#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using namespace hostile;

struct Outcome {
  int exitCode;
  std::vector<std::string> boxes;
  size_t extracted;
};

Outcome RunArchive(const Bytes& archive) {
  script::Reset();
  const std::string sfx = fixtures::MakeSfx(archive, "prog.exe", kStubSize, 4);
  Outcome o;
  o.exitCode = fixtures::RunProgramOn(sfx, script::TempDir() + "out");
  o.boxes = script::BoxTexts();
  o.extracted = fixtures::ListTree(script::TempDir() + "out").size();
  return o;
}

void ExpectDamagedAndNothingExtracted(const Outcome& o) {
  EXPECT_EQ(o.exitCode, 4);
  EXPECT_EQ(o.boxes, std::vector<std::string>{kMsgArchiveDamaged});
  EXPECT_EQ(o.extracted, 0u);
}

class SizePastTheEnd : public ::testing::TestWithParam<int64_t> {};

// The first entry is sound. The second one's data would reach past the end
// of the file: ARJ, RAR and ZIP find no header there and end the first pass
// as damage, before anything is written; LHA takes the file's end for the
// archive's (its end mark may be missing) and fails the cut entry alone.
// Either way the walk ends, with the damage message, and nothing behind the
// second header is extracted.
TEST_P(SizePastTheEnd, EndsTheWalkAsDamage) {
  const Outcome o =
      RunArchive(WriteArchive({{"first", false}, {"second", false, GetParam()}, {"third", false}}));
  if (kFormat == Format::Lha) {
    EXPECT_EQ(o.boxes, (std::vector<std::string>{kMsgArchiveDamaged, kMsgStopAll,
                                                 messages::NotExtracted(1)}));
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.extracted, 1u);  // "first"
  } else {
    ExpectDamagedAndNothingExtracted(o);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizePastTheEnd,
                         ::testing::Values(int64_t{0x80000000}, int64_t{0xFFFFFFF0},
                                           int64_t{0xFFFFFFFF}));

// RAR blocks whose header size is smaller than the fields it must hold:
// walking by it would not advance (size 0) or go backwards.
TEST(RarShortBlocks, EndTheWalkAsDamage) {
  if (kFormat != Format::Rar) GTEST_SKIP() << "RAR block walk only";
  for (uint32_t size : {0u, 1u, 6u}) {
    for (uint32_t flags : {0x0000u, 0x8000u}) {
      SCOPED_TRACE("size " + std::to_string(size) + " flags " + std::to_string(flags));
      Bytes a = WriteArchive({});
      PutLe(a, 0, 2);     // header CRC (not checked for such blocks)
      a.push_back(0x7A);  // a sub-block type that the walk steps over
      PutLe(a, flags, 2);
      PutLe(a, size, 2);
      if (flags & 0x8000) PutLe(a, 0, 4);  // added size
      const Bytes file = WriteArchive({{"after", false}});
      a.insert(a.end(), file.begin() + 20, file.end());  // its file header
      ExpectDamagedAndNothingExtracted(RunArchive(a));
    }
  }
}

}  // namespace
