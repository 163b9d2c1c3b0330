// The extraction shell: run state, the failure model and its messages, the
// archive input over the program's own file, output files, entry names,
// progress and the pump, the dialog logic and the driver skeleton shared by
// all four formats. Portable: every system service goes through platform.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/host.h"
#include "kit/variant.h"
#include "shell/platform.h"

// ============================================================ run state

extern volatile int32_t g_failFlag;    // 1: the run is to stop; the exit code
extern volatile int32_t g_cancelFlag;  // 1 once the user stopped the run (a confirmed
                                       // cancel, the target dialog's, Yes to the stop
                                       // question); never cleared
extern volatile int32_t g_abortArmed;  // 1 while a format's per-entry step runs
extern char* g_setupCandidate;         // path of the first extracted SETUP.EXE, or nullptr

// What the run did, for the exit code: entries the second pass reached, and
// entries not extracted although the run went on (failed and skipped, or
// kept only because the input ended at the overwrite question).
extern int32_t g_entriesBegun;
extern int32_t g_entriesNotExtracted;
extern int32_t g_filesExtracted;  // files written and kept (for the cancelled run's count)
extern bool g_inputEnded;         // the platform reported the end of the input

// The chosen target directory: while the target dialog is open, the proposal;
// afterwards the full path ending in a backslash.
extern char g_targetDirectory[kPlatMaxPath];
extern int32_t g_targetDirectoryLength;

// The whole run: target dialog, extraction, the setup offer. Returns the exit
// code (kExitDone ... kExitNothing); the entry point passes it to PlatExit.
int RunProgram();

// ============================================================ failures

// The ExtractResult codes, LeaveAbortPoint, the damage check SFX_CHECK and
// the small helpers are the kit's (kit/host.h); the shell implements them.

// The saved context of the AbortPoint. A jump buffer of the compiler's own
// builtins (no C runtime is needed in the Windows stubs); the code travels
// beside it because the builtin jump always delivers 1.
extern void* g_abortContext[5];
extern volatile int g_abortCode;

// How an entry ends. Every format's per-entry step arms the AbortPoint and
// starts its decoder, which never returns: the entry ends by a jump back to
// the step, with one of three outcomes.
// - Done (kResultDone): the end test holds. The output reached the entry's
//   size, the stream's end code came, or the input ended where the method
//   allows it to; the step then checks the CRC and sets the time.
// - Failure: kResultDamaged from a failed SFX_CHECK, input that runs out or
//   cannot be read, output beyond the entry's size; kResultWriteFailed from a
//   failed write; kResultEncrypted for an entry the program cannot decrypt.
// - Cancel (kResultCancelled): the user confirmed a cancel while the entry
//   ran; the next PumpMessages leaves.
// Only the bit inputs, the output window and the checks leave; the frames
// they cross hold trivially destructible objects only.
//
// ArmAbortPoint(): saves the calling per-entry step's context and yields 0;
// every later LeaveAbortPoint(code) resumes here yielding code (0 as 1).
// A macro because the saved frame must be the caller's.
#define ArmAbortPoint() (__builtin_setjmp(g_abortContext) ? g_abortCode : 0)

