// One RAR entry: the refusals (encrypted, split, unsupported version or
// method), the stored copy or one of the two decoders, and the mapping of the
// code that arrives at the AbortPoint. A RAR 2.0 entry ends leniently
// (ResultEndOfOutput); when enough compressed data is left, one symbol is
// then read ahead so that tables announced there reach the next solid entry.
#include "kit/kit.h"
#include "rar/rar.h"

namespace {

// Minimum compressed bytes left after a RAR 2.0 entry's output for the
// look-ahead to run.
constexpr int32_t kLookAheadMinBytes = 5;

// The entry in work, kept outside the frame that arms the AbortPoint.
const RarFileHeader* g_entry;

}  // namespace

EntryTime FormatEntryTime(const EntryRecord& record) {
  const RarFileHeader& h = *reinterpret_cast<const RarFileHeader*>(record.format);
  return EntryTime{h.DosDate(), h.DosTime(), false, 0};
}

bool ExtractRarEntry(const EntryRecord& record) {
  g_entry = reinterpret_cast<const RarFileHeader*>(record.format);
  int code = ArmAbortPoint();
  if (code == kResultArmed) {
    const RarFileHeader& h = *g_entry;
    if (h.Flags() & kRarFileEncrypted) LeaveAbortPoint(kResultEncrypted);
    if (h.Flags() & (kRarFileSplitBefore | kRarFileSplitAfter)) {
      ShowError(kMsgSplit);
      return false;
    }
    int version = h.UnpackVersion();
    int method = h.Method();
    if (version != 15 && version != 20) {
      ShowUnsupported(kMsgVersion, version);
      return false;
    }
    if (method < '0' || method > '5') {
      ShowUnsupported(kMsgMethod, method - '0');
      return false;
    }
    BitInputBegin(h.PackedSize());
    SFX_CHECK(h.PackedSize() >= 0 && h.UnpackedSize() >= 0);  // the high halves may set bit 63
    ChecksumReset();
    if (method == '0') CopyStored(h.PackedSize(), h.UnpackedSize());
    if (version == 15) DecodeRar15(h.UnpackedSize(), RarArchiveIsSolid());
    DecodeRar20(h.UnpackedSize(), RarArchiveIsSolid() && (h.Flags() & kRarFileSolid));
  }
  if (code == kResultEndOfOutput) {
    // The look-ahead may itself leave through the AbortPoint (damage).
    if (BitInputBytesLeft() >= kLookAheadMinBytes) Rar20LookAhead();
    code = kResultDone;
  }
  const RarFileHeader& h = *g_entry;
  return FinishEntry(code, ChecksumValue() == h.FileCrc(), h.DosDate(), h.DosTime());
}
