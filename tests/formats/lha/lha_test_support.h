// Helpers of the sfx-lha tests: LHA headers built byte by byte (levels 0 and
// 2, with the CRCs the readers check), bit writers for hand-made streams,
// and one call that runs the whole program on an archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/fixtures.h"
#include "tests/support/little_endian.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace lhatest {

using Bytes = std::vector<unsigned char>;

// CRC-16 as LHA uses it (reflected polynomial 0xA001, start 0).
inline uint16_t Crc16(const unsigned char* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}
inline uint16_t Crc16(const Bytes& b) { return Crc16(b.data(), b.size()); }

inline void PutLe16(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 2); }
inline void PutLe32(Bytes& b, uint32_t v) { fixtures::PutLe(b, v, 4); }
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One entry of a hand-made archive. `data` is the compressed data as stored;
// `size` the uncompressed size (-1: data.size()); `crc` the stored data CRC
// (-1: CRC-16 of data, right for stored entries).
struct Entry {
  std::string method = "lh0";
  std::string name;  // level 0: the whole path; level 2: the file-name header
  Bytes data;
  int64_t size = -1;
  int32_t crc = -1;
  unsigned char attribute = 0x20;
  uint16_t dosTime = 0x6000;  // 12:00:00
  uint16_t dosDate = 0x5A21;  // 2025-01-01
  bool withCrc = true;        // level 0: the data CRC behind the name
};

// Level 0: H, sum, method, sizes, time, date, attribute, level, name, CRC.
inline Bytes Level0(const Entry& e) {
  Bytes h;
  h.push_back(0);  // H, set below
  h.push_back(0);  // sum
  for (char c : "-" + e.method + "-") h.push_back(static_cast<unsigned char>(c));
  PutLe32(h, static_cast<uint32_t>(e.data.size()));
  PutLe32(h, static_cast<uint32_t>(e.size < 0 ? e.data.size() : e.size));
  PutLe16(h, e.dosTime);
  PutLe16(h, e.dosDate);
  h.push_back(e.attribute);
  h.push_back(0);  // level
  h.push_back(static_cast<unsigned char>(e.name.size()));
  for (char c : e.name) h.push_back(static_cast<unsigned char>(c));
  if (e.withCrc) PutLe16(h, static_cast<uint32_t>(e.crc < 0 ? Crc16(e.data) : e.crc));
  h[0] = static_cast<unsigned char>(h.size() - 2);
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  h[1] = static_cast<unsigned char>(sum);
  h.insert(h.end(), e.data.begin(), e.data.end());
  return h;
}

// One extended header: type and data (its size field is written in front).
struct Ext {
  unsigned char type;
  Bytes data;
};

// Level 1: the base header (name, data CRC, OS id), then `exts`; the stored
// compressed size counts the extended headers (`sizeBias` is added to it).
inline Bytes Level1(const Entry& e, const std::vector<Ext>& exts, unsigned char osId = 'M',
                    int64_t sizeBias = 0) {
  size_t extTotal = 0;
  for (const Ext& x : exts) extTotal += x.data.size() + 3;
  Bytes h;
  h.push_back(0);
  h.push_back(0);
  for (char c : "-" + e.method + "-") h.push_back(static_cast<unsigned char>(c));
  PutLe32(h, static_cast<uint32_t>(e.data.size() + extTotal + sizeBias));
  PutLe32(h, static_cast<uint32_t>(e.size < 0 ? e.data.size() : e.size));
  PutLe16(h, e.dosTime);
  PutLe16(h, e.dosDate);
  h.push_back(e.attribute);
  h.push_back(1);
  h.push_back(static_cast<unsigned char>(e.name.size()));
  for (char c : e.name) h.push_back(static_cast<unsigned char>(c));
  PutLe16(h, static_cast<uint32_t>(e.crc < 0 ? Crc16(e.data) : e.crc));
  h.push_back(osId);
  h[0] = static_cast<unsigned char>(h.size());  // H counts up to the first size field
  unsigned sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum += h[i];
  for (const Ext& x : exts) {
    PutLe16(h, static_cast<uint32_t>(x.data.size() + 3));
    h.push_back(x.type);
    h.insert(h.end(), x.data.begin(), x.data.end());
  }
  PutLe16(h, 0);
  // The sum covers the base header: the bytes 2 .. H+1, the first size field included.
  const size_t hh = h[0];
  sum += h[hh] + h[hh + 1];
  h[1] = static_cast<unsigned char>(sum);
  h.insert(h.end(), e.data.begin(), e.data.end());
  return h;
}

