// Terminal front end of the Linux stubs: the target dialog, the message boxes,
// the progress dialog, the cancel and the start of SETUP.EXE, held as a
// conversation on the controlling terminal, or on standard input and output
// when the program does not run on a terminal (a pipe, a script, a test).
// Owns the conversation's channels, its line buffer, the edit text of the
// target dialog, the state of the progress line and the signal handling.
// Every text the logic hands over is system text, UTF-8 with backslash paths
// (the catalogue's texts were converted once by the logic); it leaves here
// sanitised, with host paths. The front end's own texts and the dialog
// caption are code page 1252 like the catalogue and are converted once, on
// output. Nothing here fails the run: a broken output channel only loses
// text.
//
// Answers, by box style (a first letter decides, case-blind; an empty line
// takes the default button, which is Yes, and the prompt says so):
//   question  [J]a / [N]ein               end of input: the careful answer
//   overwrite [J]a / [N]ein / [A]bbrechen end of input: No; Escape: Cancel
//   error     [O]K                        waits for Enter only on a terminal
// The careful answer overwrites nothing, starts nothing and stops after a
// failure (CarefulAnswer). On a terminal, input typed before a question
// appeared is discarded: it was typed during the extraction, not as this
// answer.
//
// Signals: a first Ctrl-C on a terminal during the extraction asks "Wollen
// Sie wirklich abbrechen?" at the next pump, as the progress dialog's
// "&Abbrechen" does on Windows. Ctrl-C at a question or in the target
// dialog, a second Ctrl-C, Ctrl-C without a terminal, SIGTERM and SIGHUP
// cancel as a confirmed cancel does: the file being written is deleted and
// the run ends with exit code 1.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/posix/posix_files.h"
#include "shell/posix/terminal.h"
#include "shell/posix/terminal_text.h"

namespace {

enum class Dialog { None, Target, Progress };

enum class LineResult { Line, End, Interrupted };

// Longest line the conversation reads; longer input is consumed and refused.
constexpr int kLineCap = 1024;

// Room for a logic path shown in host form: UTF-8 takes up to 3 bytes for a
// CP1252 byte, 4 for a character beyond the BMP.
constexpr int kHostPathCap = kPlatMaxPath * 4;

struct Conversation {
  bool ready;
  bool interactive;  // a person at a terminal: in and out are /dev/tty
  bool escapes;      // the terminal takes ESC[K (not TERM=dumb, not unset)
  int in;
  int out;
  int err;
  int abandoned;      // a channel given up after a cancel interrupted its write
  char buffer[4096];  // bytes read but not yet handed out as lines
  int bufferStart;
  int bufferEnd;
  bool inputEnded;

  Dialog dialog;
  char editText[kPlatMaxPath];  // the target dialog's edit control (system text)
  char proposal[kPlatMaxPath];  // the logic's proposal, shown again after a refusal

