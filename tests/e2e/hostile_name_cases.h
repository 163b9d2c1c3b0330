// Entry names that try to leave the target or that Windows takes for a
// device, for the end-to-end runs of both platforms: the names every system
// meets, then the names of one platform's own test.
#pragma once

#include <vector>

#include "tests/hostile/writers.h"

namespace hostile_names {

// The shared names first, then `own` in its order.
inline std::vector<hostile::Entry> Entries(const std::vector<hostile::Entry>& own) {
  std::vector<hostile::Entry> entries = {
      {"../x1", false},
      {"a/../../x2", false},
      {"/etc/x3", false},
      {"\\x4", false},
      {"C:x5", false},
      {"C:\\x6", false},
      {"\\\\server\\share\\x7", false},
      {"dots. . .", false},
      {"CON", false},
      {"nul.txt", false},
      {"COM1", false},
      {"lpt9.log", false},
  };
  entries.insert(entries.end(), own.begin(), own.end());
  return entries;
}

}  // namespace hostile_names
