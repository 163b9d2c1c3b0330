// Terminal I/O of the Linux stubs' front end: the conversation's channels
// (the controlling terminal, or standard input and output without one: a
// pipe, a script, a test), writes, line reads, the signals with their
// self-pipe, and the terminal's width. Owns the conversation state (g_term),
// its line buffer and the signal state. Nothing here fails the run: a broken
// output channel only loses text.
//
// Every text the logic hands over is system text, UTF-8 with backslash paths
// (the catalogue's texts were converted once by the logic); it leaves here
// sanitised, with host paths. The front end's own texts and the dialog
// caption are code page 1252 like the catalogue and are converted once, on
// output.
//
// Signals: a first Ctrl-C on a terminal during the extraction asks "Wollen
// Sie wirklich abbrechen?" at the next pump, as the progress dialog's
// "&Abbrechen" does on Windows. Ctrl-C at a question or in the target
// dialog, a second Ctrl-C, Ctrl-C without a terminal, and the signals that
// would otherwise end the process in the middle of a write (SIGTERM, SIGHUP,
// SIGQUIT from Ctrl-\, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU) cancel as a
// confirmed cancel does: the file being written is deleted and the run ends
// with exit code 1. SIGXFSZ is ignored: a file beyond the size limit makes
// the write fail, and the entry fails with its message.
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "shell/callbacks.h"
#include "shell/posix/terminal_state.h"
#include "shell/posix/terminal_text.h"

Conversation g_term;

namespace {

// ------------------------------------------------------------ signals
//
// The handler only records; the conversation acts at its next look: the pump
// (after every written block), the start of every entry, and every read of an
// answer, which waits in poll() on the input and on a pipe that the handler
// writes to, so that a signal arriving just before the wait still ends it.

volatile sig_atomic_t g_interrupts = 0;  // Ctrl-C on a terminal, not yet acted on (at most 2)
volatile sig_atomic_t g_terminated = 0;  // a cancel: SIGTERM and the like, Ctrl-C without terminal
volatile sig_atomic_t g_resized = 1;     // the terminal's width is to be read again
volatile sig_atomic_t g_interruptAsks = 0;  // a first Ctrl-C asks (a person at a terminal)
int g_wakeRead = -1;
int g_wakeWrite = -1;

void OnSignal(int sig) {
  int savedErrno = errno;
  if (sig == SIGWINCH) {
    g_resized = 1;
  } else {
    if (sig == SIGINT && g_interruptAsks) {
      if (g_interrupts < 2) g_interrupts = g_interrupts + 1;
    } else {
      g_terminated = 1;
    }
    if (g_wakeWrite >= 0) {
      ssize_t ignored = write(g_wakeWrite, "!", 1);  // a full pipe wakes the reader too
      (void)ignored;
    }
  }
  errno = savedErrno;
}

void CatchSignal(int sig, int flags) {
  struct sigaction old;
  // A signal ignored by whoever started the program (nohup, a background job
  // of a script) stays ignored.
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Waits until the input can be read; false when a signal came first.
bool WaitForInput() {
  pollfd fds[2] = {{g_term.in, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
  int ready = poll(fds, g_wakeRead >= 0 ? 2 : 1, -1);
  if (ready < 0) return errno != EINTR;  // another failure: the read reports it
  if (g_wakeRead >= 0 && (fds[1].revents & POLLIN)) {
    char sink[64];
    while (read(g_wakeRead, sink, sizeof sink) > 0) {
    }
    return false;
  }
  return true;
}

}  // namespace

Pending PendingSignal() {
  if (g_terminated || g_interrupts >= 2) return Pending::Cancel;
  return g_interrupts ? Pending::Question : Pending::Nothing;
}

void CancelRun() {
  g_terminated = 1;
  g_interrupts = 0;
  OnCancelWithoutQuestion();
}

void ForgetInterrupts() { g_interrupts = 0; }

void ActOnSignals() {
  switch (PendingSignal()) {
    case Pending::Nothing:
      return;
    case Pending::Cancel:
      CancelRun();
      return;
    case Pending::Question:
      g_interrupts = 0;  // a Ctrl-C from now on is the second one
      EndProgressLine();
      OnProgressCancel();
      if (!CurrentFailFlag()) DrawProgressLine();
      return;
  }
}

// ------------------------------------------------------------ channels

void EnsureConversation() {
  if (g_term.ready) return;
  g_term.ready = true;
  g_term.in = 0;
  g_term.out = 1;
  g_term.err = 2;
  g_term.abandoned = -1;
  // The system's reasons for a failure (strerror) in the user's language.
  setlocale(LC_MESSAGES, "");
  // The controlling terminal only when standard input is one too: input fed
  // through a pipe must be read from that pipe, not from whoever owns the tty.
  if (isatty(0)) {
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty >= 0) {
      g_term.in = tty;
      g_term.out = tty;
      g_term.interactive = true;
    }
  }
  if (g_term.quiet && !g_term.interactive) g_term.out = 2;
  const char* term = getenv("TERM");
  g_term.escapes = g_term.interactive && term && *term && strcmp(term, "dumb") != 0;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeRead = wake[0];
    g_wakeWrite = wake[1];
  }
  // Without anyone to answer, Ctrl-C cancels at once.
  g_interruptAsks = g_term.interactive && !g_term.unattended;
  // No SA_RESTART: a write held by a stopped terminal returns on a cancel.
  static const int kCancelling[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                    SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};
  for (int sig : kCancelling) CatchSignal(sig, 0);
  CatchSignal(SIGWINCH, SA_RESTART);
  // A closed reader of our output must not kill the run in the middle of a file.
  signal(SIGPIPE, SIG_IGN);
  // Nor must a file larger than the file-size limit (ulimit -f): the write
  // then fails with EFBIG, the entry with "Die Datei kann nicht geschrieben
  // werden.", as on a file system that cannot hold the file.
  signal(SIGXFSZ, SIG_IGN);
}

void WriteRaw(int fd, const char* bytes, size_t n) {
  while (n > 0 && fd != g_term.abandoned) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) {
      // Held by a stopped terminal or a full pipe: a cancel must not wait for
      // it, so the channel is given up for the rest of the run.
      if (PendingSignal() == Pending::Cancel) g_term.abandoned = fd;
      continue;
    }
    if (done <= 0) return;  // the text is lost; the run goes on
    bytes += done;
    n -= static_cast<size_t>(done);
  }
}

