// Text at the terminal front end's boundary. The logic's strings are UTF-8
// with backslash paths (the Linux system code page); the terminal's own
// texts and the dialog caption are written in code page 1252 like the
// message catalogue. Everything leaves for the screen as sanitised UTF-8 with
// "/" paths. Pure functions over caller-owned buffers; nothing here touches
// the system.
#pragma once

#include <cstddef>

// Converts n CP1252 bytes into UTF-8 for a screen and returns the length
// written into out (room for 3 * n bytes). Line feeds stay; every other
// control byte, and the five bytes CP1252 leaves undefined, become "?". No
// terminator.
int ToDisplayUtf8(const char* text, int n, char* out);

// UTF-8 (system text, or names read from the system) for the screen: valid
// printable characters stay, control characters (C0, DEL, C1) and malformed
// bytes become "?", a bidirectional control is shown escaped ("<U+202E>");
// with slashes, "\" becomes "/". Writes at most cap - 1
// bytes, never a part of a character, and a terminator; returns the length.
int SanitiseUtf8(const char* text, char* out, int cap, bool slashes = false);

// A logic path in host form for the screen: SanitiseUtf8 with slashes.
int ToHostDisplayPath(const char* logicPath, char* out, int cap);

// A host path typed or chosen by the user in logic form: "\" separators,
// the characters as they are. False when the UTF-8 is malformed or the
// result (with its terminator) does not fit.
bool ToLogicPath(const char* hostPath, char* out, int cap);

// The number of characters of UTF-8 text (one screen column each).
int CharacterCount(const char* text, int n);

// Where the last `characters` characters of the UTF-8 text of n bytes start.
int TailStart(const char* text, int n, int characters);

// UTF-8 text of n bytes with every line longer than columns characters
// broken at its last space that fits (the space becomes the line break); a
// word longer than a line stays whole. columns 0 or less: unchanged. Writes
// n bytes into out and returns n.
int BreakBetweenWords(const char* text, int n, int columns, char* out);
