// The dialogs of the Linux stubs' terminal front end: the target directory
// prompt with its folder listing, the message boxes as questions answered by
// a line, and the progress line redrawn in place. Owns the folder listing;
// the edit text and the progress state live in the conversation
// (terminal_state.h). Nothing here fails the run: a broken output channel
// only loses text, and an answer that cannot be read is the careful one.
//
// Answers, by box style (a first letter decides, case-blind; an empty line
// takes the default button, and the prompt says which; a wrong answer is
// told the answers there are):
//   question  [J]a / [N]ein   (Eingabe: Ja; the cancel question: Nein)
//             end of input: the careful answer
//   overwrite [J]a / Ja, a[l]le / [N]ein / N[e]in, alle / [A]bbrechen
//             (the letters of the Windows dialog's buttons)
//             end of input: No; Escape: Cancel
//   error     [O]K            waits for Enter only on a terminal
//   info      (none)          told on the output, nothing waits
// The careful answer overwrites nothing, starts nothing and stops after a
// failure (CarefulAnswer). On a terminal, input typed before a question
// appeared is discarded: it was typed during the extraction, not as this
// answer.
#include <dirent.h>
#include <limits.h>
#include <locale.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/posix/terminal_state.h"
#include "shell/posix/terminal_text.h"

namespace {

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
    if (*p == '\n') continue;  // an empty line stays empty
    for (int i = 0; i < indent; i++) WriteRaw(fd, " ");
  }
}

int ErrorBox(const char* text, const char* caption) {
  WriteBox(g_term.err, text, caption);
  if (!g_term.interactive || g_term.unattended) return kAnswerOk;  // nobody to wait for
  if (!isatty(g_term.err)) WriteBox(g_term.out, text, caption);
  BeginQuestion();
  WritePrompt("[O]K > ");
  char line[kLineCap];
  bool tooLong;
  if (ReadLine(line, sizeof line, &tooLong) == LineResult::Interrupted) CancelRun();
  return kAnswerOk;
}

// The answers of one question: what the prompt offers, what a wrong answer
// is told, and which letters mean what (first letter, case-blind).
struct Answers {
  const char* prompt;
  const char* hint;
  int enterAnswer;  // the default button
};
const Answers kYesNo = {"[J]a / [N]ein (Eingabe: Ja) > ", "Bitte mit J oder N antworten.\n",
                        kAnswerYes};
const Answers kNoYes = {"[J]a / [N]ein (Eingabe: Nein) > ", "Bitte mit J oder N antworten.\n",
                        kAnswerNo};
const Answers kOverwrite = {
    "[J]a / Ja, a[l]le / [N]ein / N[e]in, alle / [A]bbrechen (Eingabe: Ja) > ",
    "Bitte mit J, L, N, E oder A antworten.\n", kAnswerYes};

int QuestionBox(const char* text, const char* caption, PlatBoxStyle style) {
  const bool overwrite = style == kBoxOverwrite;
  const Answers& answers = overwrite ? kOverwrite : style == kBoxQuestionNo ? kNoYes : kYesNo;
  // Without an answer to come (end of input) the careful answer; on a cancel
  // the answer that stops, which for the overwrite question is Cancel.
  int careful = CarefulAnswer(text, style);
  WriteBox(g_term.out, text, caption);
  for (bool wrong = false;; wrong = true) {
    BeginQuestion();
    if (wrong) WritePrompt(answers.hint);
    WritePrompt(answers.prompt);
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLine(line, sizeof line, &tooLong);
    if (result == LineResult::End) {
      OnInputEnded();
      return careful;
    }
    if (result == LineResult::Interrupted) {
      CancelRun();
      return overwrite ? kAnswerCancel : careful;
    }
    if (tooLong) continue;
    const char* answer = SkipSpaces(line);
    if (*answer == '\0') return answers.enterAnswer;  // Enter: the default button
    if (overwrite && IsEscapeLine(answer)) return kAnswerCancel;
    switch (*answer) {
      case 'j':
      case 'J':
      case 'y':
      case 'Y':
        return kAnswerYes;
      case 'n':
      case 'N':
        return kAnswerNo;
      case 'a':
      case 'A':
        if (overwrite) return kAnswerCancel;
        break;
      case 'l':
      case 'L':
        if (overwrite) return kAnswerYesAll;
        break;
      case 'e':
      case 'E':
        if (overwrite) return kAnswerNoAll;
        break;
      default:
        break;
    }
  }
}

