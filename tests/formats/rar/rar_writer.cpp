// The test writer: RAR blocks with correct CRCs and a RAR 2.0 encoder with
// fixed-length codes (every symbol of a table has the same code length, so a
// symbol's code is its own number in that many bits).
#include "tests/formats/rar/rar_writer.h"

#include <cstring>

#include "tests/support/little_endian.h"

namespace rartest {

// Reflected CRC-32, one bit at a time: the register starts as all ones and is inverted at the end,
// so empty data gives 0.
uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

namespace {

void Le16(Bytes& out, uint32_t v) { fixtures::PutLe(out, v, 2); }
void Le32(Bytes& out, uint32_t v) { fixtures::PutLe(out, v, 4); }

// Format constants the encoder needs to spell matches.
// clang-format off
constexpr uint8_t kLenExtra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                   2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint8_t kLenBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                  24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
// clang-format on
constexpr uint8_t kShortExtra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};

// Slots 0..3 have no extra bits, then each pair of slots gains one (4 and 5 have 1, 32 and 33 have
// 15), and from 34 on it is 16.
int DistExtra(int slot) { return slot < 4 ? 0 : slot < 34 ? (slot - 2) / 2 : 16; }
// The sum of the spans of all lower slots, offset from distance 1: slot 13 starts at 96 and slot
// 14 at 128. The 48 slots together span 1048576 distances.
uint32_t DistBase(int slot) {
  uint32_t base = 0;
  for (int i = 0; i < slot; ++i) base += 1u << DistExtra(i);
  return base;
}

// Finds the highest slot whose base does not exceed v; base 0 in slot 0 ends the search. v = 9
// gives slot 8 (base 8), which leaves 1 for its single extra bit.
int LenSlot(uint32_t v) {
  int slot = 27;
  while (kLenBase[slot] > v) --slot;
  return slot;
}

}  // namespace

Bytes ArchiveStart(uint16_t archiveFlags, int mainHeaderSize) {
  Bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  Bytes main;
  main.push_back(0x73);
  Le16(main, archiveFlags);
  Le16(main, static_cast<uint32_t>(mainHeaderSize));
  main.resize(main.size() + 6, 0);
  while (static_cast<int>(main.size()) + 2 < mainHeaderSize) main.push_back(0);
  // Taken after the padding, so it covers the whole header behind the CRC field, unlike in
  // FileBlock, where padding is left out. Only the low 16 bits are stored.
  uint32_t crc = Crc32(main) & 0xFFFF;
  Le16(out, crc);
  out.insert(out.end(), main.begin(), main.end());
  return out;
}

// Negative sizes and CRC are derived from packed, output and name; other values are written as
// given without comparing them with the data, so a test can declare false ones.
Bytes FileBlock(const FileFields& fields) {
  Bytes h;
  h.push_back(0x74);
  Le16(h, fields.flags);
  int headerSize = fields.headerSize >= 0 ? fields.headerSize
                                          : 32 + static_cast<int>(fields.name.size());
  Le16(h, static_cast<uint32_t>(headerSize));
  Le32(h,
       static_cast<uint32_t>(fields.packedSize >= 0 ? fields.packedSize
                                                    : static_cast<int64_t>(fields.packed.size())));
  Le32(h, static_cast<uint32_t>(fields.unpackedSize >= 0
                                    ? fields.unpackedSize
                                    : static_cast<int64_t>(fields.output.size())));
  h.push_back(fields.host);
  Le32(h, static_cast<uint32_t>(fields.crc >= 0 ? fields.crc : Crc32(fields.output)));
  Le32(h, fields.dosDateTime);
  h.push_back(fields.version);
  h.push_back(fields.method);
  Le16(h, static_cast<uint32_t>(fields.name.size()));
  Le32(h, fields.attributes);
  h.insert(h.end(), fields.name.begin(), fields.name.end());
  uint32_t crc = Crc32(h) & 0xFFFF;  // over offsets 2..31 and the name
  // XOR with a nonzero value changes the CRC for certain, whatever the header holds.
  if (fields.breakHeaderCrc) crc ^= 0x5A5A;
  while (static_cast<int>(h.size()) + 2 < headerSize) h.push_back(0);
  Bytes out;
  Le16(out, crc);
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), fields.packed.begin(), fields.packed.end());
  return out;
}

