// The command line of the Linux stubs, served by the terminal front end.
#pragma once

// "--help" (or "-h") and "--version" print their text on standard output and
// end the process with exit code 0; any other argument is refused on standard
// error with exit code 2. Returns only without arguments: the run begins.
void HandleCommandLine(int argc, char** argv);
