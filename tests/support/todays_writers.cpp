#include "tests/support/todays_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/formats/rar/rar_writer.h"
#include "tests/hostile/writers.h"

namespace todays {

const std::vector<Name> kNames = {
    {"ascii.txt", "ascii.txt"},
    {"Grüße.txt", "Grüße.txt"},
    {"Bäckerei Müller.txt", "Bäckerei Müller.txt"},
    {"€uro.txt", "€uro.txt"},
    {"Σχέδιο.txt", "______.txt"},
};

// Entries a writer may hold under any name: Python's zipfile stores the
// names given to writestr as they are. "." and the root are dropped, a
// drive prefix under the Windows rules (on Linux "C:drive.txt" is a name),
// ".." becomes NONAME.
const struct {
  const char* stored;
  const char* extracted;
  const char* linux;
} kHandNamed[] = {
    {"./dot.txt", "dot.txt", "dot.txt"},
    {"/abs/abs.txt", "abs/abs.txt", "abs/abs.txt"},
    {"C:drive.txt", "drive.txt", "C:drive.txt"},
    {"../up.txt", "NONAME/up.txt", "NONAME/up.txt"},
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"zip", "zip", "zip", "zip -q -r \"$A\" .", kNamesKept | kTimes | kExec, false},
      {"zip -UN=UTF8", "zip", "zip", "zip -q -UN=UTF8 \"$A\" *", kNamesKept | kTimes | kExec,
       false},
      {"zip to a pipe", "zip", "zip", "zip -q - * | cat > \"$A\"", kNamesKept | kTimes | kExec,
       false},
      {"7z -tzip", "zip", "7z", "7z a -tzip \"$A\" * >/dev/null", kNamesKept | kNewTimes | kExec,
       false},
      {"bsdtar from .", "zip", "bsdtar", "bsdtar -a -cf \"$A\" .", kNamesKept | kTimes | kExec,
       false},
      {"bsdtar from names", "zip", "bsdtar", "bsdtar -a -cf \"$A\" *", kNamesKept | kTimes | kExec,
       false},
      // zipfile clamps times before 1980 (strict_timestamps=False).
      {"Python zipfile, with hand-named paths", "zip", "python3",
       "python3 -c 'import os, zipfile\n"
       "with zipfile.ZipFile(os.environ[\"A\"], \"w\", strict_timestamps=False) as z:\n"
       "    [z.write(n) for n in sorted(os.listdir(\".\"))]\n"
       "    [z.writestr(n, n + \"\\n\") for n in (\"./dot.txt\", \"/abs/abs.txt\", \"C:drive.txt\","
       " \"../up.txt\")]'",
       kNamesKept | kNewTimes | kExec | kPaths, false},
      {"zip joined by cat", "zip", "zip", "zip -q -r \"$A\" .", kNamesKept | kTimes | kExec, true},
      {"arj", "arj", "arj", "arj a \"$A\" * >/dev/null", kNamesKept | kTimes | kExec, false},
      // jLHA writes its names in the Java default character set with OS id
      // 0 (generic), taken as OEM like every DOS writer's; its level-2
      // headers carry the Unix time. A level-0 entry with a comment behind
      // its name is appended.
      {"jLHA level 2, a NUL-comment entry appended", "lha", "jlha",
       "jlha a2 \"$A\" * >/dev/null 2>&1", kTimes | kComment, false},
      // Names in the Unicode form behind "?"-filled ANSI names.
      {"test RAR writer, Unicode names", "rar", "", nullptr, kNamesKept, false},
  };
  return writers;
}

namespace {

// Runs `command` by sh in cwd with `env` ("NAME=value") added and the zone
// UTC; standard output discarded. Returns the exit status, -1 if killed.
int Shell(const std::string& command, const std::string& cwd, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    setenv("TZ", "UTC", 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return out.good() && chmod(path.c_str(), mode) == 0;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return Bytes(text.begin(), text.end());
}

bool WriteAll(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return out.good();
}

Bytes RarUnicodeArchive() {
  std::vector<rartest::Bytes> parts = {rartest::ArchiveStart()};
  for (const Name& n : kNames) {
    std::string ansi;
    for (const char* p = n.utf8; *p; ++p) ansi += (*p & 0x80) ? '?' : *p;
    const std::string data = std::string(n.utf8) + "\n";
    rartest::FileFields f = rartest::Stored(rartest::UnicodeNameField(ansi, n.utf8),
                                            rartest::Bytes(data.begin(), data.end()));
    f.flags |= 0x200;
    parts.push_back(rartest::FileBlock(f));
  }
  return rartest::Concat(parts);
}

// An LHA archive ends in one zero byte; the entry goes in front of it.
void AppendCommentEntry(Bytes* lha) {
  if (!lha->empty() && lha->back() == 0) lha->pop_back();
  const hostile::Bytes entry =
      hostile::WriteLha({{std::string("note.txt\0Ein Kommentar", 22), false, -1, "note.txt\n"}});
  lha->insert(lha->end(), entry.begin(), entry.end());
}

}  // namespace

bool Available(const Writer& w) {
  return *w.tool == 0 || Shell(std::string("command -v ") + w.tool + " >/dev/null", "/", {}) == 0;
}

bool MakeSourceTree(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0) return false;
  bool ok = true;
  for (const Name& n : kNames) ok = ok && WriteText(dir + "/" + n.utf8, std::string(n.utf8) + "\n");
  ok = ok && WriteText(dir + "/run.sh", "#!/bin/sh\n", 0755);
  ok = ok && WriteText(dir + "/old.txt", "old\n") && WriteText(dir + "/new.txt", "new\n");
  const timeval oldTimes[2] = {{kOldTime, 0}, {kOldTime, 0}};
  const timeval newTimes[2] = {{kNewTime, 0}, {kNewTime, 0}};
  return ok && utimes((dir + "/old.txt").c_str(), oldTimes) == 0 &&
         utimes((dir + "/new.txt").c_str(), newTimes) == 0;
}

std::string MakeArchive(const Writer& w, const std::string& src, const std::string& dir) {
  // The archivers add their extension to a name without one.
  const std::string format = w.format;
  const std::string archive = dir + "/archive." + (format == "lha" ? "lzh" : format);
  unlink(archive.c_str());
  if (format == "rar") return WriteAll(archive, RarUnicodeArchive()) ? archive : "";
  if (Shell(w.command, src, {"A=" + archive}) != 0) return "";
  if (w.checks & kComment) {
    Bytes bytes = ReadAll(archive);
    AppendCommentEntry(&bytes);
    if (!WriteAll(archive, bytes)) return "";
  }
  return archive;
}

std::vector<File> Expected(const Writer& w, System system) {
  std::vector<File> files;
  if (w.checks & kNamesKept) {
    for (const Name& n : kNames) {
      files.push_back({system == System::Windows9x ? n.windows : n.utf8,
                       std::string(n.utf8) + "\n"});
    }
  }
  if (w.checks & kPaths) {
    for (const auto& h : kHandNamed) {
      files.push_back({system == System::Linux ? h.linux : h.extracted,
                       std::string(h.stored) + "\n"});
    }
  }
  if (w.checks & kComment) files.push_back({"note.txt", "note.txt\n"});
  return files;
}

}  // namespace todays
