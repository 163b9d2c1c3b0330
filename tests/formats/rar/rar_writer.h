// A small RAR 1.5 - 2.x writer for the tests: blocks and file headers with
// correct CRCs, and a RAR 2.0 encoder that emits literals, the match kinds,
// table changes and the audio mode with fixed, simple codes. It compresses
// nothing well; it exists to produce streams no fixture provides. Its output
// is checked against unar (rar_writer_check_test.cpp, make_rar_fixtures.sh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bit_writer.h"

namespace rartest {

using Bytes = std::vector<unsigned char>;

uint32_t Crc32(const Bytes& data);

// ------------------------------------------------------------ blocks

struct FileFields {
  std::string name = "a.txt";
  Bytes packed;               // the entry's data as stored
  int64_t unpackedSize = -1;  // -1: output.size()
  Bytes output;               // what the entry extracts to (for size and CRC)
  int64_t crc = -1;           // -1: CRC-32 of output
  uint8_t host = 2;           // Win32
  uint8_t version = 20;
  uint8_t method = '3';
  uint16_t flags = 0;
  uint32_t attributes = 0x20;
  uint32_t dosDateTime = 0x58A16000;  // 2024-05-01 12:00:00
  int headerSize = -1;                // -1: 32 + name
  int64_t packedSize = -1;            // -1: packed.size()
  bool breakHeaderCrc = false;
};

// Marker, then a main header with the archive flags.
Bytes ArchiveStart(uint16_t archiveFlags = 0, int mainHeaderSize = 13);
Bytes FileBlock(const FileFields& fields);
// Any other block: type, flags, header size, the header's bytes after the
// common 7 (and after the added-size field when flag 0x8000 is set), then
// `added` bytes of data.
Bytes OtherBlock(uint8_t type, uint16_t flags, int headerSize, uint32_t addedSize,
                 const Bytes& body);
Bytes Concat(const std::vector<Bytes>& parts);

// A name field for file-header flag 0x200: the ANSI name, a NUL, then the
// compact Unicode form of the UTF-8 name `utf8` (high byte, 2-bit codes four
// to a flag byte). The encoder picks, character by character: runs of at
// least two characters equal to the ANSI bytes at the same positions, runs
// of the ANSI bytes plus one correction under the high byte, then one byte
// (high half 0), one byte under the high byte, or two bytes.
std::string UnicodeNameField(const std::string& ansi, const std::string& utf8);

// A stored entry of `data`.
FileFields Stored(const std::string& name, const Bytes& data);

// ------------------------------------------------------------ RAR 2.0 encoder

class Rar20Encoder {
 public:
  // A table set in normal mode: every main symbol gets mainLen, every
  // distance slot distLen, every length slot repLen (fixed-length codes, so
  // a symbol's code is its number). keepDelta >= 0 sends the lengths as
  // changes of that size to the previous ones (keep bit 1).
  void Tables(int mainLen = 9, int distLen = 6, int repLen = 5, int keepDelta = -1);
  // A table set in audio mode with `channels` channels, every code 9 bits.
  void AudioTables(int channels);
  // The main symbol that announces new tables (269; in audio mode 256),
  // followed by the tables.
  void AnnounceTables(int mainLen = 9, int distLen = 6, int repLen = 5, int keepDelta = -1);
  void AnnounceAudioTables(int channels);
  // Raw table-read bits for malformed cases: audio bit, keep bit, the 19
  // bit-length lengths, then the symbols given (each with its extra value).
  void RawTables(bool audio, bool keep, const std::vector<int>& bitLengths,
                 const std::vector<std::pair<int, int>>& symbols);

  void Literal(unsigned char c);
  void Literals(const Bytes& bytes);
  // A long match (symbols 270..297): length >= 3 (+1 from 0x2000, +1 more
  // from 0x40000), distance 1..1048576.
  void Match(uint32_t length, uint32_t distance);
  // Length-2 match of distance 1..256 (symbols 261..268).
  void ShortMatch(uint32_t distance);
  // Symbol 256: the last match again.
  void RepeatLast();
  // Symbols 257..260: the k-th last distance (1..4) with a new length.
  void RepeatDistance(int k, uint32_t length);
  // Audio mode: one output byte on the current channel.
  void AudioByte(unsigned char c);
  // A main symbol spelled raw (for malformed streams).
  void MainSymbol(int symbol);

  const Bytes& Output() const { return output_; }
  // The compressed bytes (last byte padded with zero bits).
  Bytes Finish();
  // Starts a new entry of a solid stream: the output restarts, the model
  // (history, tables, audio state, dictionary) carries on.
  void NextEntry();

 private:
  void Put(uint32_t value, int bits);
  void Copy(uint32_t distance, uint32_t length);
  void Record(uint32_t distance, uint32_t length);

  fixtures::MsbBitWriter bits_;
  Bytes output_;
  Bytes history_;  // whole output of the stream so far (dictionary)
  int mainLen_ = 9, distLen_ = 6, repLen_ = 5;
  int lengths_[1028] = {};
  bool audio_ = false;
  int channels_ = 1, channel_ = 0;
  uint32_t distances_[4] = {}, index_ = 0, prevDistance_ = 0, prevLength_ = 0;
  struct Channel {
    int w[5] = {};
    int d1 = 0, d2 = 0, d3 = 0, d4 = 0, prevDelta = 0;
    uint32_t errors[11] = {};
    uint32_t count = 0, prevSample = 0;
  } audioState_[4];
  int crossDelta_ = 0;
};

// An entry for encoded data (version 20, method '3').
FileFields Encoded(const std::string& name, const Bytes& packed, const Bytes& output,
                   uint16_t flags = 0);

Bytes RandomBytes(size_t n, uint32_t seed);

}  // namespace rartest
