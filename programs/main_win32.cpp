// Entry point of a Windows stub. There is no C runtime: the linker starts
// the program here, this runs the static constructors the linker collected,
// chooses the ANSI or the wide-character calls, narrows the DLL search to the system folder, reads the switches and then
// runs the same run as every other platform.
//
// The compensating word: a read-only word of the stub's data. It holds a
// placeholder that occurs exactly once in the built file; the post-link step
// sfx-seal replaces it in the file with the value that makes the XOR fold of
// the whole stub file come out 0. No code reads it; the link keeps it by
// name (shell/win32/CMakeLists.txt). Read-only, so that the stubs have no
// writable initialised data at all: an own .data section would take a
// 512-byte block of the file for a few words.
#include <cstdint>

#include "shell/shell.h"
#include "shell/stub_seal.h"
#include "shell/win32/win32_startup.h"

extern "C" {
extern const uint32_t g_compensatingWord;
__attribute__((used)) const uint32_t g_compensatingWord = kCompensatingPlaceholder;

// Bounds of the constructor list of the PE linker script: a -1 (or a count)
// first, then the constructors, then a 0.
typedef void (*SfxCtor)();
extern SfxCtor __CTOR_LIST__[];

void SfxEntry();
}

namespace {
void RunStaticConstructors() {
  int n = 0;
  while (__CTOR_LIST__[n + 1] != nullptr) ++n;
  // Run in reverse list order, as the linker's list is built for.
  for (int i = n; i >= 1; --i) __CTOR_LIST__[i]();
}
}  // namespace

__attribute__((force_align_arg_pointer)) void SfxEntry() {
  RunStaticConstructors();
  Win32ChooseEntryPoints();
  Win32RestrictDllSearch();
  Win32HandleCommandLine();
  PlatExit(RunProgram());
}
