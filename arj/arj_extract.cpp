// ExtractArjEntry: the per-entry step of sfx-arj. Arms the AbortPoint, refuses
// what it cannot extract (garbled, split across volumes, newer versions,
// unknown types and methods), then runs the stored copy, the static-Huffman
// decoder (methods 1 to 3) or method 4. Every code that arrives back at the
// AbortPoint is turned into its message by FinishEntry.
#include <cstring>

#include "arj/arj.h"
#include "kit/kit.h"

namespace {

// Methods 1, 2 and 3 share one decoder: 17 position symbols counted in 5
// bits, and a window that keeps what it held (no space fill).
constexpr StaticHuffmanParams kArjHuffmanParams = {17, 5, false};

constexpr uint8_t kMethodStored = 0;
constexpr uint8_t kMethodMax = 4;
constexpr uint8_t kMethodFastest = 4;

// Whether this extractor decodes the entry's method. Method 4 is taken only
// from archiver versions other than 1.
bool MethodSupported(const ArjHeader& h) {
  return h.method <= kMethodMax && !(h.method == kMethodFastest && h.archiverVersion == 1);
}

// Whether this extractor handles the version the entry needs and its file
// type (which only a newer version writes).
bool VersionSupported(const ArjHeader& h) {
  return h.minVersion <= kArjMaxExtractVersion && h.fileType <= kArjTypeText;
}

// The entry's modification time. ARJ hosts store MS-DOS form, except the
// UNIX ports, which store seconds since 1970 (UTC) in the same field: taken
// as MS-DOS form those would name a wrong date decades off; taken as what
// they are, they give the exact time, before 1980 too.
EntryTime EntryTimeOf(const ArjHeader& h) {
  if (h.hostOs == kArjHostUnix) return EntryTime{0, 0, true, h.dosDateTime};
  return EntryTime{static_cast<uint16_t>(h.dosDateTime >> 16),
                   static_cast<uint16_t>(h.dosDateTime & 0xFFFF), false, 0};
}

}  // namespace

EntryTime FormatEntryTime(const EntryRecord& record) {
  ArjHeader h;
  memcpy(&h, record.format, sizeof h);
  return EntryTimeOf(h);
}

bool ExtractArjEntry(const EntryRecord& record) {
  // Everything the landing below reads is fixed before arming and never
  // changed afterwards, so it survives the jump back.
  ArjHeader h;
  memcpy(&h, record.format, sizeof h);
  const EntryTime time = EntryTimeOf(h);
  const int code = ArmAbortPoint();
  if (code != kResultArmed) return FinishEntry(code, ChecksumValue() == h.crc32, time);

  // Refusals, in this order: a garbled entry that is also split reports only
  // the garbling.
  if (h.flags & kArjFlagGarbled) LeaveAbortPoint(kResultEncrypted);
  if (h.flags & (kArjFlagVolume | kArjFlagExtFile)) {
    ShowError(kMsgSplit);
    return false;
  }
  // What is refused: a method, else the version the entry needs.
  const bool method = !MethodSupported(h);
  if (method || !VersionSupported(h)) {
    ShowUnsupported(method ? kMsgMethod : kMsgVersion, method ? h.method : h.minVersion);
    return false;
  }
  // Text entries from other hosts are not converted; the user is told so and
  // gets the bytes exactly as stored.
  if (h.fileType == kArjTypeText && h.hostOs != kArjHostMsDos) ShowError(kMsgEighthBit);

  BitInputBegin(h.compressedSize);
  ChecksumReset();

  if (h.method == kMethodStored) CopyStored(h.compressedSize, h.uncompressedSize);
  if (h.method == kMethodFastest) DecodeArjMethod4(h);
  DecodeStaticHuffman(h.uncompressedSize, kArjHuffmanParams);
}
