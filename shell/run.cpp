// The run from start to end: target dialog, extraction, the offer to start an
// extracted SETUP.EXE, and the exit code. Owns the process-wide run state and
// the run options.
#include <cstring>

#include "shell/shell.h"

volatile int32_t g_failFlag = 0;
volatile int32_t g_cancelFlag = 0;
volatile int32_t g_abortArmed = 0;
char* g_setupCandidate = nullptr;
int32_t g_entriesBegun = 0;
int32_t g_entriesNotExtracted = 0;
int32_t g_filesExtracted = 0;
bool g_inputEnded = false;
RunOptions g_runOptions = {Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
                           RunAction::Extract, nullptr};
char g_targetDirectory[kPlatMaxPath];
int32_t g_targetDirectoryLength = 0;

void* g_abortContext[5];
volatile int g_abortCode = 0;

void LeaveAbortPoint(int code) {
  g_abortCode = code == 0 ? kResultDone : code;
  __builtin_longjmp(g_abortContext, 1);
}

void LeaveDamaged() { LeaveAbortPoint(kResultDamaged); }

int CurrentFailFlag() { return g_failFlag; }

void OnInputEnded() { g_inputEnded = true; }

// Working directory of the setup program: its own directory, without the
// trailing backslash unless that is a root ("D:\" or "\").
static char* SetupWorkingDirectory(const char* candidate) {
  int32_t n = static_cast<int32_t>(strlen(candidate)) - 9;  // keeps the backslash
  if (n < 0) n = 0;
  char* dir = static_cast<char*>(PlatAlloc(n + 1));
  if (dir == nullptr) return nullptr;
  memcpy(dir, candidate, n);
  if (n >= 2 && dir[n - 2] != ':') n -= 1;
  dir[n] = '\0';
  return dir;
}

// The exit code of the run as it ended. A failure that ended the run counts
// as "nothing extracted" when the run had not reached any entry yet.
static int ExitCode() {
  if (g_cancelFlag) return kExitCancelled;
  if (g_failFlag) return g_entriesBegun == 0 ? kExitNothing : kExitIncomplete;
  return g_entriesNotExtracted > 0 ? kExitIncomplete : kExitDone;
}

int RunProgram() {
  FormatStartup();
  g_outputHandle = kPlatNoFile;
  g_failFlag = 0;
  g_cancelFlag = 0;
  g_setupCandidate = nullptr;
  g_entriesBegun = 0;
  g_entriesNotExtracted = 0;
  g_filesExtracted = 0;
  g_inputEnded = false;

  // A listing and a test write nothing: no target, paths relative to it.
  g_targetDirectory[0] = '\0';
  g_targetDirectoryLength = 0;
  if (g_runOptions.action == RunAction::Extract) RunTargetDialog();
  const bool extracting = g_failFlag == 0;
  if (extracting) RunExtraction();

  // A run that stopped (cancelled, or ended by a failure) leaves no empty
  // folder of its making; one that went on to its end keeps what it made.
  if (g_failFlag) RemoveEmptyCreatedFolders();
  const int code = ExitCode();
  // Said before the setup offer, so that nobody starts a setup unaware.
  if (code == kExitIncomplete && g_entriesNotExtracted > 0) {
    ShowCount(kMsgNotExtracted, g_entriesNotExtracted, kBoxError);
  }
  // A stopped extraction says what it left: the files it did extract.
  if (code == kExitCancelled && extracting) {
    ShowCount(kMsgCancelledAfter, g_filesExtracted, kBoxInfo);
  }
  if (g_setupCandidate != nullptr) {
    if (g_failFlag == 0 && g_runOptions.questions == Questions::Ask &&
        g_runOptions.setup == SetupOffer::Offer &&
        ShowBox(kMsgStartSetup, kCaptionRun, kBoxQuestion) == kAnswerYes) {
      char* dir = SetupWorkingDirectory(g_setupCandidate);
      if (dir != nullptr) {
        // A SETUP.EXE whose manifest asks for administrator rights cannot
        // be started directly; the shell asks for the consent.
        if (PlatStartProgram(g_setupCandidate, dir) == PlatStartResult::NeedsElevation) {
          PlatStartProgramElevated(g_setupCandidate, dir);
        }
        PlatFree(dir);
      }
    }
    PlatFree(g_setupCandidate);
    g_setupCandidate = nullptr;
  }
  PlatDestroyCurrentDialog();
  return code;
}

bool FinishEntry(int code, bool checksumOk, const EntryTime& time) {
  switch (code) {
    case kResultDone:
      if (!checksumOk) {
        ShowError(kMsgArchiveDamaged);
        return false;
      }
      // Still armed: a failure here arrives back at the caller's
      // ArmAbortPoint as a write failure. A test has no file.
      if (g_runOptions.action == RunAction::Extract &&
          !(time.hasUnixTime ? PlatSetFileUnixTime(g_outputHandle, time.unixSeconds)
                             : PlatSetFileTime(g_outputHandle, time.dosDate, time.dosTime))) {
        LeaveAbortPoint(kResultWriteFailed);
      }
      return true;
    case kResultEncrypted:
      ShowError(kMsgEncrypted);
      return false;
    case kResultDamaged:
      ShowError(kMsgArchiveDamaged);
      return false;
    case kResultWriteFailed:
      ShowSystemError(kMsgCannotWrite);
      return false;
    default:  // cancel, and anything unknown: no message
      return false;
  }
}
