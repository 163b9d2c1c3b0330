// Text at the terminal front end's boundary: the logic speaks CP1252 with
// backslash paths, the terminal and the file system speak UTF-8 with "/".
// Pure functions over caller-owned buffers; nothing here touches the system.
#pragma once

#include <cstddef>

// Converts n CP1252 bytes into UTF-8 for a screen and returns the length
// written into out (room for 3 * n bytes). Line feeds stay; every other
// control byte, and the five bytes CP1252 leaves undefined, become "?" so that
// names from an archive can never drive the terminal. No terminator.
int ToDisplayUtf8(const char* text, int n, char* out);

// The same for UTF-8 read from the system (directory names): valid printable
// characters stay, control characters (C0, DEL, C1) and malformed bytes
// become "?". Writes at most cap - 1 bytes and a terminator; returns the length.
int SanitiseUtf8(const char* text, char* out, int cap);

// A logic path (CP1252, "\" separators) in host form for the screen: "/"
// separators, UTF-8, sanitised as ToDisplayUtf8. Terminated; cut at cap - 1.
int ToHostDisplayPath(const char* logicPath, char* out, int cap);

// A host path (UTF-8, "/") typed or chosen by the user in logic form: CP1252,
// "\" separators. False when a character has no CP1252 form, the UTF-8 is
// malformed, or the result (with its terminator) does not fit.
bool ToLogicPath(const char* hostPath, char* out, int cap);
