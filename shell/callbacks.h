// What the platform layers call back into the portable logic. Free of the
// build variant, so that one platform library serves all four programs.
#pragma once

#include <cstdint>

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
// cut behind a backslash where a whole folder fits, or, for a name too wide
// on its own, the root and the name's end. Writes
// into out (cap at least strlen(path) + 4) and returns the length; -1 when
// cap is too small.
int ShortenPathToWidth(const char* path, int maxWidth, TextWidthFn width, void* context, char* out,
                       int cap);

// Progress dialog (103): "&Abbrechen" or Escape. Asks "Wollen Sie wirklich
// abbrechen?" and on Yes sets FailFlag and CancelFlag.
void OnProgressCancel();

// A cancel that needs no question (on a terminal: a second Ctrl-C, Ctrl-C at
// a question, a termination signal): sets FailFlag and CancelFlag as a
// confirmed "Wollen Sie wirklich abbrechen?" does.
void OnCancelWithoutQuestion();

// The platform's report that the input has ended: from now on every question
// gets CarefulAnswer. A file kept by such an answer counts as not extracted.
void OnInputEnded();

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

// A message box of catalogue text and caption, both made system text here,
// the one place where catalogue texts reach the platform whole.
int ShowBox(const char* text, const char* caption, PlatBoxStyle style);

// FailFlag and CancelFlag as the platform may read them (the terminal front
// end reads them to end its loops).
int CurrentFailFlag();

// ------------------------------------------------------------ run options
//
// What the command line asks of the run, set by the platform's command-line
// step before RunProgram (the defaults are the run with its dialogs), and the
// run-wide answers the logic follows from then on.
enum class Questions : uint8_t {
  Ask,         // the dialogs and every question
  Unattended,  // no dialog and no question: the target is `target` or the
               // proposal, existing files follow existingFiles (Replace
               // when Ask), a failed entry is skipped, too little free space
               // stops the run, and nothing is started
};
enum class ExistingFiles : uint8_t { Ask, Replace, Keep };
enum class SetupOffer : uint8_t { Offer, Never };
enum class RunAction : uint8_t {
  Extract,
  List,  // every entry's size, time and path as it would be written
  Test,  // every entry decoded and checked; nothing written
};
struct RunOptions {
  Questions questions;
  // The answer for every existing file: set by the command line, and the
  // place where an answer given "for all" belongs.
  ExistingFiles existingFiles;
  SetupOffer setup;
  RunAction action;
  const char* target;  // system text, the proposal; nullptr: the usual one
};
extern RunOptions g_runOptions;

// Exit codes, the same on every platform.
constexpr int kExitDone = 0;        // every entry extracted, or kept by an answer
constexpr int kExitCancelled = 1;   // cancelled, or stopped after a failed entry
constexpr int kExitUsage = 2;       // a bad command line
constexpr int kExitIncomplete = 3;  // done, but some entries were not extracted
constexpr int kExitNothing = 4;     // nothing extracted: own file, archive, target, space

// The exit codes as the help texts list them (CP1252).
#define SFX_EXIT_CODE_TEXT                                        \
  "R\xFC"                                                         \
  "ckgabe: 0 alles entpackt, 1 abgebrochen, 2 falscher Aufruf,\n" \
  "3 nicht alles entpackt, 4 nichts entpackt\n"

// The Windows command line (GetCommandLineA's text: the program's name, then
// the switches, case-blind): /S unattended and without any window, /K keep
// existing files, /D=path the target (the rest of the line, blanks included;
// quotes are taken off), /? or /H help. Sets g_runOptions, the target copied
// into target (cap bytes; "" when it does not fit, which the target check
// refuses). Help for /? and /H, Bad for anything else it does not know.
enum class CommandLine { Run, Help, Bad };
CommandLine ParseWindowsCommandLine(const char* line, char* target, int cap);
// The text of the Windows help box (CP1252): switches and exit codes.
extern const char kWindowsUsage[];
