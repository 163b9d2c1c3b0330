// POSIX file services in the logic's terms, shared by the Linux stubs'
// platform layer and the scripted test front end (each forwards its Plat*
// file functions here, the test front end with faults injected on purpose).
//
// Path form: the logic speaks Windows-style paths in CP1252 with "\" as the
// separator; "\tmp\x" is the host directory /tmp/x. Every system call gets
// the path translated: "\" becomes "/", CP1252 becomes UTF-8. Names read
// from the system go the other way (a character CP1252 lacks becomes "_").
#pragma once

#include <cstdint>

#include "shell/platform.h"

int PosixGetOwnPath(char* buf, int cap);
PlatFile PosixOpenRead(const char* path);
int32_t PosixRead(PlatFile file, void* dst, int32_t n);
int32_t PosixSeek(PlatFile file, int32_t offset, int origin);
int32_t PosixFileSize(PlatFile file);
PlatFile PosixCreateOutput(const char* path);
int32_t PosixWrite(PlatFile file, const void* src, int32_t n);
bool PosixClose(PlatFile file);
bool PosixDeleteFile(const char* path);
uint32_t PosixGetAttributes(const char* path);
bool PosixSetAttributes(const char* path, uint32_t attributes);
bool PosixCreateDirectory(const char* path);
bool PosixSetCurrentDirectory(const char* path);
// To be called after the current directory was changed other than by
// PosixSetCurrentDirectory.
void PosixForgetCurrentDirectory();
int PosixGetCurrentDirectory(char* buf, int cap);
int PosixGetFullPath(const char* path, char* buf, int cap);
bool PosixGetDiskFreeSpace(uint32_t* sectorsPerCluster, uint32_t* bytesPerSector,
                           uint32_t* freeClusters);
bool PosixSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime);
bool PosixUnixTimeToDos(uint32_t seconds, uint16_t* dosDate, uint16_t* dosTime);
void PosixOemToAnsi(char* buf, int n);
int PosixCompareNoCase(const char* a, const char* b);
void* PosixAlloc(int32_t n);
void PosixFree(void* block);

// Conversions at the boundary. Both return the length written (NUL
// excluded), or -1 when the result does not fit into cap bytes.
int PosixLogicToHost(const char* logicPath, char* host, int cap);  // "\" -> "/", CP1252 -> UTF-8
int PosixHostToLogic(const char* hostPath, char* logic, int cap);  // "/" -> "\", UTF-8 -> CP1252
// CP1252 text to UTF-8 (no path translation), for terminal output.
int PosixAnsiToUtf8(const char* ansi, char* utf8, int cap);
