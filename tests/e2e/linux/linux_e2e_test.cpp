// End-to-end runs of the Linux stubs: a sealed stub packed with sfx-pack,
// started as its own process in a fresh directory with TZ=UTC, either without
// a controlling terminal (the conversation fed on standard input, as a script
// does) or on a pseudo-terminal of a given width (what a person sees). Each
// test checks the extracted tree, times and permissions, what was shown on
// standard output and standard error or on the terminal, and the exit code.
//
// The LHA runs use tests/fixtures/jlha/demo.lzh (see make-demo.sh there):
//   liesmich.txt  nur-lesen.txt (read-only)  daten/zahlen.txt  daten/SETUP.EXE
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tests/e2e/hostile_name_cases.h"
#include "tests/e2e/uncreatable_cases.h"
#include "tests/support/todays_writers.h"
#include "tests/hostile/writers.h"
#include "tests/support/messages.h"
#include "tests/support/tree.h"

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
constexpr int64_t kReadmeTime = 981173106;     // 2001-02-03 04:05:06
constexpr int64_t kReadOnlyTime = 1049522828;  // 2003-04-05 06:07:08
constexpr int64_t kNumbersTime = 1015218368;   // 2002-03-04 05:06:08
constexpr int64_t kSetupTime = 1083827290;     // 2004-05-06 07:08:10

// A pseudo-terminal for a run: what a person at a terminal of this size sees.
struct Terminal {
  int columns;
  const char* term = "xterm";  // TERM of the run
};

// How a program is started: without a controlling terminal (the conversation
// on pipes) unless a terminal is given; extra arguments and environment.
struct Launch {
  const Terminal* terminal = nullptr;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  bool inputClosed = false;  // standard input closed, as `<&-` leaves it
};

// One run of a program: standard input fed step by step, output collected.
// On a terminal, out holds everything the terminal shows (the typed input's
// echo and standard error included, line feeds as "\r\n").
class Child {
 public:
  Child(const std::string& program, const std::string& cwd, const Launch& launch = Launch()) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (launch.terminal) {
      struct winsize size = {};
      size.ws_row = 24;
      size.ws_col = static_cast<unsigned short>(launch.terminal->columns);
      int master = -1;
      pid_ = forkpty(&master, nullptr, nullptr, &size);
      if (pid_ < 0) abort();  // never signal an unknown pid
      if (pid_ == 0) Exec(program, cwd, launch);
      in_ = dup(master);
      out_ = master;
    } else {
      if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) abort();
      pid_ = fork();
      if (pid_ < 0) abort();
      if (pid_ == 0) {
        setsid();  // no controlling terminal: the stub talks on stdin/stdout
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
          close(fd);
        Exec(program, cwd, launch);
      }
      close(inPipe[0]);
      close(outPipe[1]);
      close(errPipe[1]);
      in_ = inPipe[1];
      out_ = outPipe[0];
      err_ = errPipe[0];
    }
    signal(SIGPIPE, SIG_IGN);
  }
  ~Child() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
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

  // Collects what the child writes within the time, without waiting for more.
  void Collect(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until && Pump(20)) {
    }
  }

  // Holds the child while `path` has some but not yet all but the last
  // blocks of its `size` bytes: SIGSTOP as soon as the file has grown. False
  // when the file was (nearly) complete by then, or never appeared; the
  // child then runs on.
  bool StopMidFile(const std::string& path, int64_t size) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat st;
    while (stat(path.c_str(), &st) != 0 || st.st_size == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      Pump(0);
    }
    kill(pid_, SIGSTOP);
    int status = 0;
    waitpid(pid_, &status, WUNTRACED);
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0 && st.st_size < size - 4 * 65536)
      return true;
    kill(pid_, SIGCONT);
    return false;
  }
  void Continue() { kill(pid_, SIGCONT); }
  // The master side of the run's terminal (its size is set there).
  int TerminalMaster() const { return out_; }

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
  [[noreturn]] static void Exec(const std::string& program, const std::string& cwd,
                                const Launch& launch) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("TZ", "UTC", 1);
    if (launch.terminal) setenv("TERM", launch.terminal->term, 1);
    for (const auto& e : launch.env) setenv(e.first.c_str(), e.second.c_str(), 1);
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (launch.inputClosed) close(0);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  // Reads what is there; false once both outputs are closed (a terminal's
  // master reports EIO once the child and its terminal are gone).
  bool Pump(int ms) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int open = 0;
    for (auto& f : fds) open += f.fd >= 0;
    if (open == 0) return false;
    if (poll(fds, 2, ms) <= 0) return true;
    char buf[4096];
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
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

// The end of the target dialog's prompt, once the stub waits for the answer
// (input typed before it is discarded on a terminal).
std::string TargetPrompt(const Launch& launch) {
  return launch.terminal ? "abbrechen)\r\n> " : "abbrechen)\n> ";
}

RunResult RunWithInput(const std::string& program, const std::string& cwd, const std::string& input,
                       const Launch& launch = Launch()) {
  Child child(program, cwd, launch);
  child.Write(input);
  int code = child.Finish();
  return {code, child.out, child.err};
}

// Runs argv[0] (output discarded) with `env` ("NAME=value") added, in UTC.
int RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (!env.empty()) setenv("TZ", "UTC", 1);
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
    for (int k = 0; k < 4; k++)
      size |= static_cast<uint32_t>(static_cast<unsigned char>(a[pos + 7 + k])) << (8 * k);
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
  // The demo with damaged data in its third entry (daten/zahlen.txt), as "kaputt".
  std::string PackDamagedDemo() {
    Bytes archive = ReadBytes(Demo());
    size_t packed = 0;
    size_t data = LhaEntryData(archive, 2, &packed);
    archive[data + packed / 2] = static_cast<char>(archive[data + packed / 2] ^ 0x55);
    return PackBytes(archive, "kaputt");
  }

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
      "  " +
      target +
      "\n"
      "(Eingabe: \xC3\xBC"
      "bernehmen, Pfad: ersetzen, ?: Verzeichnisse zeigen, Esc: abbrechen)\n"
      "> \n"
      "Entpacken der Dateien...\n"
      "  " +
      target +
      "/liesmich.txt\n"
      "  " +
      target +
      "/nur-lesen.txt\n"
      "  " +
      target +
      "/daten/zahlen.txt\n"
      "  " +
      target +
      "/daten/SETUP.EXE\n"
      "Ausf\xC3\xBChren: Soll Setup jetzt gestartet werden?\n"
      "[J]a / [N]ein (Eingabe: Ja) > j\n"
      "Das Programm kann auf diesem System nicht gestartet werden: " +
      target + "/daten/SETUP.EXE\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// The proposal: the current directory plus the program's name up to its last
