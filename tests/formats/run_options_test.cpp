// The run options of unattended and scripted use through the whole program
// of this test's variant on the scripted front end: what each option answers
// at every question (existing files, a failed entry, too little space, the
// setup offer, the end of the input), the target, the listing and the test,
// and the exit code each run ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "tests/hostile/writers.h"
#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace {

using hostile::Bytes;
using hostile::Entry;

const std::string kBadData = "DAMAGED-ENTRY\n";

// a.txt, an entry that may be damaged (its data changed behind its CRC),
// d/b.txt and SETUP.EXE.
Bytes Archive(bool damaged) {
  std::vector<Entry> entries = {{"a.txt", false},
                                {"bad.txt", false},
                                {kFormat == Format::Zip ? "d/" : "d", true},
                                {"d/b.txt", false},
                                {"SETUP.EXE", false}};
  entries[1].data = kBadData;
  entries[4].data = "MZ";
  Bytes a = hostile::WriteArchive(entries);
  if (damaged) {
    auto at = std::search(a.begin(), a.end(), kBadData.begin(), kBadData.end());
    if (at != a.end()) *at ^= 0x01;
  }
  return a;
}

struct Case {
  const char* what;
  RunOptions options;
  bool damaged;
  bool existing;      // a.txt (read-only) and SETUP.EXE exist with "old"
  bool endInput;      // the input ends: questions get the careful answer
  int64_t freeSpace;  // bytes; -1: the real free space
  int exitCode;
  std::vector<std::string> boxes;
  std::string aText;  // a.txt after the run ("" when absent)
  bool started;       // SETUP.EXE was started
};

constexpr RunOptions kDialogs = {Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
                                 RunAction::Extract, nullptr};
constexpr RunOptions kSilent = {Questions::Unattended, ExistingFiles::Replace, SetupOffer::Never,
                                RunAction::Extract, nullptr};
constexpr RunOptions kSilentKeep = {Questions::Unattended, ExistingFiles::Keep, SetupOffer::Never,
                                    RunAction::Extract, nullptr};
constexpr RunOptions kKeep = {Questions::Ask, ExistingFiles::Keep, SetupOffer::Offer,
                              RunAction::Extract, nullptr};
constexpr RunOptions kNoSetup = {Questions::Ask, ExistingFiles::Ask, SetupOffer::Never,
                                 RunAction::Extract, nullptr};

std::vector<Case> Cases() {
  using namespace messages;
  const std::string old = "old";
  const std::string data = hostile::kData;
  return {
      {"unattended: nothing asked, existing files replaced, setup not started",
       kSilent,
       false,
       true,
       false,
       -1,
       0,
       {},
       data,
       false},
      {"unattended keep: existing files kept",
       kSilentKeep,
       false,
       true,
       false,
       -1,
       0,
       {},
       old,
       false},
      {"unattended: a failed entry is skipped, the rest extracted",
       kSilent,
       true,
       false,
       false,
       -1,
       3,
       {kDamaged, NotExtracted(1)},
       data,
       false},
      {"unattended: too little space stops before the first entry",
       kSilent,
       false,
       false,
       false,
       10,
       4,
       {kNoSpace},
       "",
       false},
      {"keep without unattended: no overwrite question, the rest asked",
       kKeep,
       false,
       true,
       false,
       -1,
       0,
       {kStartSetup},
       old,
       false},
      {"no setup offer", kNoSetup, false, false, false, -1, 0, {}, data, false},
      {"dialogs: a skipped failure is counted before the setup offer",
       kDialogs,
       true,
       false,
       false,
       -1,
       3,
       {kDamaged, kStopAll, NotExtracted(1), kStartSetup},
       data,
       false},
      {"end of input at the overwrite questions: kept, but not extracted",
       kDialogs,
       false,
       true,
       true,
       -1,
       3,
       {kOverwriteHead, kOverwriteHead, NotExtracted(2), kStartSetup},
       old,
       false},
      {"end of input at the stop question: the run stops",
       kDialogs,
       true,
       false,
       true,
       -1,
       1,
       {kDamaged, kStopAll, messages::CancelledAfter(1)},
       data,
       false},
  };
}

TEST(RunOptions, EveryQuestionAnswered) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    script::Reset();
    g_runOptions = c.options;
    if (c.endInput) script::EndInputAfterAnswers();
    if (c.freeSpace >= 0) script::SetFreeSpace(c.freeSpace);
    const std::string out = script::TempDir() + "out/";
    // Unattended runs take it from here, the dialog from its script.
    const std::string target = script::ToLogicPath(out);
    g_runOptions.target = target.c_str();
    if (c.existing) {
      mkdir(out.c_str(), 0755);
      fixtures::WriteFile(out + "a.txt", {'o', 'l', 'd'});
      fixtures::WriteFile(out + "SETUP.EXE", {'o', 'l', 'd'});
      chmod((out + "a.txt").c_str(), 0444);
    }
    // Error boxes get OK; questions No unless the input has ended.
    const std::string sfx =
        fixtures::MakeSfx(Archive(c.damaged), "prog.exe", hostile::kStubSize, 4);
    const int code = fixtures::RunProgramOn(sfx, out);
    EXPECT_EQ(code, c.exitCode);
    std::vector<std::string> boxes = script::BoxTexts();
    for (std::string& b : boxes) {
      if (b.rfind(messages::kOverwriteHead, 0) == 0) b = messages::kOverwriteHead;
    }
    EXPECT_EQ(boxes, c.boxes);
    if (c.aText.empty()) {
      EXPECT_FALSE(fixtures::Exists(out + "a.txt"));
    } else {
      const Bytes a = fixtures::ReadFile(out + "a.txt");
      EXPECT_EQ(std::string(a.begin(), a.end()), c.aText);
    }
    // The rest of the archive, unless the run stopped.
    const bool wentOn = c.exitCode == 0 || c.exitCode == 3;
    EXPECT_EQ(fixtures::Exists(out + "d/b.txt"), wentOn);
    EXPECT_FALSE(c.damaged && fixtures::Exists(out + "bad.txt"));
    EXPECT_EQ(script::Started().empty(), !c.started);
    chmod((out + "a.txt").c_str(), 0644);
  }
}

