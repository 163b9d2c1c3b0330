// Helpers of the sfx-arj format tests: run an archive through the whole
// program (stub + archive, scripted front end), compare the extracted tree
// with an .expect file, and build ARJ header blocks by hand for the cases no
// archiver writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/messages.h"
#include "tests/support/script.h"

namespace arjtest {

using Bytes = std::vector<unsigned char>;

// CP1252 texts of the messages the ARJ program shows.
using messages::kCannotWrite;
using messages::kDamaged;
using messages::kEighthBit;
using messages::kEncrypted;
using messages::kSplit;
using messages::kStopAll;
using messages::kStubDamaged;
using messages::kUnsupported;
inline const std::string& kNotFound = messages::kArjNotFound;

using fixtures::Outcome;

// Starts a fresh scene, packs `archive` behind a 4096-byte stub (aligned to
// `alignment`), queues `answers` and runs the program into <scene>/out.
Outcome RunArchive(const Bytes& archive, const std::vector<int>& answers = {}, int alignment = 4);
// The same for a self-extracting file given as its bytes (no stub added).
Outcome RunFile(const Bytes& sfx, const std::vector<int>& answers = {});

// "crc size path" lines of the files in the tree, sorted.
std::vector<std::string> FileLines(const std::vector<fixtures::TreeEntry>& tree);
// Checks the tree against an .expect file: every file exactly (CRC, size,
// path); every expected directory present; no other directory than those and
// the parents of expected paths. Returns an empty string or what differs.
std::string CompareWithExpect(const std::vector<fixtures::TreeEntry>& tree,
                              const std::string& expectPath);

// The modification times "arj v" lists in a .list file: path -> seconds
// since 1970 (the listing was made with TZ=UTC).
std::vector<std::pair<std::string, int64_t>> ListedTimes(const std::string& listPath);
// Last-write time of a host file, seconds since 1970; -1 if missing.
int64_t FileTime(const std::string& hostPath);
bool IsReadOnly(const std::string& hostPath);

Bytes ReadShared(const std::string& name);
Bytes ReadOwn(const std::string& name);

// ------------------------------------------------------------ hand-made blocks

uint32_t Crc32(const Bytes& data);

struct Entry {
  uint8_t firstHeaderSize = 30;
  uint8_t archiverVersion = 11;
  uint8_t minVersion = 1;
  uint8_t host = 0;  // MS-DOS
  uint8_t flags = 0;
  uint8_t method = 0;
  uint8_t fileType = 0;
  uint32_t dosDateTime = 0x58A16000;  // 2024-05-01 12:00:00
  int64_t compressedSize = -1;        // -1: data.size()
  int64_t originalSize = -1;          // -1: original.size()
  int64_t crc = -1;                   // -1: CRC-32 of original
  uint16_t accessMode = 0x20;
  std::string name = "a.txt";
  std::string comment;
  bool commentNul = true;
  bool useRawVariable = false;  // variable part given as is (sizes 31 etc.)
  Bytes rawVariable;
  std::vector<Bytes> extendedHeaders;
  Bytes data;      // the compressed bytes behind the header
  Bytes original;  // what the entry decodes to (size and CRC)
};

// One header block with the given fields (header CRC computed), its extended
// headers and the data behind it.
Bytes Block(const Entry& entry);
// A main header (file type 2) with optional extended headers.
Bytes MainHeader(const std::vector<Bytes>& extendedHeaders = {});
// Main header, the entries, and (unless told otherwise) the end marker.
Bytes Archive(const std::vector<Entry>& entries, bool endMarker = true);
// A stored entry holding `text`.
Entry Stored(const std::string& name, const std::string& text);

Bytes ToBytes(const std::string& s);

}  // namespace arjtest
