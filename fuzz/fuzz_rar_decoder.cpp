// The RAR per-entry step with one decoder version, chosen when the target is
// built (RAR_VERSION 15 or 20), over up to four entries in a row so that a
// solid archive carries its window and tables from one entry to the next.
// Input: byte 0: bit 0 solid archive, bit 7 raw sizes; byte 1: entries
// (1 + value mod 4); per entry 7 bytes: packed size (16 bits), unpacked size
// (32 bits), method byte (mod 6 from "0"), flags (bit 4: solid entry);
// then the packed data of the entries one after another.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "kit/kit.h"
#include "rar/rar.h"

#ifndef RAR_VERSION
#error "RAR_VERSION selects the decoder"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::BeginRun();
  harness::Params params(data, size);
  const uint32_t choice = params.Take(1);
  const int entries = 1 + static_cast<int>(params.Take(1) % 4);
  struct Entry {
    uint32_t packed, unpacked, method, flags;
  } e[4];
  for (int i = 0; i < entries; ++i) {
    e[i].packed = params.Take(2);
    e[i].unpacked =
        static_cast<uint32_t>(harness::OutputSize(params.Take(4), (choice & 0x80) != 0));
    e[i].method = '0' + params.Take(1) % 6;
    e[i].flags = params.Take(1) & kRarFileSolid;
  }
  g_rarArchiveFlags = (choice & 1) ? kRarArchiveSolid : 0;
  const int32_t total = static_cast<int32_t>(params.RestSize());
  harness::OpenInput(params.Rest(), params.RestSize());
  int32_t offset = 0;
  for (int i = 0; i < entries; ++i) {
    const int32_t packed = static_cast<int32_t>(e[i].packed) < total - offset
                               ? static_cast<int32_t>(e[i].packed)
                               : total - offset;
    EntryRecord record{};
    record.uncompressedSize = static_cast<int32_t>(e[i].unpacked);
    unsigned char* r = record.format;
    r[2] = kRarFileHeaderType;
    harness::PutLe(r + 3, e[i].flags, 2);
    harness::PutLe(r + 5, kRarFileHeaderSize, 2);
    harness::PutLe(r + 7, static_cast<uint32_t>(packed), 4);
    harness::PutLe(r + 11, e[i].unpacked, 4);
    harness::PutLe(r + 22, 0x21, 2);
    r[24] = RAR_VERSION;
    r[25] = static_cast<unsigned char>(e[i].method);
    if (!ArchiveSeek(offset, 0)) break;
    harness::OpenSink();
    g_abortArmed = 1;
    const bool ok = ExtractRarEntry(record);
    g_abortArmed = 0;
    harness::CloseSink();
    // The driver ends a solid run at a failed entry. Going on after an entry
    // whose output was complete stands for a matching CRC, which the fuzzer
    // cannot forge.
    if (!ok && RarArchiveIsSolid() && !g_rarWindowState.complete) break;
    offset += packed;
  }
  harness::CloseInput();
  return 0;
}
