// The Windows stubs as a user meets them: packed with sfx-pack, started
// under Wine on a private Xvfb display, the dialogs answered with xdotool
// key presses, every message box text read from Wine's +msgbox trace, the
// exit code taken from wine. Checks the extracted tree, times, the
// read-only attribute and the messages. Skips when the tools are missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/hostile_name_cases.h"
#include "tests/e2e/uncreatable_cases.h"
#include "tests/hostile/writers.h"
#include "tests/support/little_endian.h"
#include "tests/support/messages.h"
#include "tests/support/todays_writers.h"
#include "tools/stubfile.h"
#include "tools/toolio.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? v : fallback;
}

std::string StubDir() { return Env("SFX_WIN32_STUBS", SFX_WIN32_STUB_DIR); }
std::string StubPath(const std::string& fmt) { return StubDir() + "/sfx-" + fmt + ".exe"; }

bool OnPath(const std::string& program) {
  std::stringstream path(Env("PATH", ""));
  std::string dir;
  while (std::getline(path, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Output of a command we compose ourselves from fixed words and numbers.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Wine's +msgbox trace writes each box's text as L"..." with \n and \xxxx
// (four hex digits) escapes; this turns it into UTF-8.
std::string DecodeTraceText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'r')
      out += '\r';
    else if (std::isxdigit(static_cast<unsigned char>(c)) && i + 3 < s.size()) {
      const unsigned code = std::stoul(s.substr(i, 4), nullptr, 16);
      i += 3;
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The texts of the boxes in the order shown: the message boxes (+msgbox),
// and the overwrite question, a dialog of its own whose text the +win trace
// gives as it is set.
std::vector<std::string> BoxesInTrace(const std::string& path) {
  std::vector<std::string> boxes;
  std::ifstream in(path);
  std::string line;
  const std::string tag = "MSGBOX_OnInit L\"";
  const std::string question = "set_window_text L\"Soll die Datei";
  while (std::getline(in, line)) {
    size_t at = line.find(tag);
    size_t skip = tag.size();
    if (at == std::string::npos) {
      at = line.find(question);
      skip = question.size() - std::string("Soll die Datei").size();
    }
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + skip);
    if (!text.empty() && text.back() == '"') text.pop_back();
    boxes.push_back(DecodeTraceText(text));
  }
  return boxes;
}

// How the script answers one message box: a key for xdotool. The boxes are
// English-labelled under Wine's default locale; "n" is the No button's
// mnemonic, Return the default button (OK or Yes), Escape Cancel.
constexpr const char* kYes = "Return";
constexpr const char* kOk = "Return";
constexpr const char* kNo = "n";
constexpr const char* kCancel = "Escape";
constexpr const char* kYesNotDefault = "y";  // the cancel question's default is No

struct StubRun {
  int exitCode = -1;  // wine's exit status; -1 when it had to be killed
  std::vector<std::string> boxes;
  std::vector<std::string> windows;  // names of the windows seen (watchWindows)
};

// One X server and one Wine prefix for this test process.
class WineEnvironment {
 public:
  static WineEnvironment& Get() {
    static WineEnvironment env;
    return env;
  }
  const std::string& skipReason() const { return skip_; }

  // Called with the target dialog's window once it is shown, before its key.
  std::function<void(const std::string& window)> onTargetDialog;
  // Called with each box's window (and its number, from 0) before its answer.
  std::function<void(const std::string& window, size_t box)> onBox;
  // The program's arguments (wine joins them into its command line).
  std::vector<std::string> args;
  // Records every window of the run that becomes visible (StubRun::windows).
  bool watchWindows = false;
  // A caption of a box with OK only besides "Fehler" (answered with Return).
  std::string okBoxCaption;
  // Pressed in the target dialog once more when it is still open after every
  // box of the run so far has been answered (a target it refused).
  std::string targetKeyAgain;

  // Starts `exe` in `cwd`; presses `targetKey` in the target dialog (or
  // nothing when empty) and answers the boxes from `answers` in order (OK
  // or Yes when it runs out). Returns the exit code and the texts shown.
  // progressKey, when given, is pressed once in the progress dialog (the
  // window with the stub's caption that is not the target dialog).
  StubRun Start(const std::string& exe, const std::string& fmt, const std::string& cwd,
                const char* targetKey, std::vector<const char*> answers,
                const char* progressKey = nullptr) {
    std::string upper = fmt;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string caption = "^Halvesund - Selbstentpackendes " + upper + "-Archiv$";
    StubRun run;
    const std::string trace = cwd + "/wine-trace.txt";
    // Windows left over from earlier runs on this display (a program that a
    // test started) never receive this run's keys.
    std::vector<std::string> foreign = VisibleWindows();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      const int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      std::vector<char*> argv = {const_cast<char*>("wine"), const_cast<char*>(exe.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("wine", argv.data());
      _exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    bool targetDone = targetKey == nullptr;
    size_t answered = 0;
    int status = 0;
    // A key sent before a window is ready can be lost; a window that is
    // still there a while after its key gets the same key again (only that
    // very window: the progress dialog has the target dialog's title).
    std::string pressed;
    const char* pressedKey = nullptr;
    auto pressedAt = Clock::now();
    std::string targetWindow;
    std::string progressWindow;     // the stub's second window of that caption
    std::vector<std::string> seen;  // windows recorded for watchWindows
    const std::string again = targetKeyAgain;
    bool againDone = false;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (watchWindows) {
        for (const std::string& id : VisibleWindows()) {
          if (std::find(foreign.begin(), foreign.end(), id) != foreign.end() ||
              std::find(seen.begin(), seen.end(), id) != seen.end())
            continue;
          seen.push_back(id);
          run.windows.push_back(Capture("xdotool getwindowname " + id + " 2>/dev/null"));
        }
      }
      if (Clock::now() > deadline) {
        // Say what the screen showed, for the failure that follows.
        std::fprintf(stderr, "wine timed out: X server %s %s; windows: %s; target %s, key %s\n",
                     display_.c_str(), kill(xPid_, 0) == 0 ? "alive" : "gone",
                     Capture("xdotool search --onlyvisible --name . getwindowname %@ 2>&1").c_str(),
                     targetDone ? "pressed" : "not found", pressed.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      if (!pressed.empty()) {
        // Done with when it is gone, and the target dialog also when a box
        // follows its key (a refused target: the dialog stays open).
        if (!Visible(pressed) ||
            (pressed == targetWindow && BoxesInTrace(trace).size() > answered)) {
          pressed.clear();
        } else if (Clock::now() - pressedAt > std::chrono::seconds(2)) {
          // Wine hands a key to whichever of its windows has the focus, so
          // a repeat is sent only while nothing has followed the window yet:
          // no newer box, and for the target dialog no progress dialog.
          const size_t shown = BoxesInTrace(trace).size();
          bool quiet = shown == answered;
          if (quiet && pressed == targetWindow) {
            std::vector<std::string> except = foreign;
            except.push_back(targetWindow);
            quiet = FindWindow(caption, except).empty();
          }
          if (quiet) Press(pressed, pressedKey);
          pressedAt = Clock::now();
        }
      } else if (!targetDone) {
        const std::string w = FindWindow(caption, foreign);
        if (!w.empty() && BoxesInTrace(trace).empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let init finish
          if (onTargetDialog) onTargetDialog(w);
          Press(w, targetKey);
          targetDone = true;
          targetWindow = w;
          pressed = w;
          pressedKey = targetKey;
          pressedAt = Clock::now();
        }
      } else if (!againDone && !again.empty() && answered > 0 &&
                 BoxesInTrace(trace).size() == answered && Visible(targetWindow)) {
        // Its box closed, the dialog that refused a target still waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Press(targetWindow, again.c_str());
        againDone = true;
        pressed = targetWindow;
        pressedKey = again.c_str();
        pressedAt = Clock::now();
      } else if (progressKey != nullptr) {
        std::vector<std::string> except = foreign;
        except.push_back(targetWindow);
        const std::string w = FindWindow(caption, except);
        if (!w.empty()) {
          Press(w, progressKey);
          progressKey = nullptr;  // once: a repeat would ask the question again
        }
      } else if (BoxesInTrace(trace).size() > answered) {
        // An error box has OK only: whatever its slot says, Return closes it;
        // so has a note under the stub's own caption (not one of its dialogs).
        // The caption's "ü" is one byte or two, as Wine's locale sets the name.
        std::string error =
            FindWindow(okBoxCaption.empty() ? "^Fehler$" : "^(Fehler|" + okBoxCaption + ")$",
                       foreign);
        if (error.empty() && !progressWindow.empty()) {
          std::vector<std::string> except = foreign;
          except.push_back(targetWindow);
          except.push_back(progressWindow);
          error = FindWindow(caption, except);
        }
        const std::string w = error.empty() ? FindWindow("^(Warnung|Ausf.+hren)$", foreign) : error;
        if (!w.empty()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (onBox) onBox(w, answered);
          pressedKey = answered < answers.size() && error.empty() ? answers[answered] : kOk;
          Press(w, pressedKey);
          ++answered;
          pressed = w;
          pressedAt = Clock::now();
        }
      }
      if (targetDone && progressWindow.empty() && !targetWindow.empty() &&
          BoxesInTrace(trace).size() == answered) {
        std::vector<std::string> except = foreign;
        except.push_back(targetWindow);
        progressWindow = FindWindow(caption, except);
      }
      // Quickly while a key waits for the progress dialog: the run may be short.
      std::this_thread::sleep_for(std::chrono::milliseconds(progressKey != nullptr ? 20 : 150));
    }
    run.boxes = BoxesInTrace(trace);
    return run;
  }

  // The first visible window whose name matches, leaving out `except`.
  static std::string FindWindow(const std::string& nameRegex,
                                const std::vector<std::string>& except = {}) {
    std::istringstream in(Capture("xdotool search --onlyvisible --name '" + nameRegex +
                                  "' 2>/dev/null"));
    std::string id;
    while (std::getline(in, id)) {
      bool excluded = false;
      for (const std::string& e : except) excluded = excluded || e == id;
      if (!excluded && !id.empty()) return id;
    }
    return "";
  }
  static std::vector<std::string> VisibleWindows() {
    std::istringstream in(Capture("xdotool search --onlyvisible --name . 2>/dev/null"));
    std::vector<std::string> ids;
    std::string id;
    while (std::getline(in, id)) ids.push_back(id);
    return ids;
  }
  static void Press(const std::string& window, const char* key) {
    Capture("xdotool key --window " + window + " " + key + " 2>/dev/null");
  }

  static bool Visible(const std::string& window) {
    for (const std::string& id : VisibleWindows())
      if (id == window) return true;
    return false;
  }

 private:
  WineEnvironment() {
    for (const char* tool : {"wine", "Xvfb", "xdotool"}) {
      if (!OnPath(tool)) {
        skip_ = std::string(tool) + " is not installed";
        return;
      }
    }
    if (access(StubPath("lha").c_str(), R_OK) != 0) {
      skip_ = "no cross-built stubs in " + StubDir() + " (run tools/build-win32.sh)";
      return;
    }
    if (!StartX()) {
      skip_ = "Xvfb did not start or accepts no clients";
      return;
    }

    setenv("WINEPREFIX", Env("SFX_WINEPREFIX", SFX_WINE_PREFIX).c_str(), 1);
    setenv("WINEARCH", "win32", 1);
    setenv("WINEDEBUG", "-all,+msgbox,+win", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);  // no Mono or Gecko installer
    setenv("TZ", "UTC", 1);  // archive times are local times; fix the zone
    // The Windows side gets code page 1252 (ANSI) and 437 (OEM); the Unix
    // names Wine writes are UTF-8 (under plain "C" it cannot create a file
    // whose name holds a character outside ASCII).
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // A wineserver left by an earlier test process still serves that
    // process's X display, which is gone; joining it would hang. Wait for
    // it to end (it does a few seconds after its last client).
    EndWineServer();
    const std::string prefix = Env("WINEPREFIX", "");
    if (access((prefix + "/system.reg").c_str(), R_OK) != 0) {
      fs::create_directories(prefix);
      // The registry files appear when the prefix's wineserver ends, so
      // wait for it after wineboot.
      const int boot = std::system("wineboot -i >/dev/null 2>&1; wineserver -w");
      if (boot != 0 || access((prefix + "/system.reg").c_str(), R_OK) != 0) {
        skip_ = "wineboot could not make the prefix " + prefix;
      }
    }
  }
  ~WineEnvironment() {
    if (skip_.empty()) EndWineServer();
    StopX();
  }

  // True once a client can connect to the display (tried for 10 s).
  static bool DisplayAnswers() {
    for (int i = 0; i < 50; ++i) {
      if (std::system("xdotool getmouselocation >/dev/null 2>&1") == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  // Waits for this prefix's wineserver to finish; one that still has
  // clients after 30 s is told to end them.
  static void EndWineServer() {
    if (std::system("timeout 30 wineserver -w >/dev/null 2>&1") != 0)
      std::system("wineserver -k >/dev/null 2>&1");
  }

  // Starts Xvfb on a display number of its own. The number is chosen by
  // this process, high and spread by the process id, rather than the first
  // free one: test runs in other containers that share /tmp cannot see our
  // lock file's process and would take the same low number.
  bool StartX() {
    for (int attempt = 0; attempt < 6; ++attempt) {
      const int number = 100 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 800;
      if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
      if (StartXOn(number) && DisplayAnswers()) return true;
      StopX();
    }
    return false;
  }

  bool StartXOn(int number) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    xPid_ = fork();
    if (xPid_ == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      const std::string display = ":" + std::to_string(number);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: no server regeneration between the short xdotool clients.
      execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
             "1024x768x24", "-noreset", "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);  // Xvfb writes the number when ready
    close(fds[0]);
    if (n <= 0) return false;
    display_ = ":" + std::string(buf, std::strcspn(buf, "\n"));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
  }

  void StopX() {
    if (xPid_ > 0) {
      kill(xPid_, SIGTERM);
      waitpid(xPid_, nullptr, 0);
    }
    xPid_ = -1;
  }

  std::string skip_;
  std::string display_;
  pid_t xPid_ = -1;
};

class WineStub : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string& why = WineEnvironment::Get().skipReason();
    if (!why.empty()) GTEST_SKIP() << why;
    char pattern[] = "/tmp/sfx-wine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scene_ = pattern;
  }
  void TearDown() override {
    if (!scene_.empty() && !HasFailure()) fs::remove_all(scene_);
  }

  // Packs `archive` behind the stub with the real sfx-pack into
  // <scene>/<name>.exe; the target proposal is then <scene>/<name>.
  std::string Pack(const std::string& fmt, const std::string& archive, const std::string& name) {
    const std::string out = scene_ + "/" + name + ".exe";
    const std::string command = std::string("'") + SFX_PACK_TOOL + "' '" + StubPath(fmt) + "' '" +
                                archive + "' '" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
  }

  // Runs a stub of format `fmt` (its dialog caption names the format).
  StubRun Start(const std::string& exe, const std::string& fmt, const char* targetKey,
                std::vector<const char*> answers = {}, const char* progressKey = nullptr) {
    return WineEnvironment::Get().Start(exe, fmt, scene_, targetKey, std::move(answers),
                                        progressKey);
  }

  std::string scene_;
};

// The first line of a box's text: the catalogue's; the lines below it name
// the entry and the reason.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::vector<std::string> FirstLines(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& t : texts) lines.push_back(FirstLine(t));
  return lines;
}

// Keeps a capture of a window in the build folder's artefacts (as the target
// dialog's captures), by its window: a capture of the root window shows
// message boxes black.
void CaptureWindow(const std::string& window, const std::string& name) {
  if (!OnPath("import")) return;
  fs::create_directories(SFX_ARTEFACT_DIR);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // painted
  Capture("import -window " + window + " '" + std::string(SFX_ARTEFACT_DIR) + "/" + name +
          "' 2>&1");
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of tests/fixtures/jlha/demo.lzh, rebuilt the way its script
// makes them.
std::string DemoReadme() {
  std::string s;
  for (int i = 0; i < 400; ++i)
    s += "Zeile " + std::to_string(i) +
         ": Dies ist ein Beispieltext zum Entpacken, immer wieder derselbe Satz.\n";
  return s;
}
std::string DemoNumbers() {
  std::string s;
  for (int i = 1; i <= 40000; ++i) s += std::to_string(i) + "\n";
  return s;
}

time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

time_t ModTime(const std::string& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

const std::string kDemo = std::string(SFX_OWN_FIXTURES) + "/jlha/demo.lzh";
const std::string& kSetupQuestion = messages::kStartSetup;

TEST_F(WineStub, BareStubsFindNoArchiveInThemselves) {
  // A sealed stub holds nothing its own scan accepts: the LHA stub finds the
  // empty archive in its last byte, the others report that none is there.
  const struct {
    const char* fmt;
    int exitCode;
    std::vector<std::string> boxes;
  } cases[] = {
      {"lha", 0, {}},
      {"arj", 4, {messages::kArjNotFound}},
      {"zip", 4, {messages::kZipNotFound}},
      {"rar", 4, {messages::kRarNotFound}},
  };
  for (const auto& c : cases) {
    if (access(StubPath(c.fmt).c_str(), R_OK) != 0) continue;  // variant not built
    SCOPED_TRACE(c.fmt);
    const std::string exe = scene_ + "/bare-" + c.fmt + ".exe";
    fs::copy_file(StubPath(c.fmt), exe);
    const StubRun run = Start(exe, c.fmt, "Return");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.boxes, c.boxes);
  }
}

TEST_F(WineStub, PackedLhaArchiveExtractsWithTimesAndAttributes) {
  const std::string exe = Pack("lha", kDemo, "demo");
  const StubRun run = Start(exe, "lha", "Return", {kNo});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes, std::vector<std::string>{kSetupQuestion});
  const std::string out = scene_ + "/demo/";
  EXPECT_EQ(ReadText(out + "liesmich.txt"), DemoReadme());
  EXPECT_EQ(ReadText(out + "daten/zahlen.txt"), DemoNumbers());
  EXPECT_EQ(ReadText(out + "nur-lesen.txt"), "Diese Datei ist schreibgeschuetzt.\n");
  EXPECT_TRUE(fs::exists(out + "daten/SETUP.EXE"));
  EXPECT_EQ(ModTime(out + "liesmich.txt"), Utc(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(ModTime(out + "nur-lesen.txt"), Utc(2003, 4, 5, 6, 7, 8));
  EXPECT_EQ(ModTime(out + "daten/zahlen.txt"), Utc(2002, 3, 4, 5, 6, 8));
  // Wine keeps the read-only bit as a missing write permission.
  EXPECT_EQ(fs::status(out + "nur-lesen.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_NE(fs::status(out + "liesmich.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
}

TEST_F(WineStub, CancelInTheTargetDialogTouchesNothing) {
  const std::string exe = Pack("lha", kDemo, "demo");
  const StubRun run = Start(exe, "lha", "Escape");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.boxes.empty());
  EXPECT_FALSE(fs::exists(scene_ + "/demo"));
}

// A target that cannot be made is refused while its dialog is open: the
// folder's message names the target and the system's reason, the dialog
// stays with its text, and Escape there then cancels the run.
TEST_F(WineStub, ARefusedTargetKeepsTheDialogOpen) {
  const std::string exe = Pack("lha", kDemo, "demo");
  WineEnvironment& env = WineEnvironment::Get();
  env.args = {"/D=Q:\\Neu"};  // no such drive
  env.targetKeyAgain = "Escape";
  const StubRun run = Start(exe, "lha", "Return");
  env.args.clear();
  env.targetKeyAgain.clear();
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].rfind(messages::Utf8(messages::kCannotMakeDir) + "\nQ:\\Neu\n", 0), 0u)
      << run.boxes[0];
  EXPECT_FALSE(fs::exists(scene_ + "/demo"));
}

TEST_F(WineStub, DamagedStubReportsItselfAndExtractsNothing) {
  const std::string exe = Pack("lha", kDemo, "demo");
  sfxtool::Bytes bytes;
  ASSERT_TRUE(toolio::ReadAll(exe, &bytes));
  bytes[0x30] ^= 0x01;  // in the MS-DOS program's text, which Windows never reads: still runs
  ASSERT_TRUE(toolio::WriteAll(exe, bytes));
  const StubRun run = Start(exe, "lha", "Return");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.boxes, std::vector<std::string>{messages::Utf8(messages::kStubDamaged)});
  EXPECT_FALSE(fs::exists(scene_ + "/demo/liesmich.txt"));
}

TEST_F(WineStub, ExistingFileIsAskedAboutAndKeptOnNo) {
  const std::string exe = Pack("lha", kDemo, "demo");
  fs::create_directories(scene_ + "/demo");
  { std::ofstream(scene_ + "/demo/liesmich.txt") << "alt"; }
  const StubRun run = Start(exe, "lha", "Return", {kNo, kNo});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.boxes.size(), 2u);
  EXPECT_EQ(run.boxes[0].rfind(messages::kOverwriteHead, 0), 0u) << run.boxes[0];
  EXPECT_NE(run.boxes[0].find("liesmich.txt\nüberschrieben werden?"), std::string::npos)
      << run.boxes[0];
  EXPECT_EQ(run.boxes[1], kSetupQuestion);
  EXPECT_EQ(ReadText(scene_ + "/demo/liesmich.txt"), "alt");
  EXPECT_EQ(ReadText(scene_ + "/demo/daten/zahlen.txt"), DemoNumbers());
}

// "Abbrechen" at the overwrite question (its own dialog, Escape) ends the
// run as the progress dialog's does: no question whether to stop, the count
// of what was extracted. The dialog's capture is kept.
TEST_F(WineStub, CancelAtTheOverwriteQuestionEndsTheRun) {
  const std::string exe = Pack("lha", kDemo, "demo");
  fs::create_directories(scene_ + "/demo");
  { std::ofstream(scene_ + "/demo/liesmich.txt") << "alt"; }
  WineEnvironment::Get().onBox = [](const std::string& window, size_t box) {
    if (box == 0) CaptureWindow(window, "overwrite-104.png");
  };
  const StubRun run = Start(exe, "lha", "Return", {kCancel, kOk});
  WineEnvironment::Get().onBox = nullptr;
  EXPECT_EQ(run.exitCode, 1);
  ASSERT_EQ(run.boxes.size(), 2u);
  EXPECT_EQ(run.boxes[0].rfind(messages::kOverwriteHead, 0), 0u);
  EXPECT_EQ(run.boxes[1], messages::CancelledAfter(0));
  EXPECT_EQ(ReadText(scene_ + "/demo/liesmich.txt"), "alt");
}

// "Ja, alle" (l) and "Nein, alle" (e), the overwrite dialog's buttons: asked
// once for both existing files.
TEST_F(WineStub, AnAnswerForAllIsAskedOnce) {
  const std::string exe = Pack("lha", kDemo, "demo");
  for (const char* key : {"l", "e"}) {
    SCOPED_TRACE(key);
    const bool replace = std::string(key) == "l";
    fs::create_directories(scene_ + "/demo");
    { std::ofstream(scene_ + "/demo/liesmich.txt") << "alt"; }
    { std::ofstream(scene_ + "/demo/nur-lesen.txt") << "alt"; }
    const StubRun run = Start(exe, "lha", "Return", {key, kNo});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].rfind(messages::kOverwriteHead, 0), 0u);
    EXPECT_EQ(run.boxes[1], kSetupQuestion);
    EXPECT_EQ(ReadText(scene_ + "/demo/liesmich.txt") == DemoReadme(), replace);
    EXPECT_EQ(ReadText(scene_ + "/demo/nur-lesen.txt") == "alt", !replace);
    fs::permissions(scene_ + "/demo/nur-lesen.txt", fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(scene_ + "/demo");
  }
}

// Returns typed ahead in the target dialog (three at once) never cancel the
// run: "&Abbrechen" is not the default button, and should one reach it, the
// cancel question's default is No. The run completes.
TEST_F(WineStub, ReturnsTypedAheadDoNotCancel) {
  const std::string exe = Pack("lha", kDemo, "demo");
  const StubRun run = Start(exe, "lha", "Return Return Return", {kNo, kNo});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_EQ(run.boxes.back(), kSetupQuestion);
  EXPECT_EQ(ReadText(scene_ + "/demo/daten/zahlen.txt"), DemoNumbers());
}

uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// A one-entry LHA archive, stored (-lh0-), level-0 header, written here so
// that the entry can be a real Windows program.
sfxtool::Bytes StoredLhaArchive(const std::string& name, const std::string& data) {
  sfxtool::Bytes h;
  h.push_back(static_cast<unsigned char>(22 + name.size()));  // header size H
  h.push_back(0);                                             // header sum, below
  for (char c : std::string("-lh0-")) h.push_back(c);
  auto le = [&h](uint32_t v, int n) { fixtures::PutLe(h, v, n); };
  le(data.size(), 4);  // compressed size
  le(data.size(), 4);  // uncompressed size
  le(0x3000, 2);       // 06:00:00
  le(0x3C21, 2);       // 2010-01-01
  h.push_back(0x20);   // attribute: archive
  h.push_back(0);      // level 0
  h.push_back(static_cast<unsigned char>(name.size()));
  for (char c : name) h.push_back(c);
  le(Crc16(data), 2);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<unsigned char>(sum);
  h.insert(h.end(), data.begin(), data.end());
  h.push_back(0);  // end of archive
  return h;
}

TEST_F(WineStub, SetupOfferStartsTheExtractedProgram) {
  // SETUP.EXE is a bare LHA stub: once started it shows its own target
  // dialog, which proves that the extracted path was handed to the shell.
  const std::string archive = scene_ + "/setup.lzh";
  ASSERT_TRUE(toolio::WriteAll(archive,
                               StoredLhaArchive("daten\\SETUP.EXE", ReadText(StubPath("lha")))));
  const StubRun run = Start(Pack("lha", archive, "setup"), "lha", "Return", {kYes});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes, std::vector<std::string>{kSetupQuestion});
  EXPECT_TRUE(ReadText(scene_ + "/setup/daten/SETUP.EXE") == ReadText(StubPath("lha")));
  std::string child;
  for (int i = 0; i < 100 && child.empty(); ++i) {
    child = WineEnvironment::FindWindow("^Halvesund - ");
    if (child.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(child.empty()) << "SETUP.EXE did not start";
  // End the started program, so that no window of it outlives this test.
  for (int i = 0; i < 10 && WineEnvironment::Visible(child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    WineEnvironment::Press(child, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  EXPECT_FALSE(WineEnvironment::Visible(child));
}

TEST_F(WineStub, EscapeInTheProgressDialogCancelsAndDeletesThePartialFile) {
  // Large enough that the extraction is still writing when the key arrives
  // (the stub writes a stored file at several hundred MB/s under Wine).
  const std::string archive = scene_ + "/big.lzh";
  ASSERT_TRUE(toolio::WriteAll(archive,
                               StoredLhaArchive("gross.bin", std::string(400 << 20, 'x'))));
  const std::string exe = Pack("lha", archive, "big");
  fs::remove(archive);
  const StubRun run = Start(exe, "lha", "Return", {kYesNotDefault}, "Escape");
  EXPECT_EQ(run.exitCode, 1);
  // The stopped run says what it extracted: nothing.
  EXPECT_EQ(run.boxes,
            (std::vector<std::string>{messages::kReallyCancel, messages::CancelledAfter(0)}));
  // The LHA stub pumps only while writing: the file was begun, then
  // deleted, and the target the run made, empty then, went with it.
  EXPECT_FALSE(fs::exists(scene_ + "/big/gross.bin"));
  EXPECT_FALSE(fs::exists(scene_ + "/big"));
}

TEST_F(WineStub, ProgressLineNamesTheLongEntryThatFollowsAShortOne) {
  // The second name comes within the display's interval of the first, so it
  // is held back; through the long entry no further name is reported, and
  // the line must still come to name it. Every name the line shows is first
  // measured with GetTextExtentPoint32 (A, or W on NT), whose text Wine's
  // relay trace prints (a trace of that one function only).
  sfxtool::Bytes archive = StoredLhaArchive("kurz.txt", "hallo\n");
  archive.pop_back();  // the end mark: the long entry follows
  const sfxtool::Bytes second = StoredLhaArchive("lang.bin", std::string(256 << 20, 'x'));
  archive.insert(archive.end(), second.begin(), second.end());
  ASSERT_TRUE(toolio::WriteAll(scene_ + "/zwei.lzh", archive));
  const std::string exe = Pack("lha", scene_ + "/zwei.lzh", "zwei");
  fs::remove(scene_ + "/zwei.lzh");
  const char* kRelay =
      "wine reg add 'HKCU\\Software\\Wine\\Debug' /v RelayInclude /d "
      "'gdi32.GetTextExtentPoint32A;gdi32.GetTextExtentPoint32W' /f >/dev/null 2>&1";
  ASSERT_EQ(std::system(kRelay), 0);
  setenv("WINEDEBUG", "-all,+msgbox,+relay", 1);
  const StubRun run = Start(exe, "lha", "Return");
  setenv("WINEDEBUG", "-all,+msgbox", 1);
  std::system("wine reg delete 'HKCU\\Software\\Wine\\Debug' /v RelayInclude /f >/dev/null 2>&1");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(fs::file_size(scene_ + "/zwei/lang.bin"), 256u << 20);
  std::vector<std::string> shown;
  std::ifstream trace(scene_ + "/wine-trace.txt");
  for (std::string line; std::getline(trace, line);) {
    const size_t call = line.find("Call gdi32.GetTextExtentPoint32");
    const size_t open = line.find('"', call);
    if (call == std::string::npos || open == std::string::npos) continue;
    shown.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("lang.bin"), std::string::npos)
      << "last name shown: " << shown.back();
}

// "<crc32> <size> <path>" lines of an .expect file made beside our own
// fixtures; directories end in "/".
struct Expected {
  uint32_t crc;
  size_t size;
  std::string path;
};
std::vector<Expected> ReadExpect(const std::string& path) {
  std::vector<Expected> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Expected e;
    std::string crc;
    fields >> crc >> e.size;
    std::getline(fields >> std::ws, e.path);
    e.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
    lines.push_back(e);
  }
  return lines;
}

TEST_F(WineStub, ZipArjAndRarStubsExtractPackedArchives) {
  // sfx-pack's alignment and (for ZIP) offset relocation, checked by the
  // real stubs; the RAR stub also finds its marker behind its own bytes.
  const struct {
    const char* fmt;
    const char* archive;
    const char* folder;
  } cases[] = {{"zip", "zip/own-tree.zip", SFX_OWN_FIXTURES},
               {"arj", "arj/m1.arj", SFX_OWN_FIXTURES},
               {"rar", "rar/jr-boat-regular-unpack20.rar", SFX_SHARED_FIXTURES},
               {"rar", "rar/rar15-dirs.rar", SFX_SHARED_FIXTURES}};
  for (const auto& c : cases) {
    if (access(StubPath(c.fmt).c_str(), R_OK) != 0) continue;
    SCOPED_TRACE(c.archive);
    const std::string archive = std::string(c.folder) + "/" + c.archive;
    const std::vector<Expected> expected = ReadExpect(archive + ".expect");
    ASSERT_FALSE(expected.empty());
    const std::string name = "pack-" + fs::path(c.archive).stem().string();
    const StubRun run = Start(Pack(c.fmt, archive, name), c.fmt, "Return", {kNo, kNo});
    EXPECT_EQ(run.exitCode, 0);
    for (const std::string& box : run.boxes) EXPECT_EQ(box, kSetupQuestion);
    for (const Expected& e : expected) {
      const std::string path = scene_ + "/" + name + "/" + e.path;
      if (!e.path.empty() && e.path.back() == '/') {
        EXPECT_TRUE(fs::is_directory(path)) << e.path;
        continue;
      }
      const std::string data = ReadText(path);
      EXPECT_EQ(data.size(), e.size) << e.path;
      EXPECT_EQ(sfxtool::Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()),
                e.crc)
          << e.path;
    }
  }
}

// The rows of today's writers named in `rows`, in the table's order. A name
// that is not in the table fails the test.
std::vector<todays::Writer> WritersNamed(const std::vector<std::string>& rows) {
  std::vector<todays::Writer> chosen;
  for (const todays::Writer& w : todays::Writers()) {
    for (const std::string& r : rows)
      if (r == w.what) chosen.push_back(w);
  }
  EXPECT_EQ(chosen.size(), rows.size()) << "a row of the list is not in the table";
  return chosen;
}

// Whether the row can run here: its stub is built and its archiver is
// installed (a missing archiver is reported as a skipped row).
bool WriterRuns(const todays::Writer& w) {
  if (access(StubPath(w.format).c_str(), R_OK) != 0) return false;  // variant not built
  if (todays::Available(w)) return true;
  std::printf("[  SKIPPED ] %s: %s is not installed\n", w.what, w.tool);
  return false;
}

// Archives of today's writers through the real Windows stubs, one run per
// archive (each holds many names): Wine reports itself as NT, so every name
// as it is (Greek too), as Wine writes them to the Linux side (UTF-8); hand-named
// paths and a NUL-comment name; the exact times before 1980 and after 2038;
// a ZIP packed from a pipe and one joined to the stub as it is.
TEST_F(WineStub, ArchivesOfTodaysWritersKeepNamesAndTimes) {
  const std::vector<std::string> rows = {"zip to a pipe",
                                         "zip joined by cat",
                                         "Python zipfile, with hand-named paths",
                                         "arj",
                                         "jLHA level 2, a NUL-comment entry appended",
                                         "test RAR writer, Unicode names"};
  const std::string src = scene_ + "/src";
  ASSERT_TRUE(todays::MakeSourceTree(src));
  int ran = 0;
  for (const todays::Writer& w : WritersNamed(rows)) {
    ran++;
    if (!WriterRuns(w)) continue;
    SCOPED_TRACE(w.what);
    const std::string archive = todays::MakeArchive(w, src, scene_);
    ASSERT_NE(archive, "");
    const std::string name = "writer" + std::to_string(ran);
    std::string exe;
    if (w.joined) {
      exe = scene_ + "/" + name + ".exe";
      const std::string joined = ReadText(StubPath(w.format)) + ReadText(archive);
      ASSERT_TRUE(toolio::WriteAll(exe, sfxtool::Bytes(joined.begin(), joined.end())));
    } else {
      exe = Pack(w.format, archive, name);
    }
    const StubRun run = Start(exe, w.format, "Return", {kNo, kNo, kNo});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    const std::string out = scene_ + "/" + name + "/";
    for (const todays::File& f : todays::Expected(w, todays::System::WindowsNt)) {
      EXPECT_EQ(ReadText(out + f.path), f.data) << f.path;
    }
    if (w.checks & todays::kTimes) {
      EXPECT_EQ(ModTime(out + "old.txt"), todays::kOldTime);
    }
    if (w.checks & (todays::kTimes | todays::kNewTimes)) {
      EXPECT_EQ(ModTime(out + "new.txt"), todays::kNewTime);
    }
  }
}

// Names that try to leave the target, or that Windows takes for a device,
// through each real Windows stub: nothing outside the target changes, every
// extracted file lies below it with the entry's data, and no entry was
// "extracted" into a device.
TEST_F(WineStub, HostileNamesStayBelowTheTarget) {
  using hostile::Entry;
  // ".." and "" come last: they become a file NONAME, which would stop the
  // NONAME directories of the others with an error box.
  const std::vector<Entry> entries = hostile_names::Entries({
      {"sub/AUX.dat", false},
      {"..", false},
      {"", false},
  });
  struct Case {
    const char* fmt;
    hostile::Bytes (*write)(const std::vector<Entry>&);
  } cases[] = {
      {"lha", [](const std::vector<Entry>& e) { return hostile::WriteLha(e); }},
      {"arj", [](const std::vector<Entry>& e) { return hostile::WriteArj(e); }},
      {"zip", [](const std::vector<Entry>& e) { return hostile::WriteZip(e, 0); }},
      {"rar", [](const std::vector<Entry>& e) { return hostile::WriteRar(e); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    const std::string archive = scene_ + "/hostile-" + c.fmt + ".archive";
    const hostile::Bytes bytes = c.write(entries);
    ASSERT_TRUE(toolio::WriteAll(archive, sfxtool::Bytes(bytes.begin(), bytes.end())));
    const std::string name = std::string("hostile-") + c.fmt;
    const std::string exe = Pack(c.fmt, archive, name);
    { std::ofstream(scene_ + "/x1") << "keep"; }
    fs::create_directories(scene_ + "/etc");
    auto outside = [&] {
      std::map<std::string, std::string> files;
      for (const auto& e : fs::recursive_directory_iterator(scene_)) {
        const std::string path = e.path().string();
        if (path.rfind(scene_ + "/" + name + "/", 0) == 0 || path == scene_ + "/" + name) continue;
        if (e.path().filename() == "wine-trace.txt") continue;  // the harness's own
        files[path] = e.is_regular_file() ? ReadText(path) : std::string("<dir>");
      }
      return files;
    };
    const auto before = outside();
    const StubRun run = Start(exe, c.fmt, "Return", std::vector<const char*>(30, kNo));
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << run.exitCode;
    EXPECT_TRUE(outside() == before) << "something outside the target changed";
    int extracted = 0;
    for (const auto& e : fs::recursive_directory_iterator(scene_ + "/" + name)) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(ReadText(e.path().string()), hostile::kData) << e.path();
      extracted++;
    }
    EXPECT_GE(extracted, 10);
    for (const char* device : {"_CON", "_nul.txt", "_COM1", "_lpt9.log", "sub/_AUX.dat"}) {
      EXPECT_TRUE(fs::exists(scene_ + "/" + name + "/" + device)) << device;
    }
  }
}

// Names of every script and a path past MAX_PATH through the real ZIP stub
// (UTF-8 names), run by the dialog: as NT (Wine's own version) every name
// is written exactly, in a folder proposed from the program's Greek name;
// the overwrite question shows a CJK name; two Greek names that meet in one
// ANSI name stay two files; a path of 400 characters is extracted. The same
// stub as Windows 98 (Wine's version setting for that one program) keeps
// the ANSI path: each Greek, CJK or emoji character becomes "_", the later
// of the two meeting names gets " (2)", and the 400 characters are refused
// by the system ("Das Verzeichnis kann nicht erzeugt werden.", then the
// stop question, answered No).
TEST_F(WineStub, NamesOfEveryScriptOnNtAndTheAnsiPathOnWindows98) {
  std::string deep;
  for (int i = 0; deep.size() < 400; i++) deep += "Ordner" + std::to_string(i) + "/";
  deep += "tief.txt";
  const std::string greek = "\xCE\xA3\xCF\x87\xCE\xAD\xCE\xB4\xCE\xB9\xCE\xBF.txt";  // Σχέδιο.txt
  const std::string cjk = "\xE6\x96\x87\xE4\xBB\xB6.txt";                            // 文件.txt
  const std::string emoji = "\xF0\x9F\x98\x80.txt";
  const std::string alpha = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5.txt";  // αβγδε.txt
  const std::string zeta = "\xCE\xB6\xCE\xB7\xCE\xB8\xCE\xB9\xCE\xBA.txt";   // ζηθικ.txt
  const std::vector<hostile::Entry> entries = {
      {greek, false, -1, "greek\n"}, {cjk, false, -1, "cjk\n"},   {emoji, false, -1, "emoji\n"},
      {alpha, false, -1, "alpha\n"}, {zeta, false, -1, "zeta\n"}, {deep, false, -1, "deep\n"}};
  const hostile::Bytes zip = hostile::WriteZip(entries, 0, 0x0800);  // flag bit 11: UTF-8 names
  const std::string archive = scene_ + "/names.zip";
  ASSERT_TRUE(toolio::WriteAll(archive, sfxtool::Bytes(zip.begin(), zip.end())));
  const struct {
    const char* what;
    std::string program;  // the target proposal is the folder of this name
    bool windows98;
    std::map<std::string, std::string> files;  // what the target holds afterwards
    int exitCode;
  } cases[] = {
      {"NT",
       "\xCE\x95\xCE\xB3\xCE\xBA\xCE\xB1\xCF\x84\xCE\xAC\xCF\x83\xCF\x84\xCE\xB1\xCF\x83\xCE\xB7",  // Εγκατάσταση
       false,
       {{greek, "greek\n"},
        {cjk, "alt"},
        {emoji, "emoji\n"},
        {alpha, "alpha\n"},
        {zeta, "zeta\n"},
        {deep, "deep\n"}},
       0},
      {"Windows 98",
       "setup98",
       true,
       {{"______.txt", "greek\n"},
        {"__.txt", "alt"},
        {"_.txt", "emoji\n"},
        {"_____.txt", "alpha\n"},
        {"_____ (2).txt", "zeta\n"}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string exe = Pack("zip", archive, c.program);
    if (c.windows98) {
      const std::string key = "HKCU\\Software\\Wine\\AppDefaults\\" + c.program + ".exe";
      ASSERT_EQ(std::system(
                    ("wine reg add '" + key + "' /v Version /d win98 /f >/dev/null 2>&1").c_str()),
                0);
    }
    const std::string out = scene_ + "/" + c.program + "/";
    fs::create_directories(out);
    // The file the overwrite question is about, kept by No.
    { std::ofstream(out + (c.windows98 ? "__.txt" : cjk)) << "alt"; }
    // No to the question; on Windows 98 OK to the error and No to the stop question.
    const StubRun run = Start(exe, "zip", "Return", {kNo, kOk, kNo});
    EXPECT_EQ(run.exitCode, c.exitCode);
    ASSERT_GE(run.boxes.size(), 1u);
    std::string shownPath = "Z:" + out + (c.windows98 ? "__.txt" : cjk);
    std::replace(shownPath.begin(), shownPath.end(), '/', '\\');
    const std::string expected = messages::Utf8(messages::OverwriteText(""))
                                     .insert(messages::kOverwriteHead.size(), shownPath);
    EXPECT_EQ(run.boxes[0], expected);
    if (c.windows98) {
      EXPECT_EQ(FirstLines(std::vector<std::string>(run.boxes.begin() + 1, run.boxes.end())),
                (std::vector<std::string>{messages::Utf8(messages::kCannotMakeDir),
                                          messages::Utf8(messages::kStopAll),
                                          messages::Utf8(messages::NotExtracted(1))}));
      // The path beyond what the ANSI calls take: the length is the reason.
      ASSERT_GE(run.boxes.size(), 2u);
      EXPECT_EQ(run.boxes[1].substr(run.boxes[1].rfind('\n') + 1), messages::kPathTooLong)
          << run.boxes[1];
    } else {
      EXPECT_EQ(run.boxes.size(), 1u);
    }
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (e.is_regular_file())
        files[e.path().string().substr(out.size())] = ReadText(e.path().string());
    }
    EXPECT_EQ(files, c.files);
  }
}

// A directory link someone put in the target (a Unix symbolic link, which
// Wine shows as a reparse point) is not entered: the entries below it fail
// with the link's name and the stop question, the others are extracted, and
// nothing outside the target changes.
TEST_F(WineStub, LinksInTheTargetAreNotFollowed) {
  const std::string name = "verweise";
  const std::string target = scene_ + "/" + name;
  fs::create_directories(target);
  fs::create_directories(scene_ + "/outside");
  fs::create_directory_symlink("../outside", target + "/d");
  fs::create_directory_symlink(scene_ + "/outside", target + "/abs");
  const std::string archive = scene_ + "/verweise.zip";
  const hostile::Bytes bytes =
      hostile::WriteZip({{"d/x", false}, {"abs/new/y", false}, {"nachher.txt", false}}, 0);
  ASSERT_TRUE(toolio::WriteAll(archive, sfxtool::Bytes(bytes.begin(), bytes.end())));
  const StubRun run = Start(Pack("zip", archive, name), "zip", "Return", {kOk, kNo, kOk, kNo});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(fs::is_empty(scene_ + "/outside")) << "written through a link";
  EXPECT_EQ(ReadText(target + "/nachher.txt"), hostile::kData);
  ASSERT_EQ(run.boxes.size(), 5u);
  EXPECT_EQ(run.boxes[0].rfind(messages::Utf8(messages::kLinkRefused) + "\n", 0), 0u)
      << run.boxes[0];
  EXPECT_NE(run.boxes[0].find("\\d"), std::string::npos) << run.boxes[0];
  EXPECT_EQ(run.boxes[1], messages::Utf8(messages::kStopAll));
  EXPECT_NE(run.boxes[2].find("\\abs"), std::string::npos) << run.boxes[2];
  EXPECT_EQ(run.boxes[4], messages::NotExtracted(2));
}

// ---------------------------------------------------------------- switches
//
// The command line of unattended use. A /S run must show nothing at all: no
// window becomes visible while it runs (xdotool) and no box is traced.

// Z: is the root of the host's file system under Wine.
std::string WinePath(const std::string& host) {
  std::string w = "Z:" + host;
  for (char& c : w) {
    if (c == '/') c = '\\';
  }
  return w;
}

// a.txt, bad.txt with its data changed behind its CRC, SETUP.EXE.
std::string PackDamaged(const std::string& scene, const std::string& name) {
  std::vector<hostile::Entry> entries = {{"a.txt", false},
                                         {"bad.txt", false},
                                         {"SETUP.EXE", false}};
  const std::string bad = "DAMAGED-ENTRY\n";
  entries[1].data = bad;
  entries[2].data = "MZ";
  hostile::Bytes a = hostile::WriteLha(entries);
  auto at = std::search(a.begin(), a.end(), bad.begin(), bad.end());
  if (at != a.end()) *at ^= 0x01;
  const std::string archive = scene + "/" + name + ".lzh";
  toolio::WriteAll(archive, sfxtool::Bytes(a.begin(), a.end()));
  return archive;
}

TEST_F(WineStub, SilentRunsShowNothing) {
  const std::string demo = Pack("lha", kDemo, "demo");
  const std::string damaged = Pack("lha", PackDamaged(scene_, "kaputt"), "kaputt");
  const std::string target = scene_ + "/Mein Ziel";
  struct Case {
    const char* what;
    const std::string* exe;
    std::vector<std::string> args;
    bool existing;  // liesmich.txt exists with "alt", read-only
    int exitCode;
    const char* readme;   // "alt", "neu" or "" (not there)
    const char* checked;  // a file that must be there afterwards (below the scene)
  } cases[] = {
      {"/S /D= with blanks",
       &demo,
       {"/S", "/D=" + WinePath(target)},
       false,
       0,
       "neu",
       "Mein Ziel/daten/zahlen.txt"},
      {"/S replaces even a read-only file",
       &demo,
       {"/s", "/D=" + WinePath(target)},
       true,
       0,
       "neu",
       "Mein Ziel/daten/SETUP.EXE"},
      {"/S /K keeps",
       &demo,
       {"/S", "/K", "/D=" + WinePath(target)},
       true,
       0,
       "alt",
       "Mein Ziel/daten/zahlen.txt"},
      {"/S without /D: the proposal", &demo, {"/S"}, false, 0, "", "demo/daten/zahlen.txt"},
      {"/S skips a damaged entry",
       &damaged,
       {"/S", "/D=" + WinePath(target)},
       false,
       3,
       "",
       "Mein Ziel/SETUP.EXE"},
      {"/S with an unknown switch: no box either", &demo, {"/S", "/Q"}, false, 2, "", nullptr},
  };
  WineEnvironment& env = WineEnvironment::Get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existing) {
      fs::create_directories(target);
      { std::ofstream(target + "/liesmich.txt") << "alt"; }
      fs::permissions(target + "/liesmich.txt", fs::perms::owner_read);
    }
    env.args = c.args;
    env.watchWindows = true;
    const StubRun run = Start(*c.exe, "lha", nullptr);
    env.args.clear();
    env.watchWindows = false;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.boxes, std::vector<std::string>{}) << "no message box";
    EXPECT_EQ(run.windows, std::vector<std::string>{}) << "no window";
    if (c.checked != nullptr) {
      EXPECT_TRUE(fs::exists(scene_ + "/" + c.checked)) << c.checked;
    }
    const std::string readme = std::string(c.readme) == "neu" ? DemoReadme() : c.readme;
    if (!readme.empty()) {
      EXPECT_EQ(ReadText(target + "/liesmich.txt"), readme);
    }
    if (*c.exe == damaged) {
      EXPECT_FALSE(fs::exists(target + "/bad.txt"));
    }
    // SETUP.EXE is never started: it would write nothing, but Wine would show it.
    if (fs::exists(target)) {
      fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
      for (const auto& e : fs::recursive_directory_iterator(target))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(target);
    }
    fs::remove_all(scene_ + "/demo");
  }
}

// /? shows the switches and the exit codes in a box and ends with 0; a switch
// the stub does not know shows the same box and ends with 2.
TEST_F(WineStub, HelpBoxListsTheSwitches) {
  const std::string exe = Pack("lha", kDemo, "demo");
  WineEnvironment& env = WineEnvironment::Get();
  env.okBoxCaption = "Halvesund - Selbstentpackendes LHA-Archiv";
  for (const auto& c : {std::make_pair("/?", 0), std::make_pair("/X", 2)}) {
    SCOPED_TRACE(c.first);
    env.args = {c.first};
    const StubRun run = Start(exe, "lha", nullptr, {kOk});
    EXPECT_EQ(run.exitCode, c.second);
    ASSERT_EQ(run.boxes.size(), 1u);
    // Wine's trace keeps the text's start only; the exit codes behind it are
    // the shell test's.
    for (const char* part : {"/S\t", "/K\t", "/D=Ziel\t"}) {
      EXPECT_NE(run.boxes[0].find(part), std::string::npos) << part << "\n" << run.boxes[0];
    }
    EXPECT_FALSE(fs::exists(scene_ + "/demo"));
  }
  env.args.clear();
  env.okBoxCaption.clear();
}

// With the dialog: /K asks no overwrite question; /D= is the proposal, which
// Return takes; a run with a failed entry says so before the setup offer.
TEST_F(WineStub, SwitchesBesideTheDialog) {
  WineEnvironment& env = WineEnvironment::Get();
  const std::string demo = Pack("lha", kDemo, "demo");
  const std::string target = scene_ + "/anderswo";
  fs::create_directories(target);
  { std::ofstream(target + "/liesmich.txt") << "alt"; }
  env.args = {"/K", "/D=" + WinePath(target)};
  StubRun run = Start(demo, "lha", "Return", {kNo});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes, std::vector<std::string>{kSetupQuestion});
  EXPECT_EQ(ReadText(target + "/liesmich.txt"), "alt");
  EXPECT_EQ(ReadText(target + "/daten/zahlen.txt"), DemoNumbers());
  EXPECT_FALSE(fs::exists(scene_ + "/demo"));

  env.args.clear();
  const std::string damaged = Pack("lha", PackDamaged(scene_, "kaputt"), "kaputt");
  env.watchWindows = true;  // the watch that finds nothing in a /S run sees these
  run = Start(damaged, "lha", "Return", {kOk, kNo, kOk, kNo});
  env.watchWindows = false;
  EXPECT_GE(run.windows.size(), 3u);  // the two dialogs and the boxes
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(FirstLines(run.boxes),
            (std::vector<std::string>{messages::Utf8(messages::kDamaged), messages::kStopAll,
                                      messages::NotExtracted(1), kSetupQuestion}));
  EXPECT_TRUE(fs::exists(scene_ + "/kaputt/a.txt"));
}

// A file that cannot be created is named before the question whether to
// stop; No to that question goes on with the next entry.
// An entry past 2 GiB through the Windows stub: a stored ARJ entry of 3.2 GB
// of zeros (a hole in a sparse file, written behind the stub by
// big_archives.py at test time), and a small file behind it, whose header
// lies past 3 GiB: sizes, the progress sum and the file positions (Win32
// SetFilePointer with its high half) are 64-bit in the i386 stub as well.
// The extracted file is removed whatever the outcome; the test skips where
// the file system lacks the room.
TEST_F(WineStub, EntryOf3Point2GBExtractsWhole) {
  if (access(StubPath("arj").c_str(), R_OK) != 0) GTEST_SKIP() << "no sfx-arj.exe";
  constexpr uintmax_t kSize = 3200000000u;
  if (fs::space(scene_).available < kSize + (uintmax_t{1} << 30))
    GTEST_SKIP() << "less than 4.3 GB free in " << scene_;
  const std::string exe = scene_ + "/gross.exe";
  const std::string make = std::string("python3 '") + SFX_BIG_ARCHIVES + "' make arj-3.2g '" + exe +
                           "' --stub '" + StubPath("arj") + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const StubRun run = Start(exe, "arj", "Return");
  std::error_code ec;
  const uintmax_t size = fs::file_size(scene_ + "/gross/null.bin", ec);
  const std::string small = ReadText(scene_ + "/gross/danach.txt");
  fs::remove_all(scene_ + "/gross");
  fs::remove(exe);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.boxes, std::vector<std::string>{});
  EXPECT_EQ(size, kSize);
  EXPECT_EQ(small, "Hinter dem grossen Eintrag.\n");
}

TEST_F(WineStub, AFileThatCannotBeCreatedIsReportedBeforeTheStopQuestion) {
  // A component beyond 255 characters: on NT a path past 260 characters is made.
  for (const uncreatable::Case& c : uncreatable::Cases(300)) {
    SCOPED_TRACE(c.what);
    const std::string target = scene_ + "/gruende";
    fs::create_directories(target);
    if (!uncreatable::Prepare(c, target)) {
      std::printf("skipped: %s (needs chattr and the right to use it)\n", c.what);
      continue;
    }
    const std::string archive = scene_ + "/gruende.zip";
    const hostile::Bytes bytes = hostile::WriteZip(uncreatable::Entries(c), 0);
    ASSERT_TRUE(toolio::WriteAll(archive, sfxtool::Bytes(bytes.begin(), bytes.end())));
    std::vector<const char*> answers;
    if (c.asked) answers.push_back(kYes);
    answers.push_back(kOk);
    answers.push_back(kNo);
    // The first error box's capture is kept.
    WineEnvironment::Get().onBox = [&c](const std::string& window, size_t box) {
      if (box == (c.asked ? 1u : 0u) && std::string(c.what) == "an existing folder") {
        CaptureWindow(window, "error-box.png");
      }
    };
    const StubRun run = Start(Pack("zip", archive, "gruende"), "zip", "Return", answers);
    WineEnvironment::Get().onBox = nullptr;
    uncreatable::Release(target);
    EXPECT_EQ(run.exitCode, 3);
    std::vector<std::string> expected = {messages::kCannotCreate, messages::kStopAll,
                                         messages::NotExtracted(1)};
    ASSERT_EQ(run.boxes.size(), expected.size() + (c.asked ? 1 : 0));
    if (c.asked) {
      EXPECT_EQ(run.boxes[0].rfind(messages::kOverwriteHead, 0), 0u) << run.boxes[0];
      expected.insert(expected.begin(), run.boxes[0]);
    }
    EXPECT_EQ(FirstLines(run.boxes), FirstLines(expected));
    // Below the text: the entry's path (shortened in the middle when long,
    // the file name kept), then the system's reason.
    const std::string& box = run.boxes[c.asked ? 1 : 0];
    const size_t first = box.find('\n');
    const size_t last = box.rfind('\n');
    ASSERT_NE(first, last) << box;
    const std::string path = box.substr(first + 1, last - first - 1);
    EXPECT_EQ(path.rfind("Z:\\", 0), 0u) << box;
    EXPECT_LE(path.size(), 60u) << box;
    EXPECT_EQ(path.substr(path.size() - 4), ".txt") << box;
    EXPECT_EQ(box.substr(last + 1), c.wineReason) << box;
    EXPECT_EQ(ReadText(target + "/vorher.txt"), hostile::kData);
    EXPECT_EQ(ReadText(target + "/nachher.txt"), hostile::kData) << "No goes on";
    fs::remove_all(target);
    fs::remove(scene_ + "/gruende.exe");
  }
}

// The first screen of every stub, captured by its window (a capture of the
// root window shows message boxes black) into the build folder's artefacts:
// the about line is drawn in the band above the label.
TEST_F(WineStub, TargetDialogScreenshotShowsTheAboutLine) {
  if (!OnPath("import") || !OnPath("convert")) GTEST_SKIP() << "imagemagick is not installed";
  fs::create_directories(SFX_ARTEFACT_DIR);
  for (const char* fmt : {"lha", "arj", "zip", "rar"}) {
    if (access(StubPath(fmt).c_str(), R_OK) != 0) continue;
    SCOPED_TRACE(fmt);
    const std::string shot = std::string(SFX_ARTEFACT_DIR) + "/dialog-102-" + fmt + ".png";
    fs::remove(shot);
    const std::string exe = scene_ + "/bild-" + fmt + ".exe";
    fs::copy_file(StubPath(fmt), exe);
    WineEnvironment::Get().onTargetDialog = [&shot](const std::string& window) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // painted
      Capture("import -window " + window + " '" + shot + "' 2>&1");
    };
    const StubRun run = Start(exe, fmt, "Escape");
    WineEnvironment::Get().onTargetDialog = nullptr;
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_TRUE(fs::exists(shot));
    // The client area is 260 x 95 dialog units; the band above the label is
    // its top 32 units. Text there means pixels far darker than the face.
    std::istringstream size(Capture("identify -format '%w %h' '" + shot + "'"));
    int width = 0, height = 0;
    size >> width >> height;
    ASSERT_GT(height, 0);
    const std::string band =
        std::to_string(width) + "x" + std::to_string(height * 30 / 95) + "+0+0";
    const double darkest = std::atof(Capture("convert '" + shot + "' -crop " + band +
                                             " -colorspace Gray -format '%[fx:minima]' info:")
                                         .c_str());
    EXPECT_LT(darkest, 0.3) << "nothing drawn above the label";
  }
}

// Pack, then sign: a publisher signs the packed Setup.exe with osslsigncode
// (signtool writes the same structure). The signature changes the PE
// CheckSum and the certificate entry and appends the certificate table
// behind the archive; each stub leaves those out of its self-check and
// ends the archive where the table begins. One stub byte changed after
// signing is still refused. Uses a throwaway self-signed certificate.
TEST_F(WineStub, SignedFilesOfEveryFormatExtractAndATamperedOneIsRefused) {
  for (const char* tool : {"osslsigncode", "openssl"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const std::string key = scene_ + "/key.pem", cert = scene_ + "/cert.pem";
  ASSERT_EQ(
      std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Halvesund-Test"
                   " -keyout '" +
                   key + "' -out '" + cert + "' >/dev/null 2>&1")
                      .c_str()),
      0);
  auto sign = [&](const std::string& in, const std::string& out) {
    const std::string command = "osslsigncode sign -certs '" + cert + "' -key '" + key +
                                "' -n Halvesund -in '" + in + "' -out '" + out +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 &&
           std::system(("osslsigncode verify -CAfile '" + cert + "' -in '" + out +
                        "' >/dev/null 2>&1")
                           .c_str()) == 0;
  };
  const std::string src = scene_ + "/src";
  ASSERT_TRUE(todays::MakeSourceTree(src));
  const std::vector<std::string> rows = {"zip", "arj", "jLHA level 2, a NUL-comment entry appended",
                                         "test RAR writer, Unicode names"};
  std::string signedZip;
  for (const todays::Writer& w : WritersNamed(rows)) {
    if (!WriterRuns(w)) continue;
    SCOPED_TRACE(w.what);
    const std::string archive = todays::MakeArchive(w, src, scene_);
    ASSERT_NE(archive, "");
    const std::string name = std::string("signed-") + w.format;
    const std::string packed = Pack(w.format, archive, name + "-unsigned");
    const std::string exe = scene_ + "/" + name + ".exe";
    ASSERT_TRUE(sign(packed, exe));
    ASSERT_GT(fs::file_size(exe), fs::file_size(packed)) << "no certificate table appended";
    const StubRun run = Start(exe, w.format, "Return", {kNo, kNo, kNo});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes.front();
    for (const todays::File& f : todays::Expected(w, todays::System::WindowsNt)) {
      EXPECT_EQ(ReadText(scene_ + "/" + name + "/" + f.path), f.data) << f.path;
    }
    if (std::string(w.format) == "zip") signedZip = exe;
  }
  if (signedZip.empty()) return;
  // One byte of the stub changed after signing: in the MS-DOS program's
  // text, so that the program still runs and checks itself.
  sfxtool::Bytes bytes;
  ASSERT_TRUE(toolio::ReadAll(signedZip, &bytes));
  bytes[0x30] ^= 0x01;
  const std::string tampered = scene_ + "/tampered.exe";
  ASSERT_TRUE(toolio::WriteAll(tampered, bytes));
  const StubRun run = Start(tampered, "zip", "Return");
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_EQ(run.boxes, std::vector<std::string>{messages::Utf8(messages::kStubDamaged)});
  EXPECT_FALSE(fs::exists(scene_ + "/tampered/ascii.txt"));
}

// Mark-of-the-Web: a downloaded Setup.exe carries its zone in the stream
// ":Zone.Identifier", and every file it extracts gets the same stream, so
// that SETUP.EXE stays marked. Wine keeps the stream of F as a file
// "F:Zone.Identifier" beside F. The same file without a mark marks nothing.
TEST_F(WineStub, MarkOfTheWebGoesToEveryExtractedFile) {
  const std::string mark =
      "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://downloads.example/Setup.exe\r\n";
  const std::string stream = ":Zone.Identifier";
  const std::string marked = Pack("lha", kDemo, "marked");
  { std::ofstream(marked + stream, std::ios::binary) << mark; }
  const std::string plain = scene_ + "/plain.exe";
  fs::copy_file(marked, plain);
  for (const std::string& exe : {marked, plain}) {
    const bool hasMark = exe == marked;
    SCOPED_TRACE(hasMark ? "marked" : "not marked");
    const StubRun run = Start(exe, "lha", "Return", {kNo});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes, std::vector<std::string>{kSetupQuestion});
    const std::string out = fs::path(exe).replace_extension("").string();
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      const std::string path = e.path().string();
      if (path.size() > stream.size() &&
          path.compare(path.size() - stream.size(), stream.size(), stream) == 0) {
        EXPECT_TRUE(hasMark) << "a mark that the program has not: " << path;
        EXPECT_TRUE(fs::exists(path.substr(0, path.size() - stream.size())))
            << "a mark without its file: " << path;
        continue;
      }
      if (e.is_directory()) {
        EXPECT_FALSE(fs::exists(path + stream)) << "a folder got a mark: " << path;
        continue;
      }
      files++;
      if (hasMark) {
        EXPECT_EQ(ReadText(path + stream), mark) << path;
      }
    }
    EXPECT_EQ(files, 4) << "liesmich.txt, nur-lesen.txt, daten/zahlen.txt, daten/SETUP.EXE";
  }
}

}  // namespace
