// The scripted front end: every platform service for the tests. File services
// are the real POSIX ones (shell/posix/posix_files.h) with faults injected on
// purpose; dialogs, message boxes and the pump follow the test's script.
#include "tests/support/script.h"

#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <map>

#include "shell/callbacks.h"
#include "shell/posix/posix_files.h"

namespace script {
namespace {

// Keeps one test's script and records in a single Scene and implements the platform services on
// top of it. The test fills queues, steps and faults through the functions of namespace script;
// the logic's Plat* calls then use them up, or pass through to the Posix* functions, and leave
// records that the test reads back. Both sides reach the same Scene through S(), so Reset has to
// come before any other setup, because it wipes what was set earlier. The dialogs run without a
// window: their functions call the logic's On... callbacks directly, on the caller's stack.
struct Scene {
  std::string tempDir;
  std::string ownFileLogic;
  bool failOwnOpen = false;
  std::deque<int> answers;
  bool inputEnds = false;
  std::vector<ListedEntry> listing;
  std::vector<Box> boxes;
  std::vector<TargetStep> steps;
  size_t nextStep = 0;
  // Counts the dialog loops that ran out of steps. ScriptTarget does not clear it, so the count
  // runs on until Reset.
  int loopsAfterScript = 0;
  std::string proposal;
  std::vector<std::string> targetTexts;
  std::string editText;
  int cancelAtPump = 0;
  int pumpCount = 0;
  // -1 means no limit. The limit is compared with `written`, which adds up the bytes of all output
  // files of the scene.
  int64_t writeLimit = -1;
  int64_t written = 0;
  bool failSetTime = false;
  bool failClose = false;
  bool failCreate = false;
  int32_t allocationLimit = INT32_MAX;  // allocations of this size or more fail
  int64_t freeSpace = INT64_MIN;        // INT64_MIN: the real free space
  std::vector<StartedProgram> started;
  bool startNeedsElevation = false;
  std::map<std::string, uint32_t> attributesSet;  // host path -> bits
  std::string progressText;
  int progressPosition = 0;
  std::vector<std::pair<std::string, int>> progressSteps;  // (text shown, position) per change
  bool progressCreated = false;
  bool dialogOpen = false;
};

// The Scene is built at the first call and then lives until the program ends. The accessors return
// references into it, so a reference kept across Reset sees the cleared state.
Scene& S() {
  static Scene scene;
  return scene;
}

// Called by nftw for every entry. remove() takes files as well as empty directories, and returning
// 0 keeps the walk going even when one entry cannot be removed.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

}  // namespace

void Reset() {
  Scene& s = S();
  // The name has to be copied out first, because the next assignment clears it along with
  // everything else.
  std::string old = s.tempDir;
  s = Scene();
  if (!old.empty()) {
    // Steps out of the old scene's directory before it is deleted, so that the process does not
    // stand in a removed directory. A failure here is ignored.
    if (chdir("/") != 0) {
    }
    // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
    // FTW_PHYS does not follow symbolic links, so a link made by a test goes and its target stays.
    nftw(old.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfxtest-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable buffer that ends
  // in NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) abort();
  s.tempDir = std::string(buf.data()) + "/";
  if (chdir(s.tempDir.c_str()) != 0) abort();
  PosixForgetCurrentDirectory();
  // The code page is held outside the Scene, so clearing the Scene does not restore it; without
  // this line the previous test's choice would carry over.
  PosixSetLogicCodePage(PosixLogicCodePage::Cp1252);
  // The run options are the command line's: each scene starts without one.
  g_runOptions = RunOptions{Questions::Ask, ExistingFiles::Ask, SetupOffer::Offer,
                            RunAction::Extract, nullptr};
}

void UseLinuxCodePage() { PosixSetLogicCodePage(PosixLogicCodePage::Utf8); }
void UseNtCodePage() { PosixSetLogicCodePage(PosixLogicCodePage::NtUtf8); }
void UseSystem(System system) {
  PosixSetLogicCodePage(system == System::Linux       ? PosixLogicCodePage::Utf8
                        : system == System::WindowsNt ? PosixLogicCodePage::NtUtf8
                                                      : PosixLogicCodePage::Cp1252);
}

const std::string& TempDir() { return S().tempDir; }

std::string ToLogicPath(const std::string& hostPath) {
  std::vector<char> buf(hostPath.size() + 8);
  int n = PosixHostToLogic(hostPath.c_str(), buf.data(), static_cast<int>(buf.size()));
  return n < 0 ? std::string() : std::string(buf.data(), n);
}

std::string ToHostPath(const std::string& logicPath) {
  // One byte of code page 1252 can become three in UTF-8: the euro sign 0x80 turns into E2 82 AC.
  // A path of 10 bytes therefore gets a buffer of 38. A failed translation gives an empty string.
  std::vector<char> buf(logicPath.size() * 3 + 8);
  int n = PosixLogicToHost(logicPath.c_str(), buf.data(), static_cast<int>(buf.size()));
  return n < 0 ? std::string() : std::string(buf.data(), n);
}

// The path is translated now, in the code page of the moment, so a name beyond ASCII needs the
// scene's system chosen first.
void SetOwnFile(const std::string& hostPath) { S().ownFileLogic = ToLogicPath(hostPath); }
void FailOwnFileOpen() { S().failOwnOpen = true; }
void QueueAnswer(int answer) { S().answers.push_back(answer); }
void EndInputAfterAnswers() { S().inputEnds = true; }
const std::vector<ListedEntry>& Listing() { return S().listing; }
const std::vector<Box>& Boxes() { return S().boxes; }
std::vector<std::string> BoxTexts() {
  std::vector<std::string> texts;
  for (const Box& b : S().boxes) {
    // Without a line break find gives npos, and substr then keeps the whole text.
    texts.push_back(b.style == kBoxError ? b.text.substr(0, b.text.find('\n')) : b.text);
  }
  return texts;
}
void ScriptTarget(const std::vector<TargetStep>& steps) {
  S().steps = steps;
  S().nextStep = 0;
}
const std::string& TargetProposal() { return S().proposal; }
const std::vector<std::string>& TargetTexts() { return S().targetTexts; }
void CancelAtPump(int n) { S().cancelAtPump = n; }
int PumpCount() { return S().pumpCount; }
// The total counts from Reset, not from this call: with 60 bytes already written, a limit of 100
// leaves room for 40.
void FailWriteAfter(int64_t bytes) { S().writeLimit = bytes; }
void FailSetTime() { S().failSetTime = true; }
void FailClose() { S().failClose = true; }
void FailCreateOutput() { S().failCreate = true; }
void FailAllocationsFrom(int32_t bytes) { S().allocationLimit = bytes; }
void SetFreeSpace(int64_t bytes) { S().freeSpace = bytes; }
const std::vector<StartedProgram>& Started() { return S().started; }
void StartNeedsElevation() { S().startNeedsElevation = true; }
// The lookup compares the path byte for byte with the one ToHostPath produced when the bits were
// set.
uint32_t AttributesSetOn(const std::string& hostPath) {
  const auto it = S().attributesSet.find(hostPath);
  return it == S().attributesSet.end() ? kAttrMissing : it->second;
}
const std::string& ProgressText() { return S().progressText; }
int ProgressPosition() { return S().progressPosition; }
const std::vector<std::pair<std::string, int>>& ProgressSteps() { return S().progressSteps; }
bool ProgressDialogCreated() { return S().progressCreated; }

}  // namespace script

using script::S;

// ---------------------------------------------------------------- files

int PlatGetOwnPath(char* buf, int cap) {
  const std::string& own = S().ownFileLogic;
  // The terminating NUL must fit too: a path of 10 bytes needs a cap of at least 11. Otherwise the
  // result is 0 and buf is untouched.
  if (own.empty() || static_cast<int>(own.size()) >= cap) return 0;
  memcpy(buf, own.c_str(), own.size() + 1);
  return static_cast<int>(own.size());
}

PlatFile PlatOpenOwnFile() {
  if (S().failOwnOpen || S().ownFileLogic.empty()) return kPlatNoFile;
  return PosixOpenRead(S().ownFileLogic.c_str());
}

PlatFile PlatOpenRead(const char* path) {
  // The fault also covers opening the program file by its path, but only when the path is spelled
  // exactly as in ownFileLogic; other files still open.
  if (S().failOwnOpen && S().ownFileLogic == path) return kPlatNoFile;
  return PosixOpenRead(path);
}
int32_t PlatRead(PlatFile file, void* dst, int32_t n) { return PosixRead(file, dst, n); }
int64_t PlatSeek(PlatFile file, int64_t offset, int origin) {
  return PosixSeek(file, offset, origin);
}
int64_t PlatFileSize(PlatFile file) { return PosixFileSize(file); }

PlatFile PlatCreateOutput(const char* path) {
  if (S().failCreate) {
    errno = EACCES;  // the system's reason that the box shows
    return kPlatNoFile;
  }
  return PosixCreateOutput(path);
}

int32_t PlatWrite(PlatFile file, const void* src, int32_t n) {
  auto& s = S();
  // With a limit of 100 and 90 bytes written, a write of 20 would reach 110, so 10 bytes really go
  // to the file and 10 is returned. The next write is allowed 0 and returns 0.
  if (s.writeLimit >= 0 && s.written + n > s.writeLimit) {
    int32_t allowed = static_cast<int32_t>(s.writeLimit - s.written);
    int32_t done = allowed > 0 ? PosixWrite(file, src, allowed) : 0;
    if (done > 0) s.written += done;
    // Set after PosixWrite, so that the real write cannot replace the reason.
    errno = ENOSPC;  // a disk that filled up
    return done;
  }
  int32_t done = PosixWrite(file, src, n);
  if (done > 0) s.written += done;
  return done;
}

bool PlatClose(PlatFile file) {
  // The file is really closed even when a failure is scripted, so no descriptor stays open; errno
  // is set afterwards so that it survives the close.
  bool ok = PosixClose(file);
  if (S().failClose) errno = EIO;
  return ok && !S().failClose;
}
bool PlatDeleteFile(const char* path) { return PosixDeleteFile(path); }
uint32_t PlatGetAttributes(const char* path) { return PosixGetAttributes(path); }
bool PlatSetAttributes(const char* path, uint32_t attributes) {
  // Recorded before the real call and whatever its result; a later call for the same path replaces
  // the bits.
  S().attributesSet[script::ToHostPath(path)] = attributes;
  return PosixSetAttributes(path, attributes);
}
bool PlatCreateDirectory(const char* path) { return PosixCreateDirectory(path); }
bool PlatRemoveDirectory(const char* path) { return PosixRemoveDirectory(path); }
int PlatSystemReason(const char** text) { return PosixSystemReason(text); }
bool PlatSetCurrentDirectory(const char* path) { return PosixSetCurrentDirectory(path); }
void PlatSetOutputRoot(const char* root) { PosixSetOutputRoot(root); }
int32_t PlatRefusedLink(const char* path) { return PosixRefusedLink(path); }
int PlatGetCurrentDirectory(char* buf, int cap) { return PosixGetCurrentDirectory(buf, cap); }
int PlatGetFullPath(const char* path, char* buf, int cap) {
  return PosixGetFullPath(path, buf, cap);
}

bool PlatGetDiskFreeSpace(uint64_t* freeBytes) {
  int64_t bytes = S().freeSpace;
  // Must be tested before the negative check, since INT64_MIN is negative itself and would
  // otherwise count as a failed query.
  if (bytes == INT64_MIN) return PosixGetDiskFreeSpace(freeBytes);
  if (bytes < 0) return false;
  *freeBytes = static_cast<uint64_t>(bytes);
  return true;
}

bool PlatSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
  if (S().failSetTime) {
    errno = EPERM;
    return false;
  }
  return PosixSetFileTime(file, dosDate, dosTime);
}
bool PlatSetFileUnixTime(PlatFile file, int64_t seconds) {
  if (S().failSetTime) {
    errno = EPERM;
    return false;
  }
  return PosixSetFileUnixTime(file, seconds);
}
bool PlatSetUnixMode(const char* path, uint32_t unixMode) {
  // As the Windows stubs: no links; a link stays a file holding its target.
  if ((unixMode & 0170000) == 0120000 && PosixGetLogicCodePage() == PosixLogicCodePage::Cp1252) {
    // Under Cp1252 a mode of 0120777 ends here and reports success with nothing changed, while
    // 0100755 goes on to PosixSetUnixMode.
    return true;
  }
  return PosixSetUnixMode(path, unixMode);
}
bool PlatFinishOutput(PlatFinish finish) { return PosixFinishOutput(finish == kFinishCreate); }
int32_t PlatNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst) {
  return PosixNameToSystem(src, n, charset, dst);
}
NameRules PlatNameRules() { return PosixNameRules(); }
const char* PlatCatalogueText(const char* catalogue, char* buf, int cap) {
  return PosixCatalogueText(catalogue, buf, cap);
}
int PlatCompareNoCase(const char* a, const char* b) { return PosixCompareNoCase(a, b); }
void* PlatAlloc(int32_t n) { return n >= S().allocationLimit ? nullptr : PosixAlloc(n); }
void PlatFree(void* block) { PosixFree(block); }

