// Start-up steps of the Windows stubs that belong to the Win32 layer and
// run before the portable logic.
#pragma once

// Chooses the form of the calls that take or give text, once, before any
// of them: the W forms (UTF-16; the logic's text in UTF-8) on NT, the A forms
// (the ANSI code page) on Windows 95, 98 and Me, which have no working W
// forms. Every such call is looked up by name, none imported.
void Win32ChooseEntryPoints();

// Takes the program's own folder (and the current directory) out of the
// search for DLLs that the system or the shell loads later on our behalf.
// A self-extractor is typically started from a download folder, where a
// planted DLL could wait. Uses SetDefaultDllDirectories and
// SetDllDirectoryA where the system has them (looked up at run time, so
// Windows 95 without them still starts); elsewhere it does nothing.
void Win32RestrictDllSearch();

// Reads the switches of the command line (ParseWindowsCommandLine) into the
// run options. /? and /H show the help box and end the process with 0; a
// switch it does not know shows the same box (none with /S) and ends with 2.
void Win32HandleCommandLine();
