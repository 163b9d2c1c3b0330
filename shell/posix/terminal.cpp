// Terminal front end of the Linux stubs: the target dialog, the message boxes,
// the progress dialog, the cancel and the start of SETUP.EXE, held as a
// conversation on the controlling terminal, or on standard input and output
// when the program does not run on a terminal (a pipe, a script, a test).
// Owns the conversation's channels, its line buffer, the edit text of the
// target dialog and the state of the progress line. Every text the logic
// hands over is CP1252 with backslash paths; it leaves here as UTF-8 with
// host paths. Nothing here fails the run: a broken output channel only loses
// text, and end of input answers every question in its most careful way.
//
// Answers, by box style (a first letter decides, case-blind; an empty line
// takes the default button, which is Yes):
//   question  [J]a / [N]ein               end of input: No
//   overwrite [J]a / [N]ein / [A]bbrechen end of input or Escape: Cancel
//   error     [O]K                        waits for Enter only on a terminal
// Ctrl-C sets a flag; the next pump asks "Wollen Sie wirklich abbrechen?",
// as the progress dialog's "&Abbrechen" does on Windows. In the target dialog
// it cancels like Escape.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/posix/posix_files.h"
#include "shell/posix/terminal_text.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

enum class Dialog { None, Target, Progress };

enum class LineResult { Line, End, Interrupted };

// Longest line the conversation reads; longer input is consumed and refused.
constexpr int kLineCap = 1024;

// Bar of the progress line: kBarWidth cells for the positions 0 to 1000.
constexpr int kBarWidth = 20;

struct Conversation {
  bool ready;
  bool interactive;  // a person at a terminal: in and out are /dev/tty
  int in;
  int out;
  int err;
  char buffer[4096];  // bytes read but not yet handed out as lines
  int bufferStart;
  int bufferEnd;
  bool inputEnded;

  Dialog dialog;
  char editText[kPlatMaxPath];  // the target dialog's edit control (CP1252)

  bool lineOpen;  // a progress line is drawn and not yet ended
  char progressText[kPlatMaxPath];
  int position;
};

Conversation g_term;

// ------------------------------------------------------------ channels

void EnsureConversation() {
  if (g_term.ready) return;
  g_term.ready = true;
  g_term.in = 0;
  g_term.out = 1;
  g_term.err = 2;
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
  // No SA_RESTART: a read waiting for the user returns with EINTR on Ctrl-C.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A closed reader of our output must not kill the run in the middle of a file.
  signal(SIGPIPE, SIG_IGN);
}

void WriteRaw(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, bytes, n);
    if (done < 0 && errno == EINTR) continue;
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

