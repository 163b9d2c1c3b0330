// RunExtraction for sfx-arj: the generic two-pass driver with the ARJ header
// reader. ARJ differences: messages are pumped before every header read;
// directories (type 3) and volume labels (type 4) add nothing to the size
// sum; volume labels are skipped; the stored name has only backslashes
// turned into "/" (no leading separator is dropped: BuildTargetPath turns an
// empty leading component into "NONAME", so nothing can escape the target).
#include <cstring>

#include "arj/arj.h"
#include "kit/kit.h"

namespace {

// The MS-DOS attributes of an entry (read-only, hidden, system, archive).
// MS-DOS and Windows hosts store them in the low bits of the access mode.
// The UNIX ports store the permission bits there instead, whose low bits
// would read as "read-only" for every file executable by others and
// "system" for every group-readable one; for them the one attribute that
// has a counterpart is derived: read-only when the owner may not write.
uint32_t EntryAttributes(const ArjHeader& header) {
  if (header.hostOs == kArjHostUnix) {
    constexpr uint16_t kOwnerWrite = 0200;
    return (header.accessMode & kOwnerWrite) ? kAttrArchive : (kAttrReadOnly | kAttrArchive);
  }
  return header.accessMode & 0x27u;
}

HeaderStatus ReadArjEntryHeader(EntryHeader* entry, int /*pass*/) {
  ArjHeader header;
  int32_t length = 0;
  const HeaderStatus status = ReadArjHeader(&header, &length);
  if (status != HeaderStatus::Ok) return status;

  memset(&entry->record, 0, sizeof(entry->record));
  entry->record.uncompressedSize = header.uncompressedSize;
  entry->record.attributes = EntryAttributes(header);
  // The UNIX ports store the permission bits in the access-mode field, with
  // 0x1000 above them for a plain file (not the Unix file-type bits; links
  // are followed when archiving). The entry's file type says what it is, so
  // only the permission bits are taken.
  entry->record.unixMode = header.hostOs == kArjHostUnix ? header.accessMode & 0777u : 0;
  memcpy(entry->record.format, &header, sizeof(header));

  const char* name = ArjEntryName(header);
  entry->dir = nullptr;
  entry->dirLength = 0;
  entry->name = name;
  entry->nameLength = static_cast<int32_t>(strlen(name));
  entry->headerLength = length;
  entry->compressedSize = header.compressedSize;
  entry->kind = header.fileType == kArjTypeDirectory     ? EntryKind::Directory
                : header.fileType == kArjTypeVolumeLabel ? EntryKind::Skip
                                                         : EntryKind::File;
  // Names from the UNIX ports are the host's bytes (UTF-8 on today's systems).
  entry->charset = header.hostOs == kArjHostUnix ? NameCharset::UnixHost : NameCharset::Oem;
  return HeaderStatus::Ok;
}

// The stored name with every backslash turned into "/"; nothing else changes.
char* JoinArjName(const EntryHeader& entry, int32_t* length) {
  char* joined = JoinNameParts(entry.dir, entry.dirLength, entry.name, entry.nameLength, length);
  if (joined == nullptr) return nullptr;
  for (int32_t i = 0; i < *length; ++i) {
    if (joined[i] == '\\') joined[i] = '/';
  }
  return joined;
}

bool NeverStops() { return false; }

}  // namespace

void FormatStartup() {}

void RunExtraction() {
  static const FormatDriver kArjDriver = {
      FindArchive,
      ReadArjEntryHeader,
      JoinArjName,
      ExtractArjEntry,
      NeverStops,
      /*pumpBeforeHeader=*/true,
      /*countDirectories=*/false,
  };
  RunGenericExtraction(kArjDriver);
}
