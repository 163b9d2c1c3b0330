// Inflate against zlib: the input is a raw deflate stream, inflated by zlib
// (the reference, at most kOutputCap bytes) and by the stub's inflate
// through the ZIP per-entry step. Traps on any difference:
// - zlib ends the stream: ours, told zlib's output size and CRC and the
//   bytes zlib consumed as the compressed size, must accept the entry and
//   write the same bytes;
// - zlib refuses the stream or finds it cut short after producing k bytes:
//   ours, told k + 1 bytes, must refuse it (it may not decode more of a
//   stream than zlib does).
// Streams whose output zlib stops at the cap are passed over.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "zip/zip_decoders.h"
#include "zip/zip_format.h"

namespace {

struct Reference {
  int status;       // Z_STREAM_END, or the error that stopped zlib
  size_t consumed;  // input bytes zlib used
  std::vector<unsigned char> output;
};

Reference ZlibInflate(const uint8_t* data, size_t size) {
  Reference r{Z_OK, 0, std::vector<unsigned char>(harness::kOutputCap + 1)};
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = r.output.data();
  z.avail_out = static_cast<uInt>(r.output.size());
  r.status = inflate(&z, Z_FINISH);
  r.consumed = size - z.avail_in;
  r.output.resize(r.output.size() - z.avail_out);
  inflateEnd(&z);
  return r;
}

// Our inflate over the first `compressed` bytes of data, told `size` bytes
// of output with the given CRC; true when the entry was accepted. The output
// goes to a file of the work folder and is read back into *written.
bool OursInflate(const uint8_t* data, size_t compressed, int32_t size, uint32_t crc,
                 std::vector<unsigned char>* written) {
  EntryRecord record{};
  record.uncompressedSize = size;
  unsigned char* c = record.format;
  harness::PutLe(c, 0x02014B50u, 4);
  harness::PutLe(c + kCentralMethod, 8, 2);
  harness::PutLe(c + kCentralDate, 0x21, 2);
  harness::PutLe(c + kCentralCrc, crc, 4);
  harness::PutLe(c + kCentralCompressedSize, static_cast<uint32_t>(compressed), 4);
  harness::PutLe(c + kCentralUncompressedSize, static_cast<uint32_t>(size), 4);
  harness::PutLe(c + kRecordCompressedSize, static_cast<uint32_t>(compressed),
                 4);  // of 8, the rest 0
  return harness::ExtractFromInputInto(data, compressed, ExtractZipEntry, record, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  const Reference ref = ZlibInflate(data, size);
  if (ref.output.size() > static_cast<size_t>(harness::kOutputCap) - 1) return 0;
  std::vector<unsigned char> ours;
  if (ref.status == Z_STREAM_END) {
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, ref.output.data(), static_cast<uInt>(ref.output.size())));
    const bool accepted =
        OursInflate(data, ref.consumed, static_cast<int32_t>(ref.output.size()), crc, &ours);
    if (!accepted || ours != ref.output) {
      fprintf(stderr, "zlib inflates %zu bytes from %zu; ours %s with %zu bytes\n",
              ref.output.size(), ref.consumed, accepted ? "accepts" : "refuses", ours.size());
      abort();
    }
  } else {
    // k + 1 bytes of a stream zlib cannot take past k. The CRC is any: a
    // wrong one refuses the entry too, so what counts is whether ours
    // wrote all k + 1 bytes (the window writes the last piece before the
    // CRC is compared).
    const bool accepted =
        OursInflate(data, size, static_cast<int32_t>(ref.output.size()) + 1, 0, &ours);
    if (accepted || ours.size() > ref.output.size()) {
      fprintf(stderr, "zlib stops at %zu bytes (status %d); ours wrote %zu\n", ref.output.size(),
              ref.status, ours.size());
      abort();
    }
  }
  return 0;
}
