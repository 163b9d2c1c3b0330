// Fuzz-target support; see harness.h.
#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ftw.h>
#include <string>

#include "kit/kit.h"
#include "shell/posix/posix_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/script.h"

#if defined(SFX_FORMAT_RAR)
#include "rar/rar.h"
#endif

namespace harness {
namespace {

std::string g_workDir;    // host form, trailing "/"
std::string g_inputPath;  // host form
int g_runs = 0;
int g_startFolder = -1;  // the folder the process started in, open

// The scripted scene makes its folder current; libFuzzer names its corpus
// and artifacts relative to the folder it was started in (and its fork mode
// starts every job there), so the harness goes back after every new scene.
// Every path the harness and the scene hand to the program is absolute.
void ReturnToStartFolder() {
  if (g_startFolder < 0 || fchdir(g_startFolder) != 0) abort();
  PosixForgetCurrentDirectory();
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveWorkDir() {
  if (g_workDir.empty()) return;
  if (chdir("/") != 0) {
  }
  nftw(g_workDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Names directly inside a host folder, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace

void Init() {
  if (!g_workDir.empty()) return;
  g_startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfxfuzz-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) abort();
  g_workDir = std::string(buf.data()) + "/";
  g_inputPath = g_workDir + "input.bin";
  // Scenes of the scripted front end go below the work folder, so that the
  // folder beside the target can be checked after every whole-program run.
  const std::string scenes = g_workDir + "scenes";
  if (mkdir(scenes.c_str(), 0700) != 0) abort();
  setenv("TMPDIR", scenes.c_str(), 1);
  atexit(RemoveWorkDir);
  script::Reset();
  ReturnToStartFolder();
  ChecksumInit();
#if defined(SFX_FORMAT_RAR)
  FormatStartup();
  BuildRar15Tables();
#endif
}

void ResetRunState() {
  g_failFlag = 0;
  g_cancelFlag = 0;
  g_abortArmed = 0;
  g_setupCandidate = nullptr;
  ProgressReset();
  // The ARJ window keeps what it held between entries; a fresh program
  // starts with zeros.
  memset(g_windowBuffer, 0, static_cast<size_t>(kWindowSize));
#if defined(SFX_FORMAT_RAR)
  g_rarArchiveFlags = 0;
  g_rarWindowState = RarWindow{};
  memset(g_rarWindow, 0, kRarWindowSize);
  ResetRar15State(false);
  ResetRar20State(false);
#endif
}

void RenewSceneNowAndThen() {
  if (++g_runs % 4096 == 0) {
    script::Reset();
    ReturnToStartFolder();
  }
}

void BeginRun() {
  Init();
  ResetRunState();
  RenewSceneNowAndThen();
}

void OpenInput(const uint8_t* data, size_t size) {
  FILE* f = fopen(g_inputPath.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  if (!ArchiveOpen(script::ToLogicPath(g_inputPath).c_str())) abort();
  ArchiveSize();
  if (!ArchiveSeek(0, 0)) abort();
}

void OpenFixedInput(const uint8_t* data, size_t size, void (*fix)(std::vector<unsigned char>&)) {
  std::vector<unsigned char> archive(data, data + size);
  fix(archive);
  OpenInput(archive.data(), archive.size());
}

void CloseInput() { ArchiveClose(); }

// The decoded bytes go to /dev/null, opened here rather than through
// PlatCreateOutput: the output step replaces whatever stands at its path,
// and run as root it would delete the device node itself.
void OpenSink() {
  const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) abort();
  g_outputHandle = fd;
}

void CloseSink() {
  PlatClose(g_outputHandle);
  g_outputHandle = kPlatNoFile;
}

uint32_t Params::Take(int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    uint32_t b = 0;
    if (n_ > 0) {
      b = *p_++;
      --n_;
    }
    v |= b << (8 * i);
  }
  return v;
}

int32_t OutputSize(uint32_t value, bool raw) {
  // Raw sizes are only the negative ones, which the per-entry steps must
  // refuse. A large honest size is no fault but costs its length in time:
  // a code of one symbol sends it in no bits, so a few bytes may ask for
  // 2 GiB of output.
  if (raw && (value & 0x80000000u) != 0) return static_cast<int32_t>(value);
  return static_cast<int32_t>(value & kOutputCap);
}

void CheckBuiltPath(const char* name, int32_t length, NameCharset charset) {
  static const char kTarget[] = "\\fuzz\\target\\";
  memcpy(g_targetDirectory, kTarget, sizeof kTarget);
  g_targetDirectoryLength = static_cast<int32_t>(sizeof kTarget - 1);
  char* path = BuildTargetPath(name, length, charset);
  if (path == nullptr) return;
  const bool windows = PlatNameRules() == NameRules::Windows;
  const size_t n = strlen(path);
  const size_t root = sizeof kTarget - 1;
  // The target itself (a name of nothing but "." components) or below it.
  bool bad = memcmp(path, kTarget, root - 1) != 0 || (n >= root && path[root - 1] != '\\') ||
             n < root - 1 || n == root;
  size_t start = root;
  for (size_t i = start; !bad && i <= n; ++i) {
    if (i < n && path[i] != '\\') {
      const unsigned char c = static_cast<unsigned char>(path[i]);
      bad = windows ? !IsValidNameChar(c) : c == '/';
      continue;
    }
    const char* c = path + start;
    const size_t k = i - start;
    const bool dots = (k == 1 && c[0] == '.') || (k == 2 && c[0] == '.' && c[1] == '.');
    bad = k == 0 || dots ||
          (windows && (c[k - 1] == '.' || c[k - 1] == ' ' || IsReservedDeviceName(c, k)));
    start = i + 1;
  }
  // UTF-8 names (the Linux stubs) hold no bidirectional control (U+202A to
  // U+202E: E2 80 AA..AE; U+2066 to U+2069: E2 81 A6..A9).
  const bool utf8 = PosixGetLogicCodePage() == PosixLogicCodePage::Utf8;
  for (size_t i = root; utf8 && !bad && i + 2 < n; ++i) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(path + i);
    bad = b[0] == 0xE2 && ((b[1] == 0x80 && b[2] >= 0xAA && b[2] <= 0xAE) ||
                           (b[1] == 0x81 && b[2] >= 0xA6 && b[2] <= 0xA9));
  }
  if (bad) {
    fprintf(stderr, "fuzz: unsafe output path '%s'\n", path);
    __builtin_trap();
  }
  PlatFree(path);
}

bool IsReservedDeviceName(const char* c, size_t k) {
  // The base name: up to the first dot, trailing blanks ignored (Windows
  // maps "nul .txt" to the device too).
  size_t base = 0;
  while (base < k && c[base] != '.') base++;
  while (base > 0 && c[base - 1] == ' ') base--;
  std::string upper(c, base);
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  static const char* const kDevices[] = {"CON",    "PRN",     "AUX",    "NUL",
                                         "CONIN$", "CONOUT$", "CLOCK$", "CONFIG$"};
  for (const char* d : kDevices) {
    if (upper == d) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string digit = upper.substr(3);
  for (const char* d : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\xB9", "\xB2", "\xB3",
                        "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
    if (digit == d) return true;
  }
  return false;
}

void RunWholeProgram(const std::vector<unsigned char>& archive, int alignment) {
  constexpr int64_t kDiskBytes = 8 << 20;
  script::Reset();
  ReturnToStartFolder();
  script::SetFreeSpace(int64_t{1} << 40);
  script::FailWriteAfter(kDiskBytes);
  const std::string scene = script::TempDir();
  const std::string sfx = fixtures::MakeSfx(archive, "prog.exe", 4096, alignment);
  const std::string target = scene + "out";
  ResetRunState();
  fixtures::RunProgramOn(sfx, target);
  ReturnToStartFolder();

  // Nothing may appear beside the target folder, nor beside the scene.
  const std::string scenes = g_workDir + "scenes";
  const std::vector<std::string> outer = Names(scenes);
  if (outer.size() != 1) {
    fprintf(stderr, "fuzz: %zu entries beside the scene\n", outer.size());
    __builtin_trap();
  }
  for (const std::string& n : Names(scene)) {
    if (n != "prog.exe" && n != "out") {
      fprintf(stderr, "fuzz: '%s' created outside the target folder\n", n.c_str());
      __builtin_trap();
    }
  }
  int64_t total = 0;
  for (const fixtures::TreeEntry& e : fixtures::ListTree(target)) total += e.size;
  if (total > kDiskBytes) {
    fprintf(stderr, "fuzz: %lld bytes extracted past a full disk\n", static_cast<long long>(total));
    __builtin_trap();
  }
}

// ------------------------------------------------------------ checksum fix-ups

namespace {

uint32_t Le(const std::vector<unsigned char>& a, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(a[at + i]) << (8 * i);
  return v;
}

}  // namespace

void FixLhaChecksums(std::vector<unsigned char>& a) {
  if (a.size() % 2 != 0) return;
  // Level 0 and 1 headers: byte 1 is the sum of the header bytes from 2 on.
  size_t at = 0;
  for (int guard = 0; guard < 1000 && at + 22 <= a.size(); ++guard) {
    const size_t h = a[at];
    const unsigned level = a[at + 20];
    if (h == 0 || level > 1 || at + h + 2 > a.size()) return;
    unsigned sum = 0;
    for (size_t i = at + 2; i < at + h + 2; ++i) sum += a[i];
    a[at + 1] = static_cast<unsigned char>(sum);
    // Level 1 counts its extended headers in the compressed size.
    const size_t next = at + h + 2 + Le(a, at + 7, 4);
    if (next <= at) return;
    at = next;
  }
}

void FixArjChecksums(std::vector<unsigned char>& a) {
  if (a.size() % 2 != 0) return;
  // Every block: 0x60 0xEA, basic size s, s bytes, CRC-32 of them, then
  // extended headers (size, bytes, CRC) up to a size of 0, then the data.
  size_t at = 0;
  bool main = true;
  for (int guard = 0; guard < 1000 && at + 4 <= a.size(); ++guard) {
    if (a[at] != 0x60 || a[at + 1] != 0xEA) return;
    const size_t s = Le(a, at + 2, 2);
    if (s == 0 || at + 4 + s + 4 > a.size()) return;
    PutLe(a.data() + at + 4 + s, fixtures::Crc32(a.data() + at + 4, s), 4);
    size_t p = at + 8 + s;
    for (int ext = 0; ext < 100; ++ext) {
      if (p + 2 > a.size()) return;
      const size_t n = Le(a, p, 2);
      p += 2;
      if (n == 0) break;
      p += n + 4;
    }
    const size_t data = main || s < 20 ? 0 : Le(a, at + 4 + 12, 4);
    main = false;
    if (p + data <= at || p + data > a.size()) return;
    at = p + data;
  }
}

void FixRarChecksums(std::vector<unsigned char>& a) {
  if (a.size() % 2 != 0) return;
  // Marker (7 bytes), main header, then blocks; a file header's CRC is the
  // low 16 bits of the CRC-32 over its bytes from offset 2 on.
  static const unsigned char kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  if (a.size() < 7 || memcmp(a.data(), kMarker, 7) != 0) return;
  size_t at = 7;
  for (int guard = 0; guard < 1000 && at + 7 <= a.size(); ++guard) {
    const unsigned type = a[at + 2];
    const unsigned flags = Le(a, at + 3, 2);
    const size_t size = Le(a, at + 5, 2);
    if (size < 7 || at + size > a.size()) return;
    size_t added = 0;
    if (type == 0x74 && size >= 32) {
      const size_t nameSize = Le(a, at + 26, 2);
      if (at + 32 + nameSize <= a.size()) {
        PutLe(a.data() + at, fixtures::Crc32(a.data() + at + 2, 30 + nameSize) & 0xFFFF, 2);
      }
      added = Le(a, at + 7, 4);
    } else if (flags & 0x8000) {
      if (at + 11 > a.size()) return;
      added = Le(a, at + 7, 4);
    }
    const size_t next = at + size + added;
    if (next <= at) return;
    at = next;
  }
}

void ExtractFromInput(const uint8_t* data, size_t size, ExtractEntryFn extract,
                      const EntryRecord& record) {
  OpenInput(data, size);
  OpenSink();
  g_abortArmed = 1;
  extract(record);
  g_abortArmed = 0;
  CloseSink();
  CloseInput();
}

bool ExtractFromInputInto(const uint8_t* data, size_t size, ExtractEntryFn extract,
                          const EntryRecord& record, std::vector<unsigned char>* written) {
  const std::string outputPath = g_workDir + "output.bin";
  OpenInput(data, size);
  g_outputHandle = PlatCreateOutput(script::ToLogicPath(outputPath).c_str());
  if (g_outputHandle == kPlatNoFile) abort();
  g_abortArmed = 1;
  const bool accepted = extract(record);
  g_abortArmed = 0;
  CloseSink();
  CloseInput();
  written->clear();
  FILE* f = fopen(outputPath.c_str(), "rb");
  if (f == nullptr) abort();
  unsigned char piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0)
    written->insert(written->end(), piece, piece + n);
  fclose(f);
  return accepted;
}

}  // namespace harness