// The target of an unattended run: the given one, the proposal without one;
// one that cannot be used ends the run before anything is written.
TEST(RunOptions, UnattendedTarget) {
  struct TargetCase {
    const char* what;
    const char* target;  // host form below the scene; nullptr: none given
    bool fileInTheWay;   // "out" is a file
    int exitCode;
    std::vector<std::string> boxes;
    const char* extractedTo;  // below the scene
  } cases[] = {
      {"given", "out", false, 0, {}, "out/a.txt"},
      {"the proposal", nullptr, false, 0, {}, "prog/a.txt"},
      {"empty", "", false, 4, {messages::kBadPath}, nullptr},
      {"a file where the folder must be", "out", true, 4, {messages::kCannotMakeDir}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script::Reset();
    const std::string scene = script::TempDir();
    g_runOptions = kSilent;
    std::string target;
    if (c.target != nullptr) {
      target = c.target[0] ? script::ToLogicPath(scene + c.target) : "";
      g_runOptions.target = target.c_str();
    }
    if (c.fileInTheWay) fixtures::WriteFile(scene + "out", {'x'});
    const std::string sfx = fixtures::MakeSfx(Archive(false), "prog.exe", hostile::kStubSize, 4);
    g_failFlag = 0;
    g_cancelFlag = 0;
    g_setupCandidate = nullptr;
    script::SetOwnFile(sfx);
    EXPECT_EQ(RunProgram(), c.exitCode);
    EXPECT_EQ(script::BoxTexts(), c.boxes);
    EXPECT_TRUE(script::TargetTexts().empty()) << "no dialog";
    if (c.extractedTo != nullptr) {
      EXPECT_TRUE(fixtures::Exists(scene + c.extractedTo));
    } else {
      EXPECT_EQ(fixtures::ListTree(scene).size(),
                c.fileInTheWay ? 2u : 1u);  // the program, the file
    }
  }
}

// Without unattended use the given target is the dialog's proposal.
TEST(RunOptions, GivenTargetIsTheProposal) {
  script::Reset();
  const std::string target = script::ToLogicPath(script::TempDir() + "ziel");
  g_runOptions.target = target.c_str();
  script::SetOwnFile(fixtures::MakeSfx(Archive(false), "prog.exe", hostile::kStubSize, 4));
  script::ScriptTarget({});
  g_failFlag = 0;
  g_cancelFlag = 0;
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(script::TargetProposal(), target);
  EXPECT_TRUE(fixtures::Exists(script::TempDir() + "ziel/d/b.txt"));
}

// A listing names every entry as it would be written, with its size;
// nothing is written. A test decodes every entry and writes nothing; a
// damaged entry makes it end with 3.
TEST(RunOptions, ListAndTestWriteNothing) {
  for (bool damaged : {false, true}) {
    for (RunAction action : {RunAction::List, RunAction::Test}) {
      SCOPED_TRACE(std::to_string(damaged) + (action == RunAction::List ? " list" : " test"));
      script::Reset();
      g_runOptions = kSilent;
      g_runOptions.action = action;
      g_inspectEntry = InspectEntry;  // as the Linux stubs' entry point sets it
      const std::string sfx =
          fixtures::MakeSfx(Archive(damaged), "prog.exe", hostile::kStubSize, 4);
      const int code = fixtures::RunProgramOn(sfx, script::TempDir() + "out/");
      EXPECT_EQ(fixtures::ListTree(script::TempDir()).size(), 1u) << "only the program itself";
      if (action == RunAction::List) {
        EXPECT_EQ(code, 0);
        std::vector<std::string> listed;
        for (const auto& e : script::Listing()) {
          listed.push_back(script::ToHostPath(e.path) + " " + std::to_string(e.size));
        }
        const std::string n = std::to_string(hostile::kData.size());
        EXPECT_EQ(listed, (std::vector<std::string>{"a.txt " + n,
                                                    "bad.txt " + std::to_string(kBadData.size()),
                                                    "d -1", "d/b.txt " + n, "SETUP.EXE 2"}));
      } else {
        EXPECT_EQ(code, damaged ? 3 : 0);
        EXPECT_EQ(script::BoxTexts(),
                  damaged
                      ? (std::vector<std::string>{messages::kDamaged, messages::NotExtracted(1)})
                      : std::vector<std::string>{});
        EXPECT_TRUE(script::Listing().empty());
      }
      EXPECT_TRUE(script::Started().empty());
    }
  }
}

}  // namespace
