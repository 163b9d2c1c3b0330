// The ARJ per-entry step with methods 0 to 4. Input: byte 0 picks the
// method (value mod 5) and a raw size (bit 7); bytes 1-4 the uncompressed
// size, 5-8 the CRC-32; the rest is the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "arj/arj.h"
#include "fuzz/harness.h"
#include "kit/kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::Params params(data, size);
  const uint32_t choice = params.Take(1);
  const int32_t uncompressed = harness::OutputSize(params.Take(4), (choice & 0x80) != 0);

  ArjHeader h{};
  h.headerId = kArjHeaderId;
  h.basicHeaderSize = 40;
  h.firstHeaderSize = 30;
  h.archiverVersion = 11;
  h.minVersion = 1;
  h.hostOs = kArjHostMsDos;
  h.method = static_cast<uint8_t>((choice & 0x7F) % 5);
  h.fileType = kArjTypeBinary;
  h.dosDateTime = 0x00210000u;  // 1980-01-01 00:00
  h.crc32 = params.Take(4);
  h.compressedSize = static_cast<int32_t>(params.RestSize());
  h.uncompressedSize = uncompressed;
  EntryRecord record{};
  record.uncompressedSize = uncompressed;
  memcpy(record.format, &h, sizeof h);

  harness::ExtractFromInput(params.Rest(), params.RestSize(), ExtractArjEntry, record);
  return 0;
}
