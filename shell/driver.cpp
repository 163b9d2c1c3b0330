// The extraction driver: swaps the dialogs, opens the program's own file,
// finds the archive, walks the headers twice (sizes and free space first,
// then extraction), records an extracted SETUP.EXE and asks after a failed
// entry whether to go on. The walk itself is the format's: LHA, ARJ and RAR
// run RunGenericExtraction with their FormatDriver; ZIP, whose second pass
// walks the central directory, builds its walk from the same pieces.
#include <cstring>

#include "kit/checksum.h"
#include "shell/shell.h"

bool DriverBegin(DriverSession* session) {
  session->savedDirectoryValid = false;
  session->fileOpen = false;
  // The new dialog centres itself on the old one, so the old one goes second.
  PlatCreateProgressDialog();
  g_abortArmed = 0;
  ProgressReset();
  ForgetCreatedFiles();
  ChecksumInit();
  // Nothing below the target is reached through a link from here on.
  PlatSetOutputRoot(g_targetDirectory);
  int n = PlatGetCurrentDirectory(session->savedDirectory, kPlatMaxPath);
  session->savedDirectoryValid = n > 0 && n < kPlatMaxPath;
  session->fileOpen = ArchiveOpenOwnFile();
  // Nothing can be extracted then; the user must learn why.
  if (!session->fileOpen) ReportFailure(kMsgCannotReadSelf);
  return session->fileOpen;
}

void DriverEnd(DriverSession* session) {
  // The links kept back, now that no entry can be written through them.
  if (!PlatFinishOutput(g_cancelFlag ? kFinishDiscard : kFinishCreate)) {
    ReportFailure(kMsgCannotCreate);
  }
  if (session->fileOpen) ArchiveClose();
  session->fileOpen = false;
  if (session->savedDirectoryValid) PlatSetCurrentDirectory(session->savedDirectory);
}

int MakeTargetPath(bool probe) {
  // A root ("\") keeps its backslash.
  int32_t n = g_targetDirectoryLength;
  if (n > 1) g_targetDirectory[n - 1] = '\0';
  const int made = MakePath(g_targetDirectory, false, probe);
  if (n > 1) g_targetDirectory[n - 1] = '\\';
  return made;
}

static void CheckFreeSpace() {
  uint64_t freeBytes = 0;
  if (!PlatGetDiskFreeSpace(&freeBytes)) return;
  // Both sides in 64 bits: totals past 4 GiB are asked about as any other.
  if (static_cast<uint64_t>(ProgressTotal()) <= freeBytes) return;
  if (g_runOptions.questions == Questions::Unattended) {
    ReportFailure(kMsgNoSpace);
  } else if (!AskYesNo(kMsgLowSpace)) {
    g_failFlag = 1;
  }
}

void DriverPrepareTarget() {
  if (g_runOptions.action != RunAction::Extract) return;
  MakeTargetPath(true);
  CheckFreeSpace();
  if (g_failFlag == 0) MakeTargetPath(false);
}

static bool IsSetupName(const char* path) {
  size_t n = strlen(path);
  if (n < 9) return false;
  if (n > 9 && path[n - 10] != '\\') return false;
  return PlatCompareNoCase(path + n - 9, "SETUP.EXE") == 0;
}

EntryStepFn g_inspectEntry = nullptr;

void DriverHandleEntry(char* path, EntryKind kind, const EntryRecord& record,
                       ExtractEntryFn extract) {
  g_entriesBegun++;
  if (g_runOptions.action != RunAction::Extract && g_inspectEntry != nullptr) {
    g_inspectEntry(path, kind, record, extract);
    return;
  }
  if (kind != EntryKind::Directory) path = NameBesideCreated(path, record.nameHash);
  PlatSetProgressText(path);
  g_entryPath = path;
  if (kind == EntryKind::Directory) {
    MakePath(path, false, false);
  } else {
    ExtractToFile(path, record, extract);
    if (g_failFlag == 0 && g_setupCandidate == nullptr && IsSetupName(path)) {
      g_entryPath = nullptr;
      g_setupCandidate = path;
      return;
    }
  }
  g_entryPath = nullptr;
  PlatFree(path);
}

