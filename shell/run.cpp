// The run from start to end: target dialog, extraction, the offer to start an
// extracted SETUP.EXE, and the exit code. Owns the process-wide run state.
#include <cstring>

#include "shell/shell.h"

volatile int32_t g_failFlag = 0;
volatile int32_t g_cancelFlag = 0;
volatile int32_t g_abortArmed = 0;
char* g_setupCandidate = nullptr;
int64_t g_progressTotal = 0;
int64_t g_progressDone = 0;
char g_targetDirectory[kPlatMaxPath];
int32_t g_targetDirectoryLength = 0;

StubChecksum g_stubChecksum = {0, 0};

void* g_abortContext[5];
volatile int g_abortCode = 0;

void LeaveAbortPoint(int code) {
  g_abortCode = code == 0 ? kResultDone : code;
  __builtin_longjmp(g_abortContext, 1);
}

void LeaveDamaged() { LeaveAbortPoint(kResultDamaged); }

int CurrentFailFlag() { return g_failFlag; }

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

int RunProgram() {
  FormatStartup();
  g_failFlag = 0;
  g_cancelFlag = 0;
  g_setupCandidate = nullptr;

  RunTargetDialog();
  if (g_failFlag == 0) RunExtraction();

  if (g_setupCandidate != nullptr) {
    if (g_failFlag == 0 &&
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
  return g_failFlag;
}

bool FinishEntry(int code, bool checksumOk, const EntryTime& time) {
  switch (code) {
    case kResultDone:
      if (!checksumOk) {
        ShowError(kMsgArchiveDamaged);
        return false;
      }
      // Still armed: a failure here arrives back at the caller's
      // ArmAbortPoint as a write failure.
      if (!(time.hasUnixTime ? PlatSetFileUnixTime(g_outputHandle, time.unixSeconds)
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
      ShowError(kMsgCannotWrite);
      return false;
    default:  // cancel, and anything unknown: no message
      return false;
  }
}
