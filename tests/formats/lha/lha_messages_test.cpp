// Every message sfx-lha can show, reached by a scripted run of a small
// hand-made archive: exact text, caption and style, the exit code, and the
// files left behind (never a partial one; a file kept on "No" unchanged).
#include <gtest/gtest.h>

#include <functional>

#include "shell/shell.h"

#include "tests/formats/lha/lha_test_support.h"

using namespace lhatest;

namespace {

// Runs the complete extractor on tiny archives and compares the boxes it showed and the files it
// left with what is expected. Cases() supplies rows of archive, preparation, answers and expected
// results; the first test passes each row through RunArchive, which resets the scripted scene,
// builds the program file, queues the answers, calls the preparation and then starts the program.
// Faults therefore belong in the preparation, after the reset. The later tests handle what a row
// cannot express: a longer stub, files already present, started programs and steps in the target
// dialog. The scene is global, so it must be read before the next run.
const std::string& kFehler = messages::kCaptionError;
const std::string& kWarnung = messages::kCaptionWarning;
const std::string& kAusfuehren = messages::kCaptionRun;

// One expected box. The text is compared with RunResult::texts, the caption and style with the
// entry of the same index in RunResult::boxes.
struct WantBox {
  std::string text;
  std::string caption;
  PlatBoxStyle style;
};
WantBox Error(const std::string& t) { return {t, kFehler, kBoxError}; }
WantBox Question(const std::string& t) { return {t, kWarnung, kBoxQuestion}; }
// "Wollen Sie wirklich abbrechen?": No is its default button.
WantBox CancelQuestion() { return {kReallyCancel, kWarnung, kBoxQuestionNo}; }
// What a stopped extraction says it extracted, under the dialogs' caption.
WantBox Stopped(int n) {
  // n counts entries extracted completely: a cancel at pump 1 or a fault in a.txt gives 0, a
  // cancel at pump 3, when a.txt is done, gives 1.
  return {messages::CancelledAfter(n), "Halvesund - Selbstentpackendes LHA-Archiv", kBoxInfo};
}

// The archive of every case: two stored files, a.txt and b.txt.
Entry FileA() {
  // Size and CRC stay at -1, so Level0 derives both from the data. 70000 bytes make one piece of
  // 65536 and one of 4464, which gives a fault or a cancel a place in the middle of the file.
  Entry e;
  e.name = "a.txt";
  e.data = Text(std::string(70000, 'a'));  // more than one 64 KiB piece
  return e;
}
// Stands second in the archive, so its presence or absence shows whether the run went on after
// a.txt.
Entry FileB() {
  Entry e;
  e.name = "b.txt";
  e.data = Text("bbb");
  return e;
}

using Prepare = std::function<void(const std::string& sfx, const std::string& out)>;

// One row of the table. The archive is a function because several rows alter a header before
// joining the parts; `prepare` receives the host path of the program file and the target directory
// with its trailing slash.
struct Case {
  const char* what;
  std::function<Bytes()> archive;
  Prepare prepare;
  // Taken in the order the boxes appear. The list may be shorter than `boxes`: the closing report
  // has no queued answer in these rows.
  std::vector<int> answers;
  std::vector<WantBox> boxes;
  // In these rows 0 is a run carried through, 1 a run stopped by the user, 3 a run that went on
  // past a failed entry, and 4 one that ended before extracting.
  int exitCode;
  // Only a.txt and b.txt fit here, since the check compares any name other than a.txt with the
  // data of FileB.
  std::vector<std::string> present;  // files that must exist with their data
  // A file named in neither list is not checked at all, as with b.txt when the output cannot be
  // created.
  std::vector<std::string> absent;
};

Bytes Plain() { return Archive({Level0(FileA()), Level0(FileB())}); }
void Nothing(const std::string&, const std::string&) {}

// Takes a host path, unlike the Plat calls, which get the result of ToLogicPath. The callers here
// make the target folder first.
void WriteHostFile(const std::string& path, const std::string& data) {
  fixtures::WriteFile(path, Bytes(data.begin(), data.end()));
}

// A folder that already exists counts as success. ASSERT_TRUE needs a function returning void and
// leaves only this function on failure, so the caller carries on.
void MakeHostDir(const std::string& path) {
  ASSERT_TRUE(PlatCreateDirectory(script::ToLogicPath(path).c_str()) || fixtures::Exists(path));
}

const std::string kOldText = "old contents";

// A fault of the output once a.txt is created: the entry fails as a write
// does, Yes to stopping ends the run, and neither file is left.
Case WriteFaultThenStop(const char* what, void (*fault)()) {
  // `fault` is a plain function pointer, so a lambda passed here must not capture. It is called
  // from the preparation, after the scene's reset. For the write fault, 65536 + 10 lies ten bytes
  // into the second piece of a.txt, so a partly written file has to be removed.
  return {what,
          Plain,
          [fault](const std::string&, const std::string&) { fault(); },
          {kAnswerOk, kAnswerYes},
          {Error(kCannotWrite), Question(kStopAll), Stopped(0)},
          1,
          {},
          {"a.txt", "b.txt"}};
}

// A failed entry brings its error box and then the stop question: No goes on to b.txt and ends
// with NotExtracted(1) and code 3, Yes ends with the cancel report and code 1. The low-space rows
// offer 1024 bytes for the 70003 that the two files need.
std::vector<Case> Cases() {
  return {
      {"all extracted", Plain, Nothing, {}, {}, 0, {"a.txt", "b.txt"}, {}},
      {"data CRC mismatch, go on",
       [] {
         Entry a = FileA();
         // Flips one bit of the right CRC. Level0 sums the header after storing this value, so the
         // header stays valid and just the data check can fail.
         a.crc = Crc16(a.data) ^ 1;
         return Archive({Level0(a), Level0(FileB())});
       },
       Nothing,
       {kAnswerOk, kAnswerNo},
       {Error(kDamaged), Question(kStopAll), Error(messages::NotExtracted(1))},
       3,
       {"b.txt"},
       {"a.txt"}},
      {"data CRC mismatch, stop",
       [] {
         Entry a = FileA();
         // The same damage as in the row before; the answer Yes must now keep b.txt from being
         // extracted.
         a.crc = Crc16(a.data) ^ 1;
         return Archive({Level0(a), Level0(FileB())});
       },
       Nothing,
       {kAnswerOk, kAnswerYes},
       {Error(kDamaged), Question(kStopAll), Stopped(0)},
       1,
       {},
       {"a.txt", "b.txt"}},
      {"refused method",
       [] {
         Entry a = FileA();
         // The header is otherwise correct, so the entry must be refused for its method and not
         // reported as damaged.
         a.method = "lh7";
         return Archive({Level0(a), Level0(FileB())});
       },
       Nothing,
       {kAnswerOk, kAnswerNo},
       {Error(kUnsupported), Question(kStopAll), Error(messages::NotExtracted(1))},
       3,
       {"b.txt"},
       {"a.txt"}},
      {"method name in capitals is refused",
       [] {
         Entry a = FileA();
         // Data, sizes and CRC are right for a stored entry, so a comparison that ignored case
         // would extract it and fail this row.
         a.method = "LH0";
         return Archive({Level0(a), Level0(FileB())});
       },
       Nothing,
       {kAnswerOk, kAnswerNo},
       {Error(kUnsupported), Question(kStopAll), Error(messages::NotExtracted(1))},
       3,
       {"b.txt"},
       {"a.txt"}},
      {"stored sizes differ",
       [] {
         Entry a = FileA();
         // Level0 still writes 70000 as the compressed size and the CRC still matches, so the
         // difference between the two sizes is the sole fault.
         a.size = 69999;
         return Archive({Level0(a), Level0(FileB())});
       },
       Nothing,
       {kAnswerOk, kAnswerNo},
       {Error(kDamaged), Question(kStopAll), Error(messages::NotExtracted(1))},
       3,
       {"b.txt"},
       {"a.txt"}},
      WriteFaultThenStop("write fails after the first piece",
                         [] { script::FailWriteAfter(65536 + 10); }),
      WriteFaultThenStop("setting the file time fails", [] { script::FailSetTime(); }),
      WriteFaultThenStop("closing fails", [] { script::FailClose(); }),
      {"output file cannot be created",
       Plain,
       [](const std::string&, const std::string&) { script::FailCreateOutput(); },
       {kAnswerOk, kAnswerYes},
       {Error(messages::kCannotCreate), Question(kStopAll), Stopped(0)},
       1,
       {},
       {"a.txt"}},
      {"directory cannot be made",
       [] {
         Entry a = FileA();
         // Needs a folder "sub" below the target, which the preparation blocks; b.txt needs no
         // folder and still comes out.
         a.name = "sub\\a.txt";
         return Archive({Level0(a), Level0(FileB())});
       },
       [](const std::string&, const std::string& out) {
         MakeHostDir(out);
         // A plain file takes the name "sub", so no directory of that name can be made. The target
         // itself must exist before this file is written.
         WriteHostFile(out + "sub", "x");
       },
       {kAnswerOk, kAnswerNo},
       {Error(kCannotMakeDir), Question(kStopAll), Error(messages::NotExtracted(1))},
       3,
       {"b.txt"},
       {}},
      {"too little free space, extract anyway",
       Plain,
       [](const std::string&, const std::string&) { script::SetFreeSpace(1024); },
       {kAnswerYes},
       {Question(kLowSpace)},
       0,
       {"a.txt", "b.txt"},
       {}},
      {"too little free space, give up",
       Plain,
       [](const std::string&, const std::string&) { script::SetFreeSpace(1024); },
       {kAnswerNo},
       {Question(kLowSpace)},
       4,
       {},
       {"a.txt", "b.txt"}},
      {"cancel confirmed during the first file",
       Plain,
       [](const std::string&, const std::string&) { script::CancelAtPump(1); },
       {kAnswerYes},
       {CancelQuestion(), Stopped(0)},
       1,
       {},
       {"a.txt", "b.txt"}},
      // Pumps: 1 and 2 after the two pieces of a.txt, 3 after b.txt.
      {"cancel confirmed during the second file",
       Plain,
       [](const std::string&, const std::string&) { script::CancelAtPump(3); },
       {kAnswerYes},
       {CancelQuestion(), Stopped(1)},
       1,
       {"a.txt"},
       {"b.txt"}},
      {"cancel declined",
       Plain,
       [](const std::string&, const std::string&) { script::CancelAtPump(1); },
       {kAnswerNo},
       {CancelQuestion()},
       0,
       {"a.txt", "b.txt"},
       {}},
      {"damaged header: nothing extracted",
       [] {
         Bytes b = Level0(FileB());
         // Byte 1 of a level 0 header holds its sum. The damage is in the second entry, yet a.txt
         // must be absent too, so the headers have to be checked before the first file is written.
         b[1] ^= 0x40;  // header sum
         return Archive({Level0(FileA()), b});
       },
       Nothing,
       {},
       {Error(kDamaged)},
       4,
       {},
       {"a.txt", "b.txt"}},
      {"stub byte changed",
       Plain,
       [](const std::string& sfx, const std::string&) {
         Bytes f = fixtures::ReadFile(sfx);
         // Offset 1000 lies inside the default stub of 4096 bytes, so the archive behind it is
         // unchanged and the complaint must concern the stub.
         f[1000] ^= 0x01;
         fixtures::WriteFile(sfx, f);
       },
       {},
       {Error(kStubDamaged)},
       4,
       {},
       {"a.txt"}},
      {"own file cannot be opened",
       Plain,
       [](const std::string&, const std::string&) { script::FailOwnFileOpen(); },
       {},
       {Error(messages::kCannotReadSelf)},
       4,
       {},
       {"a.txt"}},
  };
}

}  // namespace

