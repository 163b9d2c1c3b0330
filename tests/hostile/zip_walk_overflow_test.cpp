// Pins a fault the fuzzer found in the ZIP walk's first pass: a local header
// whose data end lies past 2 GiB (a compressed size just under 2 GiB behind
// a header some kilobytes into the file) made the next-header offset
// overflow a signed 32-bit sum. The walk must report damage once and stop,
// extracting nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/script.h"

namespace {

using fixtures::PutLe;

TEST(ZipWalkOverflow, DataEndPastTwoGibIsDamage) {
  script::Reset();
  std::vector<unsigned char> a;
  PutLe(a, 0x04034B50u, 4);
  PutLe(a, 10, 2);
  PutLe(a, 0, 2);  // no descriptor
  PutLe(a, 0, 2);  // stored
  PutLe(a, 0x00210000u, 4);
  PutLe(a, 0, 4);
  PutLe(a, 0x7FFFFFF0u, 4);  // compressed size: the data end overflows
  PutLe(a, 0x7FFFFFF0u, 4);
  PutLe(a, 1, 2);
  PutLe(a, 0, 2);
  a.push_back('a');
  const std::string sfx = fixtures::MakeSfx(a, "prog.exe", 4096, 4);
  EXPECT_EQ(fixtures::RunProgramOn(sfx, script::TempDir() + "out"), 4);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{kMsgArchiveDamaged});
  EXPECT_TRUE(fixtures::ListTree(script::TempDir() + "out").empty());
}

}  // namespace