// The message catalogue (exact texts, CP1252 bytes).
extern const char kMsgArchiveDamaged[];      // "Das Archiv ist beschädigt."
extern const char kMsgStubDamaged[];         // "Der Selbstentpacker ist beschädigt!"
extern const char kMsgArchiveNotFound[];     // "<FMT>-Archiv nicht gefunden." of this variant
extern const char kMsgFileHeaderNotFound[];  // "File-Header nicht gefunden."
extern const char kMsgDescriptorNotFound[];  // "Data-Descriptor nicht gefunden."
extern const char kMsgCannotMakeDir[];       // "Das Verzeichnis kann nicht erzeugt werden."
extern const char kMsgCannotWrite[];         // "Die Datei kann nicht geschrieben werden."
extern const char kMsgCannotCreate[];        // "Die Datei kann nicht erzeugt werden."
extern const char kMsgLinkRefused[];  // "Eine Verknüpfung im Zielverzeichnis wird nicht verfolgt."
extern const char kMsgEncrypted[];    // "Die Datei ist verschlüsselt."
extern const char kMsgUnsupported[];  // "Version nicht unterstützt."
extern const char kMsgSplit[];        // "Die Datei ist teilweise in diesem Archiv"
extern const char kMsgEighthBit[];    // "Das 8. Bit wird nicht gelöscht."
extern const char kMsgBadPath[];      // "Der Pfad ist nicht korrekt."
extern const char kMsgLowSpace[];     // free-space question
extern const char kMsgNoSpace[];      // its first line, the unattended run's error
extern const char kMsgCannotReadSelf[];  // "Die Programmdatei kann nicht gelesen werden."
extern const char kMsgNotExtracted[];    // "Nicht entpackte Dateien: " (then the count)
extern const char kMsgCancelledAfter[];  // "Abgebrochen. Entpackte Dateien: " (then the count)
extern const char kMsgPathTooLong[];     // "Pfad zu lang": the reason when the length is it
extern const char kMsgMethod[];          // "Methode " (then the number): an unsupported one
extern const char kMsgVersion[];         // "Version " (then the number)
extern const char kMsgStopAll[];         // "Soll das Entpacken ganz abgebrochen werden?"
extern const char kMsgReallyCancel[];    // "Wollen Sie wirklich abbrechen?"
extern const char kMsgStartSetup[];      // "Soll Setup jetzt gestartet werden?"
// The overwrite question's lines: "Soll die Datei", the path, "überschrieben
// werden?", and for a read-only, hidden or system file "Es ist das R, S oder
// H Attribut gesetzt!".
extern const char kMsgOverwriteHead[];
extern const char kMsgOverwriteTail[];
extern const char kMsgOverwriteAttr[];
extern const char kCaptionError[];    // "Fehler"
extern const char kCaptionWarning[];  // "Warnung"
extern const char kCaptionRun[];      // "Ausführen"
extern const char kDialogCaption[];   // "Halvesund - Selbstentpackendes <FMT>-Archiv"

// Room for any catalogue text as system text (three bytes per character at
// most; the longest text has 88).
constexpr int kCatalogueTextCap = 320;

// A box of lines: first (catalogue text), then, each on a line of its own,
// those of path, second and third that are given (not nullptr; system
// text), path shortened in the middle to pathWidth (ShortenPathToWidth, one
// unit a byte), under caption ("Fehler" or "Warnung", ASCII). Returns the
// answer; kAnswerCancel when there is no memory for the text.
int ShowLines(const char* first, const char* path, int pathWidth, const char* second,
              const char* third, const char* caption, PlatBoxStyle style);

// The entry in work (its output path, system text) from the driver's start
// of the entry to its end, or nullptr: every error box shown meanwhile names
// it on a line of its own below the text.
extern const char* g_entryPath;

// The error box: caption "Fehler", stop icon, OK. The text (catalogue) is the
// first line; while an entry is in work, its path follows, shortened in the
// middle. Does not touch FailFlag.
void ShowError(const char* text);
// The same with detail (system text, nullptr for none) on a line below.
void ShowErrorDetail(const char* text, const char* detail);
// The same with a third line, the system's reason for the file or directory
// service that failed last ("Pfad zu lang" where the length was it), when
// the system gives one. Called right after the failed service.
void ShowSystemError(const char* text);
// "Version nicht unterstützt." with a third line naming what is not
// supported: name (up to its NUL or a "-") and, unless number is negative,
// the number behind it ("lh7", "BZip2", "Methode 7").
void ShowUnsupported(const char* name, int32_t number);
// A box of text followed by the count in decimal: an error box, or a note
// (kBoxInfo) under the dialogs' caption.
void ShowCount(const char* text, int32_t count, PlatBoxStyle style);
// v in decimal, written backwards from end (where its NUL goes; room for 10
// digits before it); returns where it starts.
char* Decimal(uint32_t v, char* end);

// The error box with FailFlag set: how a failure outside an entry is reported.
void ReportFailure(const char* text);

// "Das Archiv ist beschädigt." unless a failure was reported already (its
// message stands); sets FailFlag.
void ReportDamage();

// A question with caption "Warnung", Yes and No; true for Yes.
bool AskYesNo(const char* text);

// What every format does with the code that arrived at the AbortPoint, in
// one place. For kResultDone: when checksumOk is false shows the damage message
// and returns false; otherwise sets the output file's last-write time and
// returns true; if setting the time fails it leaves with kResultWriteFailed,
// so it must be called from the frame that armed the point. Other codes show
// their message (none for cancel and unknown codes) and return false.
bool FinishEntry(int code, bool checksumOk, const EntryTime& time);
inline bool FinishEntry(int code, bool checksumOk, uint16_t dosDate, uint16_t dosTime) {
  return FinishEntry(code, checksumOk, EntryTime{dosDate, dosTime, false, 0});
}

