// Entry point of a Linux stub: the same run as on Windows, with the terminal
// front end behind the platform services.
#include "shell/shell.h"

int main() { PlatExit(RunProgram()); }