Bytes OtherBlock(uint8_t type, uint16_t flags, int headerSize, uint32_t addedSize,
                 const Bytes& body) {
  Bytes out;
  // The CRC field stays 0; no checksum is computed for these blocks.
  Le16(out, 0);
  out.push_back(type);
  Le16(out, flags);
  Le16(out, static_cast<uint32_t>(headerSize));
  // addedSize is only a declared value: it is not compared with the length of body, and without
  // flag 0x8000 it is not written at all.
  if (flags & 0x8000) Le32(out, addedSize);
  while (static_cast<int>(out.size()) < headerSize) out.push_back(0);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string UnicodeNameField(const std::string& ansi, const std::string& utf8) {
  std::vector<uint32_t> units;  // UTF-16 of the UTF-8 name (the test's input is valid)
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      // Above the 16-bit range a character becomes a surrogate pair: U+1F600 leaves 0xF600, which
      // gives 0xD83D and 0xDE00.
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
  }
  // The most frequent nonzero high byte becomes the shared one, since its characters then cost one
  // byte instead of two. Zero gets no votes, so high stays 0 for a pure Latin-1 name; a tie goes
  // to the lower value.
  int votes[256] = {};
  for (uint32_t u : units)
    if (u >> 8) ++votes[u >> 8];
  uint32_t high = 0;
  for (uint32_t h = 1; h < 256; ++h)
    if (votes[h] > votes[high]) high = h;

  auto ansiAt = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(ansi[i]));
  };
  // A run from i while same(j) holds, 2..129 characters within the ANSI name.
  auto runFrom = [&](size_t i, auto same) {
    // The bounds are tested before same(j), which reads the ANSI name at j. The cap of 129 keeps
    // run - 2 within 7 bits, as the top bit of that byte marks a corrected run.
    size_t j = i;
    while (j < units.size() && j < ansi.size() && j - i < 129 && same(j)) ++j;
    return j - i >= 2 ? j - i : 0;
  };
  std::vector<std::pair<int, std::string>> ops;  // code, its bytes
  for (size_t i = 0; i < units.size();) {
    const uint32_t u = units[i];
    size_t run = runFrom(i, [&](size_t j) { return units[j] == ansiAt(j); });
    if (run) {
      ops.push_back({3, std::string(1, static_cast<char>(run - 2))});
      i += run;
      continue;
    }
    if (i < ansi.size() && (u >> 8) == high) {
      // The difference modulo 256 between the unit's low byte and the ANSI byte. Unit 0x0431 over
      // ANSI 0xE1 gives 0x50, and 0x0432 over 0xE2 gives the same, so both fit one run.
      const uint32_t correction = (u - ansiAt(i)) & 0xFF;
      run = runFrom(i, [&](size_t j) {
        return (units[j] >> 8) == high && ((units[j] - ansiAt(j)) & 0xFF) == correction;
      });
      if (run) {
        ops.push_back({3, {static_cast<char>(0x80 | (run - 2)), static_cast<char>(correction)}});
        i += run;
        continue;
      }
    }
    if ((u >> 8) == 0)
      ops.push_back({0, std::string(1, static_cast<char>(u))});
    else if ((u >> 8) == high)
      ops.push_back({1, std::string(1, static_cast<char>(u))});
    else
      ops.push_back({2, {static_cast<char>(u), static_cast<char>(u >> 8)}});
    ++i;
  }
  std::string field = ansi;
  field += '\0';
  field += static_cast<char>(high);
  // Each flag byte precedes the bytes of its four operations, with the first code in the top two
  // bits: codes 3 and 1 alone give 0xD0. Unused places in the last group stay 0.
  for (size_t g = 0; g < ops.size(); g += 4) {
    unsigned flags = 0;
    for (size_t k = 0; k < 4; ++k)
      flags |= (g + k < ops.size() ? ops[g + k].first : 0) << (6 - 2 * k);
    field += static_cast<char>(flags);
    for (size_t k = g; k < g + 4 && k < ops.size(); ++k) field += ops[k].second;
  }
  return field;
}

