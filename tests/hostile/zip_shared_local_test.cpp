// Central entries that share one local header: the first pass sums the
// local headers, the second extracts every central entry, so fifty central
// entries on one 64 KiB local header write 3.2 MiB. The free-space check
// must count what the second pass writes: with 1 MiB free the low-space
// question comes before anything is written (it used to be skipped, and
// the 3.2 MiB were written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using Bytes = std::vector<unsigned char>;
using fixtures::PutLe;

constexpr int kStub = 4096;
constexpr uint32_t kSize = 64 << 10;
constexpr int kCentralEntries = 50;

// One stored local header "a" of kSize zero bytes at the archive's start,
// then kCentralEntries central headers "f00".."f49", each pointing at it.
Bytes SharedLocalZip() {
  const Bytes data(kSize, 0);
  const uint32_t crc = fixtures::Crc32(data.data(), data.size());
  Bytes a;
  PutLe(a, 0x04034B50u, 4);
  PutLe(a, 10, 2);
  PutLe(a, 0, 2);  // flags
  PutLe(a, 0, 2);  // stored
  PutLe(a, 0x00210000u, 4);
  PutLe(a, crc, 4);
  PutLe(a, kSize, 4);
  PutLe(a, kSize, 4);
  PutLe(a, 1, 2);
  PutLe(a, 0, 2);
  a.push_back('a');
  a.insert(a.end(), data.begin(), data.end());
  const uint32_t centralOffset = static_cast<uint32_t>(kStub + a.size());
  for (int i = 0; i < kCentralEntries; i++) {
    PutLe(a, 0x02014B50u, 4);
    PutLe(a, 10, 2);
    PutLe(a, 10, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0x00210000u, 4);
    PutLe(a, crc, 4);
    PutLe(a, kSize, 4);
    PutLe(a, kSize, 4);
    PutLe(a, 3, 2);  // name length
    PutLe(a, 0, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0x20, 4);
    PutLe(a, kStub, 4);  // every entry: the one local header
    a.push_back('f');
    a.push_back(static_cast<unsigned char>('0' + i / 10));
    a.push_back(static_cast<unsigned char>('0' + i % 10));
  }
  const uint32_t centralSize = static_cast<uint32_t>(kStub + a.size()) - centralOffset;
  PutLe(a, 0x06054B50u, 4);
  PutLe(a, 0, 4);
  PutLe(a, kCentralEntries, 2);
  PutLe(a, kCentralEntries, 2);
  PutLe(a, centralSize, 4);
  PutLe(a, centralOffset, 4);
  PutLe(a, 0, 2);
  return a;
}

TEST(ZipSharedLocalHeader, FreeSpaceCountsEveryCentralEntry) {
  struct Case {
    const char* what;
    int answer;
    size_t files;
  } cases[] = {
      {"No to the question: nothing written", kAnswerNo, 0},
      {"Yes: every central entry extracted", kAnswerYes, kCentralEntries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    script::SetFreeSpace(1 << 20);
    script::QueueAnswer(c.answer);
    const std::string sfx = fixtures::MakeSfx(SharedLocalZip(), "prog.exe", kStub, 4);
    fixtures::RunProgramOn(sfx, script::TempDir() + "out");
    ASSERT_FALSE(script::Boxes().empty());
    EXPECT_EQ(script::Boxes()[0].text, messages::kLowSpace);
    EXPECT_EQ(fixtures::ListTree(script::TempDir() + "out").size(), c.files);
  }
}

}  // namespace
