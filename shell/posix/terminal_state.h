// The state and the services that the three files of the terminal front end
// share: terminal_io.cpp owns the conversation (its channels, line buffer and
// signal state) and serves reading, writing and the signals;
// terminal_dialogs.cpp draws the progress line for it; terminal_program.cpp
// needs the signals at the end of the run. Internal to these three files.
#pragma once

#include <stddef.h>

#include "shell/platform.h"

enum class Dialog { None, Target, Progress };

enum class LineResult { Line, End, Interrupted, NoAnswer };

// Longest line the conversation reads: a typed path as long as the system
// takes one. Longer input is consumed and refused.
constexpr int kLineCap = kPlatMaxPath;

// Room for a logic path shown in host form: UTF-8 takes up to 3 bytes for a
// CP1252 byte, 4 for a character beyond the BMP.
constexpr int kHostPathCap = kPlatMaxPath * 4;
// Room for the whole path of the entry in work, whatever its length: the
// progress line is shortened from it, so that the file name always shows.
constexpr int kProgressTextCap = 16384;

struct Conversation {
  bool ready;
  bool unattended;   // --yes, --keep, --list, --test: nothing is ever read
  bool quiet;        // --quiet: no progress; without a terminal, the
                     // conversation goes to standard error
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
  bool escapeEnds;  // Escape ends the line being read (ReadLineEndedByEscape)

  Dialog dialog;
  char editText[kPlatMaxPath];  // the target dialog's edit control (system text)
  char proposal[kPlatMaxPath];  // the logic's proposal, shown again after a refusal

  bool lineOpen;                        // a progress line is drawn and not yet ended
  int columns;                          // the terminal's width, read again after SIGWINCH
  int drawnColumns;                     // columns of the progress line on the screen
  char progressText[kProgressTextCap];  // the entry's whole path (system text)
  int progressColumns;                  // its characters
  char progressHost[kHostPathCap];      // as shown: shortened to progressRoom, host form
  int progressHostLength;
  int progressRoom;  // columns progressHost was made for; -1: none yet
  int position;
};

extern Conversation g_term;

// ------------------------------------------------------------ terminal I/O

// Opens the conversation on first use: its channels, the self-pipe and the
// signal handlers. Every entry point from the logic calls it first.
void EnsureConversation();

// Writes n bytes (or a C string) as they are. A write held by a stopped
// terminal or a full pipe gives the channel up when a cancel is pending;
// other failures lose the text and the run goes on.
void WriteRaw(int fd, const char* bytes, size_t n);
void WriteRaw(int fd, const char* text);
// Writes CP1252 text as UTF-8 for the screen (see ToDisplayUtf8).
void WriteText(int fd, const char* text, int n = -1);
// Writes UTF-8 from the system (names read from a directory), sanitised.
void WriteSafeUtf8(int fd, const char* text);

// Ends a progress line drawn in place so that the next text starts on a
// line of its own.
void EndProgressLine();
// Before every question: ends the progress line and, on a terminal, discards
// what was typed before the prompt appeared.
void BeginQuestion();
// On a terminal, discards what was typed and not yet read.
void DiscardTypedAhead();
// Writes a text of the front end (CP1252) as WriteText does, its lines
// broken between words to fit the terminal's width.
void WritePrompt(const char* text);
// Reads one line of at most cap - 1 bytes into dst (see terminal_io.cpp).
LineResult ReadLine(char* dst, int cap, bool* tooLong);
// The same where the prompt offers Escape: on a terminal the key ends the
// line at once (the line then holds it); a key's sequence that begins with
// an Escape (an arrow) makes the line NoAnswer.
LineResult ReadLineEndedByEscape(char* dst, int cap, bool* tooLong);

const char* SkipSpaces(const char* s);
bool IsBlank(const char* s);
// A line that is only an Escape (and spaces): the user's Escape key.
bool IsEscapeLine(const char* s);
bool HasControlBytes(const char* s);

// The terminal's width in columns, read again after SIGWINCH; 80 when unknown.
int TerminalColumns();

// ------------------------------------------------------------ signals

enum class Pending { Nothing, Question, Cancel };

// What the signals recorded so far ask for: a first Ctrl-C on a terminal the
// question "Wollen Sie wirklich abbrechen?", everything else a cancel.
Pending PendingSignal();
// Cancels the run as a confirmed cancel does. The state stays: every later
// question gets its stopping answer at once.
void CancelRun();
// The pump's look at the signals: a cancel takes effect at once, a first
// Ctrl-C asks, as "&Abbrechen" does.
void ActOnSignals();
// Forgets the Ctrl-C presses not yet acted on (they were meant for a program
// that ran on the shared terminal).
void ForgetInterrupts();

// ------------------------------------------------------------ dialogs

// Draws the progress line in place (only on a terminal); terminal_dialogs.cpp.
void DrawProgressLine();
