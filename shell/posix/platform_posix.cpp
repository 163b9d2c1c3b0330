// Platform services of the Linux stubs that are not dialogs: files,
// attributes, directories, free space, times, text and memory, each handed
// to the POSIX file services (posix_files.h), which the scripted test front
// end shares. The dialogs, boxes, pump and program start are in terminal.cpp.
#include <fcntl.h>

#include "shell/platform.h"
#include "shell/posix/posix_files.h"

int PlatGetOwnPath(char* buf, int cap) { return PosixGetOwnPath(buf, cap); }

// The system's own link to the running program: no path to hold, whatever
// its length, and the very file that runs, even one renamed since.
PlatFile PlatOpenOwnFile() {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  return fd < 0 ? kPlatNoFile : fd;
}

PlatFile PlatOpenRead(const char* path) { return PosixOpenRead(path); }
int32_t PlatRead(PlatFile file, void* dst, int32_t n) { return PosixRead(file, dst, n); }
int64_t PlatSeek(PlatFile file, int64_t offset, int origin) {
  return PosixSeek(file, offset, origin);
}
int64_t PlatFileSize(PlatFile file) { return PosixFileSize(file); }
PlatFile PlatCreateOutput(const char* path) { return PosixCreateOutput(path); }
int32_t PlatWrite(PlatFile file, const void* src, int32_t n) { return PosixWrite(file, src, n); }
bool PlatClose(PlatFile file) { return PosixClose(file); }
bool PlatDeleteFile(const char* path) { return PosixDeleteFile(path); }

uint32_t PlatGetAttributes(const char* path) { return PosixGetAttributes(path); }
bool PlatSetAttributes(const char* path, uint32_t attributes) {
  return PosixSetAttributes(path, attributes);
}

bool PlatCreateDirectory(const char* path) { return PosixCreateDirectory(path); }
bool PlatRemoveDirectory(const char* path) { return PosixRemoveDirectory(path); }
int PlatSystemReason(const char** text) { return PosixSystemReason(text); }
bool PlatSetCurrentDirectory(const char* path) { return PosixSetCurrentDirectory(path); }
void PlatSetOutputRoot(const char* root) { PosixSetOutputRoot(root); }
int32_t PlatRefusedLink(const char* path) { return PosixRefusedLink(path); }
int PlatGetCurrentDirectory(char* buf, int cap) { return PosixGetCurrentDirectory(buf, cap); }
int PlatGetFullPath(const char* path, char* buf, int cap) {
  return PosixGetFullPath(path, buf, cap);
}

bool PlatGetDiskFreeSpace(uint64_t* freeBytes) { return PosixGetDiskFreeSpace(freeBytes); }

bool PlatSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
  return PosixSetFileTime(file, dosDate, dosTime);
}
bool PlatSetFileUnixTime(PlatFile file, int64_t seconds) {
  return PosixSetFileUnixTime(file, seconds);
}
bool PlatFinishOutput(PlatFinish finish) { return PosixFinishOutput(finish == kFinishCreate); }
bool PlatSetUnixMode(const char* path, uint32_t unixMode) {
  return PosixSetUnixMode(path, unixMode);
}

// The logic's code page is UTF-8 here, the system's own (PosixLogicCodePage
// keeps its default).
int32_t PlatNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst) {
  return PosixNameToSystem(src, n, charset, dst);
}
NameRules PlatNameRules() { return NameRules::Posix; }
const char* PlatCatalogueText(const char* catalogue, char* buf, int cap) {
  return PosixCatalogueText(catalogue, buf, cap);
}
int PlatCompareNoCase(const char* a, const char* b) { return PosixCompareNoCase(a, b); }

void* PlatAlloc(int32_t n) { return PosixAlloc(n); }
void PlatFree(void* block) { PosixFree(block); }
