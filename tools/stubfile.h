// Host-side knowledge of the self-extracting file, shared by sfx-seal and
// sfx-pack: the XOR fold of the stub's bytes, the compensating word, the
// check of a finished stub by its own archive search (the stubs' code, see
// tools/own_scan.h), and short walks over the four archive formats that list
// what a stub would refuse. Plain C++17 on the host; the stubs themselves
// never link this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/stub_seal.h"

namespace sfxtool {

using Bytes = std::vector<unsigned char>;

enum class Format { Lha, Arj, Zip, Rar };

// "lha", "arj", "zip", "rar" -> the format; false for anything else.
bool ParseFormat(const std::string& name, Format* format);
const char* FormatName(Format format);
// "LHA", "ARJ", "ZIP", "RAR": the format as messages name it.
const char* FormatTitle(Format format);

// The placeholder the stub's compensating word holds when linked.
constexpr uint32_t kPlaceholder = kCompensatingPlaceholder;

// A stub is at most 64 KiB: the LHA scan looks for a header at 65,536 at most.
constexpr size_t kMaxStubSize = 65536;
constexpr size_t kStubAlignment = 512;

// The XOR fold: byte i goes into lane i mod 4. Over the whole region given.
uint32_t Fold(const unsigned char* data, size_t n);

// The two PE32 header fields that signing changes and Authenticode leaves
// out of its hash (the CheckSum and the certificate-table entry of the data
// directory), and the certificate table that entry names. False when the
// file has no PE32 header with a certificate entry.
struct SigningFields {
  size_t checkSumAt = 0;          // 4 bytes
  size_t certificateEntryAt = 0;  // 8 bytes: file offset and size of the table
  uint32_t certificateStart = 0;  // 0 and 0: not signed
  uint32_t certificateSize = 0;
};
bool FindSigningFields(const Bytes& file, SigningFields* fields);

// The fold a stub's self-check makes over these bytes: Fold with the two
// signing fields left out (as if they held 0), so that signing a packed
// file changes nothing the stub checks.
uint32_t StubFold(const Bytes& file);

// True when the program file carries a certificate table (it was signed).
bool IsSigned(const Bytes& file);

uint32_t Crc32(const unsigned char* data, size_t n);

// Offsets where the 4-byte little-endian value occurs (any alignment).
std::vector<size_t> FindWord(const Bytes& data, uint32_t value);

// The post-link step. On success `stub` is the sealed stub: its format's tag
// ("LSFX", "ASFX", "ZSFX", "RSFX") at 0x1C, zero padding to a multiple of
// 512 that ends in a 0 byte, and the compensating word set so that the whole
// stub folds to 0 (StubFold: the signing fields left out). Then the stub's
// own search for its archive runs over the sealed stub with an empty archive
// of its format behind it: it must find that archive and nothing in front of
// it, and show no message; a ZIP stub must also hold nothing the walk's
// search for the next header takes. On failure returns false with the
// reason in *error (and `stub` in an undefined state).
bool SealStub(Bytes* stub, Format format, std::string* error);

// The post-link step of the Linux stubs. An ELF program has no spare word
// that a later step may change without touching code, so the compensating
// word is appended instead: the program, zero bytes to a multiple of 4, the
// word that makes the whole stub fold to 0, then zero bytes to whole 512-byte
// blocks ending in a 0 byte. The loader ignores bytes behind the program's
// segments, and the stub's scan folds them like any other byte in front of
// the archive. The last 8 bytes of those blocks are the format's tag (as
// SealStub writes it) and 4 zero bytes. Refuses, like SealStub, a stub
// longer than 64 KiB or one its own search does not pass over.
bool SealPosixStub(Bytes* stub, Format format, std::string* error);

// What sfx-pack must know about an archive: the format it detected and what
// a stub would refuse (one text per problem, naming the entry).
// An entry name that the stubs read in the MS-DOS code page (a header that
// marks no UTF-8, from an MS-DOS-like host, or from a Unix host with bytes
// that are no UTF-8) and that holds a byte beyond ASCII: an archiver that
// stored another code page there (the Java LHA writer's ISO 8859-1) gives
// names the publisher would not ship. The stubs take code page 850, the
// German one.
struct OemName {
  std::string stored;     // the stored bytes, beyond ASCII as "?"
  std::string written;    // UTF-8: as the Linux stubs and Windows 95 to Me write it
  std::string writtenNt;  // UTF-8: as Windows NT writes it (every character of 850)
};

struct ArchiveReport {
  bool recognised = false;
  Format format = Format::Lha;
  std::vector<std::string> warnings;
  std::vector<OemName> oemNames;
  // Entries of 4 GiB or more (named): every stub extracts them, but no FAT
  // file system (FAT32, every drive of Windows 95 to Me) can hold them.
  std::vector<std::string> entriesOf4GiB;
  std::string error;  // non-empty: the archive cannot be packed at all
};

// Windows starts no program file of 4 GiB - 1 bytes or more: it refuses it
// as "not a valid Win32 application", whatever lies behind the image.
constexpr uint64_t kWindowsProgramFileLimit = 0xFFFFFFFEu;  // largest file it starts
// Detects the format from the archive's first bytes.
bool DetectFormat(const Bytes& archive, Format* format);
// The format a sealed stub was sealed for, read from the seal's tag (a
// Windows program's MS-DOS header, a Linux program's last 8 bytes); false
// for anything else, an unsealed stub included.
bool SealedFormat(const Bytes& stub, Format* format);
// The format's own check for its archive: an LHA header with its byte sum
// (levels 0 and 1), an ARJ main header with its CRC-32, or a RAR marker
// block at the first byte; a ZIP local header or end record at the first
// byte, or an end record near the end (where a reader looks for it).
bool HeaderScanFinds(const Bytes& archive, Format format);
// The format's archive begins at the first byte, where a stub finds it once
// the archive is appended (a ZIP found only by its end record may have other
// bytes in front, which the stub's self-check would take for damage).
bool StartsWithArchive(const Bytes& archive, Format format);
// What the file looks like, for messages: "a ZIP archive", "a Windows
// program (a stub for ARJ archives ...)", "a gzip file", "a text file", ...
// Never quotes the file's bytes.
std::string LooksLike(const Bytes& file);
ArchiveReport InspectArchive(const Bytes& archive, Format format);

// Padding in front of the archive so that it starts where the stub's scan
// looks: a multiple of 512 (LHA), of 4 (ARJ, ZIP), anywhere (RAR).
size_t ArchiveAlignment(Format format);

// Builds the self-extracting file: stub + zero padding + archive; for ZIP
// every local-header offset in the central directory and the directory's
// own offset are moved by the bytes put in front. False with *error set if
// the archive cannot be placed (LHA beyond 64 KiB, ZIP offsets that would
// overflow or a directory that cannot be found).
bool PackSfx(const Bytes& stub, const Bytes& archive, Format format, Bytes* out,
             std::string* error);

}  // namespace sfxtool
