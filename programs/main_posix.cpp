// Entry point of a Linux stub: the same run as on Windows, with the terminal
// front end behind the platform services; "--help" and "--version" are
// answered without starting it.
#include "shell/posix/terminal.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  HandleCommandLine(argc, argv);
  PlatExit(RunProgram());
}
