// The logic of the target-directory dialog: the proposal (current directory
// plus the program's base name), the result of the folder browser, and the
// validation of the typed path into a full path with a trailing backslash.
// The windows themselves belong to the platform layer.
#include <cstring>

#include "shell/shell.h"

char* TargetDirectoryBuffer() { return g_targetDirectory; }
const char* TargetDirectoryText() { return g_targetDirectory; }

// Suffix for a proposal that names an existing file: a self-extracting file
// without an extension (usual on Linux) would otherwise propose itself, which
// can never become a directory.
static const char kFileClashSuffix[] = "-Dateien";

void ApplyDefaultFolderName() {
  char own[kPlatMaxPath];
  int ownLength = PlatGetOwnPath(own, kPlatMaxPath);
  if (ownLength <= 0) return;
  // B: the last component of the own path, up to its last dot.
  int baseStart = ownLength;
  while (baseStart > 0 && own[baseStart - 1] != '\\') baseStart--;
  int baseEnd = ownLength;
  for (int i = ownLength - 1; i >= baseStart; i--) {
    if (own[i] == '.') {
      baseEnd = i;
      break;
    }
  }
  int baseLength = baseEnd - baseStart;

  // L: the last component of T, one trailing backslash ignored.
  int t = static_cast<int>(strlen(g_targetDirectory));
  int end = t;
  if (end > 0 && g_targetDirectory[end - 1] == '\\') end--;
  int lastStart = end;
  while (lastStart > 0 && g_targetDirectory[lastStart - 1] != '\\') lastStart--;
  bool same = (end - lastStart) == baseLength &&
              memcmp(g_targetDirectory + lastStart, own + baseStart, baseLength) == 0;
  if (t == 0 || (!same && end + 1 + baseLength >= kPlatMaxPath)) {
    // No folder to build on (the current directory could not be had, or it
    // is longer than a path the program holds), or no room for the name: the
    // bare name, relative as a typed one is, so that it is made full or
    // refused with a message. "\B" would name a folder at the root of the
    // file system, and T alone a folder the user did not ask for.
    memcpy(g_targetDirectory, own + baseStart, baseLength);
    g_targetDirectory[baseLength] = '\0';
  } else if (!same) {
    g_targetDirectory[end] = '\\';
    memcpy(g_targetDirectory + end + 1, own + baseStart, baseLength);
    end = end + 1 + baseLength;
    g_targetDirectory[end] = '\0';
  }
  uint32_t attributes = PlatGetAttributes(g_targetDirectory);
  int suffixLength = static_cast<int>(sizeof kFileClashSuffix) - 1;
  if (attributes != kAttrMissing && (attributes & kAttrDirectory) == 0 &&
      static_cast<int>(strlen(g_targetDirectory)) + suffixLength < kPlatMaxPath) {
    memcpy(g_targetDirectory + strlen(g_targetDirectory), kFileClashSuffix, suffixLength + 1);
  }
  g_targetDirectoryLength = static_cast<int32_t>(strlen(g_targetDirectory));
}

void OnTargetDialogInit() {
  const char* given = g_runOptions.target;
  if (given != nullptr) {
    // The command line's target is the proposal as it stands; one that does
    // not fit leaves an empty text, which the check refuses.
    size_t n = strlen(given);
    if (n >= kPlatMaxPath) n = 0;
    memcpy(g_targetDirectory, given, n);
    g_targetDirectory[n] = '\0';
    g_targetDirectoryLength = static_cast<int32_t>(n);
    return;
  }
  int n = PlatGetCurrentDirectory(g_targetDirectory, kPlatMaxPath);
  if (n <= 0 || n >= kPlatMaxPath) n = 0;
  g_targetDirectory[n] = '\0';
  g_targetDirectoryLength = n;
  ApplyDefaultFolderName();
}

void OnTargetDialogBrowsed() {
  g_targetDirectory[kPlatMaxPath - 1] = '\0';
  ApplyDefaultFolderName();
}

void OnTargetDialogCancel() {
  g_failFlag = 1;
  g_cancelFlag = 1;
}

int TargetBrowseStart(const char* text, char* folder, int cap) {
  if (cap < 1) return 0;
  folder[0] = '\0';
  int n = text[0] != '\0' ? PlatGetFullPath(text, folder, cap) : 0;
  if (n <= 0 || n >= cap) {
    folder[0] = '\0';
    return 0;
  }
  // The deepest existing folder of the path: a proposal names a folder that
  // is usually still to be made. A root keeps its backslash ("D:\", "\").
  for (;;) {
    while (n > 1 && folder[n - 1] == '\\' && !(n == 3 && folder[1] == ':')) folder[--n] = '\0';
    uint32_t attributes = PlatGetAttributes(folder);
    if (attributes != kAttrMissing && (attributes & kAttrDirectory) != 0) return n;
    int cut = n - 1;
    while (cut >= 0 && folder[cut] != '\\') cut--;
    if (cut < 0 || n <= 1 || (n == 3 && folder[1] == ':')) break;  // nothing above a root
    n = cut + 1;  // keep the backslash: "D:\x" becomes "D:\", then the loop trims
    folder[n] = '\0';
  }
  folder[0] = '\0';
  return 0;
}

// The current directory the program started in: relative paths typed after
// a refused one are taken from it, whatever the check changed.
static char g_startDirectory[kPlatMaxPath];

// Makes text (NUL-terminated, fewer than kPlatMaxPath bytes) the full
// target path with its trailing backslash and makes the folder, so that a
// target that cannot be used (no such drive, a name the system refuses, a
// drive that cannot be written) is refused while the dialog is open; false
// after "Der Pfad ist nicht korrekt." or the folder's message with its path
// and reason (FailFlag then clear again, nothing of the try left on disk).
static bool AcceptTarget(const char* text) {
  int n = text[0] != '\0' ? PlatGetFullPath(text, g_targetDirectory, kPlatMaxPath) : 0;
  // Room is needed for the trailing backslash as well.
  bool fits = n > 0 &&
              (n < kPlatMaxPath - 1 || (n == kPlatMaxPath - 1 && g_targetDirectory[n - 1] == '\\'));
  if (!fits) {
    ShowError(kMsgBadPath);
    return false;
  }
  if (g_targetDirectory[n - 1] != '\\') g_targetDirectory[n++] = '\\';
  g_targetDirectory[n] = '\0';
  g_targetDirectoryLength = n;
  g_entryPath = g_targetDirectory;
  const int made = MakeTargetPath(false);
  g_entryPath = nullptr;
  PlatSetCurrentDirectory(g_startDirectory);
  if (!made) {
    RemoveEmptyCreatedFolders();
    g_failFlag = 0;
  }
  return made;
}

void RunTargetDialog() {
  PlatGetCurrentDirectory(g_startDirectory, kPlatMaxPath);
  if (g_runOptions.questions == Questions::Unattended) {
    // No dialog: the proposal is the target, and a target that cannot be
    // used ends the run.
    OnTargetDialogInit();
    char text[kPlatMaxPath];
    memcpy(text, g_targetDirectory, sizeof text);
    if (!AcceptTarget(text)) g_failFlag = 1;
    return;
  }
  PlatCreateTargetDialog();
  for (;;) {
    PlatRunTargetDialogLoop();
    if (g_failFlag) return;
    char text[kPlatMaxPath];
    int textLength = PlatGetTargetDialogText(text, kPlatMaxPath);
    if (textLength < 0) textLength = 0;
    if (textLength >= kPlatMaxPath) textLength = kPlatMaxPath - 1;
    text[textLength] = '\0';
    if (AcceptTarget(text)) return;
  }
}
