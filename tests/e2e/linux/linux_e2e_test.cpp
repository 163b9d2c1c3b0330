// End-to-end runs of the Linux stubs: a sealed stub packed with sfx-pack,
// started as its own process in a fresh directory with TZ=UTC and without a
// controlling terminal, the conversation fed on standard input. Each test
// checks the extracted tree, times and permissions, what was shown on
// standard output and standard error, and the exit code.
//
// The LHA runs use tests/fixtures/jlha/demo.lzh (see make-demo.sh there):
//   liesmich.txt  nur-lesen.txt (read-only)  daten/zahlen.txt  daten/SETUP.EXE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <algorithm>
#include <dirent.h>
#include "tests/hostile/writers.h"

namespace {

using Bytes = std::string;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, const Bytes& data, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  chmod(path.c_str(), mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The expected contents of demo.lzh, made the way make-demo.sh makes them.
Bytes DemoReadme() {
  Bytes s;
  for (int i = 0; i < 400; i++)
    s += "Zeile " + std::to_string(i) +
         ": Dies ist ein Beispieltext zum Entpacken, immer wieder derselbe Satz.\n";
  return s;
}
Bytes DemoNumbers() {
  Bytes s;
  for (int i = 1; i <= 40000; i++) s += std::to_string(i) + "\n";
  return s;
}
const Bytes kDemoReadOnly = "Diese Datei ist schreibgeschuetzt.\n";
const Bytes kDemoSetup = "#!/bin/sh\necho gestartet > gestartet.txt\n";

// Seconds since 1970 of the demo's UTC times.
constexpr int64_t kReadmeTime = 981173106;    // 2001-02-03 04:05:06
constexpr int64_t kReadOnlyTime = 1049522828; // 2003-04-05 06:07:08
constexpr int64_t kNumbersTime = 1015218368;  // 2002-03-04 05:06:08
constexpr int64_t kSetupTime = 1083827290;    // 2004-05-06 07:08:10

// One run of a program: standard input fed step by step, output collected.
class Child {
 public:
  Child(const std::string& program, const std::string& cwd) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) abort();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal: the stub talks on stdin/stdout
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      setenv("TZ", "UTC", 1);
      signal(SIGINT, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    signal(SIGPIPE, SIG_IGN);
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  void Write(const std::string& text) {
    if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) {
      // the child stopped reading; its output tells the story
    }
  }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  void Signal(int sig) { kill(pid_, sig); }

  // Collects output until stdout holds `text` (after what was seen before).
  bool WaitFor(const std::string& text, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !Pump(200)) return false;
    }
    seen_ = out.find(text, seen_) + text.size();
    return true;
  }

  // Closes input, collects everything and returns the exit code (-1 when it
  // did not end by itself within the time).
  int Finish(int seconds = 60) {
    CloseInput();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Pump(200)) {
      if (std::chrono::steady_clock::now() > until) return -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out, err;

 private:
  // Reads what is there; false once both outputs are closed.
  bool Pump(int ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open = 0;
    for (auto& f : fds) open += f.fd >= 0;
    if (open == 0) return false;
    if (poll(fds, 2, ms) <= 0) return true;
    char buf[4096];
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      int& fd = i == 0 ? out_ : err_;
      if (n <= 0) {
        close(fd);
        fd = -1;
      } else {
        (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
      }
    }
    return out_ >= 0 || err_ >= 0;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  size_t seen_ = 0;
  bool finished_ = false;
};

struct RunResult {
  int exitCode;
  std::string out, err;
};

RunResult RunWithInput(const std::string& program, const std::string& cwd,
                       const std::string& input) {
  Child child(program, cwd);
  child.Write(input);
  int code = child.Finish();
  return {code, child.out, child.err};
}

int RunTool(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

uint32_t Fold(const Bytes& data) {
  uint32_t v = 0;
  for (size_t i = 0; i < data.size(); i++)
    v ^= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * (i & 3));
  return v;
}

// Offset of the data of entry `index` in an LHA archive of level-0/1 headers
// (the base header is H + 2 bytes; the packed size counts extended headers).
size_t LhaEntryData(const Bytes& a, int index, size_t* packed) {
  size_t pos = 0;
  for (int i = 0;; i++) {
    size_t h = static_cast<unsigned char>(a[pos]);
    uint32_t size = 0;
    for (int k = 0; k < 4; k++) size |= static_cast<uint32_t>(static_cast<unsigned char>(a[pos + 7 + k])) << (8 * k);
    if (i == index) {
      *packed = size;
      return pos + h + 2;
    }
    pos += h + 2 + size;
  }
}

class LinuxStub : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef SFX_STUB_LHA
    GTEST_SKIP() << "no sfx-lha in this build";
#else
    stub_ = SFX_STUB_LHA;
    if (Fold(ReadBytes(stub_)) != 0) GTEST_SKIP() << "the stub is not sealed (sanitizer build)";
#endif
    char tmpl[] = "/tmp/sfx-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // Read-only files and directories must become writable to be removed.
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    RunTool({"/bin/rm", "-rf", dir_});
  }

  // Packs the archive behind the stub as dir_/name, executable.
  std::string Pack(const std::string& archivePath, const std::string& name,
                   const std::string& stub = "") {
    std::string out = dir_ + "/" + name;
    EXPECT_EQ(RunTool({SFX_PACK, stub.empty() ? stub_ : stub, archivePath, out}), 0);
    chmod(out.c_str(), 0755);
    return out;
  }
  std::string PackBytes(const Bytes& archive, const std::string& name) {
    std::string path = dir_ + "/" + name + ".archive";
    WriteBytes(path, archive);
    return Pack(path, name);
  }
  static std::string Demo() { return std::string(SFX_OWN_FIXTURES) + "/jlha/demo.lzh"; }

  std::string stub_;
  std::string dir_;
};

