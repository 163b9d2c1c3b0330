// Program start and end of the Linux stubs: the command line (the options
// of unattended and scripted use, --help, --version), the listing of
// --list, the start of an extracted program, and the exit, which turns a
// cancel signalled at the last moment into exit code 1. Owns no state; the conversation and the signals are terminal_io.cpp's.
// A program that cannot be started is reported in one line and the run goes
// on.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/posix/posix_files.h"
#include "shell/posix/terminal.h"
#include "shell/posix/terminal_state.h"
#include "shell/posix/terminal_text.h"

// ================================================================ programs

namespace {

// Says how the started program ended unless it ended with status 0: its
// exit status, or, killed by a signal, 128 and the signal's number, as a
// shell reports it. The stub's own exit code stays as the run left it.
void ReportProgramStatus(int status) {
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (code == 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "Das Setup-Programm endete mit Code %d.\n", code);
  WriteText(g_term.out, line, n);
}

}  // namespace

PlatStartResult PlatStartProgram(const char* path, const char* workingDirectory) {
  EnsureConversation();
  EndProgressLine();
  char program[kPlatMaxPath * 4];
  char directory[kPlatMaxPath * 4];
  // The names exactly as the file services gave them to the system.
  bool named = PosixLogicToHost(path, program, sizeof program) >= 0 &&
               PosixLogicToHost(workingDirectory, directory, sizeof directory) >= 0;
  struct stat st;
  bool runnable = named && stat(program, &st) == 0 && S_ISREG(st.st_mode) &&
                  access(program, X_OK) == 0;
  if (runnable) {
    // Started directly, never through a shell; a pipe closed on exec tells
    // whether the system accepted the file as a program.
    int report[2];
    if (pipe2(report, O_CLOEXEC) == 0) {
      pid_t child = fork();
      if (child == 0) {
        // What this run ignores is the program's own business again.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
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
        // The program runs on this conversation's terminal (or its standard
        // input, of which the conversation has read no byte beyond its last
        // answer): wait for it, so that it does not compete with the shell
        // for the terminal.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Ctrl-C on the shared terminal was meant for the program.
        ForgetInterrupts();
        ReportProgramStatus(status);
        return PlatStartResult::Started;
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
  return PlatStartResult::Failed;
}

// No elevation here: a program that needs other rights is started (or
// refused) as any other.
void PlatStartProgramElevated(const char* path, const char* workingDirectory) {
  PlatStartProgram(path, workingDirectory);
}

[[noreturn]] void PlatExit(int code) {
  if (g_term.ready) EndProgressLine();
  // A cancel signalled after the last look still ends the run as cancelled.
  if (PendingSignal() == Pending::Cancel) code = 1;
  _exit(code);
}

// ================================================================ listing

void PlatListEntry(const char* path, int32_t size, const EntryTime& time) {
  struct tm t;
  memset(&t, 0, sizeof t);
  if (time.hasUnixTime) {
    const time_t seconds = static_cast<time_t>(time.unixSeconds);
    localtime_r(&seconds, &t);
  } else {
    // MS-DOS form: local time as it stands.
    t.tm_year = (time.dosDate >> 9) + 80;
    t.tm_mon = ((time.dosDate >> 5) & 15) - 1;
    t.tm_mday = time.dosDate & 31;
    t.tm_hour = time.dosTime >> 11;
    t.tm_min = (time.dosTime >> 5) & 63;
    t.tm_sec = (time.dosTime & 31) * 2;
  }
  char host[kPlatMaxPath * 4];
  ToHostDisplayPath(path, host, sizeof host);
  char line[64 + sizeof host];
  char sizeText[16] = "";
  if (size != kListedDirectory) snprintf(sizeText, sizeof sizeText, "%d", size);
  // The listing is the run's result: on standard output, also with --quiet.
  int n = snprintf(line, sizeof line, "%10s  %04d-%02d-%02d %02d:%02d:%02d  %s%s\n", sizeText,
                   t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, host,
                   size == kListedDirectory ? "/" : "");
  if (n > 0)
    WriteRaw(1, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

// ================================================================ command line

namespace {

// Descriptors 0 to 2 that whoever started the program left closed are
// opened on /dev/null: otherwise the next open (the signal pipe, the own
// file, an extracted file) would take their number, and the conversation
// would wait on its own pipe or write into a file.
void KeepStandardChannels() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != fd) return;
  }
}

// The short form is a letter, not a text "-x": such short texts side by side
// in the stub's data can look like an LHA method name ("-x\0--") to the scan.
bool IsOption(const char* arg, const char* longName, char shortLetter) {
  return strcmp(arg, longName) == 0 ||
         (shortLetter != '\0' && arg[0] == '-' && arg[1] == shortLetter && arg[2] == '\0');
}

void Usage(int fd, const char* name) {
  WriteText(fd, "Aufruf: ");
  WriteSafeUtf8(fd, name);
  WriteText(fd, " [Optionen]\n");
}

}  // namespace

void HandleCommandLine(int argc, char** argv) {
  KeepStandardChannels();
  const char* name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "sfx";
  static char target[kPlatMaxPath];
  const char* targetArgument = nullptr;
  const char* wrong = nullptr;
  bool help = false;
  bool version = false;
  bool yes = false;
  bool keep = false;
  for (int i = 1; i < argc && wrong == nullptr; i++) {
    const char* a = argv[i];
    RunAction action = RunAction::Extract;
    if (IsOption(a, "--help", 'h')) {
      help = true;
    } else if (IsOption(a, "--version", '\0')) {
      version = true;
    } else if (IsOption(a, "--yes", 'y')) {
      yes = true;
    } else if (IsOption(a, "--keep", 'k')) {
      keep = true;
    } else if (IsOption(a, "--quiet", 'q')) {
      g_term.quiet = true;
    } else if (IsOption(a, "--no-setup", '\0')) {
      g_runOptions.setup = SetupOffer::Never;
    } else if (IsOption(a, "--list", '\0')) {
      action = RunAction::List;
    } else if (IsOption(a, "--test", '\0')) {
      action = RunAction::Test;
    } else if (IsOption(a, "--target", 'd') && i + 1 < argc) {
      targetArgument = argv[++i];
    } else if (strncmp(a, "--target=", 9) == 0) {
      targetArgument = a + 9;
    } else {
      wrong = a;
    }
    if (action != RunAction::Extract) {
      // One of the two, once.
      if (g_runOptions.action != RunAction::Extract && g_runOptions.action != action) wrong = a;
      g_runOptions.action = action;
    }
  }
  if (wrong != nullptr) {
    WriteText(2, "Unbekanntes Argument: ");
    WriteSafeUtf8(2, wrong);
    WriteRaw(2, "\n");
    Usage(2, name);
    _exit(kExitUsage);
  }
  if (version) {
    WriteText(1, DialogCaption());
    WriteText(1, ", Version " SFX_VERSION "\n");
    _exit(kExitDone);
  }
  if (help) {
    Usage(1, name);
    WriteText(1, DialogCaption());
    WriteText(1,
              "\n\n"
              "Ohne Optionen fragt das Programm nach dem Zielverzeichnis, entpackt das\n"
              "angeh\xE4ngte Archiv dorthin und bietet an, ein entpacktes SETUP.EXE zu starten.\n"
              "Ohne Terminal liest es die Antworten zeilenweise von der Standardeingabe.\n"
              "\n"
              "Antworten: J (Ja), N (Nein), A (Abbrechen), vor dem \xDC"
              "berschreiben auch\n"
              "L (Ja, alle) und E (Nein, alle); eine leere Eingabe w\xE4hlt die angezeigte\n"
              "Vorgabe, Esc beim Zielverzeichnis bricht ab. Endet die Eingabe, gilt die\n"
              "vorsichtige Antwort: Es wird nichts \xFC"
              "berschrieben und nichts gestartet,\n"
              "und nach einem Fehler endet das Entpacken. Strg+C fragt w\xE4hrend des\n"
              "Entpackens, ob abgebrochen werden soll; bei einer Frage, beim zweiten Mal und\n"
              "ohne Terminal bricht es sofort ab, ebenso die Signale TERM, HUP, QUIT\n"
              "(Strg+\\), USR1, USR2, ALRM und XCPU. Die angefangene Datei wird dann\n"
              "gel\xF6scht.\n"
              "\n"
              "  -d, --target ZIEL  nach ZIEL\n"
              "  -y, --yes          ohne Fragen, Dateien ersetzen\n"
              "  -k, --keep         ohne Fragen, Dateien behalten\n"
              "  -q, --quiet        nur Fehler\n"
              "      --no-setup     kein Setup\n"
              "      --list         Inhalt zeigen\n"
              "      --test         pr\xFC"
              "fen\n"
              "  -h, --help; --version\n"
              "\n" SFX_EXIT_CODE_TEXT);
    _exit(kExitDone);
  }
  // A listing is the run's whole output: no progress beside it.
  if (g_runOptions.action == RunAction::List) g_term.quiet = true;
  if (yes || keep || g_runOptions.action != RunAction::Extract) {
    g_runOptions.questions = Questions::Unattended;
    g_runOptions.setup = SetupOffer::Never;
    g_runOptions.existingFiles = keep ? ExistingFiles::Keep : ExistingFiles::Replace;
    g_term.unattended = true;
  }
  if (targetArgument != nullptr) {
    // A target that is no valid UTF-8 or too long becomes "", which the
    // target check refuses with its message.
    if (!ToLogicPath(targetArgument, target, sizeof target)) target[0] = '\0';
    g_runOptions.target = target;
  }
}
