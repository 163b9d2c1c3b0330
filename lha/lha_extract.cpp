// One LHA file entry into the open output file: the method table, the
// decoder run, the CRC-16 check and the file time. The AbortPoint is armed
// here and every decoder leaves through it; the code that arrives is mapped
// to its message by FinishEntry.
#include <cstring>

#include "kit/kit.h"
#include "lha/lha_format.h"

namespace {

enum class Handling { Stored, Lh1, Lh45, Lh6, Lzs, Lz5, Refused };

struct MethodEntry {
  char name[4];  // the three letters between the dashes, case-sensitive
  Handling handling;
};

// The method table, searched in order; a name not in it is refused.
constexpr MethodEntry kMethods[] = {
    {"lh0", Handling::Stored},  {"lh1", Handling::Lh1},     {"lh2", Handling::Refused},
    {"lh3", Handling::Refused}, {"lh4", Handling::Lh45},    {"lh5", Handling::Lh45},
    {"lh6", Handling::Lh6},     {"lh7", Handling::Refused}, {"lzs", Handling::Lzs},
    {"lz5", Handling::Lz5},     {"lz4", Handling::Stored},
};

// lh4/lh5: 14 position symbols (distances up to 8 KiB); lh6: 17 (64 KiB).
constexpr StaticHuffmanParams kLh45Params = {14, 4, true};
constexpr StaticHuffmanParams kLh6Params = {17, 5, true};

Handling LookUp(const unsigned char* letters) {
  for (const MethodEntry& m : kMethods) {
    if (memcmp(m.name, letters, 3) == 0) return m.handling;
  }
  return Handling::Refused;
}

}  // namespace

bool ExtractLhaEntry(const EntryRecord& record) {
  const unsigned char* const r = record.format;
  const int code = ArmAbortPoint();
  if (code == kResultArmed) {
    const Handling handling = LookUp(r + kLhaMethodOffset + 1);
    if (handling == Handling::Refused) {
      // The method's letters name it: "lh7" of "-lh7-".
      ShowUnsupported(reinterpret_cast<const char*>(r + kLhaMethodOffset + 1), -1);
      return false;
    }
    int64_t compressed = 0;
    int64_t uncompressed = 0;
    LhaEntrySizes(r, &compressed, &uncompressed);
    BitInputBegin(compressed);
    ChecksumReset();
    switch (handling) {
      case Handling::Stored:
        CopyStored(compressed, uncompressed);
      case Handling::Lh1:
        DecodeLh1(uncompressed);
      case Handling::Lh45:
        DecodeStaticHuffman(uncompressed, kLh45Params);
      case Handling::Lh6:
        DecodeStaticHuffman(uncompressed, kLh6Params);
      case Handling::Lzs:
        DecodeLzs(uncompressed);
      case Handling::Lz5:
        DecodeLz5(uncompressed);
      case Handling::Refused:
        break;
    }
    LeaveDamaged();  // not reached: every handler leaves
  }
  const bool crcOk = g_expectedCrc == -1 || ChecksumValue() == static_cast<uint32_t>(g_expectedCrc);
  uint32_t unixTime;
  memcpy(&unixTime, r + kLhaUnixTimeOffset, sizeof unixTime);
  const EntryTime time = {ReadLe16(r + kLhaDosDateOffset), ReadLe16(r + kLhaDosTimeOffset),
                          r[kLhaHasUnixTimeOffset] != 0, unixTime};
  return FinishEntry(code, crcOk, time);
}

// The same time for the listing, where nothing is decoded.
EntryTime FormatEntryTime(const EntryRecord& record) {
  const unsigned char* r = record.format;
  uint32_t unixTime;
  memcpy(&unixTime, r + kLhaUnixTimeOffset, sizeof unixTime);
  return EntryTime{ReadLe16(r + kLhaDosDateOffset), ReadLe16(r + kLhaDosTimeOffset),
                   r[kLhaHasUnixTimeOffset] != 0, unixTime};
}
