// The shell on the scripted front end: names to paths, directory chains, the
// output step with its overwrite question, the target dialog's proposal and
// validation, the progress position, the free-space check and the archive
// input's failure paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shell/posix/posix_files.h"
#include "shell/shell.h"
#include "shell/wide_path.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script::Reset();
    g_failFlag = 0;
    g_cancelFlag = 0;
    g_abortArmed = 0;
    ProgressReset();
    SetTarget("\\T\\");
  }
  static void SetTarget(const std::string& t) {
    snprintf(g_targetDirectory, sizeof g_targetDirectory, "%s", t.c_str());
    g_targetDirectoryLength = static_cast<int32_t>(t.size());
  }
  static std::string Host(const std::string& rel) { return script::TempDir() + rel; }
  static std::string Logic(const std::string& rel) { return script::ToLogicPath(Host(rel)); }
  static bool IsDir(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

// ---------------------------------------------------------------- names

struct NameCase {
  const char* what;
  std::string name;
  NameCharset charset;
  std::string expected;  // below the target "\T\"
};

TEST_F(ShellTest, BuildTargetPathKeepsEveryNameBelowTheTarget) {
  constexpr NameCharset O = NameCharset::Oem;
  constexpr NameCharset A = NameCharset::Ansi;
  const NameCase cases[] = {
      {"empty name", "", O, "NONAME"},
      {"empty middle component dropped", "a//b", O, "a\\b"},
      {"one trailing slash dropped", "a/b/", O, "a\\b"},
      {"more trailing slashes dropped", "a/b//", O, "a\\b"},
      {"dot-dot", "../up.txt", O, "NONAME\\up.txt"},
      {"deep escape", "a/../../x", O, "a\\NONAME\\NONAME\\x"},
      {"dot components dropped", "./x/./y", O, "x\\y"},
      {"absolute: leading slashes dropped", "//etc/x", O, "etc\\x"},
      {"invalid characters", "ax:y?z", O, "ax_y_z"},
      {"drive prefix dropped", "C:x", O, "x"},
      {"drive and root dropped", "c:/x", O, "x"},
      {"colon later stays invalid", "ab:x", O, "ab_x"},
      {"nothing but dots: the target itself", "./.", O, ""},
      {"backslash inside a component", "\\\\server\\share\\x", O, "__server_share_x"},
      {"control byte", "a\tb", O, "a_b"},
      {"trailing dot and blank", "Bericht. ", O, "Bericht"},
      {"dots and blanks only", ". . .", O, "NONAME"},
      {"OEM a-umlaut converted", "\x84", O, "\xE4"},
      {"OEM a-umlaut kept for a Win32 host", "\x84", A, "\x84"},
      {"DEL and high bytes stay", "\x7F\xFF", A, "\x7F\xFF"},
      {"device name", "CON", O, "_CON"},
      {"device name with extension", "dir/nul.tar.gz", O, "dir\\_nul.tar.gz"},
      {"device name with blank before the dot", "Lpt9 .txt", O, "_Lpt9 .txt"},
      {"numbered devices", "com1/COM9", O, "_com1\\_COM9"},
      {"not a device", "CONSOLE/COM0/LPT10/AUXX", O, "CONSOLE\\COM0\\LPT10\\AUXX"},
  };
  for (const NameCase& c : cases) {
    char* path = BuildTargetPath(c.name.data(), static_cast<int32_t>(c.name.size()), c.charset);
    ASSERT_NE(path, nullptr) << c.what;
    EXPECT_EQ(std::string(path), c.expected.empty() ? "\\T" : "\\T\\" + c.expected) << c.what;
    PlatFree(path);
  }
}

// What each system writes for one name: the Windows 9x stubs (ANSI code
// page 1252, bytes of that code page here), the NT layer (UTF-8 for UTF-16,
// exact), the Linux stubs (UTF-8, the Linux rules). "=" repeats the column
// to its left.
TEST_F(ShellTest, NamesPerSystem) {
  constexpr NameCharset O = NameCharset::Oem;
  constexpr NameCharset U = NameCharset::Utf8;
  constexpr NameCharset X = NameCharset::UnixHost;
  std::string deep;
  for (int i = 0; deep.size() < 400; i++) deep += "Ordner" + std::to_string(i) + "/";
  deep += "datei.txt";
  std::string deepOut = deep;
  for (char& c : deepOut) c = c == '/' ? '\\' : c;
  const struct {
    const char* what;
    std::string name;
    NameCharset charset;
    std::string win9x, nt, linux;
  } cases[] = {
      {"Greek", "\xCE\xA3\xCF\x87\xCE\xAD\xCE\xB4\xCE\xB9\xCE\xBF.txt", U, "______.txt",
       "\xCE\xA3\xCF\x87\xCE\xAD\xCE\xB4\xCE\xB9\xCE\xBF.txt", "="},
      {"CJK", "\xE6\x96\x87\xE4\xBB\xB6.txt", U, "__.txt", "\xE6\x96\x87\xE4\xBB\xB6.txt", "="},
      {"emoji", "\xF0\x9F\x98\x80.txt", U, "_.txt", "\xF0\x9F\x98\x80.txt", "="},
      {"OEM umlaut",
       "Gr\x81\xE1"
       "e",
       O,
       "Gr\xFC\xDF"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "="},
      {"OEM box drawing", "\xC4\xB3", O, "__", "\xE2\x94\x80\xE2\x94\x82", "__"},
      {"device name", "aux.c", O, "_aux.c", "=", "aux.c"},
      {"superscript device", "COM\xC2\xB9", U, "_COM\xB9", "_COM\xC2\xB9", "COM\xC2\xB9"},
      {"OEM superscript device", "lpt\xFC.txt", O, "_lpt\xB3.txt", "_lpt\xC2\xB3.txt",
       "lpt\xC2\xB3.txt"},
      {"Windows 9x devices", "CLOCK$/config$.sys", O, "_CLOCK$\\_config$.sys", "=",
       "CLOCK$\\config$.sys"},
      {"not a device", "COM0/LPT\xC2\xB4/COM\xC2\xB9x", U, "COM0\\LPT\xB4\\COM\xB9x",
       "COM0\\LPT\xC2\xB4\\COM\xC2\xB9x", "="},
      {"colon", "a:b.txt", X, "b.txt", "=", "a:b.txt"},
      // On Linux a character of the name, held as kPlatNameBackslash.
      {"backslash", "a\\b.txt", X, "a_b.txt", "=",
       "a\xFF"
       "b.txt"},
      {"characters Windows names cannot hold", "q?<>|\"*.txt", X, "q______.txt", "=",
       "q?<>|\"*.txt"},
      {"trailing dot", "x.", X, "x", "=", "x."},
      {"trailing blank", "x ", X, "x", "=", "x "},
      {"empty components", "a//b///c", X, "a\\b\\c", "=", "="},
      {"dot-dot", "a/../b", X, "a\\NONAME\\b", "=", "="},
      {"a path of 400 characters", deep, X, deepOut, "=", "="},
  };
  for (int system = 0; system < 3; system++) {
    script::Reset();
    if (system == 1) script::UseNtCodePage();
    if (system == 2) script::UseLinuxCodePage();
    SetTarget("\\T\\");
    for (const auto& c : cases) {
      const std::string* column[3] = {&c.win9x, &c.nt, &c.linux};
      int k = system;
      while (k > 0 && *column[k] == "=") k--;
      char* path = BuildTargetPath(c.name.data(), static_cast<int32_t>(c.name.size()), c.charset);
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(std::string(path), "\\T\\" + *column[k]) << c.what
                                                         << (system == 0   ? " (Windows 9x)"
                                                             : system == 1 ? " (NT)"
                                                                           : " (Linux)");
      PlatFree(path);
    }
  }
}

TEST_F(ShellTest, LongNamesAreBuiltWhole) {
  std::string name(1000, 'n');
  char* path = BuildTargetPath(name.data(), 1000);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(strlen(path), 1003u);
  PlatFree(path);
}

// ---------------------------------------------------------------- MakePath

TEST_F(ShellTest, MakePathCreatesMissingParentsTopDown) {
  std::string p = Logic("a\\b\\c\\file.txt");
  EXPECT_EQ(MakePath(&p[0], true, false), 1);
  EXPECT_TRUE(IsDir(Host("a/b/c")));
  EXPECT_FALSE(fixtures::Exists(Host("a/b/c/file.txt")));
  EXPECT_EQ(p, Logic("a\\b\\c\\file.txt")) << "the path is restored";
  std::string d = Logic("x\\y");
  EXPECT_EQ(MakePath(&d[0], false, false), 1);
  EXPECT_TRUE(IsDir(Host("x/y")));
  EXPECT_TRUE(script::Boxes().empty());
}

TEST_F(ShellTest, MakePathReportsAParentThatIsAFile) {
  fixtures::WriteFile(Host("plain"), {1, 2, 3});
  std::string p = Logic("plain\\sub\\f");
  EXPECT_EQ(MakePath(&p[0], true, false), 0);
  EXPECT_EQ(g_failFlag, 1);
  ASSERT_EQ(script::Boxes().size(), 1u);
  // No entry in work: the text, then the system's reason.
  EXPECT_EQ(script::Boxes()[0].text, messages::kCannotMakeDir + "\n" + strerror(EEXIST));
  EXPECT_EQ(script::Boxes()[0].caption, messages::kCaptionError);
  EXPECT_EQ(script::Boxes()[0].style, kBoxError);
}

TEST_F(ShellTest, MakePathProbeCreatesNothingAndEntersTheDeepestExisting) {
  ASSERT_EQ(mkdir(Host("have").c_str(), 0777), 0);
  std::string p = Logic("have\\not\\deeper");
  EXPECT_EQ(MakePath(&p[0], false, true), 1);
  EXPECT_FALSE(fixtures::Exists(Host("have/not")));
  char cwd[kPlatMaxPath];
  PlatGetCurrentDirectory(cwd, kPlatMaxPath);
  EXPECT_EQ(std::string(cwd), Logic("have"));
}

// Files of existing folders in turn, the same folder again and again and
// back: each time the file's folder is the current directory afterwards
// (the free-space query and relative names go by it).
TEST_F(ShellTest, MakePathLeavesEachFilesFolderCurrent) {
  ASSERT_EQ(mkdir(Host("one").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Host("two").c_str(), 0777), 0);
  for (const char* folder : {"one", "one", "two", "one", "two", "two", "", "one"}) {
    std::string p = std::string(folder).empty() ? Logic("f.txt")
                                                : Logic(std::string(folder) + "\\f.txt");
    EXPECT_EQ(MakePath(&p[0], true, false), 1) << folder;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string expected = Host(folder);
    while (expected.size() > 1 && expected.back() == '/') expected.pop_back();
    EXPECT_EQ(std::string(cwd), expected) << folder;
  }
}

TEST_F(ShellTest, MakePathSurvivesThousandsOfComponents) {
  std::string p = Logic("");
  for (int i = 0; i < 3000; i++) p += "\\d";
  // Too long for the host: the creation fails with the message, no crash.
  MakePath(&p[0], false, false);
  EXPECT_EQ(g_failFlag, 1);
}

// ---------------------------------------------------------------- ExtractToFile

EntryRecord Record(int32_t size, uint32_t attributes) {
  EntryRecord r;
  memset(&r, 0, sizeof r);
  r.uncompressedSize = size;
  r.attributes = attributes;
  return r;
}

// Writes "hello" and succeeds, or fails in the ways a format's step does.
int g_fakeMode = 0;
bool FakeExtract(const EntryRecord&) {
  int code = ArmAbortPoint();
  if (code == kResultArmed) {
    WriteOutput("hello", 5);
    if (g_fakeMode == 1) LeaveAbortPoint(kResultDamaged);
    LeaveAbortPoint(kResultDone);
  }
  return FinishEntry(code, true, 0x5A21, 0x6000);
}

TEST_F(ShellTest, ExtractToFileWritesAndSetsAttributesMasked) {
  g_fakeMode = 0;
  std::string p = Logic("out\\f.txt");
  ExtractToFile(&p[0], Record(5, kAttrReadOnly | kAttrDirectory | kAttrVolume), FakeExtract);
  EXPECT_EQ(g_failFlag, 0);
  EXPECT_EQ(fixtures::ReadFile(Host("out/f.txt")).size(), 5u);
  EXPECT_EQ(PlatGetAttributes(p.c_str()), kAttrReadOnly) << "0x10 and 0x08 dropped";
  EXPECT_EQ(ProgressDone(), 5);
  EXPECT_EQ(g_abortArmed, 0);
}

// The file modes behind the attributes, as the system reports them, for a
// name extracted again and again: new, replaced, read-only and not, and
// after a failed extraction removed the file.
TEST_F(ShellTest, ExtractedFilesGetTheModesOfTheirAttributes) {
  const mode_t mask = umask(022);
  umask(mask);
  auto mode = [&] {
    struct stat st;
    return stat(Host("m.txt").c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  };
  const mode_t plain = 0666 & ~mask;
  const mode_t readOnly = 0444 & ~mask;
  std::string p = Logic("m.txt");
  struct Step {
    uint32_t attributes;
    int fakeMode;  // 1: the data is damaged, the file removed
    mode_t expected;
  } steps[] = {{0, 0, plain},
               {kAttrReadOnly, 0, readOnly},
               {kAttrArchive, 0, plain | S_IWUSR},
               {kAttrReadOnly, 0, readOnly},
               {kAttrReadOnly, 1, 01000},
               {kAttrReadOnly, 0, readOnly},
               {kAttrHidden, 0, plain | S_IWUSR}};
  int n = 0;
  for (const Step& step : steps) {
    g_failFlag = 0;
    g_fakeMode = step.fakeMode;
    if (fixtures::Exists(Host("m.txt"))) script::QueueAnswer(kAnswerYes);
    ExtractToFile(&p[0], Record(5, step.attributes), FakeExtract);
    EXPECT_EQ(g_failFlag, step.fakeMode) << "step " << n;
    EXPECT_EQ(mode(), step.expected) << "step " << n;
    ++n;
  }
  g_fakeMode = 0;
}

TEST_F(ShellTest, FailuresAfterCreationLeaveNoFile) {
  struct Case {
    const char* what;
    int mode;
    void (*fault)();
    std::string message;
  } cases[] = {
      // No entry in work: the text, and for a failed service its reason.
      {"damaged data", 1, nullptr, messages::kDamaged},
      {"short write", 0, [] { script::FailWriteAfter(3); },
       messages::kCannotWrite + "\n" + strerror(ENOSPC)},
      {"set time fails", 0, [] { script::FailSetTime(); },
       messages::kCannotWrite + "\n" + strerror(EPERM)},
      {"close fails", 0, [] { script::FailClose(); },
       messages::kCannotWrite + "\n" + strerror(EIO)},
  };
  for (const Case& c : cases) {
    SetUp();
    g_fakeMode = c.mode;
    if (c.fault) c.fault();
    std::string p = Logic("f.bin");
    ExtractToFile(&p[0], Record(5, 0), FakeExtract);
    EXPECT_EQ(g_failFlag, 1) << c.what;
    EXPECT_FALSE(fixtures::Exists(Host("f.bin"))) << c.what;
    ASSERT_EQ(script::Boxes().size(), 1u) << c.what;
    EXPECT_EQ(script::Boxes()[0].text, c.message) << c.what;
    EXPECT_EQ(ProgressDone(), 5) << c.what;
  }
  g_fakeMode = 0;
}

TEST_F(ShellTest, OverwriteQuestionAnswers) {
  g_fakeMode = 0;
  std::string p = Logic("have.txt");
  const std::string question = messages::OverwriteText(p);
  // No: unchanged, counted as done, no failure.
  fixtures::WriteFile(Host("have.txt"), {'o', 'l', 'd'});
  script::QueueAnswer(kAnswerNo);
  ExtractToFile(&p[0], Record(5, 0), FakeExtract);
  EXPECT_EQ(g_failFlag, 0);
  EXPECT_EQ(fixtures::ReadFile(Host("have.txt")), (std::vector<unsigned char>{'o', 'l', 'd'}));
  EXPECT_EQ(ProgressDone(), 5);
  ASSERT_EQ(script::Boxes().size(), 1u);
  EXPECT_EQ(script::Boxes()[0].text, question);
  EXPECT_EQ(script::Boxes()[0].caption, messages::kCaptionWarning);
  EXPECT_EQ(script::Boxes()[0].style, kBoxOverwrite);
  // Cancel: FailFlag, unchanged.
  script::QueueAnswer(kAnswerCancel);
  ExtractToFile(&p[0], Record(5, 0), FakeExtract);
  EXPECT_EQ(g_failFlag, 1);
  EXPECT_EQ(fixtures::ReadFile(Host("have.txt")).size(), 3u);
  // Yes on a read-only file: replaced, the question carries the R/S/H line.
  g_failFlag = 0;
  PlatSetAttributes(p.c_str(), kAttrReadOnly);
  script::QueueAnswer(kAnswerYes);
  ExtractToFile(&p[0], Record(5, kAttrArchive), FakeExtract);
  EXPECT_EQ(g_failFlag, 0);
  EXPECT_EQ(script::Boxes().back().text, question + "\nEs ist das R, S oder H Attribut gesetzt!");
  EXPECT_EQ(fixtures::ReadFile(Host("have.txt")).size(), 5u);
  EXPECT_EQ(PlatGetAttributes(p.c_str()), kAttrNormal) << "not read-only unless the entry says so";
}

TEST_F(ShellTest, AnEntryNamedLikeAnExistingDirectoryFailsWithoutQuestion) {
  g_fakeMode = 0;
  ASSERT_EQ(mkdir(Host("dir").c_str(), 0777), 0);
  std::string p = Logic("dir");
  ExtractToFile(&p[0], Record(5, 0), FakeExtract);
  EXPECT_EQ(g_failFlag, 1);
  EXPECT_EQ(script::BoxTexts(), std::vector<std::string>{messages::kCannotCreate})
      << "no overwrite question, only the reason";
  EXPECT_TRUE(IsDir(Host("dir")));
}

// Every file that cannot be created is reported before the driver asks
// whether to stop: the user never reads that question without its reason.
TEST_F(ShellTest, AFileThatCannotBeCreatedIsReportedBeforeTheStopQuestion) {
  const std::string& kReason = messages::kCannotCreate;
  const std::string& kStop = messages::kStopAll;
  struct Case {
    const char* what;
    std::string name;  // below the scene
    void (*prepare)(const std::string& host);
    bool asked;  // the overwrite question comes first
  } cases[] = {
      {"a read-only file the user agreed to replace, which stays read-only", "alt.txt",
       [](const std::string& host) {
         fixtures::WriteFile(host, {'a'});
         chmod(host.c_str(), 0444);
         script::QueueAnswer(kAnswerYes);
         script::FailCreateOutput();
       },
       true},
      {"an existing folder", "ordner", [](const std::string& host) { mkdir(host.c_str(), 0777); },
       false},
      {"a name longer than the system takes", std::string(300, 'n') + ".txt",
       [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    g_fakeMode = 0;
    c.prepare(Host(c.name));
    char* path = static_cast<char*>(PlatAlloc(static_cast<int32_t>(Logic(c.name).size() + 1)));
    memcpy(path, Logic(c.name).c_str(), Logic(c.name).size() + 1);
    DriverHandleEntry(path, EntryKind::File, Record(5, 0), FakeExtract);
    EXPECT_EQ(g_failFlag, 1);
    script::QueueAnswer(kAnswerNo);
    EXPECT_FALSE(DriverShouldStop(true));
    std::vector<std::string> texts = script::BoxTexts();
    ASSERT_EQ(texts.size(), c.asked ? 3u : 2u);
    EXPECT_EQ(texts[texts.size() - 2], kReason);
    EXPECT_EQ(texts.back(), kStop);
    const script::Box& reason = script::Boxes()[texts.size() - 2];
    EXPECT_EQ(reason.caption, messages::kCaptionError);
    EXPECT_EQ(reason.style, kBoxError);
    if (c.asked) {
      EXPECT_EQ(texts[0].rfind(messages::kOverwriteHead, 0), 0u) << texts[0];
    }
  }
}

// ---------------------------------------------------------------- progress

TEST_F(ShellTest, ProgressPosition) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  struct {
    int64_t total, done;
    int position;
  } cases[] = {{0, 0, 0},
               {0, 5, 0},
               {10, 10, 1000},
               {10, 11, 1000},
               {999, 998, 998},
               {3000000, 1500000, 500},
               {2000000000, 1999999999, 999},
               {1000000, 999999, 999},
               {1000, -2000000000, 0},
               // totals past 2 and 4 GiB, where 32-bit counts wrapped
               {3 * kGiB, kGiB + kGiB / 2, 500},
               {5 * kGiB, 5 * kGiB / 2, 500},
               {5 * kGiB, 5 * kGiB - 1, 999},
               {5 * kGiB, 5 * kGiB, 1000},
               {5 * kGiB, 3 * kGiB, 600},
               {INT64_MAX, INT64_MAX / 2, 499}};
  for (auto& c : cases) {
    EXPECT_EQ(ProgressPosition(c.total, c.done), c.position) << c.total << " " << c.done;
  }
}

// Sizes from an archive summed into the counts: a 64-bit field of 2^63 or
// more reads as negative and, like a sum past the range, holds the count at
// INT64_MAX instead of overflowing or going back.
TEST_F(ShellTest, CountsHoldHostileSizesAtTheTop) {
  struct {
    int64_t count, size, sum;
  } cases[] = {{0, 0, 0},
               {5, 7, 12},
               {INT64_MAX - 1, 1, INT64_MAX},
               {INT64_MAX - 1, 2, INT64_MAX},
               {1, INT64_MAX, INT64_MAX},
               {0, -1, INT64_MAX},
               {INT64_MAX, INT64_MIN, INT64_MAX},
               {12345, -7133701809754865664, INT64_MAX}};
  for (auto& c : cases) {
    EXPECT_EQ(AddCounts(c.count, c.size), c.sum) << c.count << " + " << c.size;
    ProgressReset();
    ProgressCountTotal(c.count);
    ProgressCountTotal(c.size);
    ProgressEntryOver(c.count, c.size);
    EXPECT_EQ(ProgressTotal(), c.sum);
    EXPECT_EQ(ProgressDone(), c.sum);
  }
}

TEST_F(ShellTest, PumpLeavesOnlyInsideAnEntry) {
  script::CancelAtPump(1);
  script::QueueAnswer(kAnswerYes);
  EXPECT_EQ(PumpMessages(), 0);  // outside an entry: returns
  EXPECT_EQ(g_cancelFlag, 1);
  EXPECT_EQ(script::Boxes()[0].text, messages::kReallyCancel);
  g_abortArmed = 1;
  int code = ArmAbortPoint();
  if (code == kResultArmed) PumpMessages();
  g_abortArmed = 0;
  EXPECT_EQ(code, kResultCancelled);
}

TEST_F(ShellTest, LeavingWithZeroArrivesAsDone) {
  int code = ArmAbortPoint();
  if (code == kResultArmed) LeaveAbortPoint(0);
  EXPECT_EQ(code, kResultDone);
}

// The answer taken when nobody can answer any more: Yes only where Yes stops
// the run; every other question, known or not, gets No.
TEST_F(ShellTest, CarefulAnswerStopsAndChangesNothing) {
  const std::string overwrite =
      std::string(kMsgOverwriteHead) + "\n\\T\\a.txt\n" + kMsgOverwriteTail;
  struct {
    std::string text;  // a copy: the answer goes by the text
    PlatBoxStyle style;
    int answer;
  } cases[] = {
      {kMsgStopAll, kBoxQuestion, kAnswerYes}, {kMsgReallyCancel, kBoxQuestion, kAnswerYes},
      {kMsgLowSpace, kBoxQuestion, kAnswerNo}, {kMsgStartSetup, kBoxQuestion, kAnswerNo},
      {overwrite, kBoxOverwrite, kAnswerNo},   {"Eine andere Frage?", kBoxQuestion, kAnswerNo},
  };
  for (auto& c : cases) EXPECT_EQ(CarefulAnswer(c.text.c_str(), c.style), c.answer) << c.text;
}

// ---------------------------------------------------------------- free space

TEST_F(ShellTest, FreeSpaceQuestion) {
  SetTarget(Logic(""));
  struct {
    int64_t freeBytes;
    int32_t total;
    int answer;
    Questions questions;
    const std::string* box;  // the one box shown, or none
    int failFlag;
  } cases[] = {
      {512, 1, kAnswerNo, Questions::Ask, nullptr, 0},  // one sector needed, one free
      {512, 513, kAnswerNo, Questions::Ask, &messages::kLowSpace, 1},  // two needed
      {512, 513, kAnswerYes, Questions::Ask, &messages::kLowSpace, 0},
      {-1, 100000, kAnswerNo, Questions::Ask, nullptr, 0},  // the query fails: nothing asked
      // Unattended: nobody to agree, so the shortfall stops the run.
      {512, 513, kAnswerYes, Questions::Unattended, &messages::kNoSpace, 1},
      {512, 1, kAnswerYes, Questions::Unattended, nullptr, 0},
  };
  for (auto& c : cases) {
    script::Reset();
    g_runOptions.questions = c.questions;
    SetTarget(script::ToLogicPath(script::TempDir()));
    g_failFlag = 0;
    script::SetFreeSpace(c.freeBytes);
    ProgressReset();
    ProgressCountTotal(c.total);
    script::QueueAnswer(c.answer);
    DriverPrepareTarget();
    ASSERT_EQ(script::Boxes().size(), c.box ? 1u : 0u) << c.total;
    if (c.box) {
      EXPECT_EQ(script::Boxes()[0].text, *c.box);
    }
    EXPECT_EQ(g_failFlag, c.failFlag) << c.total;
  }
}

// ---------------------------------------------------------------- target dialog

TEST_F(ShellTest, ProposalIsTheCurrentDirectoryPlusTheProgramName) {
  script::SetOwnFile("/somewhere/MYSETUP.EXE");
  OnTargetDialogInit();
  EXPECT_EQ(std::string(TargetDirectoryText()), Logic("MYSETUP"));
  // Already named like the program: not doubled; the comparison respects case.
  ASSERT_EQ(mkdir(Host("MYSETUP").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Host("mysetup").c_str(), 0777), 0);
  snprintf(TargetDirectoryBuffer(), kPlatMaxPath, "%s", Logic("MYSETUP").c_str());
  OnTargetDialogBrowsed();
  EXPECT_EQ(std::string(TargetDirectoryText()), Logic("MYSETUP"));
  snprintf(TargetDirectoryBuffer(), kPlatMaxPath, "%s", Logic("mysetup").c_str());
  OnTargetDialogBrowsed();
  EXPECT_EQ(std::string(TargetDirectoryText()), Logic("mysetup\\MYSETUP"));
  // A root keeps its single backslash.
  snprintf(TargetDirectoryBuffer(), kPlatMaxPath, "\\");
  OnTargetDialogBrowsed();
  EXPECT_EQ(std::string(TargetDirectoryText()), "\\MYSETUP");
}

// The current directory as long as Linux lets it be: a folder of 400 bytes
// is proposed with the program's name; one beyond PATH_MAX cannot be had,
// and its bare name is proposed, which the validation refuses with its
// message (never "\PROG", a folder at the root of the file system).
TEST_F(ShellTest, ProposalInALongCurrentDirectory) {
  script::UseLinuxCodePage();
  const std::string level(250, 'l');
  struct {
    size_t depth;
    const char* proposal;  // "@": the current directory, then "\PROG"
    int badPathMessages;
  } cases[] = {{400, "@", 0}, {5000, "PROG", 1}};
  for (const auto& c : cases) {
    script::Reset();
    script::UseLinuxCodePage();
    script::SetOwnFile("/x/PROG.EXE");
    size_t length = script::TempDir().size();
    int levels = 0;
    for (; length < c.depth; length += level.size() + 1, levels++) {
      ASSERT_EQ(mkdir(level.c_str(), 0777), 0);
      ASSERT_EQ(chdir(level.c_str()), 0);
    }
    PosixForgetCurrentDirectory();
    g_failFlag = 0;
    script::ScriptTarget({{script::TargetStep::Accept, ""}, {script::TargetStep::Cancel, ""}});
    RunTargetDialog();
    char cwd[kPlatMaxPath];
    const int n = PlatGetCurrentDirectory(cwd, kPlatMaxPath);
    const std::string expected = c.proposal[0] == '@' ? std::string(cwd, n) + "\\PROG"
                                                      : std::string(c.proposal);
    EXPECT_EQ(script::TargetProposal(), expected) << c.depth;
    int bad = 0;
    for (auto& b : script::Boxes()) bad += b.text == messages::kBadPath;
    EXPECT_EQ(bad, c.badPathMessages) << c.depth;
    if (c.badPathMessages == 0) {
      EXPECT_EQ(g_failFlag, 0);
      EXPECT_EQ(std::string(g_targetDirectory), expected + "\\");
    }
    // Removed level by level: a path beyond PATH_MAX cannot be removed whole
    // (with the accepted target the check made).
    if (rmdir("PROG") != 0) {
    }
    for (; levels > 0; levels--) {
      ASSERT_EQ(chdir(".."), 0);
      ASSERT_EQ(rmdir(level.c_str()), 0);
    }
  }
}

TEST_F(ShellTest, ProposalForAProgramWithoutExtensionIsNotTheProgramItself) {
  fixtures::WriteFile(Host("setup"), {0});
  script::SetOwnFile(Host("setup"));
  OnTargetDialogInit();
  EXPECT_EQ(std::string(TargetDirectoryText()), Logic("setup-Dateien"));
  // With an extension the rule is unchanged.
  ASSERT_EQ(unlink(Host("setup").c_str()), 0);
  script::SetOwnFile(Host("setup.run"));
  OnTargetDialogInit();
  EXPECT_EQ(std::string(TargetDirectoryText()), Logic("setup"));
}

TEST_F(ShellTest, TargetValidation) {
  script::SetOwnFile("/x/PROG.EXE");
  struct {
    const char* what;
    std::vector<script::TargetStep> steps;
    int failFlag;
    std::string target;  // logic form; "@" stands for the scene's directory
    int badPathMessages;
  } cases[] = {
      {"proposal accepted", {{script::TargetStep::Accept, ""}}, 0, "@PROG\\", 0},
      {"typed without backslash", {{script::TargetStep::Type, "@zz"}}, 0, "@zz\\", 0},
      {"root keeps one backslash", {{script::TargetStep::Type, "/"}}, 0, "\\", 0},
      {"relative", {{script::TargetStep::Type, "Ziel"}}, 0, "@Ziel\\", 0},
      {"empty, then typed",
       {{script::TargetStep::Type, ""},
        {script::TargetStep::Accept, ""},
        {script::TargetStep::Type, "@ok"}},
       0,
       "@ok\\",
       1},
      {"cancel", {{script::TargetStep::Cancel, ""}}, 1, "", 0},
  };
  for (auto& c : cases) {
    script::Reset();
    script::SetOwnFile("/x/PROG.EXE");
    g_failFlag = 0;
    // "@": the scene's folder (the check makes the target).
    for (script::TargetStep& s : c.steps) {
      if (!s.text.empty() && s.text[0] == '@') s.text = script::TempDir() + s.text.substr(1);
    }
    script::ScriptTarget(c.steps);
    RunTargetDialog();
    EXPECT_EQ(g_failFlag, c.failFlag) << c.what;
    if (c.failFlag == 0) {
      std::string expected = c.target[0] == '@' ? Logic("") + c.target.substr(1) : c.target;
      EXPECT_EQ(std::string(g_targetDirectory), expected) << c.what;
      EXPECT_EQ(g_targetDirectoryLength, static_cast<int32_t>(expected.size())) << c.what;
    }
    int bad = 0;
    for (auto& b : script::Boxes()) bad += b.text == messages::kBadPath;
    EXPECT_EQ(bad, c.badPathMessages) << c.what;
  }
}

// The folder browser opens at the proposal's folder, or the deepest part of
// it that exists.
TEST_F(ShellTest, FolderBrowserStartsAtTheProposalsFolder) {
  ASSERT_EQ(mkdir(Host("da").c_str(), 0777), 0);
  fixtures::WriteFile(Host("datei"), {0});
  struct {
    const char* what;
    std::string text;    // the edit control's text
    std::string folder;  // "" = no start folder
  } cases[] = {
      {"existing folder", Logic("da"), Logic("da")},
      {"existing folder with backslash", Logic("da\\"), Logic("da")},
      {"proposal still to be made", Logic("da\\MYSETUP"), Logic("da")},
      {"several levels missing", Logic("da\\x\\y\\z"), Logic("da")},
      {"relative", "da\\neu", Logic("da")},
      {"a file in the way", Logic("datei\\sub"), Logic("").substr(0, Logic("").size() - 1)},
      {"root", "\\", "\\"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    char folder[kPlatMaxPath];
    int n = TargetBrowseStart(c.text.c_str(), folder, kPlatMaxPath);
    EXPECT_EQ(std::string(folder), c.folder) << c.what;
    EXPECT_EQ(n, static_cast<int>(c.folder.size())) << c.what;
  }
}

// The form the NT layer gives a path for the wide calls: behind "\\?\"
// ("\\?\UNC\" for a share) from kWideShortPathLimit units on, as it is
// below, a path in that form already or a relative one as it is; built in
// place (the layer converts in one buffer) and checked against its room.
TEST(WidePath, LongPathFormAtTheLimitInPlace) {
  auto units = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  const std::string tail(kWideShortPathLimit, 'x');
  const std::string shortTail(kWideShortPathLimit - 4, 'x');
  const struct {
    const char* what;
    std::string path, form;
  } cases[] = {
      {"drive, long", "C:\\" + tail, "\\\\?\\C:\\" + tail},
      {"drive, lower case", "d:\\" + tail, "\\\\?\\d:\\" + tail},
      {"drive, one unit short", "C:\\" + shortTail, "C:\\" + shortTail},
      {"share, long", "\\\\server\\share\\" + tail, "\\\\?\\UNC\\server\\share\\" + tail},
      {"prefixed already", "\\\\?\\C:\\" + tail, "\\\\?\\C:\\" + tail},
      {"device form", "\\\\.\\C:\\" + tail, "\\\\.\\C:\\" + tail},
      {"relative", "Ordner\\" + tail, "Ordner\\" + tail},
  };
  for (const auto& c : cases) {
    std::u16string buffer = units(c.path);
    buffer.resize(c.path.size() + 16);
    uint16_t* at = reinterpret_cast<uint16_t*>(&buffer[0]);
    const int32_t n = LongPathForm(at, static_cast<int32_t>(c.path.size()), at,
                                   static_cast<int32_t>(buffer.size()));
    ASSERT_EQ(n, static_cast<int32_t>(c.form.size())) << c.what;
    EXPECT_EQ(buffer.substr(0, n), units(c.form)) << c.what;
    EXPECT_EQ(buffer[n], u'\0') << c.what;
    // No room for the prefix and the NUL: refused.
    std::u16string small = units(c.path);
    uint16_t out[1];
    EXPECT_EQ(LongPathForm(reinterpret_cast<const uint16_t*>(small.data()),
                           static_cast<int32_t>(small.size()), out, 1),
              -1)
        << c.what;
  }
}

// Long paths in the one-line progress text and in messages: shortened in
// the middle, the root and the file name kept, at a folder's boundary where
// one fits; here every character is one unit wide.
TEST_F(ShellTest, LongPathsAreShortenedInTheMiddle) {
  auto columns = [](const char*, int n, void*) { return n; };
  struct {
    const char* path;
    int width;
    const char* shown;
  } cases[] = {
      {"C:\\Ziel\\datei.txt", 18, "C:\\Ziel\\datei.txt"},
      {"C:\\Ziel\\datei.txt", 17, "C:\\Ziel\\datei.txt"},
      // Cut behind a folder where a whole one fits, inside the first folder's
      // name where none does.
      {"C:\\Programme\\Halvesund\\daten\\datei.txt", 30, "C:\\Programme\\...\\datei.txt"},
      {"C:\\Programme\\Halvesund\\daten\\datei.txt", 36,
       "C:\\Programme\\Halvesund\\...\\datei.txt"},
      {"C:\\Programmverzeichnis\\a\\datei.txt", 22, "C:\\Progra...\\datei.txt"},
      {"C:\\Programme\\Halvesund\\daten\\datei.txt", 16, "C:\\...\\datei.txt"},
      {"C:\\Programme\\sehr-langer-dateiname.txt", 20, "C:\\...-dateiname.txt"},
      {"C:\\x", 3, "C:\\..."},
      {"\\\\server\\share\\a\\b\\c\\name.txt", 27, "\\\\server\\share\\...\\name.txt"},
      {"kein-pfad-nur-ein-name.txt", 12, "...-name.txt"},
  };
  for (const auto& c : cases) {
    char out[128];
    int n = ShortenPathToWidth(c.path, c.width, columns, nullptr, out, sizeof out);
    EXPECT_EQ(std::string(out), c.shown) << c.path << " in " << c.width;
    EXPECT_EQ(n, static_cast<int>(strlen(c.shown)));
    if (strlen(c.shown) > 6) {
      EXPECT_LE(n, c.width) << c.path;
    }
  }
  char small[8];
  EXPECT_EQ(ShortenPathToWidth("C:\\abcdef", 4, columns, nullptr, small, sizeof small), -1);
}

// At every width the searches find what trying every cut would (here every
// character one unit wide), whatever cut came before, and they measure few
// times: on Windows each measurement is a call into the window system, for
// every name shown.
TEST_F(ShellTest, PathShorteningFindsTheBestCutWithFewMeasurements) {
  auto columns = [](const char*, int n, void* calls) {
    ++*static_cast<int*>(calls);
    return n;
  };
  const std::string paths[] = {
      "C:\\Programme\\Halvesund\\Werkzeuge\\Daten\\2026\\Dezember\\Woche-51\\datei.txt",
      "C:\\Programmverzeichnis\\a\\datei.txt", "\\\\server\\share\\a\\b\\c\\name.txt",
      "D:\\" + std::string(90, 'x') + "\\" + std::string(40, 'y') + ".txt"};
  for (const std::string& path : paths) {
    const size_t root = path[1] == ':' ? 3 : path.find('\\', 9) + 1;
    const size_t tail = path.rfind('\\');
    const std::string name = path.substr(tail);
    for (size_t width = 7; width <= path.size(); width++) {
      // Trying every cut: the longest front that ends behind a folder's
      // backslash, else the longest front, else the root and the longest end.
      std::string best;
      for (size_t head = tail - 1; best.empty() && head > root; head--) {
        if (path[head - 1] == '\\' && head + 3 + name.size() <= width)
          best = path.substr(0, head) + "..." + name;
      }
      for (size_t head = tail - 1; best.empty() && head >= root; head--) {
        if (head + 3 + name.size() <= width) best = path.substr(0, head) + "..." + name;
      }
      const size_t end = width > root + 3 ? width - root - 3 : 0;
      if (best.empty()) best = path.substr(0, root) + "..." + path.substr(path.size() - end);
      if (path.size() <= width) best = path;
      char out[256];
      int calls = 0;
      ShortenPathToWidth(path.c_str(), static_cast<int>(width), columns, &calls, out, sizeof out);
      EXPECT_EQ(std::string(out), best) << path << " in " << width;
      // Cut behind a folder of the seven: the whole path, then a search
      // among the folders' ends that starts at the last cut (here the last
      // width's); the same name again takes the whole path and two cuts.
      const size_t head = best.find("...");
      if (&path == &paths[0] && best != path && head > root && best[head - 1] == '\\') {
        EXPECT_LE(calls, 6) << width;
        calls = 0;
        ShortenPathToWidth(path.c_str(), static_cast<int>(width), columns, &calls, out, sizeof out);
        EXPECT_EQ(std::string(out), best);
        EXPECT_LE(calls, 3) << width;
      }
    }
  }
}

// ---------------------------------------------------------------- archive input

TEST_F(ShellTest, ArchiveInputFailures) {
  // A file of several input pieces; `End(k)` is the offset k bytes before
  // its end.
  constexpr int32_t kPiece = kInputPiece;
  const int32_t size = 3 * kPiece + 20000;
  auto End = [&](int32_t k) { return size - k; };
  std::vector<unsigned char> data(static_cast<size_t>(size));
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(i * 7 + i / 251);
  fixtures::WriteFile(Host("in.bin"), data);
  ASSERT_TRUE(ArchiveOpen(Logic("in.bin").c_str()));
  ArchiveSize();
  ASSERT_EQ(g_archiveSize, size);

  std::vector<unsigned char> buf(2 * kPiece);
  auto readsFileBytes = [&](int32_t at, int32_t n) {
    return ArchiveRead(buf.data(), n) &&
           memcmp(buf.data(), data.data() + at, static_cast<size_t>(n)) == 0 &&
           ArchivePosition() == at + n;
  };
  // Buffered reads, one across a refill; large reads (more than 4 KiB),
  // which go straight to their destination also where the buffer holds
  // their first bytes; seeks inside and outside the buffer.
  ASSERT_TRUE(ArchiveSeek(10, 0));
  EXPECT_TRUE(readsFileBytes(10, 100));  // the buffer holds [10, 10 + kPiece)
  ASSERT_TRUE(ArchiveSeek(-7, 1));
  EXPECT_TRUE(readsFileBytes(103, (kPiece - 93) + kPiece / 2 + 1));
  const int32_t next = 103 + (kPiece - 93) + kPiece / 2 + 1;
  EXPECT_TRUE(readsFileBytes(next, 100));
  ASSERT_TRUE(ArchiveSeek(kPiece - 3000, 1));               // 2,900 bytes before the buffer's end
  EXPECT_TRUE(readsFileBytes(next + kPiece - 2900, 4096));  // its rest and a refill
  EXPECT_TRUE(readsFileBytes(next + kPiece + 1196, 4097));
  ASSERT_TRUE(ArchiveSeek(3000, 0));
  EXPECT_TRUE(readsFileBytes(3000, 1));
  ASSERT_TRUE(ArchiveSeek(9000, 1));
  EXPECT_TRUE(readsFileBytes(12001, 20));
  ASSERT_TRUE(ArchiveSeek(12010, 0));
  EXPECT_TRUE(readsFileBytes(12010, 7000));

  // A read past the end fails outside an entry with the message ...
  ASSERT_TRUE(ArchiveSeek(End(10), 0));
  EXPECT_FALSE(ArchiveRead(buf.data(), 20));
  EXPECT_EQ(g_failFlag, 1);
  ASSERT_EQ(script::Boxes().size(), 1u);
  EXPECT_EQ(script::Boxes()[0].text, messages::kDamaged);
  // ... after which seeks (absolute or relative, into what the buffer held
  // or not) and reads deliver the file's bytes again.
  g_failFlag = 0;
  ASSERT_TRUE(ArchiveSeek(End(100), 0));
  EXPECT_TRUE(readsFileBytes(End(100), 50));
  EXPECT_FALSE(ArchiveRead(buf.data(), kPiece));
  ASSERT_TRUE(ArchiveSeek(End(200), 0));
  EXPECT_TRUE(readsFileBytes(End(200), 60));
  EXPECT_FALSE(ArchiveSeek(-5, 0));
  ASSERT_TRUE(ArchiveSeek(-100, 1));
  EXPECT_TRUE(readsFileBytes(End(240), 150));
  ASSERT_TRUE(ArchiveSeek(200, 0));
  EXPECT_TRUE(readsFileBytes(200, 5000));
  EXPECT_EQ(script::Boxes().size(), 3u);

  // Inside an entry a failure leaves as damage, without a message, and the
  // next entry's reads are sound.
  g_failFlag = 0;
  g_abortArmed = 1;
  int code = ArmAbortPoint();
  if (code == kResultArmed) {
    ArchiveSeek(-5, 0);
  }
  EXPECT_EQ(code, kResultDamaged);
  code = ArmAbortPoint();
  if (code == kResultArmed) {
    ASSERT_TRUE(ArchiveSeek(End(1000), 0));
    ArchiveRead(buf.data(), 1001);
  }
  g_abortArmed = 0;
  EXPECT_EQ(code, kResultDamaged);
  EXPECT_EQ(script::Boxes().size(), 3u);
  ASSERT_TRUE(ArchiveSeek(End(1010), 0));
  EXPECT_TRUE(readsFileBytes(End(1010), 1010));

  // A file shorter than its size said: the refill that comes up short leaves
  // nothing behind that a later read could take for the file's bytes.
  g_archiveSize = size + 10000;
  ASSERT_TRUE(ArchiveSeek(End(10), 0));
  EXPECT_FALSE(ArchiveRead(buf.data(), 20));
  ASSERT_TRUE(ArchiveSeek(End(5), 0));
  EXPECT_FALSE(ArchiveRead(buf.data(), 10));
  ASSERT_TRUE(ArchiveSeek(End(kPiece + 5000), 0));  // a whole piece left: the refill is full
  EXPECT_TRUE(readsFileBytes(End(kPiece + 5000), 100));
  EXPECT_EQ(script::Boxes().size(), 5u);
  ArchiveClose();
}

// ---------------------------------------------------------------- command line

// The Windows stubs' switches, read from GetCommandLineA's text: what each
// sets, where the target ends, and what is refused.
TEST_F(ShellTest, WindowsCommandLine) {
  struct Case {
    const char* line;
    CommandLine result;
    Questions questions;
    ExistingFiles existing;
    SetupOffer setup;
    const char* target;  // nullptr: none
  } cases[] = {
      {"setup.exe", CommandLine::Run, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
      {"\"C:\\Neue Programme\\setup.exe\"", CommandLine::Run, Questions::Ask, ExistingFiles::Ask,
       SetupOffer::Offer, nullptr},
      {"setup.exe /S", CommandLine::Run, Questions::Unattended, ExistingFiles::Replace,
       SetupOffer::Never, nullptr},
      {"setup.exe /s /k", CommandLine::Run, Questions::Unattended, ExistingFiles::Keep,
       SetupOffer::Never, nullptr},
      {"setup.exe /K", CommandLine::Run, Questions::Ask, ExistingFiles::Keep, SetupOffer::Offer,
       nullptr},
      // The rest of the line, blanks included, quotes taken off.
      {"setup.exe /S /D=C:\\Program Files\\Mein Ziel  ", CommandLine::Run, Questions::Unattended,
       ExistingFiles::Replace, SetupOffer::Never, "C:\\Program Files\\Mein Ziel"},
      {"\"setup.exe\" /d=\"D:\\Ziel mit Leerzeichen\"", CommandLine::Run, Questions::Ask,
       ExistingFiles::Ask, SetupOffer::Offer, "D:\\Ziel mit Leerzeichen"},
      {"setup.exe \"/D=D:\\x y\"", CommandLine::Run, Questions::Ask, ExistingFiles::Ask,
       SetupOffer::Offer, "D:\\x y"},
      {"setup.exe /D=C:\\x /S", CommandLine::Run, Questions::Ask, ExistingFiles::Ask,
       SetupOffer::Offer, "C:\\x /S"},
      {"setup.exe /?", CommandLine::Help, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
      {"setup.exe /h", CommandLine::Help, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
      {"setup.exe /X", CommandLine::Bad, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
      {"setup.exe /S /silent", CommandLine::Bad, Questions::Unattended, ExistingFiles::Replace,
       SetupOffer::Never, nullptr},
      {"setup.exe -y", CommandLine::Bad, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
      {"setup.exe /", CommandLine::Bad, Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    script::Reset();
    char target[kPlatMaxPath] = "unchanged";
    EXPECT_EQ(ParseWindowsCommandLine(c.line, target, sizeof target), c.result);
    EXPECT_EQ(g_runOptions.questions, c.questions);
    EXPECT_EQ(g_runOptions.existingFiles, c.existing);
    EXPECT_EQ(g_runOptions.setup, c.setup);
    if (c.target == nullptr) {
      EXPECT_EQ(g_runOptions.target, nullptr);
    } else {
      ASSERT_EQ(g_runOptions.target, target);
      EXPECT_STREQ(target, c.target);
    }
  }
  // The help box names every switch and every exit code.
  const std::string usage = kWindowsUsage;
  for (const char* part : {"/S\t", "/K\t", "/D=Ziel\t", "/?\t", "0 alles entpackt", "1 abgebrochen",
                           "2 falscher Aufruf", "3 nicht alles entpackt", "4 nichts entpackt"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  // A target longer than the buffer is never cut: it becomes "", which the
  // target check refuses.
  script::Reset();
  char small[8];
  EXPECT_EQ(ParseWindowsCommandLine("x /D=C:\\lang\\genug", small, sizeof small), CommandLine::Run);
  EXPECT_STREQ(small, "");
}

}  // namespace