TEST(LhaMessages, EveryMessageOfTheProgram) {
  // All rows share one test: a failed ASSERT ends it and skips the remaining rows, while a failed
  // EXPECT lets them run.
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Bytes archive = c.archive();
    const RunResult run = RunArchive(archive, c.answers, c.prepare);
    // The count must match before the loop indexes the boxes. On a mismatch the first text shown
    // is printed, often enough to tell what went wrong.
    ASSERT_EQ(run.boxes.size(), c.boxes.size()) << (run.texts.empty() ? "" : run.texts[0]);
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      // Error boxes by their first line; the failure table checks the lines
      // that name the entry and the reason.
      EXPECT_EQ(run.texts[i], c.boxes[i].text);
      EXPECT_EQ(run.boxes[i].caption, c.boxes[i].caption);
      EXPECT_EQ(run.boxes[i].style, c.boxes[i].style);
    }
    EXPECT_EQ(run.exitCode, c.exitCode);
    for (const std::string& p : c.present) {
      // Checked first so that a missing file is reported as such and not as a difference in data.
      ASSERT_TRUE(fixtures::Exists(run.out + p)) << p;
      EXPECT_EQ(fixtures::ReadFile(run.out + p), p == "a.txt" ? FileA().data : FileB().data) << p;
    }
    for (const std::string& p : c.absent) {
      EXPECT_FALSE(fixtures::Exists(run.out + p)) << p;
    }
  }
}

