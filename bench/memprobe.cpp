// The decoders' speed without any file system or window system: one
// variant's whole logic (archive walk, decoding, checksums) on a
// self-extracting file held in memory, its output counted and dropped. Built
// twice from the same sources: natively (x86-64, the Linux stubs' flags) and
// with mingw for i686 with the Windows stubs' code flags (run under Wine),
// so that the two speeds of one decoder stand side by side. Bench only: this
// platform layer answers every question the logic asks with "yes" and keeps
// nothing it is given.
//   sfx-memprobe-<fmt> <self-extracting file> [runs]
// Prints "<bytes written> <best seconds>" of `runs` whole runs (default 5);
// exits 1 when a run does not end with every entry extracted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/shell.h"

namespace {

constexpr const char* kOwnPath = "C:\\probe\\probe.exe";
constexpr const char* kTarget = "C:\\probe\\out";
constexpr PlatFile kOwnFile = 1;
constexpr PlatFile kOutputFile = 2;

std::vector<unsigned char> g_image;  // the self-extracting file
int32_t g_readAt;
long long g_written;
int g_boxes;

int CopyText(const char* text, char* buf, int cap) {
  const int n = static_cast<int>(strlen(text));
  if (n >= cap) return 0;
  memcpy(buf, text, static_cast<size_t>(n) + 1);
  return n;
}

}  // namespace

int PlatGetOwnPath(char* buf, int cap) { return CopyText(kOwnPath, buf, cap); }

PlatFile PlatOpenRead(const char* path) {
  if (strcmp(path, kOwnPath) != 0) return kPlatNoFile;
  g_readAt = 0;
  return kOwnFile;
}

PlatFile PlatOpenOwnFile() { return PlatOpenRead(kOwnPath); }

int32_t PlatRead(PlatFile file, void* dst, int32_t n) {
  if (file != kOwnFile || n < 0) return -1;
  const int32_t size = static_cast<int32_t>(g_image.size());
  const int32_t k = g_readAt >= size ? 0 : (n < size - g_readAt ? n : size - g_readAt);
  memcpy(dst, g_image.data() + g_readAt, static_cast<size_t>(k));
  g_readAt += k;
  return k;
}

int64_t PlatSeek(PlatFile file, int64_t offset, int origin) {
  if (file != kOwnFile) return -1;
  const int64_t from = origin == 0   ? 0
                       : origin == 1 ? g_readAt
                                     : static_cast<int64_t>(g_image.size());
  if (from + offset < 0 || from + offset > INT32_MAX) return -1;
  g_readAt = static_cast<int32_t>(from + offset);
  return g_readAt;
}

int64_t PlatFileSize(PlatFile file) {
  return file == kOwnFile ? static_cast<int64_t>(g_image.size()) : -1;
}
PlatFile PlatCreateOutput(const char*) { return kOutputFile; }
int32_t PlatWrite(PlatFile, const void*, int32_t n) {
  g_written += n;
  return n;
}
bool PlatClose(PlatFile) { return true; }
bool PlatDeleteFile(const char*) { return true; }
// Every path below the target is a directory: MakePath then creates nothing
// and every file is new (an existing file would be asked about).
uint32_t PlatGetAttributes(const char* path) {
  const size_t n = strlen(path);
  return n > 0 && path[n - 1] == '\\' ? kAttrDirectory : kAttrMissing;
}
bool PlatSetAttributes(const char*, uint32_t) { return true; }
// No links anywhere: every path is the probe's own.
void PlatSetOutputRoot(const char*) {}
int32_t PlatRefusedLink(const char*) { return 0; }
bool PlatCreateDirectory(const char*) { return true; }
bool PlatRemoveDirectory(const char*) { return true; }
int PlatSystemReason(const char**) { return 0; }
bool PlatSetCurrentDirectory(const char*) { return true; }
int PlatGetCurrentDirectory(char* buf, int cap) { return CopyText("C:\\probe", buf, cap); }
int PlatGetFullPath(const char* path, char* buf, int cap) { return CopyText(path, buf, cap); }
bool PlatGetDiskFreeSpace(uint64_t* freeBytes) {
  *freeBytes = UINT64_MAX;
  return true;
}
bool PlatSetFileTime(PlatFile, uint16_t, uint16_t) { return true; }
bool PlatSetFileUnixTime(PlatFile, int64_t) { return true; }
bool PlatSetUnixMode(const char*, uint32_t) { return true; }
bool PlatFinishOutput(PlatFinish) { return true; }
// Names and texts pass as they are: the probe keeps no path it is given.
int32_t PlatNameToSystem(const char* src, int32_t n, NameCharset, char* dst) {
  if (n > 0) memcpy(dst, src, static_cast<size_t>(n));
  return n;
}
NameRules PlatNameRules() { return NameRules::Windows; }
const char* PlatCatalogueText(const char* catalogue, char*, int) { return catalogue; }
int PlatCompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = *a >= 'a' && *a <= 'z' ? *a - 32 : *a;
    const int y = *b >= 'a' && *b <= 'z' ? *b - 32 : *b;
    if (x != y || x == 0) return x - y;
  }
}
void* PlatAlloc(int32_t n) { return n < 1 ? nullptr : malloc(static_cast<size_t>(n)); }
void PlatFree(void* block) { free(block); }

void PlatCreateTargetDialog() { OnTargetDialogInit(); }
void PlatRunTargetDialogLoop() {}
int PlatGetTargetDialogText(char* buf, int cap) { return CopyText(kTarget, buf, cap); }
void PlatCreateProgressDialog() {}
void PlatSetProgressText(const char*) {}
void PlatSetProgressPosition(int) {}
void PlatDispatchPending() {}
void PlatDestroyCurrentDialog() {}
int PlatMessageBox(const char* text, const char*, PlatBoxStyle style) {
  ++g_boxes;
  fprintf(stderr, "box: %s\n", text);
  return style == kBoxError ? kAnswerOk : kAnswerNo;
}
PlatStartResult PlatStartProgram(const char*, const char*) { return PlatStartResult::Started; }
void PlatStartProgramElevated(const char*, const char*) {}
void PlatListEntry(const char*, int32_t, const EntryTime&) {}
void PlatExit(int code) { exit(code); }

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s <self-extracting file> [runs]\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == nullptr) return 2;
  unsigned char piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0)
    g_image.insert(g_image.end(), piece, piece + n);
  fclose(f);
  const int runs = argc == 3 ? atoi(argv[2]) : 5;
  double best = 1e30;
  long long bytes = 0;
  for (int i = 0; i < runs; ++i) {
    g_failFlag = 0;
    g_cancelFlag = 0;
    g_abortArmed = 0;
    g_setupCandidate = nullptr;
    g_written = 0;
    g_boxes = 0;
    const auto start = std::chrono::steady_clock::now();
    const int code = RunProgram();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0 || g_boxes != 0) {
      fprintf(stderr, "run ended with exit code %d, %d message boxes\n", code, g_boxes);
      return 1;
    }
    if (seconds < best) best = seconds;
    bytes = g_written;
  }
  printf("%lld %.6f\n", bytes, best);
  return 0;
}