FileFields Stored(const std::string& name, const Bytes& data) {
  FileFields s;
  s.name = name;
  s.packed = data;
  s.output = data;
  s.method = '0';
  return s;
}

FileFields Encoded(const std::string& name, const Bytes& packed, const Bytes& output,
                   uint16_t flags) {
  FileFields s;
  s.name = name;
  s.packed = packed;
  s.output = output;
  // Dictionary bits 0x80: 1 MiB, which other decoders need for the far
  // matches (this program always uses the full window).
  s.flags = static_cast<uint16_t>(flags | 0x80);
  return s;
}

// A xorshift generator, so the same seed gives the same bytes on every run. The + 1 keeps seed 0
// away from the all-zero state, which xorshift can't leave.
Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<unsigned char>(x >> 11);
  }
  return out;
}

// ------------------------------------------------------------ encoder

void Rar20Encoder::Put(uint32_t value, int bits) { bits_.Put(value, bits); }

// Only the bit buffer restarts here; Output() stays readable until NextEntry(), and the history
// and tables carry on.
Bytes Rar20Encoder::Finish() {
  Bytes out = bits_.Finish();
  bits_ = {};
  return out;
}

void Rar20Encoder::NextEntry() { output_.clear(); }

void Rar20Encoder::Copy(uint32_t distance, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // Copying byte by byte lets a match overlap its own output: distance 1 repeats the last byte.
    // A distance beyond the history yields zeros. The distance must be at least 1.
    unsigned char c = distance <= history_.size() ? history_[history_.size() - distance] : 0;
    history_.push_back(c);
    output_.push_back(c);
  }
}

void Rar20Encoder::Record(uint32_t distance, uint32_t length) {
  // A ring of the last four distances; index_ is the slot to be overwritten next, so the newest
  // entry lies just before it.
  distances_[index_] = distance;
  index_ = (index_ + 1) & 3;
  prevDistance_ = distance;
  prevLength_ = length;
}

void Rar20Encoder::Tables(int mainLen, int distLen, int repLen, int keepDelta) {
  Put(0, 1);  // normal mode
  Put(keepDelta >= 0 ? 1 : 0, 1);
  // Without the keep bit the previous lengths count as 0, so the values sent below are the lengths
  // themselves.
  if (keepDelta < 0) memset(lengths_, 0, sizeof lengths_);
  for (int i = 0; i < 19; ++i) Put(5, 4);  // bit-length code: symbol i is i in 5 bits
  // 374 lengths: 298 main symbols, 48 distance slots and 28 length slots.
  for (int i = 0; i < 374; ++i) {
    int target = i < 298 ? mainLen : i < 346 ? distLen : repLen;
    if (keepDelta >= 0) {
      Put(static_cast<uint32_t>(keepDelta), 5);
      // Lengths wrap modulo 16, so a change of 15 lowers by one: 9 + 15 = 24 becomes 8. The length
      // arguments play no part in this mode.
      lengths_[i] = (lengths_[i] + keepDelta) & 15;
    } else {
      Put(static_cast<uint32_t>(target), 5);
      lengths_[i] = target;
    }
  }
  audio_ = false;
  mainLen_ = lengths_[0];
  distLen_ = lengths_[298];
  repLen_ = lengths_[346];
}

