// Entries whose output file cannot be created, for the end-to-end runs of
// both platforms: each is an archive "vorher.txt", the entry, "nachher.txt",
// and a preparation of the target folder before the run.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hostile/writers.h"

namespace uncreatable {

struct Case {
  const char* what;
  std::string name;
  const char* prepare;  // shell command run in the target folder first, or ""
  bool asked;           // the overwrite question comes first (answered Yes)
  // The reason line of the box, as each system words it (Wine's English
  // texts, the C library's in the C locale; "Pfad zu lang" is the program's).
  const char* linuxReason;
  const char* wineReason;
};

// longName: a length that the platform refuses (a component beyond 255
// bytes on Linux, beyond 255 characters on Windows NT, whose paths may be
// longer than 260 characters).
inline std::vector<Case> Cases(size_t longName) {
  return {
      {"an existing folder", "ordner.txt", "mkdir ordner.txt", false, "File exists",
       "Access denied."},
      // Wine on NT takes the long path through the wide calls and fails the
      // name with its own code, not the length's.
      {"a name longer than the system takes", std::string(longName, 'n') + ".txt", "", false,
       "Pfad zu lang", "File not found."},
      // Immutable: it stays read-only even when the user agreed to replace it.
      {"a read-only file that stays read-only", "fest.txt",
       "echo alt > fest.txt && chmod 444 fest.txt && chattr +i fest.txt", true,
       "Operation not permitted", "Access denied."},
  };
}

inline std::vector<hostile::Entry> Entries(const Case& c) {
  return {{"vorher.txt", false}, {c.name, false}, {"nachher.txt", false}};
}

// Runs the preparation in `folder` (which must exist); false when it cannot
// be done here (chattr needs the right to use it).
inline bool Prepare(const Case& c, const std::string& folder) {
  if (*c.prepare == 0) return true;
  return std::system(("cd '" + folder + "' && (" + c.prepare + ") 2>/dev/null").c_str()) == 0;
}

// Makes the immutable file removable again.
inline void Release(const std::string& folder) {
  if (std::system(("chattr -i '" + folder + "/fest.txt' 2>/dev/null").c_str()) != 0) {
    // only the read-only case has something to release
  }
}

}  // namespace uncreatable
