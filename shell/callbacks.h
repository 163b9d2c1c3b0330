// What the platform layers call back into the portable logic. Free of the
// build variant, so that one platform library serves all four programs.
#pragma once

#include "shell/platform.h"

// Target dialog (102): initialisation fills the proposal; a chosen folder
// (written into TargetDirectoryBuffer()) gets the default folder name; a
// cancel sets FailFlag. The platform shows TargetDirectoryText() after both.
void OnTargetDialogInit();
void OnTargetDialogBrowsed();
void OnTargetDialogCancel();

// The folder the folder browser opens at for the edit text `text`: its full
// path, or its deepest existing ancestor, without a trailing backslash unless
// it is a root. Writes it into folder (cap bytes) and returns its length; 0
// (folder "") when no part of the path exists or it cannot be made full.
int TargetBrowseStart(const char* text, char* folder, int cap);

// Measures text[0, n) as the display would show it (pixels, columns, ...).
using TextWidthFn = int (*)(const char* text, int n, void* context);

// Fits a path into maxWidth for a one-line display: unchanged when it fits;
// otherwise characters in the middle give way to "...", keeping the root
// (the drive) and as much of the front as fits beside the whole file name,
// or, for a name too wide on its own, the root and the name's end. Writes
// into out (cap at least strlen(path) + 4) and returns the length; -1 when
// cap is too small.
int ShortenPathToWidth(const char* path, int maxWidth, TextWidthFn width, void* context,
                       char* out, int cap);

// Progress dialog (103): "&Abbrechen" or Escape. Asks "Wollen Sie wirklich
// abbrechen?" and on Yes sets FailFlag and CancelFlag.
void OnProgressCancel();

// A cancel that needs no question (on a terminal: a second Ctrl-C, Ctrl-C at
// a question, a termination signal): sets FailFlag and CancelFlag as a
// confirmed "Wollen Sie wirklich abbrechen?" does.
void OnCancelWithoutQuestion();

// The answer to a question whose user can no longer answer (the input has
// ended): the one that overwrites nothing, starts nothing and goes no further
// after a failure. No to the overwrite, free-space and setup questions; Yes to
// "Soll das Entpacken ganz abgebrochen werden?" and "Wollen Sie wirklich
// abbrechen?".
int CarefulAnswer(const char* text, PlatBoxStyle style);

// The target directory text, kPlatMaxPath bytes, NUL-terminated.
char* TargetDirectoryBuffer();
const char* TargetDirectoryText();

// The dialogs' caption of this program, "Halvesund - Selbstentpackendes
// LHA-Archiv" or its ARJ, ZIP, RAR form (CP1252).
const char* DialogCaption();

// FailFlag and CancelFlag as the platform may read them (the terminal front
// end reads them to end its loops).
int CurrentFailFlag();
