// Platform services: everything the portable logic takes from the system,
// in the system's own terms. Three implementations are chosen at link time:
// shell/win32/ (the real stubs, Win32), shell/posix/ (Linux stubs with a
// terminal front end) and tests/support/ (the scripted front end of the tests).
// The logic never includes a system header and never tests the platform.
//
// Texts. Every path and name the logic holds is in the system's code page:
// the Windows ANSI code page on Windows 95, 98 and Me (1252 on a German
// system), UTF-8 on Windows NT, whose layer speaks UTF-16 to the system, and
// UTF-8 on Linux, whose system code page UTF-8 is. The platform hands such
// strings to the system with no conversion but "\" -> "/" on Linux and
// UTF-8 -> UTF-16 on NT. The message catalogue (shell/messages.cpp) is
// written in code page 1252; its texts become system text through
// PlatCatalogueText, once, before they are shown or joined with a path.
// Entry names from an archive become system text through PlatNameToSystem,
// once, when the output path is built.
#pragma once

#include <cstdint>

// An open file. kPlatNoFile marks "no file" and every failed open.
using PlatFile = intptr_t;
constexpr PlatFile kPlatNoFile = -1;

// Longest path the logic keeps in a fixed buffer (the target directory, the
// current directory, the own path), NUL included: Linux's PATH_MAX. A path
// that does not fit is refused, never cut. The Windows 9x calls take paths
// of MAX_PATH (260) at most, the NT layer's long form 32,767 units; entry
// paths are allocated at their length.
constexpr int kPlatMaxPath = 4096;

// MS-DOS attribute bits as the archives and the file system carry them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolume = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;          // a plain file with none of the above
constexpr uint32_t kAttrMissing = 0xFFFFFFFFu;  // the path does not exist

// Message-box styles and answers (the Win32 button ids).
// The values index the Win32 layer's table of MessageBox flags.
enum PlatBoxStyle {
  kBoxError = 0,       // OK, stop icon
  kBoxQuestion = 1,    // Yes, No; Yes the default
  kBoxOverwrite = 2,   // Yes, No, Cancel (and where the front end offers
                       // them "Ja, alle" and "Nein, alle"); Yes the default
  kBoxQuestionNo = 3,  // Yes, No; No the default (the cancel question)
  kBoxInfo = 4,        // OK, information icon
};
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
// The overwrite question's answers for every later existing file too.
constexpr int kAnswerYesAll = 10;
constexpr int kAnswerNoAll = 11;

// ---------------------------------------------------------------- own file

// Writes the running program's full path, NUL-terminated, into buf (cap bytes)
// and returns its length; 0 on failure or when it does not fit.
int PlatGetOwnPath(char* buf, int cap);

// Opens the running program's own file for reading, by whatever way the
// system reaches it best (Linux: /proc/self/exe, whatever the path's length);
// kPlatNoFile when it cannot be read.
PlatFile PlatOpenOwnFile();

// ---------------------------------------------------------------- files

// Opens an existing file for reading; others may read it too.
PlatFile PlatOpenRead(const char* path);

// Reads up to n bytes at the file pointer; returns the count read (0 at the
// end of the file) or -1 on failure.
int32_t PlatRead(PlatFile file, void* dst, int32_t n);

// Moves the file pointer: origin 0 from the start, 1 from the current
// position, 2 from the end. Returns the new position, or -1 on failure (a
// negative target fails; a target beyond the end succeeds). Positions and
// offsets are 64-bit on every system: files reach past 2 and 4 GiB.
int64_t PlatSeek(PlatFile file, int64_t offset, int origin);

// The file's size in bytes (64-bit), or -1 on failure.
int64_t PlatFileSize(PlatFile file);

// Creates a file for writing, not shared, replacing any existing file (or
// link, FIFO or device: never written through), with the plain-file
// attribute. kPlatNoFile on failure (a directory of that name, a locked
// file, a bad name).
PlatFile PlatCreateOutput(const char* path);

// Writes n bytes; returns the count written or -1 on failure.
int32_t PlatWrite(PlatFile file, const void* src, int32_t n);

// Closes a file; false if the system reports a failure.
bool PlatClose(PlatFile file);

bool PlatDeleteFile(const char* path);

// Why the file or directory service that failed last failed: 1 with *text
// the system's words in its language (FormatMessage, strerror; system text,
// one line, valid until the next call); 0 when the system gave no reason;
// -1 when the path's length was the cause.
int PlatSystemReason(const char** text);

// ---------------------------------------------------------------- attributes

// The path's attribute bits, or kAttrMissing if it does not exist.
uint32_t PlatGetAttributes(const char* path);
bool PlatSetAttributes(const char* path, uint32_t attributes);

// ---------------------------------------------------------------- directories

// Creates one directory level (the parent must exist).
bool PlatCreateDirectory(const char* path);

