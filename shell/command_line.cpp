// The Windows stubs' command line: a few switches for unattended and
// scripted use, read from the text GetCommandLineA gives (Windows 95 has no
// argument vector for GUI programs). Portable string work only; the Win32
// layer shows the help box and ends the process. Sets g_runOptions.
//
// Grammar: the program's name (quoted or up to the first blank), then
// switches separated by blanks, case-blind: /S, /K, /? or /H, and /D=path
// last, whose path is the rest of the line, blanks included, without its
// quotes (a target needs none, and a path can hold no quote). A quote
// before a switch (`"/D=C:\Mein Ziel"`) is taken off as well.
#include "shell/shell.h"

const char kWindowsUsage[] =
    "/S\tohne Fenster und Fragen\n"
    "/K\tvorhandene Dateien behalten\n"
    "/D=Ziel\tZielverzeichnis (zuletzt)\n"
    "/?\tdiese Hilfe\n\n" SFX_EXIT_CODE_TEXT;

CommandLine ParseWindowsCommandLine(const char* p, char* target, int cap) {
  // The program's name: quoted, or up to the first blank.
  const char nameEnd = *p == '"' ? *p++ : ' ';
  while (*p != '\0' && *p != nameEnd && *p != '\t') p++;
  bool help = false;
  bool bad = false;
  for (; *p != '\0'; p++) {
    if (*p == ' ' || *p == '\t' || *p == '"') continue;
    char letter = *p == '/' ? p[1] : '\0';
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter == 'D' && p[2] == '=') {
      // The rest of the line without its quotes and trailing blanks; one that
      // does not fit becomes "", never a cut path.
      int n = 0;
      for (p += 3; *p != '\0' && n < cap; p++) {
        if (*p != '"') target[n++] = *p;
      }
      if (n == cap) n = 0;
      while (n > 0 && (target[n - 1] == ' ' || target[n - 1] == '\t')) n--;
      target[n] = '\0';
      g_runOptions.target = target;
      break;
    }
    // A switch is one letter, then a blank, a quote or the end.
    const char after = letter != '\0' ? p[2] : 'x';
    if (after != '\0' && after != ' ' && after != '\t' && after != '"') letter = '\0';
    if (letter == 'S') {
      g_runOptions.questions = Questions::Unattended;
    } else if (letter == 'K') {
      g_runOptions.existingFiles = ExistingFiles::Keep;
    } else if (letter == '?' || letter == 'H') {
      help = true;
    } else {
      bad = true;
      while (p[1] != '\0' && p[1] != ' ' && p[1] != '\t') p++;  // the rest of the word
      continue;
    }
    p++;
  }
  if (g_runOptions.questions == Questions::Unattended) {
    g_runOptions.setup = SetupOffer::Never;
    if (g_runOptions.existingFiles == ExistingFiles::Ask)
      g_runOptions.existingFiles = ExistingFiles::Replace;
  }
  if (bad) return CommandLine::Bad;
  return help ? CommandLine::Help : CommandLine::Run;
}