// ============================================================ archive input

// The end of the archive, written only by ArchiveSize (which the driver
// calls once after opening the program file): the file's size, or where a
// certificate table that ends the file begins (a signed file). Every
// file position and size of the logic is 64-bit (int64_t); only the pieces a
// single read or write moves are 32-bit.
extern int64_t g_archiveSize;

// Opens the program file, resets the buffer; false if it cannot be opened.
bool ArchiveOpen(const char* path);
// The same for the running program's own file (PlatOpenOwnFile).
bool ArchiveOpenOwnFile();
void ArchiveClose();
// Discards the buffer (start, end, position 0); the next operation must be an
// absolute seek.
void ArchiveReset();
// ArchiveRead (n bytes at the position) is declared with the kit's needs.
// Sets the position (origin 0 start, 1 position, 2 end); failure as above.
bool ArchiveSeek(int64_t offset, int origin);
// The end of the archive: the file size from the system, or, when the
// program file's PE header names a certificate table that ends the file, the
// table's start, which becomes g_archiveSize; -1 after showing the damage
// message and setting FailFlag (g_archiveSize unchanged).
int64_t ArchiveSize();
// Zero bytes a signing tool may put between the archive and its certificate
// table, which starts at a multiple of 8.
constexpr int32_t kSignaturePaddingMax = 7;
// The logical read position.
int64_t ArchivePosition();

// ============================================================ progress

// Sets the bar from ProgressTotal and ProgressDone (0 to 1000).
void UpdateProgress();
// The two counts of the bar, owned by progress.cpp and changed only through
// the functions below (inline: they cost the stubs no calls): ProgressTotal,
// the sizes summed in the first pass, and ProgressDone, the bytes counted as
// done in the second. 64-bit: totals reach past 4 GiB; sums of sizes from the
// archive are held at INT64_MAX rather than overflowing. ProgressDone moves
// once per delivered piece, never per byte.
struct ProgressCounts {
  int64_t total;
  int64_t done;
};
extern ProgressCounts g_progress;
inline void ProgressReset() { g_progress = ProgressCounts{0, 0}; }  // the start of a run
inline int64_t ProgressTotal() { return g_progress.total; }
inline int64_t ProgressDone() { return g_progress.done; }
// A first-pass entry's size joins the total.
inline void ProgressCountTotal(int64_t size) {
  g_progress.total = AddCounts(g_progress.total, size);
}
// The total becomes at least this.
inline void ProgressRaiseTotal(int64_t total) {
  if (total > g_progress.total) g_progress.total = total;
}
// A delivered piece of n bytes: ProgressDone grows, the bar follows.
inline void ProgressAdvance(int32_t n) {
  g_progress.done += n;
  UpdateProgress();
}
// An entry is over, however far its data came: ProgressDone becomes what it
// was before the entry plus the entry's whole size.
inline void ProgressEntryOver(int64_t doneBefore, int64_t size) {
  g_progress.done = AddCounts(doneBefore, size);
}
// The position UpdateProgress shows for the given counts.
int ProgressPosition(int64_t total, int64_t done);
// Dispatches pending messages; leaves with kResultCancelled if FailFlag is set
// while AbortArmed; returns 1 if FailFlag is 0, else 0.
int PumpMessages();

// ============================================================ dialogs

// The callbacks the platform's dialogs make live in shell/callbacks.h.
#include "shell/callbacks.h"

// Adds the default folder name (the program's base name) to the text in
// TargetDirectory unless its last component already is that name.
void ApplyDefaultFolderName();
// Runs the target dialog until the user cancels (FailFlag 1) or gives a path
// that becomes a full path with a trailing backslash.
void RunTargetDialog();

// The format's RunExtraction (lha/, arj/, zip/, rar/): the whole second
// dialog's work, outcome in FailFlag and SetupCandidate.
void RunExtraction();

// ============================================================ names

// Entry name (components separated by "/", bytes in charset) to a newly
// allocated full path below TargetDirectory, in the system code page;
// nullptr only when memory runs out. "." components and a leading "/" or
// drive prefix ("C:") are dropped; ".." becomes NONAME, visibly.
char* BuildTargetPath(const char* name, int32_t length, NameCharset charset = NameCharset::Oem);
// Converts one component into dst (room for max(6, 3 * k + 1) bytes), no
// terminator; returns its length. A name Windows maps to a device (CON,
// NUL.txt, com1...) gets a leading "_".
int32_t MakeNameComponent(const char* src, int32_t k, char* dst, NameCharset charset);
// UnixHost resolved for the whole name: Utf8 when the bytes are valid UTF-8
// holding at least one multi-byte sequence, Oem otherwise; other charsets
// stay.
NameCharset ResolveCharset(const char* name, int32_t length, NameCharset charset);
bool IsValidNameChar(unsigned char c);