// ---------------------------------------------------------------- dialogs

void PlatCreateTargetDialog() {
  auto& s = S();
  s.dialogOpen = true;
  // The callback runs before the text is read, so the proposal includes whatever the logic sets up
  // while initialising.
  OnTargetDialogInit();
  s.proposal = TargetDirectoryText();
  s.editText = s.proposal;
  s.targetTexts.push_back(s.editText);
}

void PlatRunTargetDialogLoop() {
  auto& s = S();
  // nextStep outlives the call: after an Accept the next loop goes on with the step behind it.
  // With Type, Accept, Type the first call plays two steps and the second starts at the third.
  while (s.nextStep < s.steps.size()) {
    const script::TargetStep& step = s.steps[s.nextStep++];
    switch (step.kind) {
      case script::TargetStep::Accept:
        return;
      case script::TargetStep::Cancel:
        OnTargetDialogCancel();
        return;
      case script::TargetStep::Type:
        // Only text that starts with "/" is translated; an empty text or one like "C:\out" reaches
        // the logic as typed.
        s.editText = step.text.empty() || step.text[0] != '/' ? step.text
                                                              : script::ToLogicPath(step.text);
        break;
      case script::TargetStep::Browse: {
        std::string folder = script::ToLogicPath(step.text);
        char* buf = TargetDirectoryBuffer();
        // The folder goes into the logic's own buffer before the callback, cut to kPlatMaxPath - 1
        // bytes. The text is read back afterwards because the logic may have changed it.
        snprintf(buf, kPlatMaxPath, "%s", folder.c_str());
        OnTargetDialogBrowsed();
        s.editText = TargetDirectoryText();
        s.targetTexts.push_back(s.editText);
        break;
      }
      case script::TargetStep::BrowseCancelled:
        break;
    }
  }
  // The script is used up: accept, but give up on a path that keeps failing
  // validation instead of looping for ever.
  if (++s.loopsAfterScript > 3) OnTargetDialogCancel();
}

