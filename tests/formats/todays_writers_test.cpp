// Archives of today's writers (tests/support/todays_writers.h) of this
// program's format through the whole program on the scripted front end, as
// the Windows stubs convert names (code page 1252) and as the Linux stubs do
// (UTF-8): packed the way sfx-pack packs, or joined by plain concatenation.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/variant.h"
#include "tests/support/fixtures.h"
#include "tests/support/script.h"
#include "tests/support/todays_writers.h"
#include "tools/stubfile.h"

namespace {

using fixtures::Outcome;

// A scene's test stub packed with the archive as sfx-pack packs it, or the
// two joined as they are.
Outcome RunWriterArchive(const todays::Writer& w, const todays::Bytes& archive, bool linux) {
  if (w.joined) return fixtures::RunArchive(archive, "setup.exe", {}, 512, linux);
  script::Reset();
  const todays::Bytes stub = fixtures::ReadFile(fixtures::MakeSfx({}, "stub.exe"));
  sfxtool::Format format;
  EXPECT_TRUE(sfxtool::ParseFormat(w.format, &format));
  sfxtool::Bytes packed;
  std::string error;
  EXPECT_TRUE(sfxtool::PackSfx(sfxtool::Bytes(stub.begin(), stub.end()),
                               sfxtool::Bytes(archive.begin(), archive.end()), format, &packed,
                               &error))
      << error;
  return fixtures::RunFile(todays::Bytes(packed.begin(), packed.end()), {}, linux);
}

int64_t ModTime(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

TEST(TodaysWriters, NamesPathsTimesAndModesInBothCodePages) {
  char pattern[] = "/tmp/sfx-writers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string src = dir + "/src";
  ASSERT_TRUE(todays::MakeSourceTree(src));
  int ran = 0;
  for (const todays::Writer& w : todays::Writers()) {
    std::string upper = w.format;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != kFormatName) continue;
    SCOPED_TRACE(w.what);
    if (!todays::Available(w)) {
      std::printf("[  SKIPPED ] %s: %s is not installed\n", w.what, w.tool);
      continue;
    }
    const std::string path = todays::MakeArchive(w, src, dir);
    ASSERT_NE(path, "");
    const todays::Bytes archive = fixtures::ReadFile(path);
    for (bool linux : {false, true}) {
      SCOPED_TRACE(linux ? "Linux" : "Windows");
      const Outcome o = RunWriterArchive(w, archive, linux);
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_TRUE(o.boxes.empty()) << o.boxes.front();
      for (const todays::File& f : todays::Expected(w, !linux)) {
        bool found = false;
        for (const fixtures::TreeEntry& e : o.tree) {
          if (e.path != f.path) continue;
          found = true;
          EXPECT_EQ(e.size, static_cast<int64_t>(f.data.size())) << f.path;
          EXPECT_EQ(e.crc32, fixtures::Crc32(reinterpret_cast<const unsigned char*>(f.data.data()),
                                             f.data.size()))
              << f.path;
        }
        EXPECT_TRUE(found) << f.path;
      }
      if (w.checks & todays::kTimes) {
        EXPECT_EQ(ModTime(o.outDir + "old.txt"), todays::kOldTime);
      }
      if (w.checks & (todays::kTimes | todays::kNewTimes)) {
        EXPECT_EQ(ModTime(o.outDir + "new.txt"), todays::kNewTime);
      }
      if (w.checks & todays::kExec) {
        struct stat st = {};
        ASSERT_EQ(stat((o.outDir + "run.sh").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & 0100, 0u);
        ASSERT_EQ(stat((o.outDir + "old.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << "a plain file became executable";
      }
    }
    ran++;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  if (ran == 0) GTEST_SKIP() << "none of the archivers of this format is installed";
}

}  // namespace
