// Archives of today's archivers, made on this host from one source tree, for
// the tests of every front end (scripted, Linux stubs, Windows stubs under
// Wine): one table of writers, the tree they pack, and what extracting each
// must give. POSIX and the C++ library only; the archivers run through sh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/script.h"

namespace todays {

using Bytes = std::vector<unsigned char>;

// A file of the source tree: its name, and the name the Windows 9x stubs
// give it (Greek lies outside code page 1252 and becomes "_"). Its content is the
// name followed by "\n".
struct Name {
  const char* utf8;
  const char* windows;
};
extern const std::vector<Name> kNames;

constexpr int64_t kOldTime = 170856000;   // 1975-06-01 12:00:00 UTC: old.txt
constexpr int64_t kNewTime = 1906545600;  // 2030-06-01 12:00:00 UTC: new.txt

enum Checks : unsigned {
  kNamesKept = 1,  // every file of kNames under its name
  kTimes = 2,      // old.txt and new.txt keep their exact times
  kNewTimes = 4,   // new.txt keeps its time (the writer stores no time before 1980)
  kExec = 8,       // run.sh keeps its execute bits (Linux)
  kPaths = 16,     // hand-named entries "./", "/abs/", "C:", "../" (see Expected)
  kComment = 32,   // an entry "note.txt", NUL, comment (as Amiga writers put it)
};

struct Writer {
  const char* what;
  const char* format;   // "lha", "arj", "zip", "rar": the stub it goes behind
  const char* tool;     // "" when the archive is built here
  const char* command;  // run by sh in the source tree; writes "$A"
  unsigned checks;
  bool joined;  // joined to the stub by plain concatenation, not sfx-pack
};
const std::vector<Writer>& Writers();

// Whether the writer's archiver is installed.
bool Available(const Writer& w);

// Makes the source tree in dir (which must not exist): kNames, run.sh
// (mode 0755), old.txt and new.txt with kOldTime and kNewTime.
bool MakeSourceTree(const std::string& dir);

// Writes the archive of w, made from the source tree src, to
// <dir>/archive.<extension the archiver wants>; returns that path, or ""
// when the archiver failed.
std::string MakeArchive(const Writer& w, const std::string& src, const std::string& dir);

using System = script::System;

// The files extraction must give, paths relative with "/", on the system.
struct File {
  std::string path;
  std::string data;
};
std::vector<File> Expected(const Writer& w, System system);

}  // namespace todays
