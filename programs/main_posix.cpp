// Entry point of a Linux stub: the same run as on Windows, with the terminal
// front end behind the platform services; "--help" and "--version" are
// answered without starting it, --list and --test by InspectEntry.
#include "shell/posix/terminal.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  g_inspectEntry = InspectEntry;
  HandleCommandLine(argc, argv);
  PlatExit(RunProgram());
}
