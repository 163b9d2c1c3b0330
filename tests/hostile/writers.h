// Tiny archive writers for the hostile-input tests: any byte string can be
// a name, and a stored size can be set to any value (the header checks are
// computed over what is written). LHA level 0 with lh0, ARJ method 0, ZIP
// stored with a central directory, RAR stored from a Win32 host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/little_endian.h"

#if defined(SFX_FORMAT_LHA) || defined(SFX_FORMAT_ARJ) || defined(SFX_FORMAT_ZIP) || \
    defined(SFX_FORMAT_RAR)
#include "kit/variant.h"
#define SFX_HOSTILE_HAS_VARIANT 1
#endif

namespace hostile {

using Bytes = std::vector<unsigned char>;

inline const std::string kData = "hostile\n";
// A multiple of 512: the archive follows the stub at once in every format.
constexpr int kStubSize = 4096;

using fixtures::PutLe;
inline void PutBytes(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// CRC-32 (ZIP's), bit by bit: the writers stand alone, so that the
// end-to-end tests of the real stubs can use them without a variant.
inline uint32_t Crc32(const unsigned char* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline uint16_t Crc16(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

struct Entry {
  std::string name;
  bool directory;
  // The compressed size written into the header instead of the data's.
  int64_t storedSize = -1;
  // The file's content (stored).
  std::string data = kData;
};

inline uint32_t SizeField(const Entry& e, const std::string& data) {
  return static_cast<uint32_t>(e.storedSize >= 0 ? e.storedSize
                                                 : static_cast<int64_t>(data.size()));
}

// LHA level 0: size, sum, method, sizes, time, attribute, level, name, CRC.
inline Bytes WriteLha(const std::vector<Entry>& entries) {
  Bytes a;
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : e.data;
    Bytes h;
    PutBytes(h, e.directory ? "-lhd-" : "-lh0-");
    PutLe(h, SizeField(e, data), 4);
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    PutLe(h, 0x00210000u, 4);  // 1980-01-01 00:00
    h.push_back(0x20);
    h.push_back(0);  // level 0
    h.push_back(static_cast<unsigned char>(e.name.size()));
    PutBytes(h, e.name);
    PutLe(h, Crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    a.push_back(static_cast<unsigned char>(h.size()));
    a.push_back(static_cast<unsigned char>(sum));
    a.insert(a.end(), h.begin(), h.end());
    PutBytes(a, data);
  }
  a.push_back(0);
  return a;
}

// ARJ: main header, file headers with method 0, end header; each basic
// header carries its CRC-32.
inline void ArjBlock(Bytes& a, uint8_t fileType, const std::string& name, const std::string& data,
                     uint32_t compressedSize) {
  Bytes basic;
  basic.push_back(30);  // first header size
  basic.push_back(11);  // archiver version
  basic.push_back(1);   // minimum version
  basic.push_back(0);   // MS-DOS
  basic.push_back(0);   // flags
  basic.push_back(0);   // method 0
  basic.push_back(fileType);
  basic.push_back(0);
  PutLe(basic, 0x00210000u, 4);
  PutLe(basic, compressedSize, 4);
  PutLe(basic, static_cast<uint32_t>(data.size()), 4);
  PutLe(basic, Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), 4);
  PutLe(basic, 0, 2);     // offset of the file name within the path
  PutLe(basic, 0x20, 2);  // access mode
  PutLe(basic, 0, 2);
  PutBytes(basic, name);
  basic.push_back(0);
  basic.push_back(0);  // empty comment
  a.push_back(0x60);
  a.push_back(0xEA);
  PutLe(a, static_cast<uint32_t>(basic.size()), 2);
  a.insert(a.end(), basic.begin(), basic.end());
  PutLe(a, Crc32(basic.data(), basic.size()), 4);
  PutLe(a, 0, 2);  // no extended header
  PutBytes(a, data);
}

inline Bytes WriteArj(const std::vector<Entry>& entries) {
  Bytes a;
  ArjBlock(a, 2, "HOSTILE.ARJ", "", 0);
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : e.data;
    ArjBlock(a, e.directory ? 3 : 0, e.name, data, SizeField(e, data));
  }
  a.push_back(0x60);
  a.push_back(0xEA);
  PutLe(a, 0, 2);
  return a;
}

// ZIP stored; local-header offsets count from the start of the program file,
// whose first `base` bytes are the stub (0: the archive on its own, as
// sfx-pack takes it).
// flags: the general-purpose flags of every entry (bit 11: UTF-8 names);
// madeBy: the "version made by" field (high byte the host: 0 MS-DOS, 3 Unix).
inline Bytes WriteZip(const std::vector<Entry>& entries, uint32_t base = kStubSize,
                      uint16_t flags = 0, uint16_t madeBy = 10) {
  Bytes a, central;
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : e.data;
    const uint32_t crc = Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    const uint32_t offset = static_cast<uint32_t>(base + a.size());
    PutLe(a, 0x04034B50u, 4);
    PutLe(a, 10, 2);
    PutLe(a, flags, 2);
    PutLe(a, 0, 2);
    PutLe(a, 0x00210000u, 4);
    PutLe(a, crc, 4);
    PutLe(a, SizeField(e, data), 4);
    PutLe(a, static_cast<uint32_t>(data.size()), 4);
    PutLe(a, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(a, 0, 2);
    PutBytes(a, e.name);
    PutBytes(a, data);
    PutLe(central, 0x02014B50u, 4);
    PutLe(central, madeBy, 2);
    PutLe(central, 10, 2);
    PutLe(central, flags, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0x00210000u, 4);
    PutLe(central, crc, 4);
    PutLe(central, SizeField(e, data), 4);
    PutLe(central, static_cast<uint32_t>(data.size()), 4);
    PutLe(central, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, e.directory ? 0x10 : 0x20, 4);
    PutLe(central, offset, 4);
    PutBytes(central, e.name);
  }
  const uint32_t centralOffset = static_cast<uint32_t>(base + a.size());
  a.insert(a.end(), central.begin(), central.end());
  PutLe(a, 0x06054B50u, 4);
  PutLe(a, 0, 4);
  PutLe(a, static_cast<uint32_t>(entries.size()), 2);
  PutLe(a, static_cast<uint32_t>(entries.size()), 2);
  PutLe(a, static_cast<uint32_t>(central.size()), 4);
  PutLe(a, centralOffset, 4);
  PutLe(a, 0, 2);
  return a;
}

// RAR: marker, main header, stored file headers from a Win32 host (names
// taken as they are, no OEM conversion); the file ends after the last entry.
// A file header's CRC is the low half of the CRC-32 over its bytes from 2 on.
inline Bytes WriteRar(const std::vector<Entry>& entries) {
  Bytes a = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  PutLe(a, 0, 2);
  a.push_back(0x73);
  PutLe(a, 0, 2);
  PutLe(a, 13, 2);
  PutLe(a, 0, 4);
  PutLe(a, 0, 2);
  for (const Entry& e : entries) {
    const std::string data = e.directory ? "" : e.data;
    Bytes h;
    h.push_back(0x74);
    PutLe(h, 0x8000, 2);
    PutLe(h, static_cast<uint32_t>(32 + e.name.size()), 2);
    PutLe(h, SizeField(e, data), 4);
    PutLe(h, static_cast<uint32_t>(data.size()), 4);
    h.push_back(2);  // Win32
    PutLe(h, Crc32(reinterpret_cast<const unsigned char*>(data.data()), data.size()), 4);
    PutLe(h, 0x00210000u, 4);
    h.push_back(20);    // version 2.0
    h.push_back(0x30);  // stored
    PutLe(h, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(h, e.directory ? 0x10 : 0x20, 4);
    PutBytes(h, e.name);
    PutLe(a, Crc32(h.data(), h.size()) & 0xFFFF, 2);
    a.insert(a.end(), h.begin(), h.end());
    PutBytes(a, data);
  }
  return a;
}

#if defined(SFX_HOSTILE_HAS_VARIANT)
inline Bytes WriteArchive(const std::vector<Entry>& entries) {
  if (kFormat == Format::Lha) return WriteLha(entries);
  if (kFormat == Format::Arj) return WriteArj(entries);
  if (kFormat == Format::Rar) return WriteRar(entries);
  return WriteZip(entries);
}
#endif

}  // namespace hostile
