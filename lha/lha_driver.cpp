// sfx-lha's RunExtraction: the shell's generic driver with the LHA format
// operations. Directory entries are those of method "lhd" (case-sensitive);
// nothing is skipped; names are MS-DOS text, or the host's bytes from a Unix
// host; a failed entry never ends the run by itself.
#include <cstring>

#include "lha/lha_format.h"

namespace {

HeaderStatus ReadHeader(EntryHeader* header, int /*pass*/) {
  LhaHeader lha;
  const HeaderStatus status = ReadLhaHeader(&lha);
  if (status != HeaderStatus::Ok) return status;
  const unsigned char* record = lha.record;
  memset(header->record.format, 0, sizeof header->record.format);
  memcpy(header->record.format, record, kLhaRecordSize);
  unsigned char* const format = header->record.format;
  format[kLhaHasSizes64Offset] = g_lhaExtras.hasSizes64 ? 1 : 0;
  memcpy(format + kLhaCompressed64Offset, &g_lhaExtras.compressed64, 8);
  memcpy(format + kLhaUncompressed64Offset, &g_lhaExtras.uncompressed64, 8);
  int64_t compressed = 0;
  LhaEntrySizes(format, &compressed, &header->record.uncompressedSize);
  header->record.attributes = record[kLhaAttributeOffset];
  // Modes and the 0x54 time mean Unix values only from a Unix host (OS-9
  // writers use both headers for their own); the time field of levels 2
  // and 3 is a Unix time from every host.
  const bool unixHost = g_lhaExtras.charset == NameCharset::UnixHost;
  header->record.unixMode = unixHost ? g_lhaExtras.unixMode : 0;
  const bool hasUnixTime = g_lhaExtras.levelTime || (unixHost && g_lhaExtras.hasUnixTime);
  const uint32_t unixTime = g_lhaExtras.levelTime && !(unixHost && g_lhaExtras.hasUnixTime)
                                ? g_lhaExtras.levelUnixTime
                                : g_lhaExtras.unixTime;
  memcpy(header->record.format + kLhaUnixTimeOffset, &unixTime, 4);
  header->record.format[kLhaHasUnixTimeOffset] = hasUnixTime ? 1 : 0;
  header->dir = lha.dir;
  header->dirLength = lha.dirLength;
  header->name = lha.name;
  header->nameLength = lha.nameLength;
  header->headerLength = lha.headerLength;
  header->compressedSize = compressed;
  const unsigned char* method = record + kLhaMethodOffset + 1;
  header->kind = (method[0] == 'l' && method[1] == 'h' && method[2] == 'd') ? EntryKind::Directory
                                                                            : EntryKind::File;
  header->charset = g_lhaExtras.charset;
  return HeaderStatus::Ok;
}

bool IsLhaSeparator(char c) {
  return c == '\\' || c == '/' || static_cast<unsigned char>(c) == 0xFF;
}

// Directory part with "/" as its only separator and no leading "/", then the
// name part, in one fresh block. A directory part without its trailing
// separator (Amiga archivers store directory headers so) gets one, so that
// the name stays a component of its own instead of being glued to the last
// directory.
char* JoinName(const EntryHeader& header, int32_t* length) {
  const char* dir = header.dir;
  int32_t dirLength = header.dirLength;
  if (dirLength > 0 && IsLhaSeparator(dir[0])) {
    ++dir;
    --dirLength;
  }
  const bool addSeparator = dirLength > 0 && !IsLhaSeparator(dir[dirLength - 1]);
  const int32_t nameLength = header.nameLength;
  *length = dirLength + (addSeparator ? 1 : 0) + nameLength;
  if (*length == 0) return nullptr;
  char* joined = static_cast<char*>(PlatAlloc(*length));
  if (joined == nullptr) return nullptr;
  for (int32_t i = 0; i < dirLength; ++i) joined[i] = IsLhaSeparator(dir[i]) ? '/' : dir[i];
  if (addSeparator) joined[dirLength++] = '/';
  if (nameLength > 0) memcpy(joined + dirLength, header.name, nameLength);
  return joined;
}

bool NeverStops() { return false; }

const FormatDriver kLhaDriver = {
    FindArchive,  // findArchive
    ReadHeader,   // readHeader
    JoinName,     // joinName
    ExtractLhaEntry,
    NeverStops,  // stopsOnFailure
    false,       // pumpBeforeHeader
    false,       // countDirectories
};

}  // namespace

void RunExtraction() { RunGenericExtraction(kLhaDriver); }

void FormatStartup() { g_expectedCrc = -1; }
