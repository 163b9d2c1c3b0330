// Helpers of the sfx-zip tests: the LSB-first bit writer for hand-built
// streams, a harness that runs one decoder over a byte string as an entry's
// compressed data, and ZIP archive surgery (offset relocation behind a stub,
// a central-directory listing of the test's own).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"

namespace ziptest {

// Appends values least significant bit first, as the ZIP methods store them.
using BitWriter = fixtures::LsbBitWriter;

enum class Method { Inflate, Explode, Unshrink, Unreduce };

struct DecodeResult {
  int code;  // the code that arrived at the AbortPoint
  std::vector<unsigned char> output;
};

// Runs one decoder on data as an entry of uncompressedSize bytes; param is
// the flags for Explode and the factor for Unreduce. Needs a fresh scene
// (script::Reset) for its temporary files.
DecodeResult Decode(Method method, const std::vector<unsigned char>& data, int32_t uncompressedSize,
                    uint32_t param = 0);

// One central-directory entry as the tests read it.
struct CentralEntry {
  std::string name;
  uint16_t versionMadeBy, flags, method;
  uint32_t crc, compressedSize, uncompressedSize, externalAttributes, localOffset;
};
// The entries of the archive's central directory, found through its end
// record; empty when there is none.
std::vector<CentralEntry> ListCentral(const std::vector<unsigned char>& archive);

// Moves every local-header offset and the central directory's offset by
// delta, as a packer does for an archive placed behind a stub.
std::vector<unsigned char> Relocate(std::vector<unsigned char> archive, uint32_t delta);

// The offset an archive gets behind fixtures::MakeSfx's stub.
int32_t SfxArchiveOffset(int stubSize, int alignment);

// Makes a self-extracting file with offsets moved for it and runs it into
// <scene>/out; returns the exit code.
int RunArchive(const std::vector<unsigned char>& archive, int stubSize = 4096, int alignment = 4,
               bool relocate = true);

std::string OutDir();  // <scene>/out/

uint16_t Le16(const unsigned char* p);
uint32_t Le32(const unsigned char* p);
void PutLe32(unsigned char* p, uint32_t v);

}  // namespace ziptest