bool DriverShouldStop(bool askAllowed) {
  if (g_failFlag == 0) return false;
  if (g_cancelFlag) return true;
  g_entriesNotExtracted++;
  if (!askAllowed) return true;
  // An unattended run skips the entry as No does.
  if (g_runOptions.questions == Questions::Ask && AskYesNo(kMsgStopAll)) {
    g_cancelFlag = 1;
    return true;
  }
  g_failFlag = 0;
  UpdateProgress();
  return false;
}

void DriverEntryWithoutMemory() {
  g_entriesBegun++;
  ReportFailure(kMsgCannotWrite);
}

// The offset of the next header: behind this header and its data. Sizes that
// would point backwards or out of the 62-bit range of positions are damage;
// without this a negative size would lead the walk back to the same header
// for ever. A next offset past the file's end is left to the entry (its data
// is cut short) and to the next header read.
static bool NextHeaderOffset(int64_t offset, const EntryHeader& header, int64_t* next) {
  constexpr int64_t kPositionLimit = INT64_C(1) << 62;
  if (header.headerLength <= 0 || header.compressedSize < 0) return false;
  if (header.compressedSize > kPositionLimit - offset - header.headerLength) return false;
  *next = offset + header.headerLength + header.compressedSize;
  return true;
}

// Pass 1 for one header: its size joins ProgressTotal.
static void CountEntry(const FormatDriver& format, const EntryHeader& header) {
  if (header.kind == EntryKind::File ||
      (header.kind == EntryKind::Directory && format.countDirectories)) {
    ProgressCountTotal(header.record.uncompressedSize);
  }
}

// Pass 2 for one header: builds the target path and extracts the entry (or
// makes the directory). False when the pass must end.
static bool ExtractEntry(const FormatDriver& format, const EntryHeader& header) {
  if (header.kind == EntryKind::Skip) return true;
  // The header's memory may be the decoder's: copy what is needed and build
  // the path before the entry is extracted.
  EntryRecord record = header.record;
  int32_t nameLength = 0;
  char* joined = format.joinName(header, &nameLength);
  char* path = nullptr;
  if (nameLength == 0 || joined != nullptr) {
    record.nameHash = EntryNameHash(joined, nameLength);
    path = BuildTargetPath(joined, nameLength, header.charset);
  }
  PlatFree(joined);
  if (path == nullptr) {
    DriverEntryWithoutMemory();
  } else {
    DriverHandleEntry(path, header.kind, record, format.extract);
  }
  bool askAllowed = format.stopsOnFailure == nullptr || !format.stopsOnFailure();
  return !DriverShouldStop(askAllowed);
}

// The walk both passes make: from start, header by header, each one's data
// skipped. It ends at the archive's end mark, after a reported failure, on a
// stop after a failed entry (pass 2), or as damage: a header the reader
// refuses, or sizes that would lead the walk backwards or out of range.
static void WalkHeaders(const FormatDriver& format, int64_t start, int pass) {
  int64_t offset = start;
  for (;;) {
    if (format.pumpBeforeHeader && !PumpMessages()) return;
    EntryHeader header;
    HeaderStatus status = format.readHeader(&header, pass);
    if (status != HeaderStatus::Ok) {
      if (status == HeaderStatus::Damaged) ReportDamage();
      return;
    }
    int64_t next;
    if (!NextHeaderOffset(offset, header, &next)) {
      ReportDamage();
      return;
    }
    if (pass == 1) {
      CountEntry(format, header);
    } else if (!ExtractEntry(format, header)) {
      return;
    }
    offset = next;
    if (!ArchiveSeek(offset, 0)) return;
  }
}

void RunGenericExtraction(const FormatDriver& format) {
  DriverSession session;
  if (DriverBegin(&session)) {
    ArchiveSize();  // g_archiveSize, or FailFlag
    int64_t start = 0;
    if (g_failFlag == 0 && format.findArchive(&start) == ArchiveSearch::Found) {
      WalkHeaders(format, start, 1);
      if (g_failFlag == 0) DriverPrepareTarget();
      if (g_failFlag == 0 && ArchiveSeek(start, 0)) WalkHeaders(format, start, 2);
    }
  }
  DriverEnd(&session);
}