// Removes an empty directory; fails for one that is not empty.
bool PlatRemoveDirectory(const char* path);

// Makes path the current directory; fails if it does not exist.
bool PlatSetCurrentDirectory(const char* path);

// The target folder of the run (a full path ending in a separator, which
// stays as it is while the run writes), given before anything is written. The folder and its ancestors are used as they
// are named, links included. Below it, every level the file, attribute and
// directory services meet is entered without following a link (Linux: a
// symbolic link; Windows: any reparse point, a junction or a directory
// link): such a level fails the call, and PlatRefusedLink names it. A link,
// FIFO or device in the place of an output file is not entered either: the
// file's creation replaces it.
void PlatSetOutputRoot(const char* root);

// After a file, attribute or directory service failed on path: the length
// of path's leading part that names the link it refused, or 0 when the
// failure had another cause.
int32_t PlatRefusedLink(const char* path);

// Writes the current directory (no trailing separator except for a root)
// into buf and returns its length; 0 on failure or when it does not fit.
int PlatGetCurrentDirectory(char* buf, int cap);

// Makes path a full path relative to the current directory, as
// GetFullPathNameA does: returns the length written (NUL excluded); a value
// of cap or more when the buffer is too small (nothing usable written); 0 on
// failure.
int PlatGetFullPath(const char* path, char* buf, int cap);

// ---------------------------------------------------------------- free space

// Free bytes of the current directory's drive that this process may use
// (64-bit: drives of any size). False if the query fails.
bool PlatGetDiskFreeSpace(uint64_t* freeBytes);

// ---------------------------------------------------------------- file time

// An entry's last-write time as its header gives it: an MS-DOS date and time
// (local), or, where the header holds one, the exact Unix time (UTC), which
// also reaches before 1980 and past 2107.
struct EntryTime {
  uint16_t dosDate;
  uint16_t dosTime;
  bool hasUnixTime;
  int64_t unixSeconds;
};

// Sets the last-write time of an open file from an MS-DOS date and time read
// as local time; creation and access times stay. False when the system fails
// to set the time; a date and time that cannot be converted (month 0, ...)
// leave the file's time unchanged and count as success.
bool PlatSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime);

// Sets the last-write time of an open file to seconds since 1970-01-01
// 00:00:00 UTC (negative: before), exactly, as far as the system's file time
// reaches (Windows: 1601 to 30828; Linux: the 64-bit time_t). Creation and
// access times stay. False when the system fails to set the time; a time the
// system cannot hold leaves the file's time unchanged and counts as success.
bool PlatSetFileUnixTime(PlatFile file, int64_t seconds);

// ---------------------------------------------------------------- modes

// Applies to the file just extracted to path the Unix mode an archive from a
// Unix host recorded: the execute bits (0111 of mode; never set-id or sticky
// bits), as far as the process's umask allows; for a symbolic link (type
// 0120000) the file holds the link's target, and where the system has links
// it becomes one when PlatFinishOutput runs, after every other entry (so no
// later entry can be written through it). A target that is not a relative
// path staying inside the output root, read from the link's own folder
// without touching the file system ("../" only in front, never above the
// root), fails the call, and PlatRefusedLink names the link. A system
// without execute bits or links does nothing and succeeds (the file keeps
// the link's text).
bool PlatSetUnixMode(const char* path, uint32_t unixMode);

// What the end of the run does with the links PlatSetUnixMode kept back.
enum PlatFinish { kFinishCreate, kFinishDiscard };
// Creates (or, after a cancel, discards) the links kept back; false when one
// could not be made (its place was taken by a later entry, ...).
bool PlatFinishOutput(PlatFinish finish);

// ---------------------------------------------------------------- text

// What a format reader knows about the bytes of an entry name.
enum class NameCharset : uint8_t {
  Oem,       // the MS-DOS code page (850, 437): every DOS-made archive
  Ansi,      // the Windows ANSI code page 1252 (RAR from a Win32 host)
  Utf8,      // declared UTF-8 (ZIP flag bit 11 or Unicode path field, RAR)
  UnixHost,  // bytes from a Unix-like host: UTF-8 when they are valid UTF-8
             // with at least one multi-byte sequence, OEM otherwise
};

// Converts one name component of n bytes in charset (Oem, Ansi or Utf8;
// the shell resolves UnixHost first) into the system code page at dst, which
// has room for 3 * n bytes; returns the count written. A character the
// system code page cannot hold exactly, and every malformed UTF-8 byte,
// becomes "_". Control and separator bytes are left for the name check.
int32_t PlatNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst);

