// The progress bar's counts and position, and the message pump: the one
// place where a cancel that the user confirmed reaches the entry being
// decoded. Owns ProgressTotal and ProgressDone (changed only through the
// Progress functions of shell/shell.h).
#include <cstring>

#include "shell/shell.h"

ProgressCounts g_progress = {0, 0};

int ProgressPosition(int64_t total, int64_t done) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 1000;
  // Both counts halved together until the total is below 2^22, so that
  // done * 1000 fits 32 bits: the division stays a 32-bit one (the i386
  // stubs then need no 64-bit division), and the total keeps 21 bits of
  // precision, far finer than the bar's 1000 steps.
  while (total >= (int64_t{1} << 22)) {
    total >>= 1;
    done >>= 1;
  }
  return static_cast<int>(static_cast<uint32_t>(done) * 1000u / static_cast<uint32_t>(total));
}

void UpdateProgress() {
  PlatSetProgressPosition(ProgressPosition(g_progress.total, g_progress.done));
}

int PumpMessages() {
  PlatDispatchPending();
  if (g_failFlag && g_abortArmed) LeaveAbortPoint(kResultCancelled);
  return g_failFlag == 0 ? 1 : 0;
}

void OnProgressCancel() {
  // No is the default: an Enter typed ahead must not end the run.
  if (ShowBox(kMsgReallyCancel, kCaptionWarning, kBoxQuestionNo) == kAnswerYes) {
    g_failFlag = 1;
    g_cancelFlag = 1;
  }
}

void OnCancelWithoutQuestion() {
  g_failFlag = 1;
  g_cancelFlag = 1;
}

int CarefulAnswer(const char* text, PlatBoxStyle style) {
  if (style != kBoxOverwrite &&
      (strcmp(text, kMsgStopAll) == 0 || strcmp(text, kMsgReallyCancel) == 0))
    return kAnswerYes;
  return kAnswerNo;
}
