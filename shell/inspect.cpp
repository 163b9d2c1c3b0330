// The runs that write nothing, --list and --test of the Linux stubs: each
// entry listed with its size, time and path as it would be written, or
// decoded and checked. Linked only into the programs that set g_inspectEntry.
#include "shell/shell.h"

void InspectEntry(char* path, EntryKind kind, const EntryRecord& record, ExtractEntryFn extract) {
  if (g_runOptions.action == RunAction::List) {
    PlatListEntry(path, kind == EntryKind::Directory ? kListedDirectory : record.uncompressedSize,
                  FormatEntryTime(record));
  } else if (kind != EntryKind::Directory) {
    PlatSetProgressText(path);
    const int64_t doneBefore = ProgressDone();
    g_abortArmed = 1;
    if (!extract(record)) g_failFlag = 1;
    g_abortArmed = 0;
    ProgressEntryOver(doneBefore, record.uncompressedSize);
  }
  PlatFree(path);
}