void ExpectFile(const std::string& path, const Bytes& content, int64_t mtime, bool readOnly) {
  SCOPED_TRACE(path);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(ReadBytes(path) == content) << "content differs";
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), mtime);
  EXPECT_EQ((st.st_mode & 0222) == 0, readOnly);
}

// ---------------------------------------------------------------- whole runs

TEST_F(LinuxStub, ExtractsTreeWithTimesAndReadOnlyAndOffersSetup) {
  std::string sfx = Pack(Demo(), "demo-setup");
  // Enter takes the proposal; Yes to the setup offer, which cannot start a
  // Windows program here (it was extracted without execute permission).
  RunResult r = RunWithInput(sfx, dir_, "\nj\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string target = dir_ + "/demo-setup-Dateien";
  ExpectFile(target + "/liesmich.txt", DemoReadme(), kReadmeTime, false);
  ExpectFile(target + "/nur-lesen.txt", kDemoReadOnly, kReadOnlyTime, true);
  ExpectFile(target + "/daten/zahlen.txt", DemoNumbers(), kNumbersTime, false);
  ExpectFile(target + "/daten/SETUP.EXE", kDemoSetup, kSetupTime, false);
  EXPECT_FALSE(Exists(target + "/daten/gestartet.txt"));

  const std::string expected =
      "Halvesund - Selbstentpackendes LHA-Archiv\n"
      "Zielverzeichnis zum Entpacken des Archivs:\n"
      "  " + target + "\n"
      "(Eingabe: Vorschlag \xC3\xBC" "bernehmen, Pfad: ersetzen, ?: Verzeichnisse zeigen, "
      "Esc: abbrechen)\n"
      "> \n"
      "Entpacken der Dateien...\n"
      "  " + target + "/liesmich.txt\n"
      "  " + target + "/nur-lesen.txt\n"
      "  " + target + "/daten/zahlen.txt\n"
      "  " + target + "/daten/SETUP.EXE\n"
      "Ausf\xC3\xBChren: Soll Setup jetzt gestartet werden?\n"
      "[J]a / [N]ein > j\n"
      "Das Programm kann auf diesem System nicht gestartet werden: " + target +
      "/daten/SETUP.EXE\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// The proposal: the current directory plus the program's name up to its last
// dot; a name without a dot would propose the program file itself, so an
// existing non-directory gets "-Dateien". End of input cancels: exit 1 and
// nothing is created.
TEST_F(LinuxStub, ProposalAndCancelAtEndOfInput) {
  struct Case {
    const char* program;  // packed as dir_/program
    const char* cwd;      // below dir_ ("" = dir_ itself)
    const char* proposal; // below dir_
  } cases[] = {
      {"demo-setup", "", "/demo-setup-Dateien"},
      {"setup.run", "", "/setup"},
      {"setup.run", "/setup", "/setup"},      // already in a folder of that name
      {"setup.run", "/Setup", "/Setup/setup"}, // the comparison respects case
      {"demo-setup", "/arbeit", "/arbeit/demo-setup"},  // no clash in another folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " in " + c.cwd);
    std::string sfx = Pack(Demo(), c.program);
    std::string cwd = dir_ + c.cwd;
    mkdir(cwd.c_str(), 0755);
    RunResult r = RunWithInput(sfx, cwd, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Zielverzeichnis zum Entpacken des Archivs:\n  " + dir_ + c.proposal +
                         "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Entpacken der Dateien"), std::string::npos);
    EXPECT_FALSE(Exists(dir_ + c.proposal + "/liesmich.txt"));
    EXPECT_FALSE(Exists(dir_ + "/demo-setup-Dateien"));
    unlink(sfx.c_str());
  }
}

TEST_F(LinuxStub, TargetDialogAnswers) {
  mkdir((dir_ + "/alpha").c_str(), 0755);
  mkdir((dir_ + "/beta").c_str(), 0755);
  mkdir((dir_ + "/.versteckt").c_str(), 0755);
  std::string sfx = Pack(Demo(), "demo-setup");
  struct Case {
    const char* what;
    std::string input;
    int exitCode;
    std::string extractedTo;  // "" = nothing extracted
    std::string shown;        // part of stdout or stderr
  } cases[] = {
      {"Escape cancels", "\x1b\n", 1, "", ""},
      {"a typed relative path", "ziel\nn\n", 0, dir_ + "/ziel", ""},
      {"a typed full path", dir_ + "/voll/tiefer\nn\n", 0, dir_ + "/voll/tiefer", ""},
      {"browse by number, then accept", "?\n2\n\nn\n", 0, dir_ + "/beta/demo-setup",
       "  " + dir_ + "\n    1  alpha\n    2  beta\n"},
      {"browse by name", "?\nalpha\n\nn\n", 0, dir_ + "/alpha/demo-setup", ""},
      {"browse without a choice keeps the proposal", "?\n\n\nn\n", 0,
       dir_ + "/demo-setup-Dateien", ""},
      {"a path longer than the edit control is refused", std::string(300, 'x') + "\n", 1, "",
       "Fehler: Der Pfad ist nicht korrekt.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunWithInput(sfx, dir_, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    if (!c.extractedTo.empty()) {
      EXPECT_TRUE(ReadBytes(c.extractedTo + "/daten/zahlen.txt") == DemoNumbers());
      // Remove the first level below dir_ (the browse lists dir_ again).
      std::string top = c.extractedTo.substr(0, c.extractedTo.find('/', dir_.size() + 1));
      RunTool({"/bin/chmod", "-R", "u+w", top});
      RunTool({"/bin/rm", "-rf", top});
    } else {
      EXPECT_EQ(r.out.find("Entpacken der Dateien"), std::string::npos);
    }
    if (!c.shown.empty()) {
      EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(r.out.find(".versteckt"), std::string::npos);
    EXPECT_FALSE(Exists(dir_ + "/demo-setup-Dateien"));
  }
}

// An existing file is asked about; the answer decides its fate and the run's.
TEST_F(LinuxStub, OverwriteQuestion) {
  std::string sfx = Pack(Demo(), "demo-setup");
  struct Case {
    const char* answers;  // after the target: overwrite, then the next question
    bool readOnly;
    bool replaced;
    int exitCode;
    bool restExtracted;
  } cases[] = {
      {"j\nn\n", false, true, 0, true},
      {"\nn\n", false, true, 0, true},  // Enter: the default button, Yes
      {"n\nn\n", false, false, 0, true},
      // Cancel fails the entry; Yes to "stop altogether?" ends the run.
      {"a\nj\n", false, false, 1, false},
      {"j\nn\n", true, true, 0, true},  // read-only: the question names the attributes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answers '") + c.answers + "'" + (c.readOnly ? " read-only" : ""));
    std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    WriteBytes(target + "/liesmich.txt", "alt\n", c.readOnly ? 0444 : 0644);
    RunResult r = RunWithInput(sfx, dir_, "ziel\n" + std::string(c.answers));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    std::string question = "Warnung: Soll die Datei\n         " + target +
                           "/liesmich.txt\n         \xC3\xBC" "berschrieben werden?\n";
    if (c.readOnly) question += "         Es ist das R, S oder H Attribut gesetzt!\n";
    question += "[J]a / [N]ein / [A]bbrechen > ";
    EXPECT_NE(r.out.find(question), std::string::npos) << r.out;
    EXPECT_TRUE((ReadBytes(target + "/liesmich.txt") == DemoReadme()) == c.replaced);
    EXPECT_EQ(Exists(target + "/daten/zahlen.txt"), c.restExtracted);
    RunTool({"/bin/chmod", "-R", "u+w", target});
    RunTool({"/bin/rm", "-rf", target});
  }
}

// An existing SETUP.EXE that the user keeps is still offered, and started in
// its own directory when it is a program here.
TEST_F(LinuxStub, StartsKeptSetupInItsDirectory) {
  std::string sfx = Pack(Demo(), "demo-setup");
  std::string target = dir_ + "/ziel";
  mkdir(target.c_str(), 0755);
  mkdir((target + "/daten").c_str(), 0755);
  WriteBytes(target + "/daten/SETUP.EXE", "#!/bin/sh\npwd > gestartet.txt\n", 0755);
  // Target, No to overwriting SETUP.EXE, Yes to starting it.
  RunResult r = RunWithInput(sfx, dir_, "ziel\nn\nj\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadBytes(target + "/daten/gestartet.txt"), target + "/daten\n");
  EXPECT_EQ(r.out.find("nicht gestartet werden"), std::string::npos);
  EXPECT_NE(r.out.find("Ausf\xC3\xBChren: Soll Setup jetzt gestartet werden?\n"), std::string::npos);
}

// Damaged data in the third entry: the entry fails with its message, and the
// answer to "stop altogether?" decides the rest.
TEST_F(LinuxStub, DamagedEntry) {
  Bytes archive = ReadBytes(Demo());
  size_t packed = 0;
  size_t data = LhaEntryData(archive, 2, &packed);  // daten/zahlen.txt
  archive[data + packed / 2] = static_cast<char>(archive[data + packed / 2] ^ 0x55);
  std::string sfx = PackBytes(archive, "kaputt");
  struct Case {
    const char* stopAnswer;
    int exitCode;
    bool restExtracted;
  } cases[] = {{"j", 1, false}, {"n", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAnswer);
    std::string target = dir_ + "/ziel";
    RunResult r = RunWithInput(sfx, dir_, "ziel\n" + std::string(c.stopAnswer) + "\nn\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.err, "Fehler: Das Archiv ist besch\xC3\xA4" "digt.\n");
    EXPECT_NE(r.out.find("Warnung: Soll das Entpacken ganz abgebrochen werden?\n[J]a / [N]ein > "),
              std::string::npos);
    EXPECT_TRUE(ReadBytes(target + "/liesmich.txt") == DemoReadme());
    EXPECT_FALSE(Exists(target + "/daten/zahlen.txt"));  // the failed file is deleted
    EXPECT_EQ(Exists(target + "/daten/SETUP.EXE"), c.restExtracted);
    EXPECT_EQ(r.out.find("Soll Setup") != std::string::npos, c.restExtracted);
    RunTool({"/bin/chmod", "-R", "u+w", target});
    RunTool({"/bin/rm", "-rf", target});
  }
}

TEST_F(LinuxStub, DamagedStubExtractsNothing) {
  Bytes sfx = ReadBytes(Pack(Demo(), "demo-setup"));
  // A byte of the first ELF section header (never loaded, so the program
  // still runs): e_shoff is the 64-bit value at 0x28.
  uint64_t shoff = 0;
  for (int k = 0; k < 8; k++) shoff |= static_cast<uint64_t>(static_cast<unsigned char>(sfx[0x28 + k])) << (8 * k);
  ASSERT_LT(shoff + 8, sfx.size());
  sfx[shoff + 4] = static_cast<char>(sfx[shoff + 4] ^ 1);
  WriteBytes(dir_ + "/geaendert", sfx, 0755);
  RunResult r = RunWithInput(dir_ + "/geaendert", dir_, "ziel\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Fehler: Der Selbstentpacker ist besch\xC3\xA4" "digt!\n");
  EXPECT_FALSE(Exists(dir_ + "/ziel/liesmich.txt"));
}

// Ctrl-C: in the target dialog it cancels; during extraction the next pump
// asks "Wollen Sie wirklich abbrechen?", and Yes deletes the file being
// written and ends the run without asking whether to stop.
TEST_F(LinuxStub, InterruptCancels) {
  std::string sfx = Pack(Demo(), "demo-setup");
  {
    SCOPED_TRACE("in the target dialog");
    Child child(sfx, dir_);
    ASSERT_TRUE(child.WaitFor("abbrechen)\n> "));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Finish(), 1) << child.out << child.err;
    EXPECT_FALSE(Exists(dir_ + "/demo-setup-Dateien"));
  }
  for (const char* answer : {"j", "n"}) {
    SCOPED_TRACE(std::string("during extraction, answer ") + answer);
    std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    WriteBytes(target + "/liesmich.txt", "alt\n");
    Child child(sfx, dir_);
    child.Write("ziel\n");
    // The overwrite question holds the run still: Ctrl-C now is kept for the
    // pump, which runs after the first block of liesmich.txt is written.
    ASSERT_TRUE(child.WaitFor("[A]bbrechen > ")) << child.out;
    child.Signal(SIGINT);
    usleep(100 * 1000);
    child.Write("j\n");
    ASSERT_TRUE(child.WaitFor("Warnung: Wollen Sie wirklich abbrechen?\n[J]a / [N]ein > "))
        << child.out;
    child.Write(std::string(answer) + "\nn\n");
    bool cancelled = answer[0] == 'j';
    EXPECT_EQ(child.Finish(), cancelled ? 1 : 0) << child.out << child.err;
    EXPECT_EQ(Exists(target + "/liesmich.txt"), !cancelled);
    EXPECT_EQ(Exists(target + "/daten/zahlen.txt"), !cancelled);
    EXPECT_EQ(child.out.find("ganz abgebrochen"), std::string::npos);
    EXPECT_EQ(child.err, "");
    RunTool({"/bin/chmod", "-R", "u+w", target});
    RunTool({"/bin/rm", "-rf", target});
  }
}

// Archives of real archivers, packed behind each stub built here: every
// entry of the independent extractors' listing (<file>.expect: CRC-32, size,
// path) is found below the target with that content.
TEST_F(LinuxStub, ExtractsArchivesOfRealArchivers) {
  struct Case {
    const char* stub;     // "" when that stub is not built
    const char* archive;  // below the shared fixtures
  } cases[] = {
      {SFX_STUB_LHA, "lha/amiga-lha122-subdir.lzh"},
#ifdef SFX_STUB_ARJ
      {SFX_STUB_ARJ, "arj/own-m1-dirs.arj"},
      {SFX_STUB_ARJ, "arj/cc-bla.arj"},
#endif
#ifdef SFX_STUB_ZIP
      {SFX_STUB_ZIP, "zip/go-subdir.zip"},
      {SFX_STUB_ZIP, "zip/cc-implode-4k-2trees.zip"},
      {SFX_STUB_ZIP, "zip/d2-example-shrink.zip"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::string fixture = std::string(SFX_SHARED_FIXTURES) + "/" + c.archive;
    std::ifstream expect(fixture + ".expect");
    ASSERT_TRUE(expect.good());
    std::string sfx = Pack(fixture, "paket", c.stub);
    RunResult r = RunWithInput(sfx, dir_, "ziel\nn\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    std::string line;
    int entries = 0;
    while (std::getline(expect, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string crc, path;
      int64_t size;
      fields >> crc >> size;
      std::getline(fields >> std::ws, path);
      std::string host = dir_ + "/ziel/" + path;
      SCOPED_TRACE(path);
      if (!path.empty() && path.back() == '/') {
        EXPECT_TRUE(IsDirectory(host));
        continue;
      }
      Bytes data = ReadBytes(host);
      EXPECT_EQ(static_cast<int64_t>(data.size()), size);
      char hex[9];
      snprintf(hex, sizeof hex, "%08x", Crc32(data));
      EXPECT_EQ(crc, hex);
      entries++;
    }
    EXPECT_GT(entries, 0);
    RunTool({"/bin/chmod", "-R", "u+w", dir_ + "/ziel"});
    RunTool({"/bin/rm", "-rf", dir_ + "/ziel"});
    unlink(sfx.c_str());
  }
}

}  // namespace

// ---------------------------------------------------------------- hostile names

namespace hostile_e2e {

// Every regular file and directory below root, relative, sorted; with the
// content of each file.
void Snapshot(const std::string& root, const std::string& rel,
              std::vector<std::pair<std::string, Bytes>>* out) {
  DIR* d = opendir((root + rel).c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = rel + n;
    if (IsDirectory(root + path)) {
      out->push_back({path + "/", {}});
      Snapshot(root, path + "/", out);
    } else {
      out->push_back({path, ReadBytes(root + path)});
    }
  }
}

}  // namespace hostile_e2e

// Names that try to leave the target, or that Windows would take for a
// device, through each real stub: nothing outside the target changes, and
// every file that was extracted lies below it with the entry's data.
TEST_F(LinuxStub, HostileNamesStayBelowTheTarget) {
  using hostile::Entry;
  const std::vector<Entry> entries = {
      {"../x1", false},        {"a/../../x2", false},
      {"/etc/x3", false},     {"\\x4", false},         {"C:x5", false},
      {"C:\\x6", false},      {"\\\\server\\share\\x7", false},
      {"ctl\x01\x1f", false}, {"dots. . .", false},    {". .", false},
      {"", false},            {"CON", false},          {"nul.txt", false},
      {"COM1", false},        {"lpt9.log", false},     {"d/../../../x8", false},
      {"..", false},
  };
  struct Case {
    const char* stub;
    hostile::Bytes (*write)(const std::vector<Entry>&);
  } cases[] = {
      {SFX_STUB_LHA, [](const std::vector<Entry>& e) { return hostile::WriteLha(e); }},
#ifdef SFX_STUB_ARJ
      {SFX_STUB_ARJ, [](const std::vector<Entry>& e) { return hostile::WriteArj(e); }},
#endif
#ifdef SFX_STUB_ZIP
      {SFX_STUB_ZIP, [](const std::vector<Entry>& e) { return hostile::WriteZip(e, 0); }},
#endif
#ifdef SFX_STUB_RAR
      {SFX_STUB_RAR, [](const std::vector<Entry>& e) { return hostile::WriteRar(e); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stub);
    // A decoy beside the target and a folder named like a target of "/etc/x3".
    WriteBytes(dir_ + "/x1", "keep");
    mkdir((dir_ + "/etc").c_str(), 0755);
    const std::string archive = dir_ + "/hostile.archive";
    const hostile::Bytes bytes = c.write(entries);
    WriteBytes(archive, Bytes(bytes.begin(), bytes.end()));
    const std::string sfx = Pack(archive, "hostile", c.stub);
    std::vector<std::pair<std::string, Bytes>> before;
    hostile_e2e::Snapshot(dir_ + "/", "", &before);

    // Every question is answered No: the run goes on after a failed entry.
    std::string answers = "ziel\n";
    for (int i = 0; i < 40; i++) answers += "n\n";
    RunResult r = RunWithInput(sfx, dir_, answers);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out << r.err;

    std::vector<std::pair<std::string, Bytes>> after;
    hostile_e2e::Snapshot(dir_ + "/", "", &after);
    std::vector<std::pair<std::string, Bytes>> outside;
    int extracted = 0;
    for (const auto& e : after) {
      if (e.first.rfind("ziel/", 0) == 0) {
        if (e.first.back() != '/') {
          EXPECT_EQ(e.second, hostile::kData) << e.first;
          extracted++;
        }
        continue;
      }
      outside.push_back(e);
    }
    EXPECT_TRUE(outside == before) << "something outside the target changed";
    EXPECT_GE(extracted, 10);
    // Device names never reach the file system under their own name.
    for (const char* device : {"CON", "nul.txt", "COM1", "lpt9.log"}) {
      EXPECT_FALSE(Exists(dir_ + "/ziel/" + device)) << device;
      EXPECT_TRUE(Exists(dir_ + "/ziel/_" + std::string(device))) << device;
    }
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    RunTool({"/bin/rm", "-rf", dir_ + "/ziel", sfx, archive});
  }
}
