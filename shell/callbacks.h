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

// The target directory text, kPlatMaxPath (260) bytes, NUL-terminated.
char* TargetDirectoryBuffer();
const char* TargetDirectoryText();

// The dialogs' caption of this program, "Halvesund - Selbstentpackendes
// LHA-Archiv" or its ARJ, ZIP, RAR form (CP1252).
const char* DialogCaption();

// FailFlag and CancelFlag as the platform may read them (the terminal front
// end reads them to end its loops).
int CurrentFailFlag();
