// No memory for an entry's name: every format ends the entry the same way.
// The middle entry of three has a long name; the scripted front end refuses
// every allocation from a given size on, so that either the block of the
// stored name (with ZIP's extra field, RAR's name field) or the output path
// built from it cannot be had. The entry fails as a write does, with its
// message and the stop question (answered No); the entries around it are
// extracted and the run ends with exit code 3. Pins a fault where the ZIP
// walk stopped the whole run without a message, and RAR called the archive
// damaged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using namespace hostile;

constexpr int kLongName = 200;  // a level-0 LHA name holds at most 255 bytes

struct Case {
  const char* label;
  int32_t failFrom;  // allocations of at least this many bytes fail
};

// The stored name takes kLongName bytes (+1 in ZIP and RAR), its path about
// three times as many: 150 refuses both, 250 only the path. The short names'
// paths stay below either limit.
const Case kCases[] = {
    {"stored_name", 150},
    {"path", 250},
};

class NameMemory : public ::testing::TestWithParam<Case> {};

TEST_P(NameMemory, TheEntryFailsAsAWriteDoesAndTheRunGoesOn) {
  script::Reset();
  const std::string out = script::TempDir() + "out";
  const std::string longName(kLongName, 'n');
  const std::string sfx =
      fixtures::MakeSfx(WriteArchive({{"a.txt", false}, {longName, false}, {"c.txt", false}}),
                        "prog.exe", kStubSize, 4);
  script::FailAllocationsFrom(GetParam().failFrom);
  script::QueueAnswer(kAnswerNo);
  EXPECT_EQ(fixtures::RunProgramOn(sfx, out), 3);
  EXPECT_EQ(script::BoxTexts(),
            (std::vector<std::string>{messages::kCannotWrite, messages::kStopAll,
                                      messages::NotExtracted(1)}));
  std::vector<std::string> files;
  for (const fixtures::TreeEntry& e : fixtures::ListTree(out)) files.push_back(e.path);
  EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "c.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, NameMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& testInfo) {
                           return testInfo.param.label;
                         });

}  // namespace
