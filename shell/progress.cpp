// The progress bar's position and the message pump: the one place where a
// cancel that the user confirmed reaches the entry being decoded.
#include <cstring>

#include "shell/shell.h"

int ProgressPosition(int32_t total, int32_t done) {
  if (total == 0) return 0;
  if (done > total) return 1000;
  // Only a hostile archive (sizes of 2 GiB or more) makes the counts negative;
  // the bar then shows nothing rather than an overflowed product.
  if (done < 0) return 0;
  // Below one million, done * 1000 stays below 2^31; above it, total is at
  // least one million, so total / 1000 is at least 1000.
  if (done < 1000000) return done * 1000 / total;
  return done / (total / 1000);
}

void UpdateProgress() { PlatSetProgressPosition(ProgressPosition(g_progressTotal, g_progressDone)); }

int PumpMessages() {
  PlatDispatchPending();
  if (g_failFlag && g_abortArmed) LeaveAbortPoint(kResultCancelled);
  return g_failFlag == 0 ? 1 : 0;
}

void OnProgressCancel() {
  if (ShowBox(kMsgReallyCancel, kCaptionWarning, kBoxQuestion) == kAnswerYes) {
    g_failFlag = 1;
    g_cancelFlag = 1;
  }
}

void OnCancelWithoutQuestion() {
  g_failFlag = 1;
  g_cancelFlag = 1;
}

int CarefulAnswer(const char* text, PlatBoxStyle style) {
  if (style == kBoxQuestion && (strcmp(text, kMsgStopAll) == 0 || strcmp(text, kMsgReallyCancel) == 0))
    return kAnswerYes;
  return kAnswerNo;
}