// Level 2 with a header-CRC extended header first, then `exts`, then the
// final zero size and `padding` extra bytes; OS id "M".
inline Bytes Level2(const Entry& e, const std::vector<Ext>& exts, uint32_t unixTime,
                    int padding = 0, unsigned char osId = 'M') {
  Bytes h;
  PutLe16(h, 0);  // T, set below
  for (char c : "-" + e.method + "-") h.push_back(static_cast<unsigned char>(c));
  PutLe32(h, static_cast<uint32_t>(e.data.size()));
  PutLe32(h, static_cast<uint32_t>(e.size < 0 ? e.data.size() : e.size));
  PutLe32(h, unixTime);
  h.push_back(e.attribute);
  h.push_back(2);
  PutLe16(h, static_cast<uint32_t>(e.crc < 0 ? Crc16(e.data) : e.crc));
  h.push_back(osId);
  std::vector<Ext> all = {{0x00, {0, 0}}};
  if (!e.name.empty()) all.push_back({0x01, Text(e.name)});
  all.insert(all.end(), exts.begin(), exts.end());
  size_t crcAt = 0;
  for (const Ext& x : all) {
    PutLe16(h, static_cast<uint32_t>(x.data.size() + 3));
    h.push_back(x.type);
    if (x.type == 0x00) crcAt = h.size();
    h.insert(h.end(), x.data.begin(), x.data.end());
  }
  PutLe16(h, 0);
  for (int i = 0; i < padding; ++i) h.push_back(0);
  h[0] = static_cast<unsigned char>(h.size());
  h[1] = static_cast<unsigned char>(h.size() >> 8);
  const uint16_t crc = Crc16(h);
  h[crcAt] = static_cast<unsigned char>(crc);
  h[crcAt + 1] = static_cast<unsigned char>(crc >> 8);
  h.insert(h.end(), e.data.begin(), e.data.end());
  return h;
}

// Joins header+data blocks and appends the end mark 0.
inline Bytes Archive(const std::vector<Bytes>& parts) {
  Bytes a;
  for (const Bytes& p : parts) a.insert(a.end(), p.begin(), p.end());
  a.push_back(0);
  return a;
}

// MSB-first bit writer for hand-made compressed streams.
using BitWriter = fixtures::MsbBitWriter;

// The outcome of one whole run.
struct RunResult {
  int exitCode;
  std::vector<script::Box> boxes;
  std::vector<std::string> texts;
  std::string out;  // target directory, host form with trailing "/"
  std::vector<fixtures::TreeEntry> tree;
};

// Starts a fresh scene, makes the self-extracting file from `archive`,
// queues `answers` and runs the program into <temp>/out/. `prepare` runs
// after the scene is set up, before the program (faults, existing files).
template <typename Prepare>
RunResult RunArchive(const Bytes& archive, const std::vector<int>& answers, Prepare prepare,
                     int stubSize = 4096, int alignment = 512) {
  script::Reset();
  const std::string sfx = fixtures::MakeSfx(archive, "test.exe", stubSize, alignment);
  RunResult r;
  r.out = script::TempDir() + "out/";
  for (int a : answers) script::QueueAnswer(a);
  prepare(sfx, r.out);
  r.exitCode = fixtures::RunProgramOn(sfx, r.out);
  r.boxes = script::Boxes();
  r.texts = script::BoxTexts();
  r.tree = fixtures::Exists(r.out) ? fixtures::ListTree(r.out) : std::vector<fixtures::TreeEntry>{};
  return r;
}
inline RunResult RunArchive(const Bytes& archive, const std::vector<int>& answers = {}) {
  return RunArchive(archive, answers, [](const std::string&, const std::string&) {});
}

// Message texts as the program shows them (CP1252).
using messages::kAttrLine;
using messages::kCannotMakeDir;
using messages::kCannotWrite;
using messages::kDamaged;
using messages::kLowSpace;
using messages::kReallyCancel;
using messages::kStartSetup;
using messages::kStopAll;
using messages::kStubDamaged;
using messages::kUnsupported;
using messages::OverwriteText;
inline const std::string& kNotFound = messages::kLhaNotFound;

}  // namespace lhatest