// The archive is the one that extracts fully behind the default stub of 4096 bytes; with 66000 its
// position alone makes the search fail.
TEST(LhaMessages, LhaArchiveNotFoundBehindALongStub) {
  // No candidate within the first 65,543 bytes.
  const RunResult run = RunArchive(Plain(), {}, Nothing, 66000, 512);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].text, kNotFound);
  EXPECT_EQ(run.boxes[0].caption, kFehler);
  EXPECT_EQ(run.boxes[0].style, kBoxError);
  EXPECT_EQ(run.exitCode, 4);
  EXPECT_FALSE(fixtures::Exists(run.out + "a.txt"));
}

TEST(LhaMessages, OverwriteQuestion) {
  struct OverwriteCase {
    const char* what;
    bool readOnly;
    int answer;
    bool replaced;
    int exitCode;
  };
  // Keeping a file on No is no failure: the exit code is 0 and no closing report follows, unlike
  // an entry that could not be extracted.
  const OverwriteCase cases[] = {
      {"plain file, No keeps it", false, kAnswerNo, false, 0},
      {"read-only file, No keeps it", true, kAnswerNo, false, 0},
      {"read-only file, Yes replaces it", true, kAnswerYes, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run =
        RunArchive(Plain(), {c.answer}, [&](const std::string&, const std::string& out) {
          MakeHostDir(out);
          WriteHostFile(out + "a.txt", kOldText);
          // Set last, because the old contents must be written while the file is still writable.
          if (c.readOnly) {
            ASSERT_TRUE(PlatSetAttributes(script::ToLogicPath(out + "a.txt").c_str(),
                                          kAttrReadOnly));
          }
        });
    ASSERT_EQ(run.boxes.size(), 1u);
    // The box shows the path in the program's own form, so the host path is converted before the
    // name is added. A read-only file adds one more line to the same text.
    std::string want = OverwriteText(script::ToLogicPath(run.out) + "a.txt");
    if (c.readOnly) want += kAttrLine;
    EXPECT_EQ(run.boxes[0].text, want);
    EXPECT_EQ(run.boxes[0].caption, kWarnung);
    EXPECT_EQ(run.boxes[0].style, kBoxOverwrite);
    EXPECT_EQ(run.exitCode, c.exitCode);
    const Bytes a = fixtures::ReadFile(run.out + "a.txt");
    if (c.replaced) {
      EXPECT_EQ(a, FileA().data);
    } else {
      EXPECT_EQ(a, Text(kOldText));
    }
    // Holds for all three cases: after either answer the run goes on to the next entry.
    EXPECT_EQ(fixtures::ReadFile(run.out + "b.txt"), Text("bbb"));
  }
}

TEST(LhaMessages, OverwriteCancelEndsTheRun) {
  const RunResult run =
      RunArchive(Plain(), {kAnswerCancel}, [](const std::string&, const std::string& out) {
        MakeHostDir(out);
        WriteHostFile(out + "a.txt", kOldText);
      });
  // Cancel stops the run as "&Abbrechen" does: no question whether to stop,
  // a.txt as it was, b.txt not begun, and the count of what was extracted.
  ASSERT_EQ(run.texts.size(), 2u);
  // The first box is the overwrite question, whose wording the test above checks. The kept a.txt
  // does not count as extracted, hence 0.
  EXPECT_EQ(run.texts[1], messages::CancelledAfter(0));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(fixtures::ReadFile(run.out + "a.txt"), Text(kOldText));
  EXPECT_FALSE(fixtures::Exists(run.out + "b.txt"));
}

TEST(LhaMessages, SetupOffer) {
  Entry setup;
  // The stored path begins with a backslash, yet the file is expected in "tools" below the target:
  // the leading separator must not lead out of it. The name in capitals must be recognized as a
  // setup program.
  setup.name = "\\tools\\SETUP.EXE";
  setup.data = Text("MZ");
  const Bytes archive = Archive({Level0(FileB()), Level0(setup)});
  {
    const RunResult run = RunArchive(archive, {kAnswerYes});
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kStartSetup);
    EXPECT_EQ(run.boxes[0].caption, kAusfuehren);
    EXPECT_EQ(run.boxes[0].style, kBoxQuestion);
    EXPECT_EQ(run.exitCode, 0);
    // The starts are recorded in the global scene and not in RunResult, so they have to be checked
    // before the next RunArchive resets it.
    ASSERT_EQ(script::Started().size(), 1u);
    // Without a trailing backslash, as the working directory is expected; the program path adds
    // its own.
    const std::string dir = script::ToLogicPath(run.out) + "tools";
    EXPECT_EQ(script::Started()[0].path, dir + "\\SETUP.EXE");
    EXPECT_EQ(script::Started()[0].workingDirectory, dir);
    EXPECT_FALSE(script::Started()[0].throughShell);
  }
  {
    // A SETUP.EXE that asks for administrator rights: the direct start
    // answers ERROR_ELEVATION_REQUIRED, and the same program is started
    // through the shell, in the same folder.
    const RunResult run =
        RunArchive(archive, {kAnswerYes},
                   [](const std::string&, const std::string&) { script::StartNeedsElevation(); });
    EXPECT_EQ(run.texts, std::vector<std::string>{kStartSetup});
    EXPECT_EQ(run.exitCode, 0);
    const std::string dir = script::ToLogicPath(run.out) + "tools";
    ASSERT_EQ(script::Started().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(script::Started()[i].path, dir + "\\SETUP.EXE");
      EXPECT_EQ(script::Started()[i].workingDirectory, dir);
      // The first attempt is the direct one, the second goes through the shell; both are recorded.
      EXPECT_EQ(script::Started()[i].throughShell, i == 1);
    }
  }
  {
    const RunResult run = RunArchive(archive, {kAnswerNo});
    EXPECT_EQ(run.texts, std::vector<std::string>{kStartSetup});
    EXPECT_TRUE(script::Started().empty());
  }
  {
    // A later failure answered Yes to the stop question: no offer.
    Entry bad = FileA();
    // Level0 computes the CRC only for a negative value, so 0 is stored as it is and the data
    // check fails.
    bad.crc = 0;
    const RunResult run =
        RunArchive(Archive({Level0(setup), Level0(bad)}), {kAnswerOk, kAnswerYes});
    // SETUP.EXE comes first and is already extracted when the next entry fails, which gives the
    // count 1; stopping must still suppress the offer.
    EXPECT_EQ(run.texts,
              (std::vector<std::string>{kDamaged, kStopAll, messages::CancelledAfter(1)}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(script::Started().empty());
  }
}

TEST(LhaMessages, TargetDialog) {
  // The whole run by hand, to script the target dialog beyond one path.
  auto runWith = [](const std::function<std::vector<script::TargetStep>()>& steps) {
    script::Reset();
    const std::string sfx = fixtures::MakeSfx(Plain(), "test.exe");
    // The program runs inside the test process, so its globals would otherwise carry the state of
    // an earlier run into this one.
    g_failFlag = 0;
    g_cancelFlag = 0;
    g_abortArmed = 0;
    g_setupCandidate = nullptr;
    script::SetOwnFile(sfx);
    // The steps are built only now, since the first builder asks for the temporary directory and
    // must do so after the reset.
    script::ScriptTarget(steps());
    return RunProgram();
  };
  {
    // Declared outside the lambda, which fills it during the run, so that the check below can find
    // the extracted file.
    std::string out;
    // Accepting an empty path shows the error box and leaves the dialog open; the second path is
    // then typed and accepted, and the run ends with 0 as if nothing had happened.
    const int code = runWith([&] {
      out = script::TempDir() + "out/";
      return std::vector<script::TargetStep>{{script::TargetStep::Type, ""},
                                             {script::TargetStep::Accept, ""},
                                             {script::TargetStep::Type, out},
                                             {script::TargetStep::Accept, ""}};
    });
    ASSERT_EQ(script::Boxes().size(), 1u);
    EXPECT_EQ(script::Boxes()[0].text, messages::kBadPath);
    EXPECT_EQ(script::Boxes()[0].caption, kFehler);
    EXPECT_EQ(script::Boxes()[0].style, kBoxError);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fixtures::ReadFile(out + "b.txt"), FileB().data);
  }
  {
    // Cancelling the target dialog ends the run with 1, but silently: no count is reported, and
    // the progress dialog is never created.
    const int code = runWith([] {
      return std::vector<script::TargetStep>{{script::TargetStep::Cancel, ""}};
    });
    EXPECT_TRUE(script::Boxes().empty());
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(script::ProgressDialogCreated());
  }
}