void Rar20Encoder::AudioTables(int channels) {
  Put(1, 1);  // audio mode
  Put(0, 1);  // absolute lengths
  memset(lengths_, 0, sizeof lengths_);
  // Two bits hold channels - 1, so channels must be 1 to 4.
  Put(static_cast<uint32_t>(channels - 1), 2);
  channels_ = channels;
  // The current channel survives a table change unless the new set has too few channels.
  if (channel_ >= channels_) channel_ = 0;
  for (int i = 0; i < 19; ++i) Put(5, 4);
  for (int i = 0; i < channels * 257; ++i) {
    Put(9, 5);
    lengths_[i] = 9;
  }
  audio_ = true;
}

void Rar20Encoder::AnnounceTables(int mainLen, int distLen, int repLen, int keepDelta) {
  // The announcing symbol has to be spelled in the code still in force, so it goes out before
  // Tables() replaces audio_ and mainLen_.
  if (audio_)
    Put(256, 9);
  else
    Put(269, static_cast<int>(mainLen_));
  Tables(mainLen, distLen, repLen, keepDelta);
}

void Rar20Encoder::AnnounceAudioTables(int channels) {
  if (audio_)
    Put(256, 9);
  else
    Put(269, static_cast<int>(mainLen_));
  AudioTables(channels);
}

// Writes bits only: lengths_, audio_ and the code lengths stay as they were, so later calls still
// encode with the previous tables.
void Rar20Encoder::RawTables(bool audio, bool keep, const std::vector<int>& bitLengths,
                             const std::vector<std::pair<int, int>>& symbols) {
  Put(audio ? 1 : 0, 1);
  Put(keep ? 1 : 0, 1);
  for (int len : bitLengths) Put(static_cast<uint32_t>(len), 4);
  // Symbols spelled with the fixed 5-bit bit-length code; extras by kind.
  for (const auto& [symbol, extra] : symbols) {
    Put(static_cast<uint32_t>(symbol), 5);
    if (symbol == 16) Put(static_cast<uint32_t>(extra), 2);
    if (symbol == 17) Put(static_cast<uint32_t>(extra), 3);
    if (symbol == 18) Put(static_cast<uint32_t>(extra), 7);
  }
}

void Rar20Encoder::MainSymbol(int symbol) { Put(static_cast<uint32_t>(symbol), mainLen_); }

void Rar20Encoder::Literal(unsigned char c) {
  Put(c, mainLen_);
  history_.push_back(c);
  output_.push_back(c);
}

void Rar20Encoder::Literals(const Bytes& bytes) {
  for (unsigned char c : bytes) Literal(c);
}

void Rar20Encoder::Match(uint32_t length, uint32_t distance) {
  // The decoder adds these increments back for far distances, so they come off first. What remains
  // must be 0..255: lengths 3 to 258, each plus adj.
  uint32_t adj = (distance >= 0x2000) + (distance >= 0x40000);
  uint32_t v = length - 3 - adj;
  int slot = LenSlot(v);
  Put(270 + slot, mainLen_);
  Put(v - kLenBase[slot], kLenExtra[slot]);
  // Distance 100 falls in slot 13 (base 96) and sends 100 - 1 - 96 = 3 in 5 extra bits.
  int d = 47;
  while (DistBase(d) + 1 > distance) --d;
  Put(static_cast<uint32_t>(d), distLen_);
  Put(distance - 1 - DistBase(d), DistExtra(d));
  Record(distance, length);
  Copy(distance, length);
}

void Rar20Encoder::ShortMatch(uint32_t distance) {
  // Distance 20 gives slot 3 (base 16), so symbol 264 and 3 in 3 extra bits. A distance of 0 would
  // run the search below slot 0.
  int slot = 7;
  while (kShortBase[slot] + 1u > distance) --slot;
  Put(261 + slot, mainLen_);
  Put(distance - 1 - kShortBase[slot], kShortExtra[slot]);
  Record(distance, 2);
  Copy(distance, 2);
}