void WriteRaw(int fd, const char* text) { WriteRaw(fd, text, strlen(text)); }

void WriteText(int fd, const char* text, int n) {
  if (n < 0) n = static_cast<int>(strlen(text));
  char utf8[4 * 512];
  while (n > 0) {
    int piece = n < 512 ? n : 512;
    int length = ToDisplayUtf8(text, piece, utf8);
    WriteRaw(fd, utf8, static_cast<size_t>(length));
    text += piece;
    n -= piece;
  }
}

void WriteSafeUtf8(int fd, const char* text) {
  char safe[kHostPathCap];
  int n = SanitiseUtf8(text, safe, sizeof safe);
  WriteRaw(fd, safe, static_cast<size_t>(n));
}

void EndProgressLine() {
  if (!g_term.lineOpen) return;
  WriteRaw(g_term.out, "\n");
  g_term.lineOpen = false;
}

// Before every question: the progress line is ended, so that the question
// and its prompt stay on screen until answered, and on a terminal whatever
// was typed before the prompt appeared is discarded, in the terminal's queue
// and in ours: it was typed during the extraction, not as this answer.
void BeginQuestion() {
  EndProgressLine();
  DiscardTypedAhead();
}

void DiscardTypedAhead() {
  if (!g_term.interactive) return;
  tcflush(g_term.in, TCIFLUSH);
  g_term.bufferStart = g_term.bufferEnd = 0;
}

void WritePrompt(const char* text) {
  char utf8[4 * 512];
  const int n = static_cast<int>(strlen(text));
  int length = ToDisplayUtf8(text, n < 512 ? n : 512, utf8);
  char wrapped[sizeof utf8];
  // Without a terminal the lines stay as they are: a transcript has no width.
  length = BreakBetweenWords(utf8, length, g_term.interactive ? TerminalColumns() - 1 : 0, wrapped);
  WriteRaw(g_term.out, wrapped, static_cast<size_t>(length));
}