// Reads one line (without its line feed and a carriage return before it)
// into dst. A line longer than cap - 1 bytes is consumed whole and reported
// with *tooLong. In a conversation without a terminal the line is echoed, so
// that the transcript shows what was answered.
LineResult ReadLine(char* dst, int cap, bool* tooLong) {
  *tooLong = false;
  int length = 0;
  for (;;) {
    while (g_term.bufferStart < g_term.bufferEnd) {
      char c = g_term.buffer[g_term.bufferStart++];
      if (c == '\n') {
        if (length > 0 && dst[length - 1] == '\r') length--;
        dst[length] = '\0';
        if (!g_term.interactive) {
          WriteText(g_term.out, dst, length);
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
        WriteText(g_term.out, dst, length);
        WriteRaw(g_term.out, "\n");
      }
      return LineResult::Line;
    }
    if (g_interrupted && g_term.dialog != Dialog::Progress) {
      g_interrupted = 0;
      WriteRaw(g_term.out, "\n");
      return LineResult::Interrupted;
    }
    ssize_t n = read(g_term.in, g_term.buffer, sizeof g_term.buffer);
    if (n < 0 && errno == EINTR) {
      if (g_term.dialog != Dialog::Progress) continue;  // handled above
      // During extraction Ctrl-C is a cancel for the next pump; the question
      // being asked is not answered by it.
      continue;
    }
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
  WriteText(fd, caption);
  WriteRaw(fd, ": ");
  int indent = static_cast<int>(strlen(caption)) + 2;  // CP1252: one byte, one column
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
  WriteRaw(g_term.out, "[O]K > ");
  char line[kLineCap];
  bool tooLong;
  ReadLine(line, sizeof line, &tooLong);
  return kAnswerOk;
}

int QuestionBox(const char* text, const char* caption, PlatBoxStyle style) {
  bool withCancel = style == kBoxOverwrite;
  const char* buttons = withCancel ? "[J]a / [N]ein / [A]bbrechen > " : "[J]a / [N]ein > ";
  WriteBox(g_term.out, text, caption);
  for (;;) {
    WriteRaw(g_term.out, buttons);
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLine(line, sizeof line, &tooLong);
    if (result == LineResult::End) return withCancel ? kAnswerCancel : kAnswerNo;
    if (result == LineResult::Interrupted) continue;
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

int TerminalColumns() {
  struct winsize size;
  if (ioctl(g_term.out, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
  return 80;
}

// "Entpacken der Dateien... [#####...............]  25,0 %  path", redrawn
// in place; the path is shortened at its front to fit the terminal.
void DrawProgressLine() {
  if (!g_term.interactive) return;
  static const char kLabel[] = "Entpacken der Dateien... ";
  char line[kPlatMaxPath + 128];
  int n = 0;
  memcpy(line, kLabel, sizeof kLabel - 1);
  n += sizeof kLabel - 1;
  line[n++] = '[';
  int filled = g_term.position * kBarWidth / 1000;
  for (int i = 0; i < kBarWidth; i++) line[n++] = i < filled ? '#' : '.';
  line[n++] = ']';
  // Per mille as a German percentage with one decimal: all 1000 steps show.
  int whole = g_term.position / 10;
  int tenth = g_term.position % 10;
  char percent[16];
  int p = 0;
  percent[p++] = ' ';
  if (whole < 100) percent[p++] = ' ';
  if (whole < 10) percent[p++] = ' ';
  if (whole >= 100) percent[p++] = static_cast<char>('0' + whole / 100);
  if (whole >= 10) percent[p++] = static_cast<char>('0' + whole / 10 % 10);
  percent[p++] = static_cast<char>('0' + whole % 10);
  percent[p++] = ',';
  percent[p++] = static_cast<char>('0' + tenth);
  percent[p++] = ' ';
  percent[p++] = '%';
  percent[p++] = ' ';
  percent[p++] = ' ';
  memcpy(line + n, percent, p);
  n += p;

  char host[kPlatMaxPath];
  int hostLength = ToHostDisplayPath(g_term.progressText, host, sizeof host);
  int room = TerminalColumns() - 1 - n;
  const char* shown = host;
  int shownLength = hostLength;
  bool cut = false;
  if (shownLength > room) {
    cut = true;
    int keep = room > 3 ? room - 3 : 0;
    shown = host + hostLength - keep;
    shownLength = keep;
  }
  WriteRaw(g_term.out, "\r");
  WriteText(g_term.out, line, n);
  if (cut && room >= 3) WriteRaw(g_term.out, "...");
  WriteText(g_term.out, shown, shownLength);
  WriteRaw(g_term.out, "\x1b[K");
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

// The subdirectories of dir (host form), sorted, hidden ones left out.
constexpr int kMaxListed = 512;
struct Listing {
  int count;
  char names[kMaxListed][256];
};
Listing g_listing;

int CompareNames(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void ListSubdirectories(const char* dir) {
  g_listing.count = 0;
  DIR* d = opendir(dir);
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    size_t n = strlen(e->d_name);
    if (n >= sizeof g_listing.names[0]) continue;
    char full[4096];
    if (strlen(dir) + 1 + n + 1 > sizeof full) continue;
    strcpy(full, dir);
    if (full[strlen(full) - 1] != '/') strcat(full, "/");
    strcat(full, e->d_name);
    struct stat st;
    if (stat(full, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    memcpy(g_listing.names[g_listing.count], e->d_name, n + 1);
    if (++g_listing.count == kMaxListed) break;
  }
  closedir(d);
  qsort(g_listing.names, g_listing.count, sizeof g_listing.names[0], CompareNames);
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
    int k = 0;
    int v = i + 1;
    char digits[12];
    int d = 0;
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    number[k++] = ' ';
    for (int pad = d; pad < 4; pad++) number[k++] = ' ';
    while (d) number[k++] = digits[--d];
    number[k++] = ' ';
    number[k++] = ' ';
    WriteRaw(g_term.out, number, static_cast<size_t>(k));
    WriteSafeUtf8(g_term.out, g_listing.names[i]);
    WriteRaw(g_term.out, "\n");
  }
  WriteText(g_term.out,
            "Nummer, Name oder Pfad des Verzeichnisses (leere Eingabe: keine Auswahl)\n");
  WriteRaw(g_term.out, "> ");

  char line[kLineCap];
  bool tooLong;
  if (ReadLine(line, sizeof line, &tooLong) != LineResult::Line || tooLong) return;
  const char* answer = SkipSpaces(line);
  if (*answer == '\0' || IsEscapeLine(answer) || HasControlBytes(answer)) return;

  char chosen[4096];
  char* end = nullptr;
  long index = strtol(answer, &end, 10);
  if (end != answer && IsBlank(end) && index >= 1 && index <= g_listing.count) {
    snprintf(chosen, sizeof chosen, "%s/%s", parent, g_listing.names[index - 1]);
  } else if (answer[0] == '/') {
    snprintf(chosen, sizeof chosen, "%s", answer);
  } else {
    snprintf(chosen, sizeof chosen, "%s/%s", parent, answer);
  }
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
  SetEditText(TargetDirectoryText());
}

}  // namespace

// ================================================================ dialogs

void PlatCreateTargetDialog() {
  EnsureConversation();
  g_term.dialog = Dialog::Target;
  OnTargetDialogInit();
  SetEditText(TargetDirectoryText());
  WriteText(g_term.out, DialogCaption());
  WriteRaw(g_term.out, "\n");
}

void PlatRunTargetDialogLoop() {
  EnsureConversation();
  for (;;) {
    WriteText(g_term.out, "Zielverzeichnis zum Entpacken des Archivs:\n  ");
    char host[kPlatMaxPath * 4];
    ToHostDisplayPath(g_term.editText, host, sizeof host);
    WriteSafeUtf8(g_term.out, host);
    WriteText(g_term.out,
              "\n(Eingabe: Vorschlag \xFC" "bernehmen, Pfad: ersetzen, ?: Verzeichnisse "
              "zeigen, Esc: abbrechen)\n> ");
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLine(line, sizeof line, &tooLong);
    if (result != LineResult::Line || IsEscapeLine(line)) {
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
    // and pressing Enter does in the dialog. A path that cannot be written
    // in CP1252 or holds control bytes becomes an empty text, which the logic
    // refuses with its message.
    char logic[kPlatMaxPath];
    if (HasControlBytes(typed) || !ToLogicPath(typed, logic, sizeof logic)) logic[0] = '\0';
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
  if (!g_term.interactive) WriteText(g_term.out, "Entpacken der Dateien...\n");
  DrawProgressLine();
}

void PlatSetProgressText(const char* text) {
  size_t n = strlen(text);
  if (n > kPlatMaxPath - 1) n = kPlatMaxPath - 1;
  memcpy(g_term.progressText, text, n);
  g_term.progressText[n] = '\0';
  if (g_term.interactive) {
    DrawProgressLine();
    return;
  }
  if (n == 0) return;
  char host[kPlatMaxPath * 4];
  ToHostDisplayPath(g_term.progressText, host, sizeof host);
  // One write per line: with thousands of small entries the line costs more
  // than the file.
  char line[4096 + 3];
  line[0] = ' ';
  line[1] = ' ';
  int k = SanitiseUtf8(host, line + 2, 4096);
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
  if (!g_interrupted || g_term.dialog != Dialog::Progress) return;
  g_interrupted = 0;
  EndProgressLine();
  OnProgressCancel();
  // Ctrl-C pressed again while the question was open is taken as answered.
  g_interrupted = 0;
  if (!CurrentFailFlag()) DrawProgressLine();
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
  _exit(code);
}