// ============================================================ output files

extern PlatFile g_outputHandle;

// Directory chains (file flag, probe flag): 1 on success, 0 after the message
// "Das Verzeichnis kann nicht erzeugt werden." with FailFlag set. Every
// folder it creates is recorded for RemoveEmptyCreatedFolders.
int MakePath(char* path, bool isFile, bool probe);
// MakePath on TargetDirectory itself, its trailing backslash cut for the
// time of the call.
int MakeTargetPath(bool probe);
// Removes the folders recorded since the last call that are empty, the
// newest first, and forgets them all: what a run that stopped does, so that
// no empty folder of its making stays behind.
void RemoveEmptyCreatedFolders();

// What every format's header reader hands to the shell: the two values the
// shell reads, and the format's own header record, kept opaque.
constexpr int kFormatRecordSize = 96;
struct EntryRecord {
  int64_t uncompressedSize;  // 0 to 2^63 - 1 (32-bit fields read unsigned)
  uint32_t attributes;       // MS-DOS bits
  uint32_t unixMode;         // permission bits from a Unix host (0: none recorded)
  uint32_t nameHash;         // EntryNameHash of the stored name (0: not known)
  alignas(8) unsigned char format[kFormatRecordSize];
};

// The format's per-entry extraction: decodes into OutputHandle; true when the
// entry is complete and its time is set, false after its message.
using ExtractEntryFn = bool (*)(const EntryRecord& record);

// The per-entry output step: overwrite question, create, extract, finish or
// delete. Outcome in FailFlag.
void ExtractToFile(char* path, const EntryRecord& record, ExtractEntryFn extract);

// A file entry's path that meets a file this run created from another
// entry name (two names that became one output name) is not written over
// and not asked about: the later file gets " (2)" (then 3, ...) before its
// extension, the first such name that exists nowhere. The same name twice
// is asked about as ever. Returns path itself, or the new block (path is
// then freed). name: EntryNameHash of the entry's stored name.
char* NameBesideCreated(char* path, uint32_t name);
// A hash of an entry's stored name (never 0), for EntryRecord::nameHash.
uint32_t EntryNameHash(const char* name, int32_t length);
// Starts the record of created files afresh (at the start of a run).
void ForgetCreatedFiles();

// Writes decoded bytes to OutputHandle; leaves with kResultWriteFailed if the
// write fails or is short. Called only inside an entry.
void WriteOutput(const void* buffer, int32_t n);

// ============================================================ driver

enum class EntryKind { File, Directory, Skip };

// One header as a format's reader hands it to the generic driver.
struct EntryHeader {
  EntryRecord record;
  const char* dir;  // directory part (may be nullptr with dirLength 0)
  int32_t dirLength;
  const char* name;  // name part
  int32_t nameLength;
  int32_t headerLength;    // bytes from the header's first byte to the data
  int64_t compressedSize;  // bytes of data behind the header
  EntryKind kind;
  NameCharset charset;  // what the header says about the name's bytes
};

// What every header reader returns, in every format: Ok (the header is
// read, the position at its data), End (the archive's end mark or its last
// byte), Damaged (a header that cannot be used; not yet reported, the caller
// reports it with ReportDamage) or Failed (reported already: a failed read
// or seek, a stop by the user; FailFlag is set).
enum class HeaderStatus { Ok, End, Damaged, Failed };

// What every archive search returns: Found (the start offset given, the
// position there), NotFound ("<FMT>-Archiv nicht gefunden." shown) or
// Failed (a damaged stub, a failed read, damage; reported). FailFlag is set
// in both failures.
enum class ArchiveSearch { Found, NotFound, Failed };

// The format operations the generic driver calls (LHA, ARJ, RAR).
struct FormatDriver {
  // Finds the archive: *start the offset of the first header.
  ArchiveSearch (*findArchive)(int64_t* start);
  // Reads the header at the current position (pass 1 or 2).
  HeaderStatus (*readHeader)(EntryHeader* header, int pass);
  // Turns the header's directory and name parts into one "/"-separated name
  // in a fresh block (caller frees); *length gets its length.
  char* (*joinName)(const EntryHeader& header, int32_t* length);
  ExtractEntryFn extract;
  // True when a failed entry ends the run without the question (RAR solid).
  bool (*stopsOnFailure)();
  // Pump before every header read (ARJ).
  bool pumpBeforeHeader;
  // The first pass counts directory entries too (RAR); Skip entries never.
  bool countDirectories;
};