  bool lineOpen;     // a progress line is drawn and not yet ended
  int columns;       // the terminal's width, read again after SIGWINCH
  int drawnColumns;  // columns of the progress line on the screen
  char progressText[kHostPathCap];  // UTF-8: a path of 259 characters takes more bytes
  char progressHost[kHostPathCap];  // progressText as shown: host form, UTF-8
  int progressHostLength;
  int position;
};

Conversation g_term;

// ------------------------------------------------------------ signals
//
// The handler only records; the conversation acts at its next look: the pump
// (after every written block), the start of every entry, and every read of an
// answer, which waits in poll() on the input and on a pipe that the handler
// writes to, so that a signal arriving just before the wait still ends it.

volatile sig_atomic_t g_interrupts = 0;     // Ctrl-C on a terminal, not yet acted on (at most 2)
volatile sig_atomic_t g_terminated = 0;     // a cancel: SIGTERM, SIGHUP, Ctrl-C without terminal
volatile sig_atomic_t g_resized = 1;        // the terminal's width is to be read again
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

enum class Pending { Nothing, Question, Cancel };

// What the signals recorded so far ask for: a first Ctrl-C on a terminal the
// question "Wollen Sie wirklich abbrechen?", everything else a cancel.
Pending PendingSignal() {
  if (g_terminated || g_interrupts >= 2) return Pending::Cancel;
  return g_interrupts ? Pending::Question : Pending::Nothing;
}

// Cancels the run as a confirmed cancel does. The state stays: every later
// question gets its stopping answer at once.
void CancelRun() {
  g_terminated = 1;
  g_interrupts = 0;
  OnCancelWithoutQuestion();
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

void DrawProgressLine();
void EndProgressLine();

// The pump's look at the signals: a cancel takes effect at once, a first
// Ctrl-C asks, as "&Abbrechen" does.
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
  const char* term = getenv("TERM");
  g_term.escapes = g_term.interactive && term && *term && strcmp(term, "dumb") != 0;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeRead = wake[0];
    g_wakeWrite = wake[1];
  }
  g_interruptAsks = g_term.interactive;
  // No SA_RESTART: a write held by a stopped terminal returns on a cancel.
  CatchSignal(SIGINT, 0);
  CatchSignal(SIGTERM, 0);
  CatchSignal(SIGHUP, 0);
  CatchSignal(SIGWINCH, SA_RESTART);
  // A closed reader of our output must not kill the run in the middle of a file.
  signal(SIGPIPE, SIG_IGN);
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

// Writes CP1252 text as UTF-8 for the screen (see ToDisplayUtf8).
void WriteText(int fd, const char* text, int n = -1) {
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

// Writes UTF-8 from the system (names read from a directory), sanitised.
void WriteSafeUtf8(int fd, const char* text) {
  char safe[4096];
  int n = SanitiseUtf8(text, safe, sizeof safe);
  WriteRaw(fd, safe, static_cast<size_t>(n));
}

// Ends a progress line drawn in place so that the next text starts on a
// line of its own.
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
  if (!g_term.interactive) return;
  tcflush(g_term.in, TCIFLUSH);
  g_term.bufferStart = g_term.bufferEnd = 0;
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

// Reads one line (without its line feed and a carriage return before it)
// into dst. A line longer than cap - 1 bytes is consumed whole and reported
// with *tooLong. In a conversation without a terminal the line is echoed, so
// that the transcript shows what was answered. A pending signal ends the
// read as Interrupted before any further input is taken.
LineResult ReadLine(char* dst, int cap, bool* tooLong) {
  *tooLong = false;
  int length = 0;
  for (;;) {
    if (PendingSignal() != Pending::Nothing) {
      WriteRaw(g_term.out, "\n");
      return LineResult::Interrupted;
    }
    while (g_term.bufferStart < g_term.bufferEnd) {
      char c = g_term.buffer[g_term.bufferStart++];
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
    ssize_t n = read(g_term.in, g_term.buffer, sizeof g_term.buffer);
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

const char* SkipSpaces(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

bool IsBlank(const char* s) { return *SkipSpaces(s) == '\0'; }

// A line that is only an Escape (and spaces): the user's Escape key.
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

// ------------------------------------------------------------ boxes

// Caption, then the text; continuation lines are indented under the text.
// Box texts come from the catalogue and the path builder, one line each at
// most a path long.
void WriteBox(int fd, const char* text, const char* caption) {
  WriteSafeUtf8(fd, caption);
  WriteRaw(fd, ": ");
  int indent = CharacterCount(caption, static_cast<int>(strlen(caption))) + 2;
  const char* p = text;
  for (;;) {
    const char* lineEnd = strchr(p, '\n');
    int n = lineEnd ? static_cast<int>(lineEnd - p) : static_cast<int>(strlen(p));
    // Paths in a text (the overwrite question's) are shown in host form; no
    // text of the catalogue holds a backslash of its own.
    char line[kPlatMaxPath * 2];
    if (n > static_cast<int>(sizeof line) - 1) n = static_cast<int>(sizeof line) - 1;
    memcpy(line, p, static_cast<size_t>(n));
    line[n] = '\0';
    char host[sizeof line * 3];
    ToHostDisplayPath(line, host, sizeof host);
    WriteRaw(fd, host);
    WriteRaw(fd, "\n");
    if (!lineEnd) break;
    p = lineEnd + 1;
    for (int i = 0; i < indent; i++) WriteRaw(fd, " ");
  }
}

int ErrorBox(const char* text, const char* caption) {
  WriteBox(g_term.err, text, caption);
  if (!g_term.interactive) return kAnswerOk;  // nobody to wait for
  if (!isatty(g_term.err)) WriteBox(g_term.out, text, caption);
  BeginQuestion();
  WriteRaw(g_term.out, "[O]K > ");
  char line[kLineCap];
  bool tooLong;
  if (ReadLine(line, sizeof line, &tooLong) == LineResult::Interrupted) CancelRun();
  return kAnswerOk;
}

int QuestionBox(const char* text, const char* caption, PlatBoxStyle style) {
  bool withCancel = style == kBoxOverwrite;
  const char* buttons = withCancel ? "[J]a / [N]ein / [A]bbrechen (Eingabe: Ja) > "
                                   : "[J]a / [N]ein (Eingabe: Ja) > ";
  // Without an answer to come (end of input) the careful answer; on a cancel
  // the answer that stops, which for the overwrite question is Cancel.
  int careful = CarefulAnswer(text, style);
  WriteBox(g_term.out, text, caption);
  for (;;) {
    BeginQuestion();
    WriteRaw(g_term.out, buttons);
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLine(line, sizeof line, &tooLong);
    if (result == LineResult::End) return careful;
    if (result == LineResult::Interrupted) {
      CancelRun();
      return withCancel ? kAnswerCancel : careful;
    }
    if (tooLong) continue;
    const char* answer = SkipSpaces(line);
    if (*answer == '\0') return kAnswerYes;  // Enter: the default button
    if (withCancel && IsEscapeLine(answer)) return kAnswerCancel;
    switch (*answer) {
      case 'j': case 'J': case 'y': case 'Y': return kAnswerYes;
      case 'n': case 'N': return kAnswerNo;
      case 'a': case 'A':
        if (withCancel) return kAnswerCancel;
        break;
      default:
        break;
    }
  }
}

// ------------------------------------------------------------ progress line
//
// "Entpacken der Dateien... [#####...............]  25,0 %  path", redrawn
// in place and never wider than the terminal: the last column stays free
// (a character there makes some terminals wrap), and as the terminal narrows
// the label goes first, then the bar shrinks, then goes; the path needs
// kMinPathColumns or is left out; below the percentage's width the line is
// cut. Widths are counted in code points of the UTF-8 shown.

int TerminalColumns() {
  if (g_resized) {
    g_resized = 0;
    struct winsize size;
    bool known = ioctl(g_term.out, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
    g_term.columns = known ? size.ws_col : 80;
  }
  return g_term.columns;
}

constexpr char kProgressLabel[] = "Entpacken der Dateien... ";
constexpr int kLabelColumns = sizeof kProgressLabel - 1;
constexpr int kPercentColumns = 7;  // "  5,0 %" to "100,0 %"
constexpr int kPathGap = 2;         // spaces between the percentage and the path
constexpr int kMinPathColumns = 16;

struct ProgressLayout {
  bool label;
  int barCells;  // cells for the positions 0 to 1000; 0: no bar
};
// From the widest to the narrowest.
constexpr ProgressLayout kLayouts[] = {{true, 20}, {false, 20}, {false, 10}, {false, 0}};

// Columns of a layout without its path: the bar is "[cells] ".
int LayoutColumns(const ProgressLayout& layout) {
  return (layout.label ? kLabelColumns : 0) + (layout.barCells ? layout.barCells + 3 : 0) +
         kPercentColumns;
}

// Per mille as a German percentage with one decimal, right-aligned in
// kPercentColumns: all 1000 steps show.
void FormatPercent(int position, char* out) {
  int whole = position / 10;
  out[0] = whole >= 100 ? static_cast<char>('0' + whole / 100) : ' ';
  out[1] = whole >= 10 ? static_cast<char>('0' + whole / 10 % 10) : ' ';
  out[2] = static_cast<char>('0' + whole % 10);
  out[3] = ',';
  out[4] = static_cast<char>('0' + position % 10);
  out[5] = ' ';
  out[6] = '%';
}

void DrawProgressLine() {
  if (!g_term.interactive) return;
  int room = TerminalColumns() - 1;
  const char* path = g_term.progressHost;
  int pathLength = g_term.progressHostLength;
  int pathColumns = CharacterCount(path, pathLength);

  // The layout depends on the width only, so that it stays the same from
  // file to file (and before the first): room for a path is kept when the
  // width allows one.
  const ProgressLayout* layout = nullptr;
  bool withPath = false;
  for (const ProgressLayout& l : kLayouts) {
    if (LayoutColumns(l) + kPathGap + kMinPathColumns <= room) {
      layout = &l;
      withPath = pathColumns > 0;
      break;
    }
  }
  for (const ProgressLayout& l : kLayouts) {
    if (!layout && LayoutColumns(l) <= room) layout = &l;
  }

  // "\r", the pieces, then the erasure of what the last line had more.
  char line[1 + kLabelColumns + 32 + kPathGap + 3 + kHostPathCap + 64];
  int n = 0;
  line[n++] = '\r';
  int columns;
  if (!layout) {
    char percent[kPercentColumns];
    FormatPercent(g_term.position, percent);
    columns = room > 0 ? room : 0;
    memcpy(line + n, percent, static_cast<size_t>(columns));
    n += columns;
  } else {
    if (layout->label) {
      memcpy(line + n, kProgressLabel, kLabelColumns);
      n += kLabelColumns;
    }
    if (layout->barCells) {
      int filled = g_term.position * layout->barCells / 1000;
      line[n++] = '[';
      for (int i = 0; i < layout->barCells; i++) line[n++] = i < filled ? '#' : '.';
      line[n++] = ']';
      line[n++] = ' ';
    }
    FormatPercent(g_term.position, line + n);
    n += kPercentColumns;
    columns = LayoutColumns(*layout);
    if (withPath) {
      memcpy(line + n, "  ", kPathGap);
      n += kPathGap;
      int pathRoom = room - columns - kPathGap;
      int start = 0;
      if (pathColumns > pathRoom) {
        // Shortened at its front: the file's own name is the part that moves.
        memcpy(line + n, "...", 3);
        n += 3;
        start = TailStart(path, pathLength, pathRoom - 3);
      }
      memcpy(line + n, path + start, static_cast<size_t>(pathLength - start));
      n += pathLength - start;
      columns += kPathGap + (pathColumns > pathRoom ? pathRoom : pathColumns);
    }
  }
  if (g_term.escapes) {
    memcpy(line + n, "\x1b[K", 3);
    n += 3;
    WriteRaw(g_term.out, line, static_cast<size_t>(n));
  } else {
    // Without escape sequences the rest of the last line is blanked with
    // spaces, never beyond the room (the width may have shrunk since).
    int erase = (g_term.drawnColumns < room ? g_term.drawnColumns : room) - columns;
    WriteRaw(g_term.out, line, static_cast<size_t>(n));
    for (; erase > 0; erase -= 64) {
      static const char kSpaces[] = "                                                                ";
      WriteRaw(g_term.out, kSpaces, static_cast<size_t>(erase < 64 ? erase : 64));
    }
  }
  g_term.drawnColumns = columns;
  g_term.lineOpen = true;
}

// ------------------------------------------------------------ target dialog

void SetEditText(const char* text) {
  // The edit control holds at most 259 characters.
  size_t n = strlen(text);
  if (n > kPlatMaxPath - 1) n = kPlatMaxPath - 1;
  memcpy(g_term.editText, text, n);
  g_term.editText[n] = '\0';
}

// The logic's proposal becomes the edit text, and is kept to be shown again
// when a typed path is refused.
void TakeProposal() {
  SetEditText(TargetDirectoryText());
  memcpy(g_term.proposal, g_term.editText, sizeof g_term.proposal);
}

// The home directory as a shell takes it for "~": HOME, or the user's entry
// in the password database when HOME is unset or empty; nullptr if neither.
const char* HomeDirectory() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  struct passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : nullptr;
}

// True when s starts with word followed by "/" or its end; *rest then points
// behind the word.
bool StartsWithWord(const char* s, const char* word, const char** rest) {
  size_t n = strlen(word);
  if (strncmp(s, word, n) != 0 || (s[n] != '/' && s[n] != '\0')) return false;
  *rest = s + n;
  return true;
}

// A typed path with its start expanded as a shell does: "~" (alone or before
// "/") and "$HOME" or "${HOME}" the home directory, "~name" the home of that
// user. Anything else, and a user without an entry, stays as typed. False
// when the result does not fit into cap bytes.
bool ExpandHome(const char* typed, char* out, size_t cap) {
  const char* home = nullptr;
  const char* rest = typed;
  if (typed[0] == '~') {
    rest = typed + 1 + strcspn(typed + 1, "/");
    size_t nameLength = static_cast<size_t>(rest - typed - 1);
    char user[256];
    if (nameLength == 0) {
      home = HomeDirectory();
    } else if (nameLength < sizeof user) {
      memcpy(user, typed + 1, nameLength);
      user[nameLength] = '\0';
      struct passwd* entry = getpwnam(user);
      if (entry) home = entry->pw_dir;
    }
  } else if (StartsWithWord(typed, "$HOME", &rest) || StartsWithWord(typed, "${HOME}", &rest)) {
    home = HomeDirectory();
  }
  if (!home) {
    home = "";
    rest = typed;
  }
  int n = snprintf(out, cap, "%s%s", home, rest);
  return n >= 0 && static_cast<size_t>(n) < cap;
}

// Writes v in decimal, with a dot between thousands as German writes numbers;
// returns the length.
int FormatCount(unsigned v, char* out) {
  char digits[16];
  int d = 0;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  int n = 0;
  while (d) {
    out[n++] = digits[--d];
    if (d && d % 3 == 0) out[n++] = '.';
  }
  return n;
}

// The subdirectories of dir (host form), hidden ones left out, sorted as
// `ls` sorts them (the locale's collation); at most kMaxListed, the first in
// that order, and the number of all of them.
constexpr int kMaxListed = 512;
struct Listing {
  int count;  // names held, at most kMaxListed
  int total;  // subdirectories found
  char slots[kMaxListed][256];  // a name of the system has at most 255 bytes
  char* sorted[kMaxListed];     // the held names in order
};
Listing g_listing;

// Inserts a name into the sorted listing; when the listing is full, the last
// name in order gives up its slot, or the new name is not held.
void AddListed(const char* name, size_t n) {
  g_listing.total++;
  int low = 0;
  int high = g_listing.count;
  while (low < high) {
    int middle = (low + high) / 2;
    if (strcoll(g_listing.sorted[middle], name) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == kMaxListed) return;
  char* slot;
  if (g_listing.count < kMaxListed) {
    slot = g_listing.slots[g_listing.count++];
  } else {
    slot = g_listing.sorted[kMaxListed - 1];
  }
  memmove(g_listing.sorted + low + 1, g_listing.sorted + low,
          sizeof(char*) * static_cast<size_t>(g_listing.count - 1 - low));
  memcpy(slot, name, n + 1);
  g_listing.sorted[low] = slot;
}

void ListSubdirectories(const char* dir) {
  setlocale(LC_COLLATE, "");
  g_listing.count = 0;
  g_listing.total = 0;
  DIR* d = opendir(dir);
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    size_t n = strlen(e->d_name);
    if (n >= sizeof g_listing.slots[0]) continue;
    char full[4096];
    if (strlen(dir) + 1 + n + 1 > sizeof full) continue;
    strcpy(full, dir);
    if (full[strlen(full) - 1] != '/') strcat(full, "/");
    strcat(full, e->d_name);
    struct stat st;
    if (stat(full, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    AddListed(e->d_name, n);
  }
  closedir(d);
}

// The folder browser's stand-in: lists the subdirectories of the proposal's
// parent and lets the user pick one by number or name (or any directory by
// its path). A chosen folder goes through OnTargetDialogBrowsed like a folder
// chosen on Windows; no choice changes nothing.
void Browse() {
  char host[kPlatMaxPath * 4];
  ToHostDisplayPath(g_term.editText, host, sizeof host);
  // The parent: everything before the last separator (trailing ones ignored).
  char parent[sizeof host];
  strcpy(parent, host);
  size_t n = strlen(parent);
  while (n > 1 && parent[n - 1] == '/') parent[--n] = '\0';
  char* slash = strrchr(parent, '/');
  if (!slash) {
    strcpy(parent, ".");
  } else if (slash == parent) {
    parent[1] = '\0';
  } else {
    *slash = '\0';
  }
  ListSubdirectories(parent);

  WriteRaw(g_term.out, "Zielverzeichnis:\n  ");
  WriteRaw(g_term.out, parent);  // host form already; names from the system
  WriteRaw(g_term.out, "\n");
  if (g_listing.count == 0) WriteText(g_term.out, "  (keine Unterverzeichnisse)\n");
  for (int i = 0; i < g_listing.count; i++) {
    char number[16];
    int digits = FormatCount(static_cast<unsigned>(i + 1), number + 8);
    // Right-aligned in five columns, then two spaces.
    char* start = number + 8 - (5 - digits);
    memset(start, ' ', static_cast<size_t>(5 - digits));
    memcpy(number + 8 + digits, "  ", 2);
    WriteRaw(g_term.out, start, static_cast<size_t>(5 + 2));
    WriteSafeUtf8(g_term.out, g_listing.sorted[i]);
    WriteRaw(g_term.out, "\n");
  }
  if (g_listing.total > g_listing.count) {
    char shown[16];
    char total[16];
    shown[FormatCount(static_cast<unsigned>(g_listing.count), shown)] = '\0';
    total[FormatCount(static_cast<unsigned>(g_listing.total), total)] = '\0';
    WriteText(g_term.out, "  (nur die ersten ");
    WriteRaw(g_term.out, shown);
    WriteText(g_term.out, " von ");
    WriteRaw(g_term.out, total);
    WriteText(g_term.out, " Verzeichnissen gezeigt)\n");
  }
  WriteText(g_term.out,
            "Nummer, Name oder Pfad des Verzeichnisses (leere Eingabe: keine Auswahl)\n");
  BeginQuestion();
  WriteRaw(g_term.out, "> ");

  char line[kLineCap];
  bool tooLong;
  if (ReadLine(line, sizeof line, &tooLong) != LineResult::Line || tooLong) return;
  const char* answer = SkipSpaces(line);
  if (*answer == '\0' || IsEscapeLine(answer) || HasControlBytes(answer)) return;

  char chosen[4096];
  char expanded[4096];
  char* end = nullptr;
  long index = strtol(answer, &end, 10);
  int length;
  if (end != answer && IsBlank(end) && index >= 1 && index <= g_listing.count) {
    length = snprintf(chosen, sizeof chosen, "%s/%s", parent, g_listing.sorted[index - 1]);
  } else if (!ExpandHome(answer, expanded, sizeof expanded)) {
    return;
  } else if (expanded[0] == '/') {
    length = snprintf(chosen, sizeof chosen, "%s", expanded);
  } else {
    length = snprintf(chosen, sizeof chosen, "%s/%s", parent, expanded);
  }
  // A cut path would name another directory.
  if (length < 0 || length >= static_cast<int>(sizeof chosen)) return;
  char resolved[PATH_MAX];
  struct stat st;
  if (!realpath(chosen, resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
    WriteText(g_term.out, "Kein Verzeichnis: ");
    WriteSafeUtf8(g_term.out, chosen);
    WriteRaw(g_term.out, "\n");
    return;
  }
  char logic[kPlatMaxPath];
  if (!ToLogicPath(resolved, logic, sizeof logic)) {
    WriteText(g_term.out, "Kein Verzeichnis: ");
    WriteSafeUtf8(g_term.out, resolved);
    WriteRaw(g_term.out, "\n");
    return;
  }
  memcpy(TargetDirectoryBuffer(), logic, strlen(logic) + 1);
  OnTargetDialogBrowsed();
  TakeProposal();
}

}  // namespace

// ================================================================ dialogs

void PlatCreateTargetDialog() {
  EnsureConversation();
  g_term.dialog = Dialog::Target;
  OnTargetDialogInit();
  TakeProposal();
  WriteText(g_term.out, DialogCaption());
  WriteRaw(g_term.out, "\n");
}

void PlatRunTargetDialogLoop() {
  EnsureConversation();
  // Entered again only after the logic refused the typed path: the prompt
  // offers the proposal again rather than the refused text.
  SetEditText(g_term.proposal);
  for (;;) {
    WriteText(g_term.out, "Zielverzeichnis zum Entpacken des Archivs:\n  ");
    char host[kPlatMaxPath * 4];
    ToHostDisplayPath(g_term.editText, host, sizeof host);
    WriteSafeUtf8(g_term.out, host);
    WriteText(g_term.out,
              "\n(Eingabe: \xFC" "bernehmen, Pfad: ersetzen, ?: Verzeichnisse zeigen, "
              "Esc: abbrechen)\n");
    BeginQuestion();
    WriteRaw(g_term.out, "> ");
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLine(line, sizeof line, &tooLong);
    if (result == LineResult::Interrupted) {
      CancelRun();
      return;
    }
    if (result == LineResult::End || IsEscapeLine(line)) {
      OnTargetDialogCancel();
      return;
    }
    if (tooLong) {
      // Cutting the path to the edit control's length would name another
      // directory; an empty text makes the logic refuse it.
      g_term.editText[0] = '\0';
      return;
    }
    if (IsBlank(line)) return;  // "&Entpacken" with the proposal
    const char* typed = SkipSpaces(line);
    if (typed[0] == '?' && IsBlank(typed + 1)) {
      Browse();
      continue;
    }
    // A typed path replaces the proposal and is accepted at once, as typing
    // and pressing Enter does in the dialog. A path of malformed UTF-8 or
    // with control bytes becomes an empty text, which the logic refuses with
    // its message.
    char expanded[kLineCap + kHostPathCap];
    char logic[kPlatMaxPath];
    if (HasControlBytes(typed) || !ExpandHome(typed, expanded, sizeof expanded) ||
        !ToLogicPath(expanded, logic, sizeof logic)) {
      logic[0] = '\0';
    }
    SetEditText(logic);
    return;
  }
}

int PlatGetTargetDialogText(char* buf, int cap) {
  if (cap <= 0) return 0;
  int n = static_cast<int>(strlen(g_term.editText));
  if (n > cap - 1) n = cap - 1;
  memcpy(buf, g_term.editText, static_cast<size_t>(n));
  buf[n] = '\0';
  return n;
}

void PlatCreateProgressDialog() {
  EnsureConversation();
  g_term.dialog = Dialog::Progress;
  g_term.position = 0;
  g_term.progressText[0] = '\0';
  g_term.progressHostLength = 0;
  if (!g_term.interactive) WriteText(g_term.out, "Entpacken der Dateien...\n");
  DrawProgressLine();
}

void PlatSetProgressText(const char* text) {
  // Called before every entry: a cancel signalled since the last block stops
  // the run before the next file is made.
  ActOnSignals();
  size_t n = strlen(text);
  if (n > sizeof g_term.progressText - 1) n = sizeof g_term.progressText - 1;
  memcpy(g_term.progressText, text, n);
  g_term.progressText[n] = '\0';
  if (g_term.interactive) {
    // Converted once here, not at every redraw of the line.
    g_term.progressHostLength =
        ToHostDisplayPath(g_term.progressText, g_term.progressHost, sizeof g_term.progressHost);
    DrawProgressLine();
    return;
  }
  if (n == 0) return;
  // One write per line: with thousands of small entries the line costs more
  // than the file.
  char line[4096 + 3];
  line[0] = ' ';
  line[1] = ' ';
  int k = ToHostDisplayPath(g_term.progressText, line + 2, 4096);
  line[2 + k] = '\n';
  WriteRaw(g_term.out, line, static_cast<size_t>(k) + 3);
}

void PlatSetProgressPosition(int position) {
  if (position < 0) position = 0;
  if (position > 1000) position = 1000;
  if (position == g_term.position && g_term.lineOpen) return;
  g_term.position = position;
  DrawProgressLine();
}

void PlatDispatchPending() {
  if (g_term.dialog == Dialog::Progress) ActOnSignals();
}

void PlatDestroyCurrentDialog() {
  EnsureConversation();
  EndProgressLine();
  g_term.dialog = Dialog::None;
}

int PlatMessageBox(const char* text, const char* caption, PlatBoxStyle style) {
  EnsureConversation();
  EndProgressLine();
  int answer = style == kBoxError ? ErrorBox(text, caption) : QuestionBox(text, caption, style);
  return answer;
}

// ================================================================ programs

void PlatStartProgram(const char* path, const char* workingDirectory) {
  EnsureConversation();
  EndProgressLine();
  char program[kPlatMaxPath * 4];
  char directory[kPlatMaxPath * 4];
  // The names exactly as the file services gave them to the system.
  bool named = PosixLogicToHost(path, program, sizeof program) >= 0 &&
               PosixLogicToHost(workingDirectory, directory, sizeof directory) >= 0;
  struct stat st;
  bool runnable = named && stat(program, &st) == 0 && S_ISREG(st.st_mode) && access(program, X_OK) == 0;
  if (runnable) {
    // Started directly, never through a shell; a pipe closed on exec tells
    // whether the system accepted the file as a program.
    int report[2];
    if (pipe2(report, O_CLOEXEC) == 0) {
      pid_t child = fork();
      if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        int failure = 0;
        if (chdir(directory) != 0) {
          failure = errno;
        } else {
          char* argv[] = {program, nullptr};
          execv(program, argv);
          failure = errno;
        }
        ssize_t ignored = write(report[1], &failure, sizeof failure);
        (void)ignored;
        _exit(127);
      }
      close(report[1]);
      int failure = 0;
      ssize_t got = -1;
      if (child > 0) {
        do {
          got = read(report[0], &failure, sizeof failure);
        } while (got < 0 && errno == EINTR);
      }
      close(report[0]);
      if (child > 0 && got == 0) {
        // The program runs on this conversation's terminal: wait for it, so
        // that it does not compete with the shell for the terminal.
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Ctrl-C on the shared terminal was meant for the program.
        g_interrupts = 0;
        return;
      }
      if (child > 0) {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
  WriteText(g_term.out, "Das Programm kann auf diesem System nicht gestartet werden: ");
  char shown[kPlatMaxPath * 4];
  ToHostDisplayPath(path, shown, sizeof shown);
  WriteRaw(g_term.out, shown);
  WriteRaw(g_term.out, "\n");
}

[[noreturn]] void PlatExit(int code) {
  if (g_term.ready) EndProgressLine();
  // A cancel signalled after the last look still ends the run as cancelled.
  if (PendingSignal() == Pending::Cancel) code = 1;
  _exit(code);
}

// ================================================================ command line

void HandleCommandLine(int argc, char** argv) {
  if (argc < 2) return;
  const char* name = argv[0] && *argv[0] ? argv[0] : "sfx";
  const char* option = argv[1];
  bool help = strcmp(option, "--help") == 0 || strcmp(option, "-h") == 0;
  bool version = strcmp(option, "--version") == 0;
  int fd = argc == 2 && (help || version) ? 1 : 2;
  if (fd == 2) {
    WriteText(fd, "Unbekanntes Argument: ");
    WriteSafeUtf8(fd, help || version ? argv[2] : option);
    WriteRaw(fd, "\n");
  }
  if (version) {
    WriteText(fd, DialogCaption());
    WriteText(fd, ", Version " SFX_VERSION "\n");
    _exit(0);
  }
  WriteText(fd, "Aufruf: ");
  WriteSafeUtf8(fd, name);
  WriteText(fd, " [--help | --version]\n");
  if (fd == 2) _exit(2);
  WriteText(fd, DialogCaption());
  WriteText(fd,
            "\n\n"
            "Ohne Argumente fragt das Programm nach dem Zielverzeichnis, entpackt das\n"
            "angeh\xE4ngte Archiv dorthin und bietet an, ein entpacktes SETUP.EXE zu starten.\n"
            "Ohne Terminal liest es die Antworten zeilenweise von der Standardeingabe.\n"
            "\n"
            "Antworten: J (Ja), N (Nein), A (Abbrechen); eine leere Eingabe w\xE4hlt die\n"
            "angezeigte Vorgabe. Endet die Eingabe, gilt die vorsichtige Antwort: Es wird\n"
            "nichts \xFC" "berschrieben und nichts gestartet, und nach einem Fehler endet das\n"
            "Entpacken. Strg+C fragt w\xE4hrend des Entpackens, ob abgebrochen werden soll;\n"
            "bei einer Frage, beim zweiten Mal und ohne Terminal bricht es sofort ab,\n"
            "ebenso die Signale TERM und HUP. Die angefangene Datei wird dann gel\xF6scht.\n"
            "\n"
            "  --help     diese Hilfe anzeigen\n"
            "  --version  die Version anzeigen\n"
            "\n"
            "R\xFC" "ckgabewert: 0, wenn das Entpacken bis zum Ende lief, sonst 1.\n");
  _exit(0);
}
