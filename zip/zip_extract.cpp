// Per-entry extraction of sfx-zip: arms the AbortPoint, refuses encrypted
// entries, sizes that do not fit 63 bits and unknown methods, runs the method's decoder and,
// when it is done, checks the CRC-32 and sets the file time. Every code that
// comes back to the AbortPoint is mapped to its message by FinishEntry.
#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"
#include "zip/zip_format.h"

EntryTime FormatEntryTime(const EntryRecord& record) {
  const unsigned char* central = record.format;
  int32_t seconds;
  std::memcpy(&seconds, central + kRecordUnixTime, sizeof seconds);
  return EntryTime{ReadLe16(central + kCentralDate), ReadLe16(central + kCentralTime),
                   central[kRecordHasUnixTime] != 0, seconds};
}

bool ExtractZipEntry(const EntryRecord& record) {
  const unsigned char* central = record.format;
  const uint16_t dosTime = ReadLe16(central + kCentralTime);
  const uint16_t dosDate = ReadLe16(central + kCentralDate);

  const int code = ArmAbortPoint();
  if (code != kResultArmed) {
    // A wrong CRC comes back here as damage; FinishEntry may leave once more
    // (the file time cannot be set), which also lands here.
    if (code == kResultDone && ChecksumValue() != ReadLe32(central + kCentralCrc)) {
      LeaveDamaged();
    }
    int64_t seconds;
    std::memcpy(&seconds, central + kRecordUnixTime, sizeof seconds);
    return FinishEntry(code, true,
                       EntryTime{dosDate, dosTime, central[kRecordHasUnixTime] != 0, seconds});
  }

  const uint32_t flags = ReadLe16(central + kCentralFlags);
  const uint32_t method = ReadLe16(central + kCentralMethod);
  // 64-bit sizes as the walk resolved them (ZIP64 field or 32-bit field).
  int64_t compressedSize;
  std::memcpy(&compressedSize, central + kRecordCompressedSize, sizeof compressedSize);
  const int64_t uncompressedSize = record.uncompressedSize;

  ZipBitInputBegin(compressedSize);
  if ((flags & kFlagEncrypted) != 0) {
    // Traditional encryption puts a 12-byte header in front of the data.
    SFX_CHECK(compressedSize >= 12 && uncompressedSize >= 0);
    LeaveAbortPoint(kResultEncrypted);
  }
  SFX_CHECK(compressedSize >= 0 && uncompressedSize >= 0);
  ChecksumReset();

  switch (method) {
    case 0:
      CopyStored(compressedSize, uncompressedSize);
    case 1:
      Unshrink(uncompressedSize);
    case 2:
    case 3:
    case 4:
    case 5:
      Unreduce(uncompressedSize, static_cast<int>(method) - 1);
    case 6:
      Explode(uncompressedSize, flags);
    case 8:
      Inflate(uncompressedSize);
    default:
      break;
  }
  // The methods of today's writers by name (each its number, then its
  // name), any other by its number.
  static const char kNames[] =
      "\x09"
      "Deflate64\0\x0c"
      "BZip2\0\x0e"
      "LZMA\0\x62"
      "PPMd";
  for (const char* n = kNames; n < kNames + sizeof kNames; n += std::strlen(n) + 1) {
    if (static_cast<unsigned char>(*n) == method) {
      ShowUnsupported(n + 1, -1);
      return false;
    }
  }
  ShowUnsupported(kMsgMethod, static_cast<int32_t>(method));
  return false;
}
