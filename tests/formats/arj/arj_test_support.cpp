/*
 * Runs ARJ archives through the whole program, turns what lands on disk into comparable text, and
 * assembles archives byte by byte. Extracted trees and .expect files are both reduced to "crc size
 * path" lines, so a comparison is one between sorted string vectors plus a check on directories.
 * On the building side, Block serialises an Entry, and MainHeader and Archive are made from such
 * blocks. Values an Entry leaves at -1 are computed from its bytes, so a test sets just the field
 * it wants to be wrong.
 */
#include "tests/formats/arj/arj_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/little_endian.h"

namespace arjtest {

namespace {

// Every test compares listed times as UTC; the front end converts MS-DOS
// times as local time.
struct UtcZone {
  // Runs during static initialisation, before a test body starts; tzset makes the C library take
  // up the new TZ.
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
} utcZone;

}  // namespace

Outcome RunArchive(const Bytes& archive, const std::vector<int>& answers, int alignment) {
  return fixtures::RunArchive(archive, "setup-arj.exe", answers, alignment);
}

Outcome RunFile(const Bytes& sfx, const std::vector<int>& answers) {
  return fixtures::RunFile(sfx, answers);
}

std::vector<std::string> FileLines(const std::vector<fixtures::TreeEntry>& tree) {
  std::vector<std::string> lines;
  for (const auto& e : tree) {
    if (e.isDirectory) continue;
    char crc[16];
    // The width is fixed at eight digits, so 0x1a2b becomes "00001a2b". CompareWithExpect formats
    // its lines the same way; change both together or nothing matches.
    snprintf(crc, sizeof crc, "%08x", e.crc32);
    lines.push_back(std::string(crc) + " " + std::to_string(e.size) + " " + e.path);
  }
  // Sorting makes the result independent of the order in which the tree was walked.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string CompareWithExpect(const std::vector<fixtures::TreeEntry>& tree,
                              const std::string& expectPath) {
  std::vector<std::string> wantFiles;
  std::set<std::string> wantDirs, allowedDirs;
  for (const auto& line : fixtures::ReadExpect(expectPath)) {
    std::string path = line.path;
    if (line.isDirectory) {
      if (!path.empty() && path.back() != '/') path += '/';
      wantDirs.insert(path);
      allowedDirs.insert(path);
    } else {
      char crc[16];
      snprintf(crc, sizeof crc, "%08x", line.crc32);
      wantFiles.push_back(std::string(crc) + " " + std::to_string(line.size) + " " + path);
    }
    // Allows each parent: "a/b/c.txt" yields "a/" and "a/b/". The bound on i + 1 stops at the
    // closing slash of a directory's own path, which is already inserted above.
    for (size_t i = path.find('/'); i != std::string::npos && i + 1 < path.size();
         i = path.find('/', i + 1)) {
      allowedDirs.insert(path.substr(0, i + 1));
    }
  }
  std::sort(wantFiles.begin(), wantFiles.end());
  std::ostringstream diff;
  std::vector<std::string> got = FileLines(tree);
  if (got != wantFiles) {
    diff << "files differ:\n  want:";
    for (auto& s : wantFiles) diff << "\n    " << s;
    diff << "\n  got:";
    for (auto& s : got) diff << "\n    " << s;
    diff << "\n";
  }
  std::set<std::string> gotDirs;
  for (const auto& e : tree) {
    if (!e.isDirectory) continue;
    std::string p = e.path;
    if (!p.empty() && p.back() != '/') p += '/';
    gotDirs.insert(p);
    if (!allowedDirs.count(p)) diff << "unexpected directory " << p << "\n";
  }
  for (const auto& d : wantDirs) {
    if (!gotDirs.count(d)) diff << "missing directory " << d << "\n";
  }
  return diff.str();
}

std::vector<std::pair<std::string, int64_t>> ListedTimes(const std::string& listPath) {
  // Entries read "NNN) path", then "rev host original compressed ratio
  // YY-MM-DD HH:MM:SS ...".
  std::vector<std::pair<std::string, int64_t>> times;
  std::ifstream in(listPath);
  std::string line, path;
  while (std::getline(in, line)) {
    // The size test comes first, so indexes 3 and 4 exist.
    if (line.size() > 5 && line[3] == ')' && line[4] == ' ' && isdigit(line[0])) {
      path = line.substr(5);
      continue;
    }
    if (path.empty()) continue;
    std::istringstream fields(line);
    std::vector<std::string> tok;
    for (std::string t; fields >> t;) tok.push_back(t);
    // Date and time are the sixth and seventh fields, hence at least seven tokens.
    if (tok.size() >= 7) {
      struct tm t = {};
      int yy, mo, dd, hh, mi, ss;
      if (sscanf(tok[5].c_str(), "%d-%d-%d", &yy, &mo, &dd) == 3 &&
          sscanf(tok[6].c_str(), "%d:%d:%d", &hh, &mi, &ss) == 3) {
        // tm_year counts from 1900: 24 becomes 124 (2024), 95 stays 95 (1995). The split is at 80
        // because MS-DOS dates begin in 1980.
        t.tm_year = (yy < 80 ? 100 + yy : yy);
        t.tm_mon = mo - 1;
        t.tm_mday = dd;
        t.tm_hour = hh;
        t.tm_min = mi;
        t.tm_sec = ss;
        times.emplace_back(path, static_cast<int64_t>(timegm(&t)));
      }
    }
    // Only the line directly behind a path line is tried; whatever follows is skipped until the
    // next numbered line.
    path.clear();
  }
  return times;
}

int64_t FileTime(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

bool IsReadOnly(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return false;
  // Read-only means that no write bit is set for owner, group or others. A missing file gives
  // false, just like a writable one.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

Bytes ReadShared(const std::string& name) {
  return fixtures::ReadFile(fixtures::SharedDir("arj") + name);
}
Bytes ReadOwn(const std::string& name) {
  return fixtures::ReadFile(fixtures::OwnDir() + "arj/" + name);
}

uint32_t Crc32(const Bytes& data) { return fixtures::Crc32(data.data(), data.size()); }

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

namespace {

void Put16(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 2); }
void Put32(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 4); }

// id, size, basic header, its CRC, extended headers, final 0.
Bytes WrapBasicHeader(const Bytes& basic, const std::vector<Bytes>& extendedHeaders) {
  Bytes out = {0x60, 0xEA};
  Put16(out, static_cast<uint32_t>(basic.size()));
  out.insert(out.end(), basic.begin(), basic.end());
  // The CRC covers the basic header alone, without the id and size before it.
  Put32(out, Crc32(basic));
  for (const Bytes& ext : extendedHeaders) {
    Put16(out, static_cast<uint32_t>(ext.size()));
    out.insert(out.end(), ext.begin(), ext.end());
    Put32(out, Crc32(ext));
  }
  // A size of 0 ends the list of extended headers, so it is written even when there are none.
  Put16(out, 0);
  return out;
}

}  // namespace

Bytes Block(const Entry& e) {
  Bytes basic;
  basic.push_back(e.firstHeaderSize);
  basic.push_back(e.archiverVersion);
  basic.push_back(e.minVersion);
  basic.push_back(e.host);
  basic.push_back(e.flags);
  basic.push_back(e.method);
  basic.push_back(e.fileType);
  basic.push_back(0);  // reserved
  Put32(basic, e.dosDateTime);
  // A value of 0 or more is written as given, even if it contradicts the data; a negative one
  // means the real size.
  Put32(basic, static_cast<uint32_t>(e.compressedSize >= 0 ? e.compressedSize : e.data.size()));
  Put32(basic, static_cast<uint32_t>(e.originalSize >= 0 ? e.originalSize : e.original.size()));
  // Taken over the unpacked content, not over the compressed bytes in data.
  Put32(basic, static_cast<uint32_t>(e.crc >= 0 ? e.crc : Crc32(e.original)));
  Put16(basic, 0);  // position of the file name in the header
  Put16(basic, e.accessMode);
  Put16(basic, 0);  // host data
  // The raw bytes replace filler, name and comment together, so those fields of the entry have no
  // effect here.
  if (e.useRawVariable) {
    basic.insert(basic.end(), e.rawVariable.begin(), e.rawVariable.end());
  } else {
    // The fields above make 30 bytes (8 + 4 * 4 + 3 * 2). A firstHeaderSize of 34 adds four filler
    // bytes; 30 or less adds none.
    for (int i = 30; i < e.firstHeaderSize; ++i) basic.push_back(0xAA);  // further fixed fields
    basic.insert(basic.end(), e.name.begin(), e.name.end());
    basic.push_back(0);
    basic.insert(basic.end(), e.comment.begin(), e.comment.end());
    if (e.commentNul) basic.push_back(0);
  }
  Bytes out = WrapBasicHeader(basic, e.extendedHeaders);
  out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

Bytes MainHeader(const std::vector<Bytes>& extendedHeaders) {
  Entry m;
  // Data and original stay empty, so both sizes are written as 0.
  m.fileType = 2;
  m.name = "made.arj";
  m.extendedHeaders = extendedHeaders;
  return Block(m);
}

Bytes Archive(const std::vector<Entry>& entries, bool endMarker) {
  Bytes out = MainHeader();
  for (const Entry& e : entries) {
    Bytes b = Block(e);
    out.insert(out.end(), b.begin(), b.end());
  }
  if (endMarker) {
    // The end marker is a header id followed by a basic header size of 0, four bytes in all, with
    // no CRC behind it.
    out.push_back(0x60);
    out.push_back(0xEA);
    out.push_back(0);
    out.push_back(0);
  }
  return out;
}

Entry Stored(const std::string& name, const std::string& text) {
  Entry e;
  e.name = name;
  e.data = ToBytes(text);
  // The default method 0 stores bytes unchanged, so packed and unpacked content are the same.
  e.original = e.data;
  return e;
}

}  // namespace arjtest