// The rules a name component must follow on the system it is written to;
// the name step applies them after the conversion (PlatNameToSystem).
enum class NameRules : uint8_t {
  Windows,  // no control bytes nor " * / : < > ? \ |, no trailing dots or
            // blanks, no device names (CON, nul.txt, COM1, CLOCK$, LPT and
            // COM with a superscript digit)
  Posix,    // any byte but "/" and NUL; "." and ".." cannot be names
};

// Linux: a "\" that is a character of a name (a ZIP entry "a\b.txt" from a
// Unix host), where the logic's separator is "\" on every system: the name
// step writes this byte in its place, which no UTF-8 text holds, and the
// POSIX layer writes "\" for it at the system, and reads a "\" of a path
// the system gives as it.
constexpr char kPlatNameBackslash = '\xFF';
NameRules PlatNameRules();

// A catalogue text (code page 1252, NUL-terminated) as system text: either
// the text itself (when the system code page is 1252) or its conversion in
// buf, cut to cap - 1 bytes at a character's end. Returns what to use.
const char* PlatCatalogueText(const char* catalogue, char* buf, int cap);

// Case-blind comparison of two NUL-terminated strings (lstrcmpiA); 0 when equal.
int PlatCompareNoCase(const char* a, const char* b);

// ---------------------------------------------------------------- memory

// A fixed block of n bytes for names and paths; nullptr when n < 1 or when no
// memory is left. PlatFree(nullptr) does nothing.
void* PlatAlloc(int32_t n);
void PlatFree(void* block);

// ---------------------------------------------------------------- dialogs
//
// The dialog logic is portable (shell/dialogs.h); the platform builds the
// windows and calls back into it:
//   - target dialog initialisation -> OnTargetDialogInit(), then shows
//     TargetDirectoryText() in the edit control;
//   - "&Abbrechen" or Escape in the target dialog -> OnTargetDialogCancel(),
//     then ends the loop;
//   - "&Entpacken" or Enter -> ends the loop;
//   - "&Durchsuchen...": the platform runs its folder browser (title
//     "Zielverzeichnis:"); when a folder was chosen it writes the folder's path
//     (or, if that cannot be had, its display name) into TargetDirectoryBuffer(),
//     calls OnTargetDialogBrowsed() and shows TargetDirectoryText() again;
//   - "&Abbrechen" or Escape in the progress dialog -> OnProgressCancel().

// Creates the target dialog (102) without owner; it becomes the current dialog.
void PlatCreateTargetDialog();

// Runs the target dialog's message loop until the user accepts or cancels.
void PlatRunTargetDialogLoop();

// Reads the edit control of the target dialog (at most cap - 1 characters);
// returns the length.
int PlatGetTargetDialogText(char* buf, int cap);

// Creates the progress dialog (103) without owner, centred on the target
// dialog, bar range 0 to 1000; it becomes the current dialog. Then destroys
// the target dialog and discards the input waiting for it (keys pressed
// ahead were meant for the target dialog, never for "&Abbrechen"). Enter
// never cancels in the progress dialog; Escape and a click on
// "&Abbrechen" do.
void PlatCreateProgressDialog();

// Shows text (system text: the path of the entry) as control 1006 of the
// progress dialog.
void PlatSetProgressText(const char* text);

// Sets the progress bar (control 1005) to position 0 to 1000.
void PlatSetProgressPosition(int position);

// Dispatches every message waiting for the thread; dialog procedures (and the
// cancel question) run inside.
void PlatDispatchPending();

// Destroys the current dialog, if any.
void PlatDestroyCurrentDialog();

// Shows a modal message box (text and caption are system text) owned by the
// current dialog and returns the
// button pressed (kAnswerOk, kAnswerYes, kAnswerNo, kAnswerCancel); the
// styles are listed with PlatBoxStyle.
int PlatMessageBox(const char* text, const char* caption, PlatBoxStyle style);

// How a start of an extracted program went.
enum class PlatStartResult {
  Started,
  Failed,          // not started (not a program, missing, refused)
  NeedsElevation,  // the program asks for administrator rights (Windows Vista
                   // and later): it must be started through the shell
};

// Starts an extracted program directly in the given working directory, in a
// normal window, and does not wait for it (Win32: CreateProcess).
PlatStartResult PlatStartProgram(const char* path, const char* workingDirectory);

// Starts it through the system's shell ("open") in the given working
// directory, owned by the current dialog, in a normal window, without
// waiting; the shell asks the user's consent for administrator rights
// (Win32: ShellExecuteEx). The outcome is not reported.
void PlatStartProgramElevated(const char* path, const char* workingDirectory);

// One line of the listing (RunAction::List): the entry's size (or
// kListedDirectory), its time and its path as it would be written (system
// text, relative to the target).
constexpr int32_t kListedDirectory = -1;
void PlatListEntry(const char* path, int32_t size, const EntryTime& time);

// Ends the process with the exit code. Never returns.
[[noreturn]] void PlatExit(int code);
