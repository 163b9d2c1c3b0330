// What the platform layers call back into the portable logic. Free of the
// build variant, so that one platform library serves all four programs.
#pragma once

// Target dialog (102): initialisation fills the proposal; a chosen folder
// (written into TargetDirectoryBuffer()) gets the default folder name; a
// cancel sets FailFlag. The platform shows TargetDirectoryText() after both.
void OnTargetDialogInit();
void OnTargetDialogBrowsed();
void OnTargetDialogCancel();

// Progress dialog (103): "&Abbrechen" or Escape. Asks "Wollen Sie wirklich
// abbrechen?" and on Yes sets FailFlag and CancelFlag.
void OnProgressCancel();

// The target directory text, kPlatMaxPath (260) bytes, NUL-terminated.
char* TargetDirectoryBuffer();
const char* TargetDirectoryText();

// The dialogs' caption of this program, "Halvesund - Selbstentpackendes
// LHA-Archiv" or its ARJ, ZIP, RAR form (CP1252).
const char* DialogCaption();

// FailFlag and CancelFlag as the platform may read them (the terminal front
// end reads them to end its loops).
int CurrentFailFlag();
