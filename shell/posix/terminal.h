// The command line of the Linux stubs, served by the terminal front end.
#pragma once

// Reads the options into the run options (--help lists them); "--help" (or
// "-h") and "--version" print their text on standard output and end the
// process with exit code 0; an argument it does not know is refused on
// standard error with exit code 2. Returns when the run is to begin. First
// opens /dev/null on any of the descriptors 0 to 2 left closed.
void HandleCommandLine(int argc, char** argv);
