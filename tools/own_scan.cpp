// One variant's archive search on a program file held in memory (see
// tools/own_scan.h). Compiled once per format, with that variant's logic,
// into the host tools: the search is the stub's own code, run as the stub
// runs it at start (checksum table, format start-up, the own file opened,
// its size taken, the format's search), over a platform layer that serves
// the file from memory, records the message boxes and refuses everything
// else: nothing is written, created or started.
#include "tools/own_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/checksum.h"
#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/shell.h"
#if defined(SFX_FORMAT_LHA)
#include "lha/lha_format.h"
#elif defined(SFX_FORMAT_ARJ)
#include "arj/arj.h"
#elif defined(SFX_FORMAT_ZIP)
#include "zip/zip_format.h"
#else
#include "rar/rar.h"
#endif

namespace {

constexpr PlatFile kOwnFile = 1;
constexpr const char* kOwnPath = "C:\\stub.exe";

struct MemoryFile {
  const unsigned char* data;
  int64_t size;
  int64_t at;  // the read position
};
MemoryFile s_file = {nullptr, 0, 0};
OwnScanResult s_result;

ArchiveSearch RunSearch(int kind, int64_t* start) {
#if defined(SFX_FORMAT_ZIP)
  return kind == kOwnSearchNextZipHeader ? FindZipHeaderFromStart(start) : FindZipArchive(start);
#elif defined(SFX_FORMAT_RAR)
  (void)kind;
  return FindRarArchive(start);
#else
  (void)kind;
  return FindArchive(start);
#endif
}

OwnScanResult Scan(const unsigned char* file, size_t size, int kind) {
  s_file = MemoryFile{file, static_cast<int64_t>(size), 0};
  s_result = OwnScanResult{kOwnFailed, -1, 0, 0, ""};
  g_failFlag = 0;
  g_cancelFlag = 0;
  g_abortArmed = 0;
  ChecksumInit();
  FormatStartup();
  if (!ArchiveOpenOwnFile()) return s_result;
  ArchiveSize();  // g_archiveSize, or FailFlag
  int64_t start = -1;
  const ArchiveSearch search = g_failFlag == 0 ? RunSearch(kind, &start) : ArchiveSearch::Failed;
  s_result.position = ArchivePosition();
  ArchiveClose();
  s_result.outcome = search == ArchiveSearch::Found      ? kOwnFound
                     : search == ArchiveSearch::NotFound ? kOwnNotFound
                                                         : kOwnFailed;
  s_result.start = search == ArchiveSearch::Found ? start : -1;
  return s_result;
}

}  // namespace

extern "C" {
#if defined(SFX_FORMAT_LHA)
OwnScanResult SfxOwnScanLha(const unsigned char* file, size_t size, int kind) {
#elif defined(SFX_FORMAT_ARJ)
OwnScanResult SfxOwnScanArj(const unsigned char* file, size_t size, int kind) {
#elif defined(SFX_FORMAT_ZIP)
OwnScanResult SfxOwnScanZip(const unsigned char* file, size_t size, int kind) {
#else
OwnScanResult SfxOwnScanRar(const unsigned char* file, size_t size, int kind) {
#endif
  return Scan(file, size, kind);
}
}

// ---------------------------------------------------------------- the file

int PlatGetOwnPath(char* buf, int cap) {
  const int n = snprintf(buf, static_cast<size_t>(cap), "%s", kOwnPath);
  return n < cap ? n : 0;
}
PlatFile PlatOpenOwnFile() {
  s_file.at = 0;
  return kOwnFile;
}
PlatFile PlatOpenRead(const char*) { return kPlatNoFile; }

int32_t PlatRead(PlatFile file, void* dst, int32_t n) {
  if (file != kOwnFile || n < 0) return -1;
  const int64_t left = s_file.at >= s_file.size ? 0 : s_file.size - s_file.at;
  const int32_t k = n < left ? n : static_cast<int32_t>(left);
  if (k > 0) memcpy(dst, s_file.data + s_file.at, static_cast<size_t>(k));
  s_file.at += k;
  return k;
}

int64_t PlatSeek(PlatFile file, int64_t offset, int origin) {
  if (file != kOwnFile) return -1;
  const int64_t from = origin == 0 ? 0 : origin == 1 ? s_file.at : s_file.size;
  if (from + offset < 0) return -1;
  s_file.at = from + offset;
  return s_file.at;
}

int64_t PlatFileSize(PlatFile file) { return file == kOwnFile ? s_file.size : -1; }
bool PlatClose(PlatFile) { return true; }

// ---------------------------------------------------------------- boxes

int PlatMessageBox(const char* text, const char*, PlatBoxStyle style) {
  if (s_result.boxes++ == 0) {
    strncpy(s_result.message, text, sizeof s_result.message - 1);
    s_result.message[sizeof s_result.message - 1] = '\0';
  }
  return style == kBoxError ? kAnswerOk : kAnswerNo;
}
const char* PlatCatalogueText(const char* catalogue, char*, int) { return catalogue; }

// ---------------------------------------------------------------- refused
// A search creates, writes and starts nothing; none of these is reached.

PlatFile PlatCreateOutput(const char*) { return kPlatNoFile; }
int32_t PlatWrite(PlatFile, const void*, int32_t) { return -1; }
bool PlatDeleteFile(const char*) { return false; }
uint32_t PlatGetAttributes(const char*) { return kAttrMissing; }
bool PlatSetAttributes(const char*, uint32_t) { return false; }
bool PlatCreateDirectory(const char*) { return false; }
bool PlatRemoveDirectory(const char*) { return false; }
int PlatSystemReason(const char**) { return 0; }
bool PlatSetCurrentDirectory(const char*) { return false; }
void PlatSetOutputRoot(const char*) {}
int32_t PlatRefusedLink(const char*) { return 0; }
int PlatGetCurrentDirectory(char*, int) { return 0; }
int PlatGetFullPath(const char*, char*, int) { return 0; }
bool PlatGetDiskFreeSpace(uint64_t*) { return false; }
bool PlatSetFileTime(PlatFile, uint16_t, uint16_t) { return false; }
bool PlatSetFileUnixTime(PlatFile, int64_t) { return false; }
bool PlatSetUnixMode(const char*, uint32_t) { return false; }
bool PlatFinishOutput(PlatFinish) { return true; }
int32_t PlatNameToSystem(const char*, int32_t, NameCharset, char*) { return 0; }
NameRules PlatNameRules() { return NameRules::Windows; }
int PlatCompareNoCase(const char* a, const char* b) { return strcmp(a, b); }
void* PlatAlloc(int32_t n) { return n < 1 ? nullptr : malloc(static_cast<size_t>(n)); }
void PlatFree(void* block) { free(block); }
void PlatCreateTargetDialog() {}
void PlatRunTargetDialogLoop() {}
int PlatGetTargetDialogText(char*, int) { return 0; }
void PlatCreateProgressDialog() {}
void PlatSetProgressText(const char*) {}
void PlatSetProgressPosition(int) {}
void PlatDispatchPending() {}
void PlatDestroyCurrentDialog() {}
PlatStartResult PlatStartProgram(const char*, const char*) { return PlatStartResult::Failed; }
void PlatStartProgramElevated(const char*, const char*) {}
void PlatListEntry(const char*, int32_t, const EntryTime&) {}
void PlatExit(int code) { exit(code); }