// RunExtraction with the given format: the session, the archive search, the
// walk for the sizes, the free-space question and the walk that extracts.
void RunGenericExtraction(const FormatDriver& format);

// Pieces of the skeleton that the ZIP walk uses as well.
struct DriverSession {
  char savedDirectory[kPlatMaxPath];
  bool savedDirectoryValid;
  bool fileOpen;
};
// What comes before the archive search: dialogs, counters,
// checksum table, current directory, own file. False when the program file
// cannot be opened ("Die Programmdatei kann nicht gelesen werden." shown,
// FailFlag set; the caller goes straight to DriverEnd).
bool DriverBegin(DriverSession* session);
// Between the passes of an extraction: probes the target, asks about free
// space against ProgressTotal (an unattended run stops instead), then makes
// the target directory, so that an unusable target stops the run before the
// first entry. Nothing for a listing or a test.
void DriverPrepareTarget();
// Shows the path, makes the directory or extracts the file, records SETUP.EXE;
// in a listing or a test, hands the entry to g_inspectEntry instead.
// Takes ownership of path (frees it unless it becomes the setup candidate).
void DriverHandleEntry(char* path, EntryKind kind, const EntryRecord& record,
                       ExtractEntryFn extract);
// The entry step of a listing or a test (InspectEntry), set by the programs
// that offer them (the Linux stubs), so that the Windows stubs carry none of
// it; nullptr there.
using EntryStepFn = void (*)(char* path, EntryKind kind, const EntryRecord& record,
                             ExtractEntryFn extract);
extern EntryStepFn g_inspectEntry;
// Lists the entry (RunAction::List) or decodes and checks it with nothing
// written (RunAction::Test: WriteOutput drops the bytes); frees path.
void InspectEntry(char* path, EntryKind kind, const EntryRecord& record, ExtractEntryFn extract);
// After an entry: true when the pass must end (cancel, or Yes to the
// question); clears FailFlag and updates the bar on No. askAllowed false ends
// without asking after any failure.
bool DriverShouldStop(bool askAllowed);
// An entry for whose name or path no memory was left: it fails as a write
// does ("Die Datei kann nicht geschrieben werden.", FailFlag set) and counts
// as an entry begun. The caller ends it with DriverShouldStop, as any failed
// entry, and the walk goes on with the next header.
void DriverEntryWithoutMemory();
// Close the program file and restore the current directory.
void DriverEnd(DriverSession* session);
// Joins dir and name into one fresh block (nullptr for length 0).
char* JoinNameParts(const char* dir, int32_t dirLength, const char* name, int32_t nameLength,
                    int32_t* length);

// ============================================================ scan

// The XOR fold of the program's own bytes, owned by the archive input
// (shell/archive_input.cpp). Started by StubFoldBegin and changed only by
// StubFold and StubUnfold, which the scans call byte by byte (inline);
// StubFoldValue is what the scans compare.
struct StubChecksum {
  uint32_t value;
  int shift;
};
extern StubChecksum g_stubChecksum;
inline uint32_t StubFoldValue() { return g_stubChecksum.value; }
inline void StubFold(unsigned char b) {
  g_stubChecksum.value ^= static_cast<uint32_t>(b) << g_stubChecksum.shift;
  g_stubChecksum.shift = (g_stubChecksum.shift + 8) & 31;
}
// Starts the fold at file offset 0 with the given value. The two header
// fields that signing changes (the PE CheckSum and the certificate-table
// entry) are left out of it: their values in this program file are folded in
// here already, so that the scan's own fold of them cancels out.
void StubFoldBegin(uint32_t value);
// Folds a byte out again (the last folded first).
inline void StubUnfold(unsigned char b) {
  g_stubChecksum.shift = (g_stubChecksum.shift + 24) & 31;
  g_stubChecksum.value ^= static_cast<uint32_t>(b) << g_stubChecksum.shift;
}

// ============================================================ format hooks

// The format's first act at start-up, before anything else happens (sfx-rar
// completes the archive marker it keeps in its data; the others do nothing).
void FormatStartup();
// The entry's last-write time from the format's record.
EntryTime FormatEntryTime(const EntryRecord& record);
