/*
 * Runs decoders and whole self-extracting archives for the tests, and reads or edits ZIP
 * directories held in byte vectors. A decoder run goes through temporary files and the shell's
 * global state, so its input must be open and its output handle set before decoding starts. The
 * directory helpers first look for the end record, step back by the directory size stored there,
 * then walk the headers. Whole-archive runs shift the stored offsets by the padded stub size
 * before the stub is put in front.
 */
#include "tests/formats/zip/zip_test_support.h"

#include <cstring>

#include "kit/kit.h"
#include "shell/shell.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/script.h"
#include "zip/zip_bit_input.h"
#include "zip/zip_decoders.h"

namespace ziptest {

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would
  // reach the sign bit of int. Bytes 78 56 34 12 give 0x12345678.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void PutLe32(unsigned char* p, uint32_t v) { fixtures::PutLe(p, v, 4); }

DecodeResult Decode(Method method, const std::vector<unsigned char>& data, int32_t uncompressedSize,
                    uint32_t param) {
  const std::string in = script::TempDir() + "stream.bin";
  const std::string out = script::TempDir() + "decoded.bin";
  fixtures::WriteFile(in, data);
  DecodeResult result{0, {}};
  // -100 marks an input that could not be opened; no output handle exists yet at this point.
  if (!ArchiveOpen(script::ToLogicPath(in).c_str())) return {-100, {}};
  ArchiveSize();
  ArchiveSeek(0, 0);
  g_outputHandle = PlatCreateOutput(script::ToLogicPath(out).c_str());
  ChecksumInit();
  ChecksumReset();
  g_abortArmed = 1;
  const int code = ArmAbortPoint();
  if (code == 0) {
    ZipBitInputBegin(static_cast<int32_t>(data.size()));
    switch (method) {
      case Method::Inflate:
        Inflate(uncompressedSize);
      case Method::Explode:
        Explode(uncompressedSize, param);
      case Method::Unshrink:
        Unshrink(uncompressedSize);
      case Method::Unreduce:
        Unreduce(uncompressedSize, static_cast<int>(param));
    }
  }
  // Placed outside the branch so that a nonzero code also disarms and closes both files before the
  // output is read back.
  g_abortArmed = 0;
  PlatClose(g_outputHandle);
  ArchiveClose();
  result.code = code;
  result.output = fixtures::ReadFile(out);
  return result;
}

static int64_t FindEnd(const std::vector<unsigned char>& a) {
  if (a.size() < 22) return -1;
  // Searches backwards from the last place where a 22-byte record fits, so the match nearest the
  // end wins. The index is signed so that the loop can end below zero.
  for (int64_t i = static_cast<int64_t>(a.size()) - 22; i >= 0; --i) {
    if (a[i] == 'P' && a[i + 1] == 'K' && a[i + 2] == 5 && a[i + 3] == 6) return i;
  }
  return -1;
}

std::vector<CentralEntry> ListCentral(const std::vector<unsigned char>& a) {
  std::vector<CentralEntry> entries;
  const int64_t end = FindEnd(a);
  if (end < 0) return entries;
  const uint32_t count = Le16(&a[end + 10]);
  const uint32_t cdSize = Le32(&a[end + 12]);
  // Where the directory really is: just in front of the end record (the
  // stored offset may be relative to an earlier start).
  size_t p = static_cast<size_t>(end) - cdSize;
  // A directory larger than the space in front of the end record would make p wrap; this returns
  // before p is used.
  if (cdSize > static_cast<uint32_t>(end)) return entries;
  for (uint32_t i = 0; i < count && p + 46 <= a.size(); ++i) {
    const unsigned char* h = &a[p];
    if (!(h[0] == 'P' && h[1] == 'K' && h[2] == 1 && h[3] == 2)) break;
    CentralEntry e;
    e.versionMadeBy = Le16(h + 4);
    e.flags = Le16(h + 8);
    e.method = Le16(h + 10);
    e.crc = Le32(h + 16);
    e.compressedSize = Le32(h + 20);
    e.uncompressedSize = Le32(h + 24);
    e.externalAttributes = Le32(h + 38);
    e.localOffset = Le32(h + 42);
    const size_t n = Le16(h + 28), x = Le16(h + 30), c = Le16(h + 32);
    // Only the name is read, so only it is checked here; an extra field or comment running past
    // the end stops the loop at its own bound.
    if (p + 46 + n > a.size()) break;
    e.name.assign(reinterpret_cast<const char*>(h + 46), n);
    entries.push_back(e);
    p += 46 + n + x + c;
  }
  return entries;
}

// Works on its own copy, which comes back unchanged when the end record is absent or the directory
// size cannot fit.
std::vector<unsigned char> Relocate(std::vector<unsigned char> a, uint32_t delta) {
  const int64_t end = FindEnd(a);
  if (end < 0) return a;
  const uint32_t count = Le16(&a[end + 10]);
  const uint32_t cdSize = Le32(&a[end + 12]);
  if (cdSize > static_cast<uint32_t>(end)) return a;
  size_t p = static_cast<size_t>(end) - cdSize;
  for (uint32_t i = 0; i < count && p + 46 <= a.size(); ++i) {
    unsigned char* h = &a[p];
    if (!(h[0] == 'P' && h[1] == 'K' && h[2] == 1 && h[3] == 2)) break;
    PutLe32(h + 42, Le32(h + 42) + delta);
    p += 46 + Le16(h + 28) + Le16(h + 30) + Le16(h + 32);
  }
  PutLe32(&a[end + 16], Le32(&a[end + 16]) + delta);
  return a;
}

int32_t SfxArchiveOffset(int stubSize, int alignment) {
  int32_t n = stubSize;
  // Rounds up to a multiple of alignment: 4098 with 4 gives 4101 / 4 * 4 = 4100, while 4096 stays
  // as it is.
  if (alignment > 1) n = (n + alignment - 1) / alignment * alignment;
  return n;
}

std::string OutDir() { return script::TempDir() + "out/"; }

int RunArchive(const std::vector<unsigned char>& archive, int stubSize, int alignment,
               bool relocate) {
  // The shift must use the same stub size and alignment as MakeSfx below, or the stored offsets
  // miss their headers.
  const std::vector<unsigned char> placed =
      relocate ? Relocate(archive, static_cast<uint32_t>(SfxArchiveOffset(stubSize, alignment)))
               : archive;
  const std::string sfx = fixtures::MakeSfx(placed, "test-sfx.exe", stubSize, alignment);
  return fixtures::RunProgramOn(sfx, OutDir());
}

}  // namespace ziptest
