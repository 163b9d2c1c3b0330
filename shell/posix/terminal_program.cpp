// Program start and end of the Linux stubs: the command line (--help,
// --version, anything else refused), the start of an extracted program, and
// the exit, which turns a cancel signalled at the last moment into exit code
// 1. Owns no state; the conversation and the signals are terminal_io.cpp's.
// A program that cannot be started is reported in one line and the run goes
// on.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  bool runnable = named && stat(program, &st) == 0 && S_ISREG(st.st_mode) && access(program, X_OK) == 0;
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
            "ebenso die Signale TERM, HUP, QUIT (Strg+\\), USR1, USR2, ALRM und XCPU.\n"
            "Die angefangene Datei wird dann gel\xF6scht.\n"
            "\n"
            "  --help     diese Hilfe anzeigen\n"
            "  --version  die Version anzeigen\n"
            "\n"
            "R\xFC" "ckgabewert: 0, wenn das Entpacken bis zum Ende lief, sonst 1.\n");
  _exit(0);
}
