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
#include <cstring>
#include <string>
#include <vector>

#include "kit/variant.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"
#include "tests/support/todays_writers.h"
#include "tools/stubfile.h"

namespace {

using fixtures::Outcome;

// A scene's test stub packed with the archive as sfx-pack packs it, or the
// two joined as they are.
Outcome RunWriterArchive(const todays::Writer& w, const todays::Bytes& archive,
                         script::System system) {
  if (w.joined) return fixtures::RunArchive(archive, "setup.exe", {}, 512, system);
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
  return fixtures::RunFile(todays::Bytes(packed.begin(), packed.end()), {}, system);
}

// The writers of this program's format, in the table's order.
std::vector<todays::Writer> WritersOfThisFormat() {
  std::vector<todays::Writer> writers;
  for (const todays::Writer& w : todays::Writers()) {
    std::string upper = w.format;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == kFormatName) writers.push_back(w);
  }
  return writers;
}

// A fresh folder holding the source tree (<dir>/src), removed at the end.
struct SourceFolder {
  std::string dir;
  std::string src;
  SourceFolder() {
    char pattern[] = "/tmp/sfx-writers-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir = pattern;
    src = dir + "/src";
    EXPECT_TRUE(!dir.empty() && todays::MakeSourceTree(src));
  }
  ~SourceFolder() {
    if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

int64_t ModTime(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

TEST(TodaysWriters, NamesPathsTimesAndModesOnEverySystem) {
  const SourceFolder folder;
  const std::string& dir = folder.dir;
  const std::string& src = folder.src;
  int ran = 0;
  for (const todays::Writer& w : WritersOfThisFormat()) {
    SCOPED_TRACE(w.what);
    if (!todays::Available(w)) {
      std::printf("[  SKIPPED ] %s: %s is not installed\n", w.what, w.tool);
      continue;
    }
    const std::string path = todays::MakeArchive(w, src, dir);
    ASSERT_NE(path, "");
    const todays::Bytes archive = fixtures::ReadFile(path);
    for (script::System system :
         {script::System::Windows9x, script::System::WindowsNt, script::System::Linux}) {
      SCOPED_TRACE(system == script::System::Linux       ? "Linux"
                   : system == script::System::WindowsNt ? "Windows NT"
                                                         : "Windows 9x");
      const Outcome o = RunWriterArchive(w, archive, system);
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_TRUE(o.boxes.empty()) << o.boxes.front();
      for (const todays::File& f : todays::Expected(w, system)) {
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
  if (ran == 0) GTEST_SKIP() << "none of the archivers of this format is installed";
}

// A signed self-extracting file as a signing tool writes it: a PE32 stub
// sealed by sfx-seal's library, the archive packed behind it, then what
// osslsigncode and signtool change: the CheckSum, the certificate entry of
// the data directory, zero bytes to a multiple of 8 and the certificate
// table at the end (here random bytes around the markers of every format,
// which no walk may reach). A RAR archive is also closed by an end block of
// 7 to 14 bytes, so that every padding length occurs.
sfxtool::Bytes PeStub(sfxtool::Format format) {
  sfxtool::Bytes s(4096);
  uint32_t x = 0x2468ACE1u;
  for (auto& b : s) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(0x80 | (x >> 24));  // no ASCII marker of any format
  }
  auto put32 = [&s](size_t at, uint32_t v) { fixtures::PutLe(&s[at], v, 4); };
  s[0] = 'M';
  s[1] = 'Z';
  put32(0x1C, 0);
  put32(0x3C, 0x80);         // the PE header's offset
  put32(0x80, 0x00004550u);  // "PE\0\0"
  s[0x98] = 0x0B;            // optional header magic 0x10B (PE32)
  s[0x99] = 0x01;
  put32(0x80 + 88, 0x0000F00Du);  // CheckSum as the linker left it
  put32(0x80 + 116, 16);          // data directory entries
  put32(0x80 + 152, 0);           // no certificate table yet
  put32(0x80 + 156, 0);
  put32(0x400, sfxtool::kPlaceholder);
  std::string error;
  EXPECT_TRUE(sfxtool::SealStub(&s, format, &error)) << error;
  return s;
}

sfxtool::Bytes SignLikeATool(sfxtool::Bytes file) {
  while (file.size() % 8 != 0) file.push_back(0);
  const uint32_t table = static_cast<uint32_t>(file.size());
  sfxtool::Bytes certificate(1464);
  uint32_t x = 0x13579BDFu;
  for (auto& b : certificate) {
    x = x * 1103515245u + 12345u;
    b = static_cast<unsigned char>(x >> 24);
  }
  const char* markers[] = {"PK\5\6", "PK\3\4", "Rar!\x1A\x07", "\x60\xEA"};
  for (size_t i = 0; i < 4; ++i)
    std::memcpy(&certificate[100 + 200 * i], markers[i], std::strlen(markers[i]));
  file.insert(file.end(), certificate.begin(), certificate.end());
  auto put32 = [&file](size_t at, uint32_t v) { fixtures::PutLe(&file[at], v, 4); };
  put32(0x80 + 88, 0x1234ABCDu);  // the CheckSum of the signed file
  put32(0x80 + 152, table);
  put32(0x80 + 156, static_cast<uint32_t>(certificate.size()));
  EXPECT_TRUE(sfxtool::IsSigned(file));
  return file;
}

TEST(TodaysWriters, SignedFilesExtractAndAStubChangedAfterSigningIsRefused) {
  const SourceFolder folder;
  int ran = 0;
  for (const todays::Writer& w : WritersOfThisFormat()) {
    if (w.joined || !todays::Available(w)) continue;
    SCOPED_TRACE(w.what);
    const std::string path = todays::MakeArchive(w, folder.src, folder.dir);
    ASSERT_NE(path, "");
    const todays::Bytes read = fixtures::ReadFile(path);
    sfxtool::Format format;
    ASSERT_TRUE(sfxtool::ParseFormat(w.format, &format));
    const sfxtool::Bytes stub = PeStub(format);
    const int variants = format == sfxtool::Format::Rar ? 9 : 1;
    for (int extra = 0; extra < variants; ++extra) {
      sfxtool::Bytes archive(read.begin(), read.end());
      if (extra > 0) {
        // CRC (not checked for such blocks), type 0x7B, flags, header size.
        const unsigned char size = static_cast<unsigned char>(6 + extra);
        const unsigned char end[] = {0, 0, 0x7B, 0, 0, size, 0};
        archive.insert(archive.end(), end, end + sizeof end);
        archive.insert(archive.end(), size - sizeof end, 0xAA);
      }
      SCOPED_TRACE("padding " + std::to_string((8 - archive.size() % 8) % 8));
      sfxtool::Bytes packed;
      std::string error;
      ASSERT_TRUE(sfxtool::PackSfx(stub, archive, format, &packed, &error)) << error;
      const sfxtool::Bytes file = SignLikeATool(packed);
      Outcome o = fixtures::RunFile(todays::Bytes(file.begin(), file.end()), {});
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_TRUE(o.boxes.empty()) << o.boxes.front();
      for (const todays::File& f : todays::Expected(w, todays::System::Windows9x)) {
        bool found = false;
        for (const fixtures::TreeEntry& e : o.tree)
          found = found || (e.path == f.path && e.size == static_cast<int64_t>(f.data.size()));
        EXPECT_TRUE(found) << f.path;
      }
      sfxtool::Bytes tampered = file;
      tampered[0x300] ^= 0x01;
      o = fixtures::RunFile(todays::Bytes(tampered.begin(), tampered.end()), {});
      EXPECT_EQ(o.exitCode, 4);
      EXPECT_EQ(o.boxes, std::vector<std::string>{messages::kStubDamaged});
      EXPECT_TRUE(o.tree.empty());
    }
    ran++;
  }
  if (ran == 0) GTEST_SKIP() << "none of the archivers of this format is installed";
}

}  // namespace