// Reads one line (without its line feed and a carriage return before it)
// into dst. A line longer than cap - 1 bytes is consumed whole and reported
// with *tooLong. In a conversation without a terminal the line is echoed, so
// that the transcript shows what was answered. A pending signal ends the
// read as Interrupted before any further input is taken.
LineResult ReadLine(char* dst, int cap, bool* tooLong) {
  *tooLong = false;
  int length = 0;
  const bool escapeEnds = g_term.escapeEnds;
  for (;;) {
    if (PendingSignal() != Pending::Nothing) {
      WriteRaw(g_term.out, "\n");
      return LineResult::Interrupted;
    }
    while (g_term.bufferStart < g_term.bufferEnd) {
      char c = g_term.buffer[g_term.bufferStart++];
      if (c == '\x1b' && escapeEnds && length < cap - 1) {
        dst[length++] = c;  // kept: the caller sees the Escape
        c = '\n';
      }
      if (c == '\n') {
        if (length > 0 && dst[length - 1] == '\r') length--;
        dst[length] = '\0';
        if (!g_term.interactive) {
          WriteSafeUtf8(g_term.out, dst);
          WriteRaw(g_term.out, "\n");
        }
        return LineResult::Line;
      }
      if (length < cap - 1) {
        dst[length++] = c;
      } else {
        *tooLong = true;
      }
    }
    if (g_term.inputEnded) {
      dst[length] = '\0';
      if (length == 0 && !*tooLong) {
        WriteRaw(g_term.out, "\n");
        return LineResult::End;
      }
      g_term.bufferStart = g_term.bufferEnd = 0;
      // A last line without its line feed still counts as a line.
      if (!g_term.interactive) {
        WriteSafeUtf8(g_term.out, dst);
        WriteRaw(g_term.out, "\n");
      }
      return LineResult::Line;
    }
    if (!WaitForInput()) continue;  // the signal is looked at above
    // A terminal hands out one line per read. Other input is read a byte at
    // a time, so that nothing behind the last answer is taken from it: that
    // belongs to the setup program the run may start.
    ssize_t n = read(g_term.in, g_term.buffer, g_term.interactive ? sizeof g_term.buffer : 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      g_term.inputEnded = true;
      g_term.bufferStart = g_term.bufferEnd = 0;
      continue;
    }
    g_term.bufferStart = 0;
    g_term.bufferEnd = static_cast<int>(n);
  }
}

LineResult ReadLineEndedByEscape(char* dst, int cap, bool* tooLong) {
  termios saved;
  if (!g_term.interactive || tcgetattr(g_term.in, &saved) != 0) return ReadLine(dst, cap, tooLong);
  // Escape becomes the terminal's second end-of-line character for this
  // read, so that the key answers at once.
  termios t = saved;
  t.c_cc[VEOL] = '\x1b';
  tcsetattr(g_term.in, TCSANOW, &t);
  g_term.escapeEnds = true;
  LineResult result = ReadLine(dst, cap, tooLong);
  g_term.escapeEnds = false;
  if (result == LineResult::Line && strchr(dst, '\x1b') != nullptr) {
    // A key's sequence (an arrow: Escape, "[", "A") has its rest waiting
    // behind the Escape: taken off the line, it makes the line no answer.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(g_term.in, TCSANOW, &t);
    char rest[64];
    if (read(g_term.in, rest, sizeof rest) > 0) result = LineResult::NoAnswer;
  }
  tcsetattr(g_term.in, TCSANOW, &saved);
  return result;
}

const char* SkipSpaces(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

bool IsBlank(const char* s) { return *SkipSpaces(s) == '\0'; }

bool IsEscapeLine(const char* s) {
  s = SkipSpaces(s);
  if (*s != '\x1b') return false;
  return IsBlank(s + 1);
}

bool HasControlBytes(const char* s) {
  for (; *s; s++) {
    if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7F) return true;
  }
  return false;
}

int TerminalColumns() {
  if (g_resized) {
    g_resized = 0;
    struct winsize size;
    bool known = ioctl(g_term.out, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    g_term.columns = known ? size.ws_col : 80;
  }
  return g_term.columns;
}