int PlatGetTargetDialogText(char* buf, int cap) {
  const std::string& text = S().editText;
  int n = static_cast<int>(text.size());
  // A long text is cut, not refused: "abcdefgh" with a cap of 5 gives "abcd" and returns 4. cap
  // must be at least 1, as the NUL is always written.
  if (n >= cap) n = cap - 1;
  memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return n;
}

void PlatCreateProgressDialog() {
  S().progressCreated = true;
  S().progressPosition = 0;
}
void PlatSetProgressText(const char* text) { S().progressText = text; }
void PlatSetProgressPosition(int position) {
  auto& s = S();
  s.progressPosition = position;
  // Only the last entry is compared, so a pair that comes back after another is recorded again. A
  // new text alone adds nothing until the next position is set.
  if (s.progressSteps.empty() || s.progressSteps.back().second != position ||
      s.progressSteps.back().first != s.progressText) {
    s.progressSteps.emplace_back(s.progressText, position);
  }
}

void PlatDispatchPending() {
  auto& s = S();
  s.pumpCount++;
  // Counted before the comparison, so 1 means the first call since Reset. Equality makes the
  // cancel happen once, and 0 turns it off.
  if (s.cancelAtPump > 0 && s.pumpCount == s.cancelAtPump) OnProgressCancel();
}