// ------------------------------------------------------------ progress line
//
// "Entpacken der Dateien... [#####...............]  25,0 %  path", redrawn
// in place. The line is never wider than the terminal, and its last column
// stays free, because a character there makes some terminals wrap. As the
// terminal narrows, the label is dropped first; then the bar shrinks, and
// then it is dropped too. The path is shown only when kMinPathColumns are
// left for it. When not even the percentage fits, the line is cut.
// Widths are counted in code points of the UTF-8 shown.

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

int LogicColumns(const char* text, int n, void*) { return CharacterCount(text, n); }

// The path as the line shows it in pathRoom columns: shortened in the middle
// at folder boundaries, from the whole path, then in host form.
void FitProgressPath(int pathRoom) {
  static char shortened[kProgressTextCap + 4];
  g_term.progressRoom = pathRoom;
  const char* shown = g_term.progressText;
  if (g_term.progressColumns > pathRoom &&
      ShortenPathToWidth(g_term.progressText, pathRoom, LogicColumns, nullptr, shortened,
                         sizeof shortened) >= 0) {
    shown = shortened;
  }
  g_term.progressHostLength =
      ToHostDisplayPath(shown, g_term.progressHost, sizeof g_term.progressHost);
}

}  // namespace

void DrawProgressLine() {
  if (!g_term.interactive || g_term.quiet) return;
  int room = TerminalColumns() - 1;
  int pathColumns = g_term.progressColumns;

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
      if (pathRoom != g_term.progressRoom) FitProgressPath(pathRoom);
      memcpy(line + n, g_term.progressHost, static_cast<size_t>(g_term.progressHostLength));
      n += g_term.progressHostLength;
      columns += kPathGap + CharacterCount(g_term.progressHost, g_term.progressHostLength);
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
      static const char kSpaces[] =
          "                                                                ";
      WriteRaw(g_term.out, kSpaces, static_cast<size_t>(erase < 64 ? erase : 64));
    }
  }
  g_term.drawnColumns = columns;
  g_term.lineOpen = true;
}

namespace {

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
  int count;                    // names held, at most kMaxListed
  int total;                    // subdirectories found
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
    WriteRaw(g_term.out, "\n");
    WritePrompt(
        "(Eingabe: \xFC"
        "bernehmen, Pfad: ersetzen, ?: Verzeichnisse zeigen, "
        "Esc: abbrechen)\n");
    BeginQuestion();
    WriteRaw(g_term.out, "> ");
    char line[kLineCap];
    bool tooLong;
    LineResult result = ReadLineEndedByEscape(line, sizeof line, &tooLong);
    if (result == LineResult::Interrupted) {
      CancelRun();
      return;
    }
    if (result == LineResult::NoAnswer) continue;  // a cursor key: asked again
    // Escape cancels, typed text or not, as in the dialog.
    if (result == LineResult::End || (!tooLong && strchr(line, '\x1b') != nullptr)) {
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
  g_term.progressColumns = 0;
  g_term.progressHostLength = 0;
  g_term.progressRoom = -1;
  // What was typed while the target prompt was answered (a second Enter)
  // is not meant for the extraction.
  DiscardTypedAhead();
  // A listing shows its lines alone.
  if (!g_term.interactive && !g_term.quiet && g_runOptions.action == RunAction::Extract) {
    WriteText(g_term.out, "Entpacken der Dateien...\n");
  }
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
    // Fitted to the line once here, not at every redraw.
    g_term.progressColumns = CharacterCount(g_term.progressText, static_cast<int>(n));
    g_term.progressRoom = -1;
    DrawProgressLine();
    return;
  }
  if (n == 0 || g_term.quiet) return;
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
  // A note (what a stopped run extracted) is told, not asked: nothing waits.
  if (style == kBoxInfo) {
    WriteBox(g_term.out, text, caption);
    return kAnswerOk;
  }
  int answer = style == kBoxError ? ErrorBox(text, caption) : QuestionBox(text, caption, style);
  return answer;
}