// dot; a name without a dot would propose the program file itself, so an
// existing non-directory gets "-Dateien". End of input cancels: exit 1 and
// nothing is created.
TEST_F(LinuxStub, ProposalAndCancelAtEndOfInput) {
  struct Case {
    const char* program;   // packed as dir_/program
    const char* cwd;       // below dir_ ("" = dir_ itself)
    const char* proposal;  // below dir_
  } cases[] = {
      {"demo-setup", "", "/demo-setup-Dateien"},
      {"setup.run", "", "/setup"},
      {"setup.run", "/setup", "/setup"},                // already in a folder of that name
      {"setup.run", "/Setup", "/Setup/setup"},          // the comparison respects case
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

// A current folder and an own path longer than the 260 characters of
// Windows: the proposal is the folder plus the program's name, and Enter
// extracts there (a 260-byte buffer once made the proposal "/setup", at the
// root of the file system).
TEST_F(LinuxStub, LongCurrentFolderAndOwnPath) {
  std::string deep = dir_;
  while (deep.size() < 400) {
    deep += "/" + std::string(50, 'v');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  const std::string sfx = deep + "/setup.run";
  ASSERT_EQ(rename(Pack(Demo(), "setup.run").c_str(), sfx.c_str()), 0);
  ASSERT_GE(sfx.size(), 400u);
  RunResult r = RunWithInput(sfx, deep, "\nn\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Zielverzeichnis zum Entpacken des Archivs:\n  " + deep + "/setup\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  " + deep + "/setup/daten/zahlen.txt\n"), std::string::npos) << r.out;
  ExpectFile(deep + "/setup/liesmich.txt", DemoReadme(), kReadmeTime, false);
  ExpectFile(deep + "/setup/daten/zahlen.txt", DemoNumbers(), kNumbersTime, false);
  EXPECT_EQ(r.err, "");
}

// A "\\" is a character of a name on Linux: of a ZIP entry from a Unix host
// ("dir\\sub\\file.txt" is one file) and of the current folder ("a\\b",
// which the stub once took for the folders a/b), as the proposal shows it.
TEST_F(LinuxStub, BackslashesAreCharactersOfNames) {
  const std::string folder = dir_ + "/a\\b";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string archive = dir_ + "/unix.zip";
  const hostile::Bytes zip = hostile::WriteZip({{"dir\\sub\\file.txt", false}}, 0, 0, 0x031E);
  WriteBytes(archive, Bytes(zip.begin(), zip.end()));
  const std::string sfx = folder + "/setup.run";
  ASSERT_EQ(rename(Pack(archive, "setup.run", SFX_STUB_ZIP).c_str(), sfx.c_str()), 0);
  RunResult r = RunWithInput(sfx, folder, "\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Zielverzeichnis zum Entpacken des Archivs:\n  " + folder + "/setup\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadBytes(folder + "/setup/dir\\sub\\file.txt") ==
              Bytes(hostile::kData.begin(), hostile::kData.end()));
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
      {"browse without a choice keeps the proposal", "?\n\n\nn\n", 0, dir_ + "/demo-setup-Dateien",
       ""},
      {"a path longer than the system takes is refused", std::string(5000, 'x') + "\n", 1, "",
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
// An answer for all ("l" Ja, alle; "e" Nein, alle) is asked once for both
// existing files.
TEST_F(LinuxStub, OverwriteQuestion) {
  std::string sfx = Pack(Demo(), "demo-setup");
  struct Case {
    const char* answers;  // after the target: overwrite, then the next question
    bool readOnly;
    bool two;  // nur-lesen.txt exists too
    bool replaced;
    int exitCode;
    bool restExtracted;
  } cases[] = {
      {"j\nn\n", false, false, true, 0, true},
      {"\nn\n", false, false, true, 0, true},  // Enter: the default button, Yes
      {"n\nn\n", false, false, false, 0, true},
      {"x\nn\nn\n", false, false, false, 0, true},  // a wrong answer is told the answers
      // Cancel ends the run as Ctrl-C does: no question whether to stop.
      {"a\n", false, false, false, 1, false},
      {"j\nn\n", true, false, true, 0, true},  // read-only: the question names the attributes
      {"l\nn\n", false, true, true, 0, true},
      {"e\nn\n", false, true, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("answers '") + c.answers + "'" + (c.readOnly ? " read-only" : ""));
    std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    WriteBytes(target + "/liesmich.txt", "alt\n", c.readOnly ? 0444 : 0644);
    if (c.two) WriteBytes(target + "/nur-lesen.txt", "alt\n", 0644);
    RunResult r = RunWithInput(sfx, dir_, "ziel\n" + std::string(c.answers));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    std::string question = "Warnung: Soll die Datei\n         " + target +
                           "/liesmich.txt\n         \xC3\xBC"
                           "berschrieben werden?\n";
    if (c.readOnly) question += "         Es ist das R, S oder H Attribut gesetzt!\n";
    const std::string prompt =
        "[J]a / Ja, a[l]le / [N]ein / N[e]in, alle / [A]bbrechen (Eingabe: Ja) > ";
    question += prompt;
    EXPECT_NE(r.out.find(question), std::string::npos) << r.out;
    if (c.answers[0] != 'x') {
      EXPECT_EQ(r.out.find(prompt, r.out.find(question) + question.size()), std::string::npos)
          << "asked once: " << r.out;
    }
    if (c.answers[0] == 'x') {
      EXPECT_NE(r.out.find("> x\nBitte mit J, L, N, E oder A antworten.\n" + prompt),
                std::string::npos)
          << r.out;
    }
    if (c.answers[0] == 'a') {
      EXPECT_NE(r.out.find("Abgebrochen. Entpackte Dateien: 0\n"), std::string::npos) << r.out;
    }
    EXPECT_TRUE((ReadBytes(target + "/liesmich.txt") == DemoReadme()) == c.replaced);
    if (c.two) {
      EXPECT_EQ(ReadBytes(target + "/nur-lesen.txt") == "alt\n", !c.replaced);
    }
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
  EXPECT_NE(r.out.find("Ausf\xC3\xBChren: Soll Setup jetzt gestartet werden?\n"),
            std::string::npos);
}

// The started setup program has the input behind the last answer to itself,
// on a pipe and on a terminal; a status other than 0 is shown, and the
// stub's own exit code stays that of the extraction.
TEST_F(LinuxStub, SetupProgramGetsItsInputAndItsStatusIsShown) {
  std::string sfx = Pack(Demo(), "demo-setup");
  const std::string shown = "Das Setup-Programm endete mit Code ";
  struct Case {
    const char* what;
    const char* end;  // how the setup program ends
    bool terminal;
    const char* status;  // the line shown after it, "" for none
  } cases[] = {
      {"status 0", "exit 0", false, ""},
      {"status 3", "exit 3", false, "Das Setup-Programm endete mit Code 3."},
      {"killed", "kill -KILL $$", false, "Das Setup-Programm endete mit Code 137."},
      {"status 5 on a terminal", "exit 5", true, "Das Setup-Programm endete mit Code 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    mkdir((target + "/daten").c_str(), 0755);
    // Kept when the overwrite question is answered No, and so started.
    WriteBytes(target + "/daten/SETUP.EXE",
               std::string("#!/bin/sh\nprintf 'Setup-Eingabe: '\nread line\n"
                           "printf '%s\\n' \"$line\" > bekommen.txt\n") +
                   c.end + "\n",
               0755);
    Terminal terminal{80};
    Launch launch;
    if (c.terminal) launch.terminal = &terminal;
    Child child(sfx, dir_, launch);
    ASSERT_TRUE(child.WaitFor(TargetPrompt(launch))) << child.out;
    if (c.terminal) {
      // Each answer after its prompt: a terminal drops what was typed ahead.
      child.Write("ziel\n");
      ASSERT_TRUE(child.WaitFor("(Eingabe: Ja) > ")) << child.out;
      child.Write("n\n");
      ASSERT_TRUE(child.WaitFor("gestartet werden?\r\n[J]a / [N]ein (Eingabe: Ja) > "))
          << child.out;
      child.Write("j\n");
      ASSERT_TRUE(child.WaitFor("Setup-Eingabe: ")) << child.out;
      child.Write("f\xC3\xBCr das Setup\n");
    } else {
      // All at once: the stub takes nothing behind its last answer.
      child.Write("ziel\nn\nj\nf\xC3\xBCr das Setup\nund mehr\n");
    }
    EXPECT_EQ(child.Finish(), 0) << child.out << child.err;
    EXPECT_EQ(ReadBytes(target + "/daten/bekommen.txt"), "f\xC3\xBCr das Setup\n") << child.out;
    const size_t at = child.out.find(shown);
    if (*c.status == '\0') {
      EXPECT_EQ(at, std::string::npos) << child.out;
    } else {
      const std::string line = std::string(c.status) + (c.terminal ? "\r\n" : "\n");
      ASSERT_NE(at, std::string::npos) << child.out;
      EXPECT_EQ(child.out.substr(at), line) << "not the last line";
    }
    EXPECT_EQ(child.out.find("nicht gestartet werden"), std::string::npos);
    RunTool({"/bin/rm", "-rf", target});
  }
}

// Damaged data in the third entry: the entry fails with its message, and the
// answer to "stop altogether?" decides the rest.
TEST_F(LinuxStub, DamagedEntry) {
  std::string sfx = PackDamagedDemo();
  struct Case {
    const char* stopAnswer;
    int exitCode;
    bool restExtracted;
  } cases[] = {{"j", 1, false}, {"n", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAnswer);
    std::string target = dir_ + "/ziel";
    RunResult r = RunWithInput(sfx, dir_, "ziel\n" + std::string(c.stopAnswer) + "\nn\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    // The failure names the entry below its text. Going on, the run ends
    // saying what is missing, before the setup offer; stopping, what it
    // extracted.
    std::string errors = "Fehler: " + messages::Utf8(messages::kDamaged) + "\n        " + target +
                         "/daten/zahlen.txt\n";
    if (c.restExtracted) errors += "Fehler: " + messages::NotExtracted(1) + "\n";
    EXPECT_EQ(r.err, errors);
    EXPECT_EQ(r.out.find("Halvesund - Selbstentpackendes LHA-Archiv: " +
                         messages::CancelledAfter(2) + "\n") != std::string::npos,
              !c.restExtracted)
        << r.out;
    EXPECT_NE(r.out.find("Warnung: Soll das Entpacken ganz abgebrochen werden?\n"
                         "[J]a / [N]ein (Eingabe: Ja) > "),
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
  for (int k = 0; k < 8; k++)
    shoff |= static_cast<uint64_t>(static_cast<unsigned char>(sfx[0x28 + k])) << (8 * k);
  ASSERT_LT(shoff + 8, sfx.size());
  sfx[shoff + 4] = static_cast<char>(sfx[shoff + 4] ^ 1);
  WriteBytes(dir_ + "/geaendert", sfx, 0755);
  RunResult r = RunWithInput(dir_ + "/geaendert", dir_, "ziel\n");
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.err, "Fehler: " + messages::Utf8(messages::kStubDamaged) + "\n");
  EXPECT_FALSE(Exists(dir_ + "/ziel/liesmich.txt"));
}

// ---------------------------------------------------------------- signals
//
// The big archive: "gross.bin", 24 MiB stored, then "klein.txt". A run is
// held in the middle of gross.bin (StopMidFile) and signalled there; the
// cancel must delete the partial file and end with exit code 1 without
// asking whether to stop altogether.

constexpr int64_t kBigSize = 24 << 20;

class LinuxStubSignals : public LinuxStub {
 protected:
  std::string PackBig() {
    std::vector<hostile::Entry> entries(2);
    entries[0].name = "gross.bin";
    entries[0].directory = false;
    entries[0].data.assign(static_cast<size_t>(kBigSize), 'x');
    entries[1].name = "klein.txt";
    entries[1].directory = false;
    hostile::Bytes bytes = hostile::WriteLha(entries);
    return PackBytes(Bytes(bytes.begin(), bytes.end()), "gross");
  }
  // Starts the big archive's run into dir_/ziel and holds it in gross.bin;
  // retried when the run was too fast to be caught.
  std::unique_ptr<Child> StartHeld(const std::string& sfx, const Launch& launch) {
    for (int attempt = 0; attempt < 5; attempt++) {
      RunTool({"/bin/rm", "-rf", dir_ + "/ziel"});
      auto child = std::make_unique<Child>(sfx, dir_, launch);
      if (!child->WaitFor(TargetPrompt(launch))) break;
      child->Write("ziel\n");
      if (child->StopMidFile(dir_ + "/ziel/gross.bin", kBigSize)) return child;
      child->Finish();
    }
    ADD_FAILURE() << "the run was never caught in the middle of gross.bin";
    return nullptr;
  }
  void ExpectCancelled(Child& child) {
    EXPECT_EQ(child.Finish(), 1) << child.out << child.err;
    EXPECT_FALSE(Exists(dir_ + "/ziel/gross.bin")) << "the partial file is left";
    EXPECT_FALSE(Exists(dir_ + "/ziel/klein.txt"));
    EXPECT_EQ(child.out.find("ganz abgebrochen"), std::string::npos);
  }
};

// SIGINT without a terminal, and SIGTERM, SIGHUP and every other signal
// that would end the process (Ctrl-\ SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
// SIGXCPU) at any time, cancel in the middle of a file at once: no question
// (in a pipe nobody could answer), and the partial file is gone.
TEST_F(LinuxStubSignals, TerminationInTheMiddleOfAFileCancels) {
  std::string sfx = PackBig();
  Terminal terminal{80};
  struct Case {
    const char* what;
    bool onTerminal;
    int sig;
  } cases[] = {
      {"Ctrl-C in a pipe", false, SIGINT},
      {"SIGTERM in a pipe", false, SIGTERM},
      {"SIGHUP in a pipe", false, SIGHUP},
      {"SIGTERM on a terminal", true, SIGTERM},
      {"SIGHUP on a terminal", true, SIGHUP},
      {"SIGQUIT in a pipe", false, SIGQUIT},
      {"SIGQUIT (Ctrl-\\) on a terminal", true, SIGQUIT},
      {"SIGUSR1 in a pipe", false, SIGUSR1},
      {"SIGUSR2 in a pipe", false, SIGUSR2},
      {"SIGALRM in a pipe", false, SIGALRM},
      {"SIGXCPU in a pipe", false, SIGXCPU},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch;
    if (c.onTerminal) launch.terminal = &terminal;
    std::unique_ptr<Child> child = StartHeld(sfx, launch);
    if (!child) continue;
    child->Signal(c.sig);
    child->Continue();
    ExpectCancelled(*child);
    EXPECT_EQ(child->out.find("wirklich abbrechen"), std::string::npos);
  }
}

// On a terminal the first Ctrl-C asks "Wollen Sie wirklich abbrechen?" with
// the file half written; a second Ctrl-C, SIGTERM, Yes or the end of input
// (Ctrl-D) cancel, No goes on.
TEST_F(LinuxStubSignals, InterruptOnATerminalAsksFirst) {
  std::string sfx = PackBig();
  Terminal terminal{80};
  struct Case {
    const char* what;
    std::string answer;  // typed at the question; "" sends `then` instead
    int then;
    bool cancelled;
  } cases[] = {
      {"a second Ctrl-C", "\x03", 0, true},
      {"SIGTERM at the question", "", SIGTERM, true},
      {"Yes", "j\n", 0, true},
      {"end of input", "\x04", 0, true},
      {"No", "n\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch launch;
    launch.terminal = &terminal;
    std::unique_ptr<Child> child = StartHeld(sfx, launch);
    if (!child) continue;
    child->Write("\x03");  // Ctrl-C, turned into SIGINT by the terminal
    child->Continue();
    ASSERT_TRUE(
        child->WaitFor("Warnung: Wollen Sie wirklich abbrechen?\r\n"
                       "[J]a / [N]ein (Eingabe: Nein) > "))
        << child->out;
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/ziel/gross.bin").c_str(), &st), 0);
    EXPECT_LT(st.st_size, kBigSize);
    if (c.answer.empty()) {
      child->Signal(c.then);
    } else {
      child->Write(c.answer);
    }
    if (c.cancelled) {
      ExpectCancelled(*child);
    } else {
      EXPECT_EQ(child->Finish(), 0) << child->out;
      EXPECT_EQ(static_cast<int64_t>(ReadBytes(dir_ + "/ziel/gross.bin").size()), kBigSize);
      EXPECT_TRUE(Exists(dir_ + "/ziel/klein.txt"));
    }
  }
}

// Ctrl-C where the run waits for an answer cancels: in the target dialog
// (pipe and terminal), at the overwrite question (the existing file stays,
// nothing else is asked) and at the setup question (nothing is started).
TEST_F(LinuxStub, InterruptAtAQuestionCancels) {
  std::string sfx = Pack(Demo(), "demo-setup");
  Terminal terminal{80};
  const std::string overwritePrompt = "[A]bbrechen (Eingabe: Ja) > ";
  // The whole prompt: input that comes before it is discarded as type-ahead.
  const std::string setupPrompt = "[J]a / [N]ein (Eingabe: Ja) > ";
  struct Case {
    const char* what;
    bool onTerminal;
    bool existing;       // liesmich.txt exists: the overwrite question comes
    std::string before;  // answered before the interrupt ("" = none)
    std::string waitFor;
    bool extracted;
  } cases[] = {
      {"target dialog, pipe", false, false, "", "abbrechen)\n> ", false},
      {"target dialog, terminal", true, false, "", "abbrechen)\r\n> ", false},
      {"overwrite question, pipe", false, true, "ziel\n", overwritePrompt, false},
      {"overwrite question, terminal", true, true, "ziel\n", overwritePrompt, false},
      {"setup question, pipe", false, false, "ziel\n", setupPrompt, true},
      {"setup question, terminal", true, false, "ziel\n", setupPrompt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    if (c.existing) WriteBytes(target + "/liesmich.txt", "alt\n");
    Launch launch;
    if (c.onTerminal) launch.terminal = &terminal;
    Child child(sfx, dir_, launch);
    if (!c.before.empty()) {
      ASSERT_TRUE(child.WaitFor(TargetPrompt(launch)));
      child.Write(c.before);
    }
    ASSERT_TRUE(child.WaitFor(c.waitFor)) << child.out;
    if (c.onTerminal) {
      child.Write("\x03");
    } else {
      child.Signal(SIGINT);
    }
    EXPECT_EQ(child.Finish(), 1) << child.out << child.err;
    EXPECT_EQ(Exists(target + "/daten/zahlen.txt"), c.extracted);
    if (c.existing) {
      EXPECT_EQ(ReadBytes(target + "/liesmich.txt"), "alt\n");
    }
    EXPECT_EQ(child.out.find("nicht gestartet werden"), std::string::npos);
    EXPECT_EQ(child.out.find("ganz abgebrochen"), std::string::npos);
    EXPECT_EQ(child.out.find("wirklich abbrechen"), std::string::npos);
    RunTool({"/bin/chmod", "-R", "u+w", target});
    RunTool({"/bin/rm", "-rf", target});
  }
}

// End of input answers every question carefully: the target dialog cancels,
// an existing file is kept (and the next one too, without input), a failed
// entry stops the run, SETUP.EXE is not started.
TEST_F(LinuxStub, EndOfInputAnswersCarefully) {
  std::string kaputt = PackDamagedDemo();
  std::string sfx = Pack(Demo(), "demo-setup");
  const std::string overwrite =
      "\xC3\xBC"
      "berschrieben werden?\n[J]a / Ja, a[l]le / [N]ein / "
      "N[e]in, alle / [A]bbrechen (Eingabe: Ja) > \n";
  const std::string stop =
      "Soll das Entpacken ganz abgebrochen werden?\n[J]a / [N]ein "
      "(Eingabe: Ja) > \n";
  const std::string setup = "Soll Setup jetzt gestartet werden?\n[J]a / [N]ein (Eingabe: Ja) > \n";
  struct Case {
    const char* what;
    const std::string* program;
    bool existing;  // liesmich.txt and nur-lesen.txt exist with "alt"
    int exitCode;
    std::vector<std::string> shown;  // in this order
    bool numbersExtracted;
  } cases[] = {
      // Kept for want of an answer: the files are not extracted (3).
      {"overwrite questions", &sfx, true, 3, {overwrite, overwrite, setup}, true},
      {"stop question", &kaputt, false, 1, {stop}, false},
      {"setup question", &sfx, false, 0, {setup}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    mkdir((target + "/daten").c_str(), 0755);
    if (c.existing) {
      WriteBytes(target + "/liesmich.txt", "alt\n");
      WriteBytes(target + "/nur-lesen.txt", "alt\n");
    }
    RunResult r = RunWithInput(*c.program, dir_, "ziel\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    size_t at = 0;
    for (const std::string& s : c.shown) {
      at = r.out.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << "\n" << r.out;
      at += s.size();
    }
    if (c.existing) {
      EXPECT_EQ(ReadBytes(target + "/liesmich.txt"), "alt\n");
      EXPECT_EQ(ReadBytes(target + "/nur-lesen.txt"), "alt\n");
    }
    EXPECT_EQ(Exists(target + "/daten/zahlen.txt"), c.numbersExtracted);
    EXPECT_EQ(r.out.find("nicht gestartet werden"), std::string::npos);
    RunTool({"/bin/chmod", "-R", "u+w", target});
    RunTool({"/bin/rm", "-rf", target});
  }
}

// ---------------------------------------------------------------- terminal

// The runs of the demo on a terminal: the target typed after its prompt, No
// to the setup question.
RunResult RunDemoOnTerminal(const std::string& sfx, const std::string& cwd,
                            const Terminal& terminal) {
  Launch launch;
  launch.terminal = &terminal;
  Child child(sfx, cwd, launch);
  EXPECT_TRUE(child.WaitFor(TargetPrompt(launch))) << child.out;
  child.Write("ziel\n");
  // The prompt's words break at a narrow terminal's width.
  EXPECT_TRUE(child.WaitFor("gestartet werden?")) << child.out;
  EXPECT_TRUE(child.WaitFor("> ")) << child.out;
  child.Write("n\n");
  int code = child.Finish();
  return {code, child.out, child.err};
}

// Code points of UTF-8 text.
int Columns(const std::string& s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The redraws of the progress line: every piece that follows a carriage
// return within a line (a line ends with "\r\n" on a terminal), without its
// final ESC[K.
std::vector<std::string> Redraws(const std::string& screen) {
  std::vector<std::string> redraws;
  size_t lineStart = 0;
  while (lineStart < screen.size()) {
    size_t lineEnd = screen.find("\r\n", lineStart);
    if (lineEnd == std::string::npos) lineEnd = screen.size();
    std::string line = screen.substr(lineStart, lineEnd - lineStart);
    size_t cr = line.find('\r');
    while (cr != std::string::npos) {
      size_t next = line.find('\r', cr + 1);
      std::string piece =
          line.substr(cr + 1, next == std::string::npos ? std::string::npos : next - cr - 1);
      if (piece.size() >= 3 && piece.compare(piece.size() - 3, 3, "\x1b[K") == 0)
        piece.resize(piece.size() - 3);
      redraws.push_back(piece);
      cr = next;
    }
    lineStart = lineEnd + 2;
  }
  return redraws;
}

// At every width the progress line stays within the terminal's last column
// but one, so it never wraps; the label, bar and path go as the width
// shrinks. TERM=dumb gets no escape sequence at all.
TEST_F(LinuxStub, ProgressLineFitsTheTerminal) {
  std::string sfx = Pack(Demo(), "demo-setup");
  const std::string numbers = dir_ + "/ziel/daten/zahlen.txt";
  struct Case {
    Terminal terminal;
    std::string fullLine;  // a redraw that must appear ("" = not checked)
  } cases[] = {
      {{200},
       "Entpacken der Dateien... [####################] 100,0 %  " + dir_ +
           "/ziel/daten/SETUP.EXE"},
      {{80}, ""},
      // Shortened in the middle from the whole path: the file name stays.
      {{40}, "[##########] 100,0 %  /tmp.../SETUP.EXE"},
      {{40, "dumb"}, "[##########] 100,0 %  /tmp.../SETUP.EXE"},
      {{22}, "[##########] 100,0 %"},
      {{12}, "100,0 %"},
      {{4}, "100"},
      {{1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.terminal.columns) + " columns, TERM=" + c.terminal.term);
    RunResult r = RunDemoOnTerminal(sfx, dir_, c.terminal);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(ReadBytes(numbers) == DemoNumbers());
    std::vector<std::string> redraws = Redraws(r.out);
    EXPECT_GE(redraws.size(), 4u);
    for (const std::string& piece : redraws) {
      EXPECT_LE(Columns(piece), c.terminal.columns - 1) << piece;
    }
    bool dumb = strcmp(c.terminal.term, "dumb") == 0;
    EXPECT_EQ(r.out.find('\x1b') == std::string::npos, dumb);
    if (!c.fullLine.empty()) {
      // On a dumb terminal the line may carry blanks over the last one's rest.
      bool found = false;
      for (std::string piece : redraws) {
        while (dumb && !piece.empty() && piece.back() == ' ') piece.pop_back();
        found = found || piece == c.fullLine;
      }
      EXPECT_TRUE(found) << c.fullLine << "\n" << r.out;
    }
    if (c.terminal.columns == 40) {
      // The hint breaks between words, never inside one.
      EXPECT_NE(r.out.find("(Eingabe: \xC3\xBC"
                           "bernehmen, Pfad: ersetzen,\r\n?: Verzeichnisse "
                           "zeigen, Esc:\r\nabbrechen)\r\n> "),
                std::string::npos)
          << r.out;
    }
    // One line for the whole progress, not one per redraw.
    size_t progressStart = r.out.find("> ziel\r\n");
    size_t question = r.out.find("Ausf\xC3\xBChren:");
    ASSERT_NE(question, std::string::npos);
    int lines = 0;
    for (size_t p = r.out.find("\r\n", progressStart + 8); p < question;
         p = r.out.find("\r\n", p + 2))
      lines++;
    EXPECT_EQ(lines, 1) << r.out;
    RunTool({"/bin/chmod", "-R", "u+w", dir_ + "/ziel"});
    RunTool({"/bin/rm", "-rf", dir_ + "/ziel"});
  }
}

// A terminal made narrower during the extraction (SIGWINCH): the next
// redraws fit the new width.
TEST_F(LinuxStubSignals, ProgressLineFollowsAResize) {
  std::string sfx = PackBig();
  Terminal terminal{200};
  Launch launch;
  launch.terminal = &terminal;
  std::unique_ptr<Child> child = StartHeld(sfx, launch);
  ASSERT_TRUE(child);
  child->Collect(100);
  size_t before = child->out.size();
  struct winsize size = {};
  size.ws_row = 24;
  size.ws_col = 30;
  // The terminal's size is set on its master side; the child gets SIGWINCH.
  ASSERT_EQ(ioctl(child->TerminalMaster(), TIOCSWINSZ, &size), 0);
  child->Continue();
  EXPECT_EQ(child->Finish(), 0);
  std::vector<std::string> redraws = Redraws(child->out.substr(before));
  ASSERT_GE(redraws.size(), 2u);
  for (const std::string& piece : redraws) EXPECT_LE(Columns(piece), 29) << piece;
}

// Input typed during the extraction is not taken as the answer to the next
// question: the overwrite question waits, in sight, for an answer typed
// after it appeared.
TEST_F(LinuxStub, TypeAheadDoesNotAnswerTheNextQuestion) {
  std::string sfx = Pack(Demo(), "demo-setup");
  std::string target = dir_ + "/ziel";
  mkdir(target.c_str(), 0755);
  WriteBytes(target + "/liesmich.txt", "alt\n");
  Terminal terminal{80};
  Launch launch;
  launch.terminal = &terminal;
  Child child(sfx, dir_, launch);
  ASSERT_TRUE(child.WaitFor(TargetPrompt(launch)));
  child.Write("ziel\nj\n");  // "j" queued before the question exists
  ASSERT_TRUE(child.WaitFor("[A]bbrechen (Eingabe: Ja) > ")) << child.out;
  child.Collect(300);
  const std::string prompt = "(Eingabe: Ja) > ";
  ASSERT_GE(child.out.size(), prompt.size());
  EXPECT_EQ(child.out.substr(child.out.size() - prompt.size()), prompt)
      << "the question was answered";
  EXPECT_EQ(ReadBytes(target + "/liesmich.txt"), "alt\n");
  // The progress line was ended before the question.
  size_t question = child.out.rfind("Warnung: Soll die Datei");
  ASSERT_NE(question, std::string::npos);
  EXPECT_EQ(child.out.substr(question - 2, 2), "\r\n");
  child.Write("n\n");
  ASSERT_TRUE(child.WaitFor("gestartet werden?\r\n[J]a / [N]ein (Eingabe: Ja) > ")) << child.out;
  child.Write("n\n");
  EXPECT_EQ(child.Finish(), 0) << child.out;
  EXPECT_EQ(ReadBytes(target + "/liesmich.txt"), "alt\n");
  EXPECT_TRUE(ReadBytes(target + "/daten/zahlen.txt") == DemoNumbers());
}

// ---------------------------------------------------------------- target dialog

// On a terminal the target prompt's Escape answers alone, without Enter, as
// its hint says; an arrow key, whose sequence begins with an Escape, is no
// answer: the prompt comes again with the proposal.
TEST_F(LinuxStub, EscapeAloneCancelsAtTheTargetPrompt) {
  std::string sfx = Pack(Demo(), "demo-setup");
  Terminal terminal{80};
  Launch launch;
  launch.terminal = &terminal;
  Child child(sfx, dir_, launch);
  ASSERT_TRUE(child.WaitFor(TargetPrompt(launch)));
  const size_t first = child.out.size();
  child.Write("\x1b[A");  // an arrow: the prompt again
  ASSERT_TRUE(child.WaitFor("Zielverzeichnis zum Entpacken des Archivs:", 10)) << child.out;
  EXPECT_NE(child.out.find("Zielverzeichnis zum Entpacken des Archivs:", first), std::string::npos);
  ASSERT_TRUE(child.WaitFor(TargetPrompt(launch))) << child.out;
  child.Write("\x1b");  // Escape, no Enter
  EXPECT_EQ(child.Finish(), 1) << child.out;
  EXPECT_EQ(child.out.find("Der Pfad ist nicht korrekt"), std::string::npos) << child.out;
  EXPECT_FALSE(Exists(dir_ + "/demo-setup-Dateien"));
}


// "~" and "$HOME" at the start of a typed path are the home directory, as in
// a shell; elsewhere, or "~" of an unknown user, the text stays as typed.
TEST_F(LinuxStub, TypedPathExpandsTheHomeDirectory) {
  std::string sfx = Pack(Demo(), "demo-setup");
  std::string home = dir_ + "/heim";
  mkdir(home.c_str(), 0755);
  Launch launch;
  launch.env = {{"HOME", home}};
  struct Case {
    std::string typed;
    std::string extractedTo;
  } cases[] = {
      {"~/x", home + "/x"},
      {"~", home},
      {"$HOME/y", home + "/y"},
      {"${HOME}/z", home + "/z"},
      {"a/~/b", dir_ + "/a/~/b"},
      {"~kein-solcher-benutzer/c", dir_ + "/~kein-solcher-benutzer/c"},
      {"$HOMEX/d", dir_ + "/$HOMEX/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RunResult r = RunWithInput(sfx, dir_, c.typed + "\nn\n", launch);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(ReadBytes(c.extractedTo + "/daten/zahlen.txt") == DemoNumbers()) << r.out;
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    for (const char* top : {"/heim/x", "/heim/y", "/heim/z", "/heim/daten", "/a",
                            "/~kein-solcher-benutzer", "/$HOMEX"})
      RunTool({"/bin/rm", "-rf", dir_ + top});
    for (const char* file : {"/heim/liesmich.txt", "/heim/nur-lesen.txt"})
      unlink((dir_ + file).c_str());
  }
  // The browse prompt takes "~" too.
  mkdir((home + "/unten").c_str(), 0755);
  RunResult r = RunWithInput(sfx, dir_, "?\n~/unten\n\nn\n", launch);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(ReadBytes(home + "/unten/demo-setup/daten/zahlen.txt") == DemoNumbers()) << r.out;
}

// A refused path: the message, then the prompt offers the proposal again,
// which Enter takes. The hint line fits 80 columns.
TEST_F(LinuxStub, RefusedPathKeepsTheProposal) {
  std::string sfx = Pack(Demo(), "demo-setup");
  RunResult r = RunWithInput(sfx, dir_, std::string(5000, 'x') + "\n\nn\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "Fehler: " + messages::kBadPath + "\n");
  const std::string prompt =
      "Zielverzeichnis zum Entpacken des Archivs:\n  " + dir_ + "/demo-setup-Dateien\n";
  size_t first = r.out.find(prompt);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(prompt, first + prompt.size()), std::string::npos) << r.out;
  EXPECT_TRUE(ReadBytes(dir_ + "/demo-setup-Dateien/daten/zahlen.txt") == DemoNumbers());
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("(Eingabe:", 0) == 0) {
      EXPECT_LE(Columns(line), 79) << line;
    }
  }
}

// The "?" listing: sorted as ls sorts in the same locale, at most 512
// entries, the first in that order, and a note when some were left out.
TEST_F(LinuxStub, ListingSortsLikeLsAndSaysWhenCut) {
  std::string sfx = Pack(Demo(), "demo-setup");
  std::string parent = dir_ + "/viele";
  mkdir(parent.c_str(), 0755);
  std::string cwd = parent + "/start";  // the proposal's parent is `start`
  mkdir(cwd.c_str(), 0755);
  for (const char* name : {"b", "A", "a", "B", "_x", "10", "9", "\xC3\x84rger", "Zeta"})
    mkdir((cwd + "/" + name).c_str(), 0755);
  mkdir((cwd + "/.versteckt").c_str(), 0755);
  WriteBytes(cwd + "/datei", "keine Verzeichnis\n");

  struct Case {
    const char* what;
    int extra;  // further directories "d0000".. made before the run
    bool cut;
  } cases[] = {{"few", 0, false}, {"more than 512", 600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < c.extra; i++) {
      char name[16];
      snprintf(name, sizeof name, "/d%04d", i);
      mkdir((cwd + name).c_str(), 0755);
    }
    // What ls shows of the same folder, without the file.
    std::string listed = dir_ + "/ls.txt";
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(listed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      execl("/bin/ls", "ls", "-1", cwd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    waitpid(pid, nullptr, 0);
    std::vector<std::string> expected;
    std::istringstream ls(ReadBytes(listed));
    for (std::string name; std::getline(ls, name);)
      if (name != "datei") expected.push_back(name);
    RunResult r = RunWithInput(sfx, cwd, "?\n\x1b\n\x1b\n");
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> shown;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      // "    1  name": the number right-aligned in five columns.
      if (line.size() > 7 && line[5] == ' ' && line[6] == ' ' &&
          isdigit(static_cast<unsigned char>(line[4])))
        shown.push_back(line.substr(7));
    }
    size_t total = expected.size();
    if (expected.size() > 512) expected.resize(512);
    EXPECT_EQ(shown, expected);
    std::string note =
        "  (nur die ersten 512 von " + std::to_string(total) + " Verzeichnissen gezeigt)\n";
    EXPECT_EQ(r.out.find(note) != std::string::npos, c.cut) << r.out.substr(r.out.size() - 300);
  }
}

// --help and --version answer without a dialog; anything else is refused.
TEST_F(LinuxStub, HelpAndVersion) {
  std::string sfx = Pack(Demo(), "demo-setup");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // the start of stdout
    std::string err;  // the start of stderr
  } cases[] = {
      {{"--help"},
       0,
       "Aufruf: " + sfx +
           " [Optionen]\n"
           "Halvesund - Selbstentpackendes LHA-Archiv\n\n",
       ""},
      {{"-h"}, 0, "Aufruf: ", ""},
      {{"--version"}, 0, "Halvesund - Selbstentpackendes LHA-Archiv, Version ", ""},
      {{"--hilfe"}, 2, "", "Unbekanntes Argument: --hilfe\nAufruf: " + sfx + " [Optionen]\n"},
      {{"--help", "x"}, 2, "", "Unbekanntes Argument: x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Launch launch;
    launch.args = c.args;
    RunResult r = RunWithInput(sfx, dir_, "\n", launch);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << r.err;
    EXPECT_EQ(r.out.find("Zielverzeichnis zum Entpacken"), std::string::npos);
    EXPECT_FALSE(Exists(dir_ + "/demo-setup-Dateien"));
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(Columns(line), 80) << line;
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
      {SFX_STUB_ARJ, "arj/own-m1-dirs.arj"},         {SFX_STUB_ARJ, "arj/cc-bla.arj"},
#endif
#ifdef SFX_STUB_ZIP
      {SFX_STUB_ZIP, "zip/go-subdir.zip"},           {SFX_STUB_ZIP, "zip/cc-implode-4k-2trees.zip"},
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

// ---------------------------------------------------------------- today's writers

const char* StubOf(const std::string& format) {
  const struct {
    const char* format;
    const char* stub;
  } stubs[] = {
      {"lha", SFX_STUB_LHA},
#ifdef SFX_STUB_ARJ
      {"arj", SFX_STUB_ARJ},
#endif
#ifdef SFX_STUB_ZIP
      {"zip", SFX_STUB_ZIP},
#endif
#ifdef SFX_STUB_RAR
      {"rar", SFX_STUB_RAR},
#endif
  };
  for (const auto& s : stubs)
    if (format == s.format) return s.stub;
  return nullptr;
}

// Archives from today's archivers on this host (and the test RAR writer's
// Unicode names), packed by sfx-pack or joined by plain concatenation, and
// extracted by the Linux stubs: the names in UTF-8, the exact Unix times,
// the execute bits.
TEST_F(LinuxStub, ArchivesOfTodaysWritersKeepNamesTimesAndModes) {
  const std::string src = dir_ + "/src";
  ASSERT_TRUE(todays::MakeSourceTree(src));
  int ran = 0;
  for (const todays::Writer& w : todays::Writers()) {
    SCOPED_TRACE(w.what);
    const char* stub = StubOf(w.format);
    if (stub == nullptr) continue;  // variant not built
    if (!todays::Available(w)) {
      std::printf("[  SKIPPED ] %s: %s is not installed\n", w.what, w.tool);
      continue;
    }
    const std::string archive = todays::MakeArchive(w, src, dir_);
    ASSERT_NE(archive, "");
    std::string sfx;
    if (w.joined) {
      sfx = dir_ + "/paket";
      WriteBytes(sfx, ReadBytes(stub) + ReadBytes(archive), 0755);
    } else {
      sfx = Pack(archive, "paket", stub);
    }
    RunResult r = RunWithInput(sfx, dir_, "ziel\nn\n");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = dir_ + "/ziel/";
    for (const todays::File& f : todays::Expected(w, todays::System::Linux))
      EXPECT_EQ(ReadBytes(out + f.path), f.data) << f.path;
    struct stat st;
    if (w.checks & todays::kTimes) {
      EXPECT_EQ(stat((out + "old.txt").c_str(), &st), 0);
      EXPECT_EQ(static_cast<int64_t>(st.st_mtime), todays::kOldTime);
    }
    if (w.checks & (todays::kTimes | todays::kNewTimes)) {
      EXPECT_EQ(stat((out + "new.txt").c_str(), &st), 0);
      EXPECT_EQ(static_cast<int64_t>(st.st_mtime), todays::kNewTime);
    }
    if (w.checks & todays::kExec) {
      EXPECT_EQ(stat((out + "run.sh").c_str(), &st), 0);
      EXPECT_NE(st.st_mode & 0100, 0u);
    }
    const std::string plain = (w.checks & todays::kNamesKept) ? "ascii.txt" : "old.txt";
    ASSERT_EQ(stat((out + plain).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a plain file became executable";
    RunTool({"/bin/chmod", "-R", "u+w", out});
    RunTool({"/bin/rm", "-rf", out});
    unlink(sfx.c_str());
    ran++;
  }
  if (ran == 0) GTEST_SKIP() << "none of the archivers is installed";
}

}  // namespace

// ---------------------------------------------------------------- hostile names

namespace hostile_e2e {

// Every regular file and directory below root, relative, sorted; with the
// content of each file.
static std::vector<std::pair<std::string, Bytes>> Snapshot(const std::string& root) {
  std::vector<std::pair<std::string, Bytes>> out;
  for (const fixtures::TreeEntry& e : fixtures::ListTree(root)) {
    out.push_back({e.path, e.isDirectory ? Bytes() : ReadBytes(root + e.path)});
  }
  return out;
}

// ---------------------------------------------------------------- unattended use
//
// The options of scripted use, each run as a script runs it: input closed, a
// pipe meant for something else, or a terminal nobody types at. "alt" marks
// files that existed before the run.

TEST_F(LinuxStub, UnattendedOptions) {
  std::string sfx = Pack(Demo(), "demo-setup");
  std::string kaputt = PackDamagedDemo();
  const Terminal terminal{80};
  enum Input { Closed, Garbage, Tty, Enter };
  struct Case {
    const char* what;
    const std::string* program;
    std::vector<std::string> args;
    Input input;
    bool existing;  // liesmich.txt exists with "alt"
    int exitCode;
    bool extracted;      // daten/SETUP.EXE is there afterwards
    const char* readme;  // liesmich.txt afterwards: "alt", "neu" (the archive's) or "" (none)
    bool quietOut;       // nothing at all on standard output
  } cases[] = {
      {"--yes, input closed",
       &sfx,
       {"--yes", "--target", "ziel"},
       Closed,
       false,
       0,
       true,
       "neu",
       false},
      {"-y, input meant for another program",
       &sfx,
       {"-y", "-d", "ziel"},
       Garbage,
       false,
       0,
       true,
       "neu",
       false},
      {"--yes replaces", &sfx, {"--yes", "--target=ziel"}, Closed, true, 0, true, "neu", false},
      {"--keep keeps", &sfx, {"--keep", "-d", "ziel"}, Closed, true, 0, true, "alt", false},
      {"--yes on a terminal asks nothing",
       &sfx,
       {"-y", "-d", "ziel"},
       Tty,
       true,
       0,
       true,
       "neu",
       false},
      {"--quiet", &sfx, {"-y", "-q", "-d", "ziel"}, Closed, false, 0, true, "neu", true},
      {"a damaged entry is skipped",
       &kaputt,
       {"-y", "-d", "ziel"},
       Closed,
       false,
       3,
       true,
       "neu",
       false},
      {"--target without --yes is the proposal",
       &sfx,
       {"-d", "ziel", "--no-setup"},
       Enter,
       false,
       0,
       true,
       "neu",
       false},
      {"no options, input closed: the prompt ends", &sfx, {}, Closed, false, 1, false, "", false},
      {"unknown option", &sfx, {"--ja"}, Closed, false, 2, false, "", true},
      {"--list and --test at once", &sfx, {"--list", "--test"}, Closed, false, 2, false, "", true},
      {"--target without its folder", &sfx, {"-y", "--target"}, Closed, false, 2, false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir_ + "/ziel";
    if (c.existing) {
      mkdir(target.c_str(), 0755);
      WriteBytes(target + "/liesmich.txt", "alt");
    }
    Launch launch;
    launch.args = c.args;
    launch.inputClosed = c.input == Closed;
    if (c.input == Tty) launch.terminal = &terminal;
    // A pipe meant for another program: its lines would be taken as answers
    // (and "y" as the target) if anything were read.
    const std::string input = c.input == Garbage ? "y\ny\ny\ny\n" : c.input == Enter ? "\n" : "";
    RunResult r = RunWithInput(c.program == &sfx ? sfx : kaputt, dir_, input, launch);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(Exists(target + "/daten/SETUP.EXE"), c.extracted);
    const std::string readme = std::string(c.readme) == "neu"   ? DemoReadme()
                               : std::string(c.readme) == "alt" ? std::string("alt")
                                                                : "";
    EXPECT_TRUE(readme.empty() ? !Exists(target + "/liesmich.txt")
                               : ReadBytes(target + "/liesmich.txt") == readme);
    EXPECT_FALSE(Exists(dir_ + "/y"));
    // Unattended: no question is ever shown, and nothing is started.
    if (c.args.size() > 1 && c.args[0][1] != 'd') {
      EXPECT_EQ(r.out.find("[J]a"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Zielverzeichnis zum Entpacken"), std::string::npos) << r.out;
    }
    if (c.quietOut) {
      EXPECT_EQ(r.out, "");
    }
    if (c.exitCode == 3) {
      EXPECT_EQ(r.err, "Fehler: " + messages::Utf8(messages::kDamaged) + "\n        " + target +
                           "/daten/zahlen.txt\nFehler: " + messages::NotExtracted(1) + "\n");
    }
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find("Aufruf: "), std::string::npos) << r.err;
    }
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    RunTool({"/bin/rm", "-rf", target});
  }
}

// --help lists every option and the exit codes.
TEST_F(LinuxStub, HelpListsOptionsAndExitCodes) {
  std::string sfx = Pack(Demo(), "demo-setup");
  Launch launch;
  launch.args = {"--help"};
  RunResult r = RunWithInput(sfx, dir_, "", launch);
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"--target", "--yes", "--keep", "--quiet", "--no-setup", "--list",
                             "--test", "--help", "--version", "-d,", "-y,", "-k,", "-q,"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  for (const char* code : {"0 alles entpackt", "1 abgebrochen", "2 falscher Aufruf",
                           "3 nicht alles entpackt", "4 nichts entpackt"}) {
    EXPECT_NE(r.out.find(code), std::string::npos) << code;
  }
}

// The 7z listing of an archive: "size time path" per file (directories left
// out; without the time when `times` is false), as our --list writes them.
static std::vector<std::string> PeerListing(const std::string& archive, bool times) {
  std::vector<std::string> lines;
  FILE* p = popen(("TZ=UTC 7z l -slt '" + archive + "' 2>/dev/null").c_str(), "r");
  if (p == nullptr) return lines;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  pclose(p);
  const size_t entries = text.find("----------");
  std::istringstream in(entries == std::string::npos ? "" : text.substr(entries));
  std::string line, path, size, modified;
  bool directory = false;
  auto flush = [&] {
    if (!path.empty() && !directory)
      lines.push_back(size + (times ? " " + modified : "") + " " + path);
    path.clear();
    directory = false;
  };
  while (std::getline(in, line)) {
    if (line.empty()) flush();
    if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
    if (line.rfind("Size = ", 0) == 0) size = line.substr(7);
    if (line.rfind("Modified = ", 0) == 0) modified = line.substr(11, 19);
    if (line == "Folder = +" || line.rfind("Attributes = D", 0) == 0) directory = true;
  }
  flush();
  return lines;
}

// Our listing in the same form: size in 10 columns (blank for a directory),
// two blanks, the time in 19, two blanks, the path.
static std::vector<std::string> OwnListing(const std::string& out, bool times) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 34 || line.back() == '/') continue;  // a directory
    std::string size = line.substr(0, 10);
    size = size.substr(size.find_first_not_of(' '));
    lines.push_back(size + (times ? " " + line.substr(12, 19) : "") + " " + line.substr(33));
  }
  return lines;
}

// --list against 7z's listing of the same archives (sizes, times, names);
// --test decodes everything and writes nothing, and finds the damage.
TEST_F(LinuxStub, ListAndTestAgainstThePeer) {
  if (access("/usr/bin/7z", X_OK) != 0) GTEST_SKIP() << "7z is not installed";
  const std::string own = SFX_OWN_FIXTURES;
  struct Archive {
    std::string path;
    std::string stub;
    bool times;
  } archives[] = {
      {own + "/jlha/demo.lzh", SFX_STUB_LHA, true},
      // 7z reads the time of an ARJ from a UNIX host (seconds since 1970) as
      // an MS-DOS time, decades off; the names and sizes still compare.
      {own + "/arj/tree.arj", SFX_STUB_ARJ, false},
      {own + "/zip/own-tree.zip", SFX_STUB_ZIP, true},
  };
  for (const Archive& a : archives) {
    SCOPED_TRACE(a.path);
    const std::string sfx = Pack(a.path, "liste", a.stub);
    for (const char* option : {"--list", "--test"}) {
      Launch launch;
      launch.args = {option};
      launch.inputClosed = true;
      RunResult r = RunWithInput(sfx, dir_, "", launch);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (std::string(option) == "--list") {
        std::vector<std::string> ours = OwnListing(r.out, a.times);
        std::vector<std::string> peer = PeerListing(a.path, a.times);
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        EXPECT_EQ(ours, peer) << r.out;
        EXPECT_FALSE(peer.empty());
      }
      // Nothing but the program itself in the folder.
      EXPECT_EQ(fixtures::ListTree(dir_ + "/").size(), 1u);
    }
    RunTool({"/bin/rm", "-f", sfx});
  }
  std::string kaputt = PackDamagedDemo();
  Launch launch;
  launch.args = {"--test"};
  launch.inputClosed = true;
  RunResult r = RunWithInput(kaputt, dir_, "", launch);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "Fehler: " + messages::Utf8(messages::kDamaged) +
                       "\nFehler: " + messages::NotExtracted(1) + "\n");
  EXPECT_FALSE(Exists(dir_ + "/kaputt-Dateien"));
}

// The stub reads itself by the link the system gives it: kept under a path
// of far more than 260 bytes it still extracts; a file it cannot read ends
// with a message and exit code 4, before anything is asked or written.
TEST_F(LinuxStub, OwnFileAnywhereAndUnreadable) {
  std::string deep = dir_;
  for (int i = 0; i < 8; i++) {
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    mkdir(deep.c_str(), 0755);
  }
  ASSERT_GT(deep.size(), 480u);
  std::string sfx = Pack(Demo(), "demo-setup");
  ASSERT_EQ(rename(sfx.c_str(), (deep + "/demo-setup").c_str()), 0);
  Launch launch;
  launch.args = {"-y", "-d", dir_ + "/ziel"};
  launch.inputClosed = true;
  RunResult r = RunWithInput(deep + "/demo-setup", dir_, "", launch);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadBytes(dir_ + "/ziel/liesmich.txt") == DemoReadme());

  // Execute permission only. root reads any file, so the run drops to
  // another user where it can.
  sfx = Pack(Demo(), "geheim");
  chmod(sfx.c_str(), 0111);
  chmod(dir_.c_str(), 0777);
  std::string program = sfx;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to drop it";
    const std::string wrapper = dir_ + "/als-nobody.sh";
    WriteBytes(wrapper,
               "#!/bin/sh\nexec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                   sfx + "' \"$@\"\n",
               0755);
    program = wrapper;
  }
  launch.args = {"-y", "-d", dir_ + "/ziel2"};
  r = RunWithInput(program, dir_, "", launch);
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_EQ(r.err, "Fehler: " + messages::Utf8(messages::kCannotReadSelf) + "\n");
  EXPECT_FALSE(Exists(dir_ + "/ziel2/liesmich.txt"));
}

}  // namespace hostile_e2e

// Names that try to leave the target, or that Windows would take for a
// device, through each real stub: nothing outside the target changes, and
// every file that was extracted lies below it with the entry's data.
TEST_F(LinuxStub, HostileNamesStayBelowTheTarget) {
  using hostile::Entry;
  const std::vector<Entry> entries = hostile_names::Entries({
      {"ctl\x01\x1f", false},
      {". .", false},
      {"", false},
      {"d/../../../x8", false},
      {"..", false},
  });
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
    const std::vector<std::pair<std::string, Bytes>> before = hostile_e2e::Snapshot(dir_ + "/");

    // Every question is answered No: the run goes on after a failed entry.
    std::string answers = "ziel\n";
    for (int i = 0; i < 40; i++) answers += "n\n";
    RunResult r = RunWithInput(sfx, dir_, answers);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.out << r.err;

    const std::vector<std::pair<std::string, Bytes>> after = hostile_e2e::Snapshot(dir_ + "/");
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
    // Windows's device names are plain names on Linux: kept as they are.
    for (const char* device : {"CON", "nul.txt", "COM1", "lpt9.log"}) {
      EXPECT_TRUE(Exists(dir_ + "/ziel/" + device)) << device;
      EXPECT_FALSE(Exists(dir_ + "/ziel/_" + std::string(device))) << device;
    }
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    RunTool({"/bin/rm", "-rf", dir_ + "/ziel", sfx, archive});
  }
}

// Links and a FIFO someone put in the target: a folder link (relative or
// absolute) is not entered, the entry fails with the link's name and the
// stop question; a FIFO in a file's place is replaced after the overwrite
// question, never opened (the run would wait in open() for a reader).
TEST_F(LinuxStub, LinksAndFifosInTheTargetAreNotFollowed) {
  const std::string target = dir_ + "/ziel";
  mkdir(target.c_str(), 0755);
  mkdir((dir_ + "/outside").c_str(), 0755);
  ASSERT_EQ(symlink("../outside", (target + "/d").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/outside").c_str(), (target + "/abs").c_str()), 0);
  ASSERT_EQ(mkfifo((target + "/fifo").c_str(), 0644), 0);
  const hostile::Bytes archive = hostile::WriteLha(
      {{"d/x", false}, {"abs/new/y", false}, {"fifo", false}, {"nachher.txt", false}});
  WriteBytes(dir_ + "/verweise.archive", Bytes(archive.begin(), archive.end()));
  const std::string sfx = Pack(dir_ + "/verweise.archive", "verweise", stub_);
  const std::string merged = dir_ + "/verweise.sh";
  WriteBytes(merged, "#!/bin/sh\nexec '" + sfx + "' 2>&1\n", 0755);
  RunResult r = RunWithInput(merged, dir_, "ziel\nn\nn\nj\n");
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;  // the two entries below the links
  EXPECT_NE(r.out.find("Fehler: " + messages::NotExtracted(2)), std::string::npos) << r.out;
  const std::string refused = "Fehler: " + messages::Utf8(messages::kLinkRefused) + "\n";
  // Below the text, indented under it: the entry, then the link it met.
  const std::string indent = "        ";
  EXPECT_NE(r.out.find(refused + indent + target + "/d/x\n" + indent + target + "/d\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(refused + indent + target + "/abs/new/y\n" + indent + target + "/abs\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Soll die Datei"), std::string::npos) << r.out;
  EXPECT_TRUE(IsDirectory(dir_ + "/outside"));
  EXPECT_EQ(RunTool({"/bin/rmdir", dir_ + "/outside"}), 0) << "written through a link";
  struct stat st;
  ASSERT_EQ(lstat((target + "/fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(ReadBytes(target + "/fifo") == hostile::kData);
  EXPECT_TRUE(ReadBytes(target + "/nachher.txt") == hostile::kData);
}

// A bidirectional control in what the terminal shows (here in a typed
// target folder, which is the user's and kept as typed) is shown escaped,
// never sent to the terminal to reorder the line.
TEST_F(LinuxStub, BidiControlsAreShownEscaped) {
  const std::string rlo = "\xE2\x80\xAE";
  std::string sfx = Pack(Demo(), "demo-setup");
  RunResult r = RunWithInput(sfx, dir_, "ziel" + rlo + "txt\nn\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(ReadBytes(dir_ + "/ziel" + rlo + "txt/liesmich.txt") == DemoReadme());
  EXPECT_NE(r.out.find("ziel<U+202E>txt/liesmich.txt"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find(rlo), std::string::npos) << "a raw control reached the screen";
}

// A file that cannot be created is reported before the question whether to
// stop, and No to that question goes on with the next entry.
TEST_F(LinuxStub, AFileThatCannotBeCreatedIsReportedBeforeTheStopQuestion) {
  for (const uncreatable::Case& c : uncreatable::Cases(300)) {
    SCOPED_TRACE(c.what);
    const std::string target = dir_ + "/ziel";
    mkdir(target.c_str(), 0755);
    if (!uncreatable::Prepare(c, target)) {
      std::printf("skipped: %s (needs chattr and the right to use it)\n", c.what);
      continue;
    }
    // ZIP where it is built: its names may be longer than an LHA level-0 header holds.
    const std::vector<hostile::Entry> entries = uncreatable::Entries(c);
#ifdef SFX_STUB_ZIP
    const hostile::Bytes archive = hostile::WriteZip(entries, 0);
    const std::string stub = SFX_STUB_ZIP;
#else
    if (c.name.size() > 200) continue;
    const hostile::Bytes archive = hostile::WriteLha(entries);
    const std::string stub = stub_;
#endif
    WriteBytes(dir_ + "/gruende.archive", Bytes(archive.begin(), archive.end()));
    const std::string sfx = Pack(dir_ + "/gruende.archive", "gruende", stub);
    // Errors go to standard error, questions to standard output: one stream
    // for both keeps their order.
    const std::string merged = dir_ + "/gruende.sh";
    WriteBytes(merged, "#!/bin/sh\nexec '" + sfx + "' 2>&1\n", 0755);
    RunResult r =
        RunWithInput(merged, dir_, std::string("ziel\n") + (c.asked ? "j\n" : "") + "n\nn\n");
    uncreatable::Release(target);
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    const std::string& shown = r.out;
    const std::string head = "Fehler: " + messages::kCannotCreate + "\n";
    const size_t reason = shown.find(head);
    const size_t question = shown.find(messages::kStopAll);
    ASSERT_NE(reason, std::string::npos) << shown;
    ASSERT_NE(question, std::string::npos) << shown;
    EXPECT_LT(reason, question) << shown;
    // Below the text, indented under it: the entry's path (shortened in the
    // middle when long, the file name kept), then the system's reason.
    const std::string indent = "        ";
    const size_t pathEnd = shown.find('\n', reason + head.size());
    const std::string pathLine = shown.substr(reason + head.size(), pathEnd - reason - head.size());
    EXPECT_EQ(pathLine.rfind(indent + "/", 0), 0u) << shown;
    EXPECT_LE(pathLine.size(), indent.size() + 60) << pathLine;
    EXPECT_EQ(pathLine.substr(pathLine.size() - 4), ".txt") << pathLine;
    EXPECT_EQ(shown.compare(pathEnd + 1, indent.size() + strlen(c.linuxReason) + 1,
                            indent + c.linuxReason + "\n"),
              0)
        << shown;
    EXPECT_EQ(shown.find("Soll die Datei") != std::string::npos, c.asked) << shown;
    EXPECT_TRUE(ReadBytes(target + "/vorher.txt") == hostile::kData);
    EXPECT_TRUE(ReadBytes(target + "/nachher.txt") == hostile::kData) << "No goes on";
    RunTool({"/bin/chmod", "-R", "u+w", dir_});
    RunTool({"/bin/rm", "-rf", target, sfx, merged, dir_ + "/gruende.archive"});
  }
}