void Rar20Encoder::RepeatLast() {
  Put(256, mainLen_);
  // The repeated distance enters the ring once more, so it shifts the older ones that
  // RepeatDistance() can reach.
  distances_[index_] = prevDistance_;
  index_ = (index_ + 1) & 3;
  Copy(prevDistance_, prevLength_);
}

void Rar20Encoder::RepeatDistance(int k, uint32_t length) {
  // k = 1 is the newest distance. The unsigned subtraction wraps, and & 3 brings it back into the
  // ring: index_ 0 with k = 1 reads entry 3.
  uint32_t distance = distances_[(index_ - k) & 3];
  // These thresholds differ from those in Match(). At distance 0x300 adj is 1, so length 10 leaves
  // 7, which is slot 7 without extra bits.
  uint32_t adj = (distance > 0x100) + (distance > 0x1FFF) + (distance > 0x3FFFF);
  uint32_t v = length - 2 - adj;
  int slot = LenSlot(v);
  Put(256 + k, mainLen_);
  Put(static_cast<uint32_t>(slot), repLen_);
  Put(v - kLenBase[slot], kLenExtra[slot]);
  Record(distance, length);
  Copy(distance, length);
}

void Rar20Encoder::AudioByte(unsigned char c) {
  // The predictor the decoder runs; the delta sent is prediction - byte.
  Channel& ch = audioState_[channel_];
  ch.count += 1;
  ch.d4 = ch.d3;
  ch.d3 = ch.d2;
  // Uses the old d1, the delta before the previous one, so it must run before d1 is replaced. d2
  // to d4 are thus successive changes of the delta.
  ch.d2 = ch.prevDelta - ch.d1;
  ch.d1 = ch.prevDelta;
  int predicted = 8 * static_cast<int>(ch.prevSample) + ch.w[0] * ch.d1 + ch.w[1] * ch.d2 +
                  ch.w[2] * ch.d3 + ch.w[3] * ch.d4 + ch.w[4] * crossDelta_;
  // The prediction is kept at eight times the sample's scale, so that weights act in eighths.
  uint32_t p = static_cast<uint32_t>(predicted >> 3) & 0xFF;
  uint32_t s = (p - c) & 0xFF;
  Put(s, 9);

  int e = static_cast<int>(static_cast<int8_t>(s)) * 8;
  // Term 0 is the error with the present weights; each following pair is the error with one input
  // subtracted, then added, to show which weight change would have helped.
  int terms[11] = {e,         e - ch.d1, e + ch.d1, e - ch.d2,       e + ch.d2,      e - ch.d3,
                   e + ch.d3, e - ch.d4, e + ch.d4, e - crossDelta_, e + crossDelta_};
  for (int i = 0; i < 11; ++i)
    ch.errors[i] += static_cast<uint32_t>(terms[i] < 0 ? -terms[i] : terms[i]);
  // crossDelta_ is shared by the channels: the next byte, usually on another channel, sees this
  // one's change as its fifth input.
  ch.prevDelta = crossDelta_ = static_cast<int8_t>(c - ch.prevSample);
  ch.prevSample = c;
  // Every 32 bytes of a channel at most one weight moves by one, towards the smallest error sum;
  // on a tie the lower index wins, so term 0 means no change.
  if ((ch.count & 31) == 0) {
    int k = 0;
    for (int i = 1; i < 11; ++i)
      if (ch.errors[i] < ch.errors[k]) k = i;
    memset(ch.errors, 0, sizeof ch.errors);
    if (k >= 1) {
      // Terms 1 and 2 belong to w[0], 9 and 10 to w[4]; odd terms lower the weight and even ones
      // raise it. Term 4 raises w[1]. The limits keep weights within -17..16.
      int& w = ch.w[(k + 1) / 2 - 1];
      if (k & 1) {
        if (w >= -16) --w;
      } else if (w < 16) {
        ++w;
      }
    }
  }
  if (++channel_ == channels_) channel_ = 0;
  history_.push_back(c);
  output_.push_back(c);
}

}  // namespace rartest
