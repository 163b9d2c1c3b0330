// One ZIP decoder through the per-entry step, chosen when the target is
// built (ZIP_METHOD: 1 unshrink, 2 unreduce, 6 explode, 8 inflate). Input:
// byte 0 gives the general-purpose flags for explode (bits 1 and 2), the
// reduction factor (bits 0-1, unreduce) and a raw size (bit 7); bytes 1-4
// the uncompressed size, 5-8 the CRC-32; the rest is the compressed data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "zip/zip_decoders.h"
#include "zip/zip_format.h"

#ifndef ZIP_METHOD
#error "ZIP_METHOD selects the decoder"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::Params params(data, size);
  const uint32_t choice = params.Take(1);
  const int32_t uncompressed = harness::OutputSize(params.Take(4), (choice & 0x80) != 0);
  const uint32_t crc = params.Take(4);
  uint32_t method = ZIP_METHOD;
  uint32_t flags = 0;
  if (method == 2) method += choice & 3;
  if (method == 6) flags = choice & 0x06;

  EntryRecord record{};
  record.uncompressedSize = uncompressed;
  unsigned char* c = record.format;
  harness::PutLe(c, 0x02014B50u, 4);
  harness::PutLe(c + kCentralFlags, flags, 2);
  harness::PutLe(c + kCentralMethod, method, 2);
  harness::PutLe(c + kCentralDate, 0x21, 2);
  harness::PutLe(c + kCentralCrc, crc, 4);
  harness::PutLe(c + kCentralCompressedSize, static_cast<uint32_t>(params.RestSize()), 4);
  harness::PutLe(c + kCentralUncompressedSize, static_cast<uint32_t>(uncompressed), 4);
  harness::PutLe(c + kRecordCompressedSize, static_cast<uint32_t>(params.RestSize()),
                 4);  // of 8, the rest 0

  harness::ExtractFromInput(params.Rest(), params.RestSize(), ExtractZipEntry, record);
  return 0;
}
