// POSIX file services in the logic's terms, shared by the Linux stubs'
// platform layer and the scripted test front end (each forwards its Plat*
// file functions here, the test front end with faults injected on purpose).
//
// Path form: the logic speaks Windows-style paths with "\" as the separator;
// "\tmp\x" is the host directory /tmp/x. The logic's code page is UTF-8 on
// Linux, the system's own: every system call gets the path with "\" turned
// into "/" and nothing else changed, and names read from the system come
// back as they are (with "/" turned into "\"), whatever their characters.
//
// The scripted test front end can switch to code page 1252 to emulate the
// Windows stubs on this host: logic strings are then CP1252, converted to
// UTF-8 at every system call and back (a character CP1252 lacks becomes
// "_"), and names convert as the Windows stubs convert them.
#pragma once

#include <cstdint>

#include "shell/platform.h"

int PosixGetOwnPath(char* buf, int cap);
PlatFile PosixOpenRead(const char* path);
int32_t PosixRead(PlatFile file, void* dst, int32_t n);
int64_t PosixSeek(PlatFile file, int64_t offset, int origin);
int64_t PosixFileSize(PlatFile file);
PlatFile PosixCreateOutput(const char* path);
int32_t PosixWrite(PlatFile file, const void* src, int32_t n);
bool PosixClose(PlatFile file);
bool PosixDeleteFile(const char* path);
uint32_t PosixGetAttributes(const char* path);
bool PosixSetAttributes(const char* path, uint32_t attributes);
bool PosixCreateDirectory(const char* path);
bool PosixRemoveDirectory(const char* path);
// PlatSystemReason from errno (strerror, in the language LC_MESSAGES names).
int PosixSystemReason(const char** text);
bool PosixSetCurrentDirectory(const char* path);
// To be called after the current directory was changed other than by
// PosixSetCurrentDirectory.
void PosixForgetCurrentDirectory();
int PosixGetCurrentDirectory(char* buf, int cap);
int PosixGetFullPath(const char* path, char* buf, int cap);
bool PosixGetDiskFreeSpace(uint64_t* freeBytes);
bool PosixSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime);
int PosixCompareNoCase(const char* a, const char* b);
void* PosixAlloc(int32_t n);
void PosixFree(void* block);

bool PosixSetFileUnixTime(PlatFile file, int64_t seconds);
void PosixSetOutputRoot(const char* root);
bool PosixFinishOutput(bool create);
int32_t PosixRefusedLink(const char* path);
bool PosixSetUnixMode(const char* path, uint32_t unixMode);

// ---------------------------------------------------------------- code pages

// The code page of the logic's strings: UTF-8 in the Linux stubs (and by
// default); for the test front end's Windows emulations code page 1252 (the
// Windows 9x stubs) or UTF-8 with the NT layer's conversions (NtUtf8: OEM
// and ANSI names straight to Unicode, the Windows name rules).
enum class PosixLogicCodePage { Utf8, Cp1252, NtUtf8 };
void PosixSetLogicCodePage(PosixLogicCodePage codePage);
PosixLogicCodePage PosixGetLogicCodePage();

// PlatNameToSystem, PlatNameRules and PlatCatalogueText for the logic's
// code page.
int32_t PosixNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst);
NameRules PosixNameRules();
const char* PosixCatalogueText(const char* catalogue, char* buf, int cap);

// Code page 1252 byte to its code point (the five undefined bytes to the C1
// control of their value); code point to its byte, -1 when 1252 lacks it.
uint32_t Cp1252ToCodePoint(unsigned char b);
int CodePointToCp1252(uint32_t cp);
// Code page 850 (MS-DOS) byte to the code page 1252 byte OemToCharBuffA gives.
unsigned char Oem850ToCp1252(unsigned char b);

// Conversions at the boundary. Both return the length written (NUL
// excluded), or -1 when the result does not fit into cap bytes.
int PosixLogicToHost(const char* logicPath, char* host, int cap);  // "\" -> "/"
int PosixHostToLogic(const char* hostPath, char* logic, int cap);  // "/" -> "\"