void PlatDestroyCurrentDialog() { S().dialogOpen = false; }

int PlatMessageBox(const char* text, const char* caption, PlatBoxStyle style) {
  auto& s = S();
  int answer;
  // The queue comes before the style, so an error or info box also uses up a queued answer. A test
  // that expects such a box ahead of a question has to queue an answer for both.
  if (!s.answers.empty()) {
    answer = s.answers.front();
    s.answers.pop_front();
  } else if (style == kBoxError || style == kBoxInfo) {
    answer = kAnswerOk;
  } else if (s.inputEnds) {
    OnInputEnded();
    answer = CarefulAnswer(text, style);
  } else {
    answer = kAnswerNo;
  }
  s.boxes.push_back(script::Box{text, caption, style, answer});
  return answer;
}

PlatStartResult PlatStartProgram(const char* path, const char* workingDirectory) {
  auto& s = S();
  // Nothing is run. The attempt is recorded even when the answer is NeedsElevation, so a following
  // elevated start appears as a second entry.
  s.started.push_back(script::StartedProgram{path, workingDirectory, false});
  return s.startNeedsElevation ? PlatStartResult::NeedsElevation : PlatStartResult::Started;
}

void PlatStartProgramElevated(const char* path, const char* workingDirectory) {
  S().started.push_back(script::StartedProgram{path, workingDirectory, true});
}

void PlatListEntry(const char* path, int32_t size, const EntryTime& time) {
  S().listing.push_back(script::ListedEntry{path, size, time});
}

// Ends the whole test process, so a test of this path needs a process of its own.
void PlatExit(int code) { exit(code); }
