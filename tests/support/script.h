// The scripted front end: the platform services of shell/platform.h for the
// tests. Files are real (POSIX, below a fresh temporary directory); message
// boxes are recorded and answered from a queue; the target dialog follows a
// script; the pump can confirm a cancel at its n-th call; files can be made
// to fail on purpose.
//
// Paths: the logic sees Windows-style paths with backslashes. On this host
// "\tmp\x\" is the directory /tmp/x; the file services translate at every
// system call. Code page: each scene starts as the Windows stubs run, with
// the logic's strings in code page 1252 (converted to UTF-8 at every system
// call, names converted as the Windows stubs convert them, message texts the
// catalogue's bytes); UseLinuxCodePage switches the scene to the Linux
// stubs' UTF-8, UseNtCodePage to the NT layer's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace script {

// One message box the logic showed.
struct Box {
  std::string text;     // bytes exactly as shown (the scene's code page)
  std::string caption;  // "Fehler", "Warnung", "Ausführen"
  PlatBoxStyle style;
  int answer;  // what the script answered
};

// One step of the target dialog's script.
struct TargetStep {
  enum Kind { Accept, Type, Browse, BrowseCancelled, Cancel } kind;
  std::string text;  // Type: the new edit text (host path form "/tmp/x" is
                     // translated); Browse: the folder chosen
};

// The system a scene runs as: the Windows 9x stubs (the default: code page
// 1252, Greek becomes "_"), the Windows stubs on NT (UTF-8 for the wide
// calls, every name exact, the Windows rules), the Linux stubs (UTF-8, the
// Linux rules).
enum class System { Windows9x, WindowsNt, Linux };
// Switches the scene to the system (UseNtCodePage, UseLinuxCodePage).
void UseSystem(System system);

// Starts a fresh scene: clears every queue, record and fault, makes a new
// temporary directory (TempDir()) and makes it the current directory.
// The program file defaults to none; set it with SetOwnFile.
void Reset();

// The logic's strings become UTF-8 for the rest of the scene, as in the
// Linux stubs: names and paths UTF-8, message texts converted to UTF-8.
void UseLinuxCodePage();
// The logic's strings become UTF-8 as in the Windows stubs on NT, whose
// layer speaks UTF-16 to the system: names converted straight to Unicode
// (OEM as code page 850, ANSI as 1252), the Windows name rules, paths of any
// length, message texts in UTF-8.
void UseNtCodePage();

// The temporary directory of this scene, host form, with trailing "/".
const std::string& TempDir();

// The program file the logic opens as its own ("PlatGetOwnPath"), host form.
void SetOwnFile(const std::string& hostPath);
// Makes the open of the own file fail.
void FailOwnFileOpen();

// Answers for message boxes, used in order. When the queue is empty an error
// box gets OK and every question gets No (a test that expects a question
// queues its answer).
void QueueAnswer(int answer);
const std::vector<Box>& Boxes();
// Once the queue is empty, the input has ended: every further question gets
// the careful answer, reported as the terminal front end reports it.
void EndInputAfterAnswers();

// What the logic listed (RunAction::List), in order.
struct ListedEntry {
  std::string path;  // system text, relative to the target
  int32_t size;      // kListedDirectory for a directory
  EntryTime time;
};
const std::vector<ListedEntry>& Listing();
// Texts of the boxes shown, for compact expectations: an error box by its
// first line, the catalogue's text (the lines below it name the entry and
// the reason; Boxes() has them).
std::vector<std::string> BoxTexts();

// The target dialog's script, played in order; when it runs out the dialog
// accepts. Typical: {{TargetStep::Type, "/tmp/.../out"}} then accept.
void ScriptTarget(const std::vector<TargetStep>& steps);
// The proposal the dialog showed at initialisation (CP1252, logic form).
const std::string& TargetProposal();
// Texts the edit control showed, in order (initial proposal, after browses).
const std::vector<std::string>& TargetTexts();

// The n-th call (1-based) of the pump presses "&Abbrechen"; the cancel
// question is then answered from the queue like any box.
void CancelAtPump(int n);
int PumpCount();

// Fault injection for output files.
void FailWriteAfter(int64_t bytes);  // the write that crosses this total is short
void FailSetTime();
void FailClose();
void FailCreateOutput();
// Every allocation of at least this many bytes fails (PlatAlloc gives
// nullptr), as when the system has no memory left for a long name.
void FailAllocationsFrom(int32_t bytes);
// Free space reported for every drive: bytes per sector 512, one sector per
// cluster, free clusters = bytes / 512. Negative: the query fails. Default:
// the real free space of the temporary directory's file system.
void SetFreeSpace(int64_t bytes);

// The attribute bits the logic last set on a path (host form), as the
// Windows stubs would set them; kAttrMissing when it set none.
uint32_t AttributesSetOn(const std::string& hostPath);

// What PlatStartProgram and PlatStartProgramElevated received, in order
// (empty when neither was called).
struct StartedProgram {
  std::string path, workingDirectory;  // logic form (CP1252, backslashes)
  bool throughShell;                   // PlatStartProgramElevated
};
const std::vector<StartedProgram>& Started();
// Every direct start answers that the program needs administrator rights
// (Windows' ERROR_ELEVATION_REQUIRED).
void StartNeedsElevation();

// Progress as the dialog showed it.
const std::string& ProgressText();  // last text of control 1006
int ProgressPosition();             // last bar position
// Every change of the bar: the text shown then (control 1006) and the new
// position; repeats of the same pair are kept once.
const std::vector<std::pair<std::string, int>>& ProgressSteps();
bool ProgressDialogCreated();

// Translations between the logic's path form and the host form.
std::string ToLogicPath(const std::string& hostPath);  // "/tmp/x" -> "\tmp\x"
std::string ToHostPath(const std::string& logicPath);

}  // namespace script
