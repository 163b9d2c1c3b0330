// The LHA per-entry step with every method it decodes. Input: byte 0 picks
// the method (bits 0-2) and whether the size is taken raw (bit 7) and a CRC
// is expected (bit 6); bytes 1-4 the uncompressed size, 5-6 the CRC; the
// rest is the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "lha/lha_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kMethods[8][6] = {"-lh0-", "-lh1-", "-lh4-", "-lh5-",
                                      "-lh6-", "-lzs-", "-lz5-", "-lz4-"};
  harness::BeginRun();
  harness::Params params(data, size);
  const uint32_t choice = params.Take(1);
  const int32_t uncompressed = harness::OutputSize(params.Take(4), (choice & 0x80) != 0);
  const uint32_t crc = params.Take(2);
  g_expectedCrc = (choice & 0x40) ? static_cast<int32_t>(crc) : -1;

  EntryRecord record{};
  record.uncompressedSize = uncompressed;
  unsigned char* r = record.format;
  memcpy(r + kLhaMethodOffset, kMethods[choice & 7], 5);
  harness::PutLe(r + kLhaCompressedOffset, static_cast<uint32_t>(params.RestSize()), 4);
  harness::PutLe(r + kLhaUncompressedOffset, static_cast<uint32_t>(uncompressed), 4);
  r[kLhaDosDateOffset] = 0x21;  // 1980-01-01
  harness::ExtractFromInput(params.Rest(), params.RestSize(), ExtractLhaEntry, record);
  return 0;
}
